/*
 * Feeds hand-built answers to the two model information parsers and checks the VKREMOTE_MODELINFO
 * record they fill. A V1 answer is a line of text; a V2 answer is a list of item records, put
 * together here by encoding a value, wrapping it with code and length, and joining the pieces.
 * Most rules are rows of a table run through one loop, which first fills the record with 0xCC so
 * that a field the parser leaves unset is noticed. Separate tests cover overlong texts, the remote
 * speed and the byte order of item values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "remote/control/RemoteModelInfo.h"

namespace {

// Builds one V2 item record: item code low byte first, length, value bytes.
std::vector<VK_BYTE> Item(VK_WORD code, std::vector<VK_BYTE> value)
{
    // Item(0x0280, {0x23}) gives 80 02 01 23. The length is a single byte, so a value may have at
    // most 255 bytes.
    std::vector<VK_BYTE> r = {static_cast<VK_BYTE>(code & 0xFF), static_cast<VK_BYTE>(code >> 8),
                              static_cast<VK_BYTE>(value.size())};
    r.insert(r.end(), value.begin(), value.end());
    return r;
}

std::vector<VK_BYTE> Dword(VK_DWORD v)
{
    return {static_cast<VK_BYTE>(v), static_cast<VK_BYTE>(v >> 8), static_cast<VK_BYTE>(v >> 16),
            static_cast<VK_BYTE>(v >> 24)};
}

// The terminating zero is left out; the parser has to end the string itself, going by the item's
// length.
std::vector<VK_BYTE> Text(const char* s) { return std::vector<VK_BYTE>(s, s + std::strlen(s)); }

std::vector<VK_BYTE> Join(std::initializer_list<std::vector<VK_BYTE>> parts)
{
    std::vector<VK_BYTE> r;
    for (const auto& p : parts)
        r.insert(r.end(), p.begin(), p.end());
    return r;
}

// One V1 line and the fields expected from it; facility0 is compared with dwFacility[0], while
// dwFacility[1] must be zero in each row.
struct V1Case {
    const char* line;
    VK_DWORD model;
    VK_DWORD board;
    VK_DWORD version;
    VK_DWORD facility0;
    const char* szModel;
    const char* szVersion;
};

TEST(ParseV1ModelInfo, TextLines)
{
    // The number before the point goes to bits 20 and up and the first decimal to bits 16 to 19:
    // "1.20" gives 0x00120000, and "3" gives 0x00300000. Leading blanks and a third word are
    // ignored. An unknown model keeps its text but gets model and facility 0. For VK-OSKC the
    // default facility depends on the version as well: 1.20 adds bit 0x10 to that of 1.10.
    const V1Case cases[] = {
        {"  VK-OSKC 1.10", VK_MODEL_OSKC, 0, 0x00110000, 0x00458707, "VK-OSKC", "1.10"},
        {"  VK-OSKC 1.20", VK_MODEL_OSKC, 0, 0x00120000, 0x00458717, "VK-OSKC", "1.20"},
        {"VK-OSKA", VK_MODEL_OSKA, VK_EXBOARD_NONE, 0, 0x003B870F, "VK-OSKA", ""},
        {"VK-OSKB 2.00 extra", VK_MODEL_OSKB, VK_EXBOARD_NONE, 0x00200000, 0x007F870F, "VK-OSKB", "2.00"},
        {"VK-OSKX 1.00", 0, 0, 0x00100000, 0, "VK-OSKX", "1.00"},
        {"", 0, 0, 0, 0, "", ""},
        {"VK-OSKA 3", VK_MODEL_OSKA, VK_EXBOARD_NONE, 0x00300000, 0x003B870F, "VK-OSKA", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        VKREMOTE_MODELINFO info;
        std::memset(&info, 0xCC, sizeof info);
        ParseV1ModelInfo(&info, c.line, std::strlen(c.line));
        EXPECT_EQ(info.cbSize, sizeof info);
        EXPECT_EQ(info.dwModel, c.model);
        EXPECT_EQ(info.dwExboard, c.board);
        EXPECT_EQ(info.dwVersion, c.version);
        EXPECT_EQ(info.dwFacility[0], c.facility0);
        EXPECT_EQ(info.dwFacility[1], 0u);
        EXPECT_STREQ(info.szModel, c.szModel);
        EXPECT_STREQ(info.szVersion, c.szVersion);
        EXPECT_STREQ(info.szExboard, "");
    }
}

TEST(ParseV1ModelInfo, LongFieldsAreCutAndTheLineIsNotReadPastItsLength)
{
    // The name is cut to 255 characters plus the terminator, yet the rest of the word must still
    // be skipped, or the version behind it would not be found.
    std::string line(300, 'M');
    line += " 1.20 ";
    // Characters beyond the given length must not be taken into the record.
    const std::string withTail = line + "VK-OSKA";
    VKREMOTE_MODELINFO info;
    ParseV1ModelInfo(&info, withTail.data(), line.size());
    EXPECT_EQ(std::strlen(info.szModel), 255u);
    EXPECT_STREQ(info.szVersion, "1.20");
    EXPECT_EQ(info.dwModel, 0u);
}

// One V2 payload and its expected result. The records field is the parser's return value: it
// counts unknown items that were stepped over, but not a record cut off by the end of the data.
struct V2Case {
    const char* name;
    std::vector<VK_BYTE> payload;
    VK_DWORD model;
    VK_DWORD board;
    VK_DWORD version;
    VK_DWORD facility0;
    const char* szExboard;
    size_t records;
};

// Version values are aligned by their length: two bytes 00 01 are 0x0100 and shifted by 12 give
// 0x00100000; three bytes 00 20 01 are 0x012000 and shifted by 8 give 0x01200000.
TEST(ParseV2ModelInfo, ItemLists)
{
    // In the first row item 0x0011 overrides 0x0001, and version 1.00 turns model 0x12003 with
    // board 0x23 into 0x12013 with board 0x10; with version 1.10 both stay. The version comes
    // after the board in one row and before it in the other, so the renumbering cannot depend on
    // item order.
    const V2Case cases[] = {
        {"extended items win and early TORRA boards are renumbered",
         Join({Item(0x0001, Dword(0x00012002)), Item(0x0011, Dword(0x00012003)), Item(0x0280, {0x23}),
               Item(0x0003, {0x00, 0x01})}),
         0x00012013, 0x10, 0x00100000, 0, "", 4},
        {"DUNA CAN variant gets its option board", Join({Item(0x0001, Dword(0x00010013))}), 0x00010013,
         VK_EXBOARD_OPXB5, 0, 0, "OP-XB5", 1},
        {"DUNA HDLC variant", Join({Item(0x0001, Dword(0x0001001C))}), 0x0001001C, VK_EXBOARD_XB2, 0, 0, "XB2", 1},
        {"DUNA CL variant", Join({Item(0x0001, Dword(0x00010022))}), 0x00010022, VK_EXBOARD_OPXB6, 0, 0, "OP-XB6", 1},
        {"model 5 keeps a reported facility word", Join({Item(0x0001, {0x05}), Item(0x0005, {0x0F})}), 5,
         VK_EXBOARD_NONE, 0, 0x0F, "", 2},
        {"model 5 without facility gets the default", Join({Item(0x0001, {0x05}), Item(0x0281, Text("XB"))}), 5,
         VK_EXBOARD_NONE, 0, 0x003B871F, "", 2},
        {"model 4 default facility", Join({Item(0x0001, {0x04})}), 4, VK_EXBOARD_NONE, 0, 0x001B8711, "", 1},
        {"model 6 default facility", Join({Item(0x0001, {0x06})}), 6, VK_EXBOARD_NONE, 0, 0x007F871F, "", 1},
        {"three-byte version is shifted by 8", Join({Item(0x0003, {0x00, 0x20, 0x01})}), 0, 0, 0x01200000, 0, "", 1},
        {"one-byte version is shifted by 16", Join({Item(0x0013, {0x12})}), 0, 0, 0x00120000, 0, "", 1},
        {"four-byte version is taken as it is", Join({Item(0x0003, Dword(0x00123000))}), 0, 0, 0x00123000, 0, "", 1},
        {"late TORRA firmware keeps its board number",
         Join({Item(0x0001, Dword(0x00012003)), Item(0x0003, {0x10, 0x01}), Item(0x0280, {0x23})}), 0x00012003, 0x23,
         0x00110000, 0, "", 3},
        {"unknown items are skipped", Join({Item(0x7777, {1, 2, 3}), Item(0x0001, Dword(0x00020101))}), 0x00020101, 0,
         0, 0, "", 2},
        {"a record that does not fit ends the walk", Join({Item(0x0001, Dword(0x00020101)), {0x80, 0x02, 0x05, 0x15}}),
         0x00020101, 0, 0, 0, "", 1},
        {"too short for any record", {0x01, 0x00}, 0, 0, 0, 0, "", 0},
        {"empty answer", {}, 0, 0, 0, 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An exact-size heap copy so that an overread is caught by the sanitizer.
        std::vector<VK_BYTE> data(c.payload);
        VKREMOTE_MODELINFO info;
        std::memset(&info, 0xCC, sizeof info);
        // Both start with values that reveal a wrong write: no row has a speed item, so the parser
        // must clear the flag and leave the speed alone.
        int speed = -1;
        bool hasSpeed = true;
        const size_t records =
            ParseV2ModelInfo(&info, data.empty() ? nullptr : data.data(), data.size(), &speed, &hasSpeed);
        EXPECT_EQ(records, c.records);
        EXPECT_EQ(info.cbSize, sizeof info);
        EXPECT_EQ(info.dwModel, c.model);
        EXPECT_EQ(info.dwExboard, c.board);
        EXPECT_EQ(info.dwVersion, c.version);
        EXPECT_EQ(info.dwFacility[0], c.facility0);
        EXPECT_STREQ(info.szExboard, c.szExboard);
        EXPECT_FALSE(hasSpeed);
        EXPECT_EQ(speed, -1);
    }
}

TEST(ParseV2ModelInfo, TextsAndRemoteSpeed)
{
    const std::vector<VK_BYTE> data =
        Join({Item(0x0002, Text("KAPPA")), Item(0x0012, Text("KAPPA2A")), Item(0x0014, Text("3.02")),
              Item(0x0022, {0x00, 0x04}), Item(0x0008, Dword(0x2))});
    VKREMOTE_MODELINFO info;
    int speed = 0;
    bool hasSpeed = false;
    EXPECT_EQ(ParseV2ModelInfo(&info, data.data(), data.size(), &speed, &hasSpeed), 5u);
    // Item 0x0012 takes precedence over the shorter name in item 0x0002.
    EXPECT_STREQ(info.szModel, "KAPPA2A");
    EXPECT_STREQ(info.szVersion, "3.02");
    EXPECT_TRUE(hasSpeed);
    // The bytes 00 04 are read low byte first: 0x0400 is 1024.
    EXPECT_EQ(speed, 1024);
    EXPECT_EQ(info.dwFacility[3], 2u);
}

TEST(ParseV2ModelInfo, LongestTextFillsTheField)
{
    // 255 is the longest value a length byte can announce, so with its terminator it needs 256
    // characters. The two speed outputs may be null.
    std::vector<VK_BYTE> value(255, 'x');
    const std::vector<VK_BYTE> data = Item(0x0281, value);
    VKREMOTE_MODELINFO info;
    ParseV2ModelInfo(&info, data.data(), data.size(), nullptr, nullptr);
    EXPECT_EQ(std::strlen(info.szExboard), 255u);
}

TEST(GetItemValue, LengthsAndByteOrder)
{
    const VK_BYTE v[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(GetItemValue(v, 0), 0u);
    EXPECT_EQ(GetItemValue(v, 1), 0x11u);
    EXPECT_EQ(GetItemValue(v, 2), 0x2211u);
    EXPECT_EQ(GetItemValue(v, 3), 0x332211u);
    // Only the first four bytes count; the fifth is ignored, and nothing overflows the 32-bit
    // result.
    EXPECT_EQ(GetItemValue(v, 5), 0x44332211u);
}

}  // namespace
