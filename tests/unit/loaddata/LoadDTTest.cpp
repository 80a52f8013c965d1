// VKLoadDT over capture data files built by hand from the stored layout: "VESKORA DATA",
// three spaces and a NUL, then sections {four characters, size, body}.
#include <gtest/gtest.h>

#include <cstring>

#include "VKPC.h"
#include "fixtures/lancapture/LanCaptureFixtures.h"
#include "simple/CVKRemote.h"
#include "support/PcapTools.h"

using pcaptest::Bytes;
using pcaptest::TempDir;

namespace {

// A description section body of 200 bytes; byte 16 of the body (24 of the section) is the
// function, bytes 108 and 112 of the body (116 and 120 of the section) the BERT option of the
// standard and the ZEN1RT layout.
Bytes Description(uint8_t function = 1, uint8_t modeExStd = 0, uint8_t modeExZen = 0)
{
    Bytes d(200, 0);
    d[16] = function;
    d[108] = modeExStd;
    d[112] = modeExZen;
    return d;
}

// Idle time (event 0x00), then a both-sides character record and a received-only one.
const Bytes kIdleAndTwoCharacters = {0x00, 0x10, 0x20, 0x00, 0x21, 'A', 0x01, 'B', 0x20, 0x00, 0x02, 'C'};
const Bytes kFormat1OfThem = {0x80, 0x80, 'A', 'B', 0x00, 0x80, 0x00, 'C'};

// A VK_MONDATABERT record and its dR_Bit: 88 bytes with dR_Bit at 16 in the 64-bit library,
// 76 bytes with dR_Bit at 12 in the 32-bit one (doubles aligned to 4).
constexpr int kBertRecord = sizeof(void*) == 8 ? 88 : 76;
constexpr size_t kBertRbitAt = sizeof(void*) == 8 ? 16 : 12;

Bytes BertHistory(uint16_t year, uint32_t savail, uint32_t rbit)
{
    Bytes h(64, 0);
    h[0] = 20;
    h[4 + 0] = 12;  // Start: c10ms, cSec, cMin, cHour, cDay, cMon, sYear
    h[4 + 1] = 34;
    h[4 + 5] = 7;
    h[4 + 6] = uint8_t(year);
    h[4 + 7] = uint8_t(year >> 8);
    lanfix::PutLE(h, 20, savail, 4);
    lanfix::PutLE(h, 32, rbit, 4);  // ulRBit, low word
    return h;
}

struct LoadCase {
    const char* name;
    Bytes file;
    int capacity;
    int format;
    int result;
    Bytes produced;  // with result 1: the bytes at dst and *iSize
    bool bert = false;
};

Bytes OpenEnded(const Bytes& records)
{
    Bytes f = lanfix::FileOf({{"DINF", Description()}});
    lanfix::AppendSection(f, "MOND", records, 0xFFFFFFFFu);
    return f;
}

Bytes Cut(Bytes f, size_t n)
{
    f.resize(f.size() - n);
    return f;
}

std::vector<LoadCase> Cases()
{
    using lanfix::FileOf;
    const Bytes mond = FileOf({{"MOND", kIdleAndTwoCharacters}});
    Bytes history = BertHistory(2026, 100, 5000);
    const Bytes second = BertHistory(2027, 0, 0);
    history.insert(history.end(), second.begin(), second.end());
    Bytes badId = mond;
    badId[12] = 0;
    Bytes shortHeader = FileOf({{"DINF", Description()}});
    shortHeader.insert(shortHeader.end(), {'M', 'O', 'N'});
    return {
        {"identifier only", FileOf({}), 64, 1, 0, {}},
        {"identifier with a NUL in place of a space", badId, 64, 1, 0, {}},
        {"empty data section", FileOf({{"DINF", Description()}, {"MOND", {}}}), 64, 1, 1, {}},
        {"other section skipped",
         FileOf({{"DINF", Description()}, {"XTRA", Bytes(20, 0x21)}, {"MOND", kIdleAndTwoCharacters}}), 64, 1, 1,
         kFormat1OfThem},
        {"no description needed", mond, 64, 1, 1, kFormat1OfThem},
        {"room for one record", mond, 7, 1, 1, Bytes(kFormat1OfThem.begin(), kFormat1OfThem.begin() + 4)},
        {"format 2", mond, 64, 2, 1, {0x03, 0x00, 0x20, 0x10, 0xC0, 0x00, 'A', 'B', 0x40, 0x00, 0x00, 'C'}},
        {"unknown format", mond, 64, 5, 0, {}},
        {"only the first data section", FileOf({{"MOND", kIdleAndTwoCharacters}, {"MOND", Bytes(400, 0x20)}}), 64, 1, 1,
         kFormat1OfThem},
        {"data section cut short by the file", Cut(mond, 1), 64, 1, 0, {}},
        {"description cut short", Cut(FileOf({{"DINF", Description()}}), 50), 64, 1, 0, {}},
        {"description longer than 4096 with its header",
         FileOf({{"DINF", Bytes(4089, 0)}, {"MOND", kIdleAndTwoCharacters}}),
         64,
         1,
         0,
         {}},
        {"description of exactly 4096 with its header",
         FileOf({{"DINF", Bytes(4088, 0)}, {"MOND", kIdleAndTwoCharacters}}), 64, 1, 1, kFormat1OfThem},
        {"no data section", FileOf({{"DINF", Description()}}), 64, 1, 0, {}},
        {"header cut short", shortHeader, 64, 1, 0, {}},
        {"open-ended, room for two", OpenEnded(kIdleAndTwoCharacters), 8, 1, 1, kFormat1OfThem},
        {"open-ended, more room than data", OpenEnded(kIdleAndTwoCharacters), 64, 1, 0, {}},
        {"open-ended, ends inside a record",
         OpenEnded(Bytes(kIdleAndTwoCharacters.begin(), kIdleAndTwoCharacters.end() - 1)),
         8,
         1,
         0,
         {}},
        {"open-ended, unknown format", OpenEnded(kIdleAndTwoCharacters), 8, 3, 0, {}},
        {"BERT repeat, format 1",
         FileOf({{"DINF", Description(3, 3)}, {"BERT", history}}),
         2 * kBertRecord,
         1,
         1,
         {},
         true},
        {"BERT repeat, format 5",
         FileOf({{"DINF", Description(3, 3)}, {"BERT", history}}),
         2 * kBertRecord,
         5,
         1,
         {},
         true},
        {"BERT section without repeat test is raw records",
         FileOf({{"DINF", Description(3, 0)}, {"BERT", kIdleAndTwoCharacters}}), 64, 1, 1, kFormat1OfThem},
        {"description after the data has no effect",
         FileOf({{"BERT", kIdleAndTwoCharacters}, {"DINF", Description(3, 3)}}), 64, 1, 1, kFormat1OfThem},
    };
}

TEST(VKLoadDT, FilesAndTheirResults)
{
    for (const LoadCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("in.dt");
        ASSERT_TRUE(pcaptest::WriteFile(path, c.file));
        Bytes dst(size_t(c.capacity) + 16, 0xEE);
        int size = c.capacity;
        EXPECT_EQ(VKLoadDT(const_cast<char*>(path.c_str()), dst.data(), &size, c.format), c.result);
        for (size_t i = size_t(c.capacity); i < dst.size(); ++i)
            ASSERT_EQ(dst[i], 0xEE) << "written past the room at " << i;
        if (c.result == 0) {
            EXPECT_EQ(size, c.capacity) << "*iSize changes only on success";
            continue;
        }
        if (c.bert) {
            // Two records: sYear, cMon ... c10ms, then lSavail and dR_Bit.
            ASSERT_EQ(size, 2 * kBertRecord);
            EXPECT_EQ(dst[0] | dst[1] << 8, 2026);
            EXPECT_EQ(dst[2], 7);
            EXPECT_EQ(dst[7], 12);
            long savail;
            double rbit;
            std::memcpy(&savail, &dst[8], sizeof savail);
            std::memcpy(&rbit, &dst[kBertRbitAt], sizeof rbit);
            EXPECT_EQ(savail, 100);
            EXPECT_EQ(rbit, 5000.0);
            EXPECT_EQ(dst[kBertRecord] | dst[kBertRecord + 1] << 8, 2027);
            continue;
        }
        ASSERT_EQ(size, int(c.produced.size()));
        EXPECT_EQ(Bytes(dst.begin(), dst.begin() + size), c.produced);
    }
}

TEST(VKLoadDT, BertOptionOfTheZen1rtLayoutForItsBoard)
{
    TempDir dir;
    const std::string path = dir.File("bert.dt");
    ASSERT_TRUE(
        pcaptest::WriteFile(path, lanfix::FileOf({{"DINF", Description(3, 0, 3)}, {"BERT", BertHistory(2026, 1, 1)}})));
    ASSERT_NE(global_this_pointer, nullptr);
    const DWORD saved = global_this_pointer->m_ModelSelection.dwExboard;
    int size = kBertRecord;
    Bytes dst(kBertRecord);
    // Standard layout: byte 116 says no repeat test, so the history is read as raw records,
    // whose first bytes all read as events.
    EXPECT_EQ(VKLoadDT(const_cast<char*>(path.c_str()), dst.data(), &size, 1), 1);
    EXPECT_EQ(size, 0);
    global_this_pointer->m_ModelSelection.dwExboard = VK_EXBOARD_XB9R;
    size = kBertRecord;
    EXPECT_EQ(VKLoadDT(const_cast<char*>(path.c_str()), dst.data(), &size, 1), 1);
    EXPECT_EQ(size, kBertRecord);
    EXPECT_EQ(dst[0] | dst[1] << 8, 2026);
    global_this_pointer->m_ModelSelection.dwExboard = saved;
}

TEST(VKLoadDT, RefusedArguments)
{
    TempDir dir;
    const std::string path = dir.File("in.dt");
    ASSERT_TRUE(pcaptest::WriteFile(path, lanfix::FileOf({{"MOND", kIdleAndTwoCharacters}})));
    Bytes dst(64);
    int size = 64, negative = -4;
    EXPECT_EQ(VKLoadDT(nullptr, dst.data(), &size, 1), 0);
    EXPECT_EQ(VKLoadDT(const_cast<char*>(path.c_str()), dst.data(), nullptr, 1), 0);
    EXPECT_EQ(VKLoadDT(const_cast<char*>(path.c_str()), nullptr, &size, 1), 0);
    EXPECT_EQ(VKLoadDT(const_cast<char*>(path.c_str()), dst.data(), &negative, 1), 0);
    EXPECT_EQ(VKLoadDT(const_cast<char*>(dir.File("missing.dt").c_str()), dst.data(), &size, 1), 0);
}

}  // namespace
