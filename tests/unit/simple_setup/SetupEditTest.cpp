// The simple API's conversions over memory: board layouts and predicates, triggers, timer and
// counter values, tables, programs and protocol configurations. Fixtures are byte images
// written from the stored layouts' offsets.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "simple/VKPCSetupEdit.h"

using namespace VKSIMPLE;

namespace {

// Stores the least significant byte first: 0xA1B2C3D4 becomes D4 C3 B2 A1. The caller provides
// four writable bytes; p needs no alignment.
void PutU32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}
void PutU16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
WORD GetU16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
// The bytes are promoted to int before the shift. The top one is cast to DWORD first, because a
// value of 0x80 or more shifted by 24 would not fit in a signed int.
DWORD GetU32(const BYTE* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<DWORD>(p[3]) << 24; }

// ---- Boards and models --------------------------------------------------------------------

struct BoardCase {
    const char* name;
    DWORD dwExboard;
    SetupKind eKind;
    // Byte offsets from the start of the section. An offCaptureBuf of 0 means that the case lists
    // no places, and the test then skips the comparison of all three offsets.
    DWORD cbSection, offCaptureBuf, offTimeStampRec, offBscTranslate;
};

TEST(SetupBoards, EachBoardHasItsLayoutAndFieldPlaces)
{
    const BoardCase cases[] = {
#if VKPC_LEGACY_LAYOUT
        // The 32-bit library's earlier standard revision: a trigger set 552 bytes shorter.
        {"no board: standard section", VK_EXBOARD_NONE, SetupKind::Standard, 1916, 1632, 1653, 1671},
        {"unknown board: standard section", 0x55, SetupKind::Standard, 1916, 1632, 1653, 1671},
#else
        {"no board: standard section", VK_EXBOARD_NONE, SetupKind::Standard, 5000, 2184, 2205, 2223},
        {"unknown board: standard section", 0x55, SetupKind::Standard, 5000, 2184, 2205, 2223},
#endif
        {"serial board XB9R: display control 4 later", VK_EXBOARD_XB9R, SetupKind::SerialBoard, 5300, 2184, 2205, 2227},
        {"XB9XE: capture buffer at 1208", VK_EXBOARD_XB9XE, SetupKind::LanBoard, 1488, 1208, 1230, 0},
        {"XB8G", VK_EXBOARD_XB8G, SetupKind::LanBoard, 1528, 1248, 1270, 0},
        {"XB5T", VK_EXBOARD_XB5T, SetupKind::LanBoard, 1524, 1244, 1266, 0},
        {"XB6F", VK_EXBOARD_XB6F, SetupKind::LanBoard, 1492, 1212, 1234, 0},
        {"XB7", VK_EXBOARD_XB7, SetupKind::LanBoard, 592, 0, 0, 0},
        {"XB7G", VK_EXBOARD_XB7G, SetupKind::LanBoard, 924, 0, 0, 0},
        {"XB7E", VK_EXBOARD_XB7E, SetupKind::LanBoard, 1400, 0, 0, 0},
    };
    for (const BoardCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BoardSetup& b = BoardSetupOf(c.dwExboard);
        EXPECT_EQ(b.eKind, c.eKind);
        EXPECT_EQ(b.cbSection, c.cbSection);
        EXPECT_EQ(IsLanBoardId(c.dwExboard), c.eKind == SetupKind::LanBoard);
        // Only boards with listed places are compared. For the LAN boards among them an
        // offBscTranslate of 0 is a real expectation, not a skipped one.
        if (c.offCaptureBuf != 0) {
            EXPECT_EQ(b.offCaptureBuf, c.offCaptureBuf);
            EXPECT_EQ(b.offTimeStampRec, c.offTimeStampRec);
            EXPECT_EQ(b.offBscTranslate, c.offBscTranslate);
        }
        // This holds for the XB7 family as well, whose places are not listed: whatever offsets the
        // layout gives, they have to lie inside its section.
        EXPECT_LT(b.offCaptureBuf, b.cbSection);
        EXPECT_LT(b.offTimeStampRec, b.cbSection);
    }
}

struct FuncCase {
    const char* name;
    DWORD dwModel;
    // The protocol test reuses this struct and passes a protocol number here instead of a function
    // number.
    char eFunction;
    bool fAllowed;
};

TEST(SetupBoards, ModelFuncCheckExcludesTheModelsWithoutTheFunction)
{
    // Several models are given with low bits or-ed in, such as VK_MODEL_TORRA1XR | 1 and | 4, so
    // the check has to recognise the model whatever variant those bits select. An unlisted
    // function number such as 42 is allowed, not refused.
    const FuncCase cases[] = {
        {"online everywhere", VK_MODEL_LUMO1, 0, true},
        {"manual everywhere", VK_MODEL_LUMO2R, 4, true},
        {"delay not on LUMO1", VK_MODEL_LUMO1, 1, false},
        {"echo not on LUMO2R", VK_MODEL_LUMO2R, 8, false},
        {"trend on TORRA1XR", VK_MODEL_TORRA1XR | 1, 2, true},
        {"program not on TORRA2XR STD", VK_MODEL_TORRA2XR | 1, 6, false},
        {"program on TORRA3XR STD", VK_MODEL_TORRA3XR | 1, 6, true},
        {"bufsim not on TORRA2R", VK_MODEL_TORRA2R_STDX, 5, false},
        {"bufsim not on TORRA1XR", VK_MODEL_TORRA1XR | 4, 5, false},
        {"polling not on TORRA1XR", VK_MODEL_TORRA1XR | 2, 9, false},
        {"polling on TORRA2XR", VK_MODEL_TORRA2XR | 2, 9, true},
        {"polling not on LUMO1R", VK_MODEL_LUMO1R, 9, false},
        {"an unknown function is allowed", VK_MODEL_LUMO1, 42, true},
    };
    for (const FuncCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelFuncAllowed(c.dwModel, c.eFunction), c.fAllowed);
    }
}

TEST(SetupBoards, ModelProtocolCheckRefusesTheUnsupportedPairs)
{
    // Refusals are per pair and not per model: LUMO1 is refused protocol 10 but allowed 3, and
    // DUNA1 is refused 1 but allowed 0.
    const FuncCase cases[] = {
        {"MODBUS not on TORRA2R", VK_MODEL_TORRA2R_STD, 15, false},
        {"MODBUS on TORRA3R", VK_MODEL_TORRA3R_STD, 15, true},
        {"MODBUS on TORRA3XR", VK_MODEL_TORRA3XR | 4, 15, true},
        {"MODBUS on KAPPA", 0x00020101u, 15, true},
        {"MODBUS on MIRRA", 0x00030101u, 15, true},
        {"PROFIBUS not on TORRA3R", VK_MODEL_TORRA3R_STD, 17, false},
        {"PROFIBUS on KAPPA", 0x00020001u, 17, true},
        {"SYNC not on DUNA1", VK_MODEL_DUNA1, 1, false},
        {"SPI not on LUMO1", VK_MODEL_LUMO1, 10, false},
        {"SYNC on DUNA2", VK_MODEL_DUNA2, 1, true},
        {"ASYNC on DUNA1", VK_MODEL_DUNA1, 0, true},
        {"PPP on LUMO1", VK_MODEL_LUMO1, 3, true},
    };
    for (const FuncCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelProtocolAllowed(c.dwModel, c.eFunction), c.fAllowed);
    }
}

TEST(SetupBoards, SerialBoardTimeStampsCarryTheExtensionFlag)
{
    auto s = std::make_unique<SetupImage>();
    std::memset(s.get(), 0, sizeof *s);
    const BoardSetup& xb9r = BoardSetupOf(VK_EXBOARD_XB9R);
    // On this board the value and a flag are stored apart. Storing 3 puts 3 at 2205 and 1 at 2208,
    // and loading joins them again as 0x20 | 3 = 0x23.
    StoreTimeStampRec(*s, xb9r, 3);
    EXPECT_EQ(s->b[2205], 3);
    EXPECT_EQ(s->b[2208], 1);  // fTimeStampExtend
    EXPECT_EQ(LoadTimeStampRec(*s, xb9r), 0x23);
    // 0x40 & 0x1F is 0, so both the value and the flag are cleared. This also shows that the flag
    // left by the previous store does not linger.
    StoreTimeStampRec(*s, xb9r, 0x40);  // only the low five bits are a value
    EXPECT_EQ(s->b[2205], 0);
    EXPECT_EQ(s->b[2208], 0);
    EXPECT_EQ(LoadTimeStampRec(*s, xb9r), 0);

    // Other boards store the value unchanged at their place and have no flag.
    const BoardSetup& xb6f = BoardSetupOf(VK_EXBOARD_XB6F);
    std::memset(s.get(), 0, sizeof *s);
    // The same 0x23 that the serial board would split is kept whole here. The loop below proves
    // that no other byte of the image is touched, so no flag is written elsewhere.
    StoreTimeStampRec(*s, xb6f, 0x23);
    EXPECT_EQ(s->b[1234], 0x23);
    EXPECT_EQ(LoadTimeStampRec(*s, xb6f), 0x23);
    for (std::size_t i = 0; i < sizeof s->b; ++i)
        ASSERT_TRUE(i == 1234 || s->b[i] == 0) << i;
}

// ---- Triggers -----------------------------------------------------------------------------

void FillTriggerRecords(VK_TRIGGERFACTOR& f, VK_TRIGGERACTION& a)
{
    // Clearing the whole records first gives padding bytes a known value, which the load test
    // needs because it compares the records with memcmp.
    std::memset(&f, 0, sizeof f);
    std::memset(&a, 0, sizeof a);
    f.eFactor = 3;
    f.mfError = VK_TRGERROR_PARITY | VK_TRGERROR_SHORTF;
    f.fSequence = 1;
    // Each masked byte gets its own pair of values, with the tens digit telling the group and the
    // member apart and the units digit the index. A swapped member, index or group therefore shows
    // up as a wrong byte.
    for (int i = 0; i < 8; ++i) {
        f.mbSd[i] = {static_cast<unsigned char>(0x10 + i), static_cast<unsigned char>(0x20 + i)};
        f.mbRd[i] = {static_cast<unsigned char>(0x30 + i), static_cast<unsigned char>(0x40 + i)};
    }
    for (int i = 0; i < 3; ++i)
        f.mbW[i] = {static_cast<unsigned char>(0x50 + i), static_cast<unsigned char>(0x60 + i)};
    f.mbLine = {0x71, 0x72};
    f.eTimerCounter = 2;
    f.eEdge = 1;
    f.usIdleTime = 0xBEEF;
    a.eAction = 4;
    a.bNumber = 200;
    a.eStopOffset = 5;
    a.usSaveOffsetM = 0x1234;
    a.usSaveOffsetP = 0x5678;
    a.eTimer = 1;
    a.eTimerAction = 2;
    a.eCounter = 3;
    a.eCounterAction = 1;
    a.eTriggerNo = 7;
    a.eTriggerSw = 1;
    a.eTable = 15;
    a.ulResponseTime = 0xA1B2C3D4;
    a.eLed = 2;
    a.eLedAct = 1;
}

TEST(SetupTrigger, StoreWritesEveryFieldAtItsPlaceAndNothingElse)
{
    VK_TRIGGERFACTOR f;
    VK_TRIGGERACTION a;
    FillTriggerRecords(f, a);
    BYTE image[128];
    // Bytes that the store must leave alone keep 0xEE. The expected image starts as a copy of this
    // one, so each byte not assigned below is checked as untouched.
    std::memset(image, 0xEE, sizeof image);
    BYTE expected[128];
    std::memcpy(expected, image, sizeof image);
    // Factor from 8: eFactor 12, mfError 13, fSequence 15, masked bytes of four bytes from 16.
    expected[12] = 3;
    // VK_TRGERROR_PARITY and VK_TRGERROR_SHORTF together occupy a single byte as 0x11; byte 14
    // after it has to stay 0xEE.
    expected[13] = 0x11;
    expected[15] = 1;
    // Each masked byte takes four bytes, of which only the first two are written. The send group
    // therefore starts at 16, the receive group at 16 + 32 = 48 and the three further ones at 80.
    for (int i = 0; i < 8; ++i) {
        expected[16 + 4 * i] = static_cast<BYTE>(0x10 + i);
        expected[17 + 4 * i] = static_cast<BYTE>(0x20 + i);
        expected[48 + 4 * i] = static_cast<BYTE>(0x30 + i);
        expected[49 + 4 * i] = static_cast<BYTE>(0x40 + i);
    }
    for (int i = 0; i < 3; ++i) {
        expected[80 + 4 * i] = static_cast<BYTE>(0x50 + i);
        expected[81 + 4 * i] = static_cast<BYTE>(0x60 + i);
    }
    expected[92] = 0x71;
    expected[93] = 0x72;
    expected[96] = 2;
    expected[97] = 1;
    // The low byte comes first, so byte 98 is 0xEF and byte 99 is 0xBE.
    PutU16(expected + 98, 0xBEEF);
    // Action from 100: eTableGroup (119) has no counterpart and stays as read.
    expected[104] = 4;
    expected[105] = 200;
    expected[107] = 5;
    PutU16(expected + 108, 0x1234);
    PutU16(expected + 110, 0x5678);
    expected[112] = 1;
    expected[113] = 2;
    expected[114] = 3;
    expected[115] = 1;
    expected[116] = 7;
    expected[117] = 1;
    expected[118] = 15;
    PutU32(expected + 120, 0xA1B2C3D4);
    expected[124] = 2;
    expected[125] = 1;

    TALOREN::VK_TRIGGERSETUP t;
    // The setup is preloaded with the fill, since StoreTrigger changes an existing setup in place
    // and the untouched bytes have to come from somewhere known.
    std::memcpy(&t, image, sizeof t);
    StoreTrigger(t, f, a);
    BYTE got[128];
    std::memcpy(got, &t, sizeof got);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(got[i], expected[i]) << "byte " << i;
}

TEST(SetupTrigger, LoadReturnsTheStoredRecords)
{
    VK_TRIGGERFACTOR f;
    VK_TRIGGERACTION a;
    FillTriggerRecords(f, a);
    TALOREN::VK_TRIGGERSETUP t;
    // The stored fill differs from the fill of the target records, so bytes carried over from the
    // setup by mistake differ from bytes the load never wrote.
    std::memset(&t, 0x5A, sizeof t);
    StoreTrigger(t, f, a);
    VK_TRIGGERFACTOR f2;
    VK_TRIGGERACTION a2;
    // The targets start as 0x77 and are compared whole. LoadTrigger therefore has to set every
    // byte of both records, or a leftover 0x77 makes the comparison fail.
    std::memset(&f2, 0x77, sizeof f2);
    std::memset(&a2, 0x77, sizeof a2);
    LoadTrigger(t, f2, a2);
    EXPECT_EQ(std::memcmp(&f, &f2, sizeof f), 0);
    EXPECT_EQ(std::memcmp(&a, &a2, sizeof a), 0);
}

// ---- Timers and counters ------------------------------------------------------------------

// A capture description: header, body size, four elements of the given sizes, then the timer
// and counter result sets with their counts and values.
std::vector<BYTE> Description(std::vector<DWORD> skipSizes, DWORD nTimers, DWORD nCounters)
{
    // The first 12 bytes are the tag and two size words, which can only be filled in at the end
    // when the total is known.
    std::vector<BYTE> b(12, 0);
    std::memcpy(b.data(), "DINF", 4);
    // Each size has to be at least 4, because the element begins with its own size word. The 0xCC
    // filler makes sure the search relies on the sizes and not on the contents.
    for (DWORD size : skipSizes) {
        const std::size_t at = b.size();
        b.resize(at + size, 0xCC);
        PutU32(b.data() + at, size);
    }
    const std::size_t timers = b.size();
    // A set is its size, its count and then the entries. Timer entries take 16 bytes with the
    // value in the first four, while counter entries below take 12, so the two need different
    // strides.
    b.resize(timers + 8 + 16 * nTimers, 0);
    PutU32(b.data() + timers, 8 + 16 * nTimers);
    PutU32(b.data() + timers + 4, nTimers);
    for (DWORD i = 0; i < nTimers; ++i)
        PutU32(b.data() + timers + 8 + 16 * i, 1000 + i);
    const std::size_t counters = b.size();
    b.resize(counters + 8 + 12 * nCounters, 0);
    PutU32(b.data() + counters, 8 + 12 * nCounters);
    PutU32(b.data() + counters + 4, nCounters);
    for (DWORD i = 0; i < nCounters; ++i)
        PutU32(b.data() + counters + 8 + 12 * i, 2000 + i);
    // Both words count from offset 8. With four elements of 16 bytes, one timer and one counter,
    // the image is 12 + 64 + 24 + 20 = 120 bytes and both words hold 112.
    PutU32(b.data() + 4, static_cast<DWORD>(b.size() - 8));
    PutU32(b.data() + 8, static_cast<DWORD>(b.size() - 8));
    return b;
}

TEST(SetupTimerCounter, ValuesAreFoundBehindElementsOfAnySize)
{
    // The four elements add up to 5660 bytes, so the timer set starts at 5672 and timer 3 at 5672
    // + 8 + 48 = 5728. The counter set follows at 5744, with counter 2 at 5776.
    const std::vector<BYTE> b = Description({5008, 588, 52, 12}, 4, 4);
    DWORD v = 0;
    ASSERT_TRUE(FindTimerCounter(b.data(), static_cast<DWORD>(b.size()), 0, 3, &v));
    EXPECT_EQ(v, 1003u);
    ASSERT_TRUE(FindTimerCounter(b.data(), static_cast<DWORD>(b.size()), 1, 2, &v));
    EXPECT_EQ(v, 2002u);
    // Other element sizes move everything after them.
    const std::vector<BYTE> c = Description({100, 8, 20, 16}, 2, 1);
    ASSERT_TRUE(FindTimerCounter(c.data(), static_cast<DWORD>(c.size()), 0, 1, &v));
    EXPECT_EQ(v, 1001u);
    // Kind 0 selects the timers; the 7 here shows that a nonzero kind other than 1 reads the
    // counters too.
    ASSERT_TRUE(FindTimerCounter(c.data(), static_cast<DWORD>(c.size()), 7, 0, &v));
    EXPECT_EQ(v, 2000u);
}

TEST(SetupTimerCounter, MalformedDescriptionsAndNumbersBeyondTheCountAreRefused)
{
    // This marker has to survive each of the refused calls and is checked once at the end, so v
    // must not be reused for a successful call in between.
    DWORD v = 0xFFFF;
    const std::vector<BYTE> one = Description({16, 16, 16, 16}, 1, 1);
    EXPECT_FALSE(FindTimerCounter(one.data(), static_cast<DWORD>(one.size()), 0, 1, &v)) << "one timer";
    EXPECT_FALSE(FindTimerCounter(one.data(), static_cast<DWORD>(one.size()), 1, -1, &v)) << "negative";

    std::vector<BYTE> tooSmall = one;
    PutU32(tooSmall.data() + 12, 3);  // an element shorter than its own size word
    EXPECT_FALSE(FindTimerCounter(tooSmall.data(), static_cast<DWORD>(tooSmall.size()), 0, 0, &v));

    std::vector<BYTE> pastEnd = one;
    // The first element claims to reach far beyond the 120 bytes of the image, so the walk has to
    // stop before it looks for the next element there.
    PutU32(pastEnd.data() + 12, 0x7FFFFFF0);
    EXPECT_FALSE(FindTimerCounter(pastEnd.data(), static_cast<DWORD>(pastEnd.size()), 0, 0, &v));

    // A count larger than the element holds: the entry would lie outside the element.
    std::vector<BYTE> countTooBig = one;
    // Offset 80 is the count in the timer set at 76. The set is only 24 bytes long, so entry 5 at
    // 76 + 8 + 80 = 164 lies outside it although the count of 1000 would admit it.
    PutU32(countTooBig.data() + 12 + 64 + 4, 1000);
    EXPECT_FALSE(FindTimerCounter(countTooBig.data(), static_cast<DWORD>(countTooBig.size()), 0, 5, &v));

    // Cut short inside the counter set: exact-size copy so a read past it is caught.
    const std::size_t cut = one.size() - 4;
    std::unique_ptr<BYTE[]> exact(new BYTE[cut]);
    std::memcpy(exact.get(), one.data(), cut);
    EXPECT_FALSE(FindTimerCounter(exact.get(), static_cast<DWORD>(cut), 1, 0, &v));
    // Eleven bytes cannot hold the 12 bytes of tag and size words that come before the first
    // element.
    EXPECT_FALSE(FindTimerCounter(exact.get(), 11, 0, 0, &v));
    EXPECT_EQ(v, 0xFFFFu) << "nothing written on a refusal";
}

// ---- Tables -------------------------------------------------------------------------------

// A table set image: header, count, positions (sTop of each table and the end), words.
std::vector<BYTE> TableSet(bool fEx, const std::vector<std::vector<WORD>>& tables)
{
    // There is one position more than there are tables, for the end marker. The words therefore
    // start at 12 + 4 * 17 = 80 or 12 + 4 * 161 = 656, and 16384 words after that give 32848 or
    // 33424 bytes.
    const int n = fEx ? 160 : 16;
    const std::size_t dataAt = 8 + 4 + 4 * (n + 1);
    std::vector<BYTE> b(fEx ? 33424 : 32848, 0);
    std::memcpy(b.data(), fEx ? "STB2" : "STB1", 4);
    PutU16(b.data() + 8, static_cast<WORD>(tables.size()));
    int cursor = 0;
    // The loop runs once past the last table to write the end marker, then leaves before it would
    // read a table that does not exist. A table's length is thus the next position minus its own.
    for (std::size_t i = 0; i <= tables.size(); ++i) {
        PutU16(b.data() + 12 + 4 * i, static_cast<WORD>(cursor));
        if (i == tables.size())
            break;
        for (WORD w : tables[i])
            PutU16(b.data() + dataAt + 2 * cursor++, w);
    }
    // The size leaves out the 8-byte header: a standard set without characters has 72, and each
    // character adds 2.
    PutU32(b.data() + 4, static_cast<DWORD>(dataAt - 8 + 2 * cursor));
    return b;
}

std::unique_ptr<VK_TABLE> ZeroTable()
{
    // The record is kept on the heap because its character and flag arrays hold 16384 entries
    // each. Clearing the padding too allows whole records to be compared with memcmp.
    auto t = std::make_unique<VK_TABLE>();
    std::memset(t.get(), 0, sizeof *t);
    return t;
}

TEST(SetupTables, StandardAndExtendedSetsBecomeOneRecord)
{
    for (bool fEx : {false, true}) {
        SCOPED_TRACE(fEx ? "extended" : "standard");
        std::vector<std::vector<WORD>> tables(fEx ? 160 : 16);
        // In each word the low byte is the character and the high byte its flag, so 0x0141 becomes
        // character 0x41 with flag 1.
        tables[0] = {0x0141, 0x0042};
        tables[2] = {0x0243};
        tables[fEx ? 159 : 15] = {0x0044, 0x0345, 0x0046};
        std::vector<BYTE> b = TableSet(fEx, tables);
        // The standard image is padded to the size of the extended one, so both runs hand over a
        // buffer of the same length.
        b.resize(33424, 0);
        auto t = ZeroTable();
        ASSERT_TRUE(TablesFromSet(b.data(), fEx, *t));
        EXPECT_EQ(t->start[0], 0);
        EXPECT_EQ(t->length[0], 2);
        // An empty table still has a start, which is that of the table after it: tables 1 and 2
        // both start at 2, and only table 2 has a character.
        EXPECT_EQ(t->start[1], 2);
        EXPECT_EQ(t->length[1], 0);
        EXPECT_EQ(t->start[2], 2);
        EXPECT_EQ(t->length[2], 1);
        const int last = fEx ? 159 : 15;
        EXPECT_EQ(t->start[last], 3);
        EXPECT_EQ(t->length[last], 3);
        const BYTE chars[] = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46};
        const BYTE flags[] = {1, 0, 2, 0, 3, 0};
        EXPECT_EQ(std::memcmp(t->character, chars, 6), 0);
        EXPECT_EQ(std::memcmp(t->flag, flags, 6), 0);
    }
}

TEST(SetupTables, EmptyOrMalformedSetsAreRefusedWithoutWritingPastTheRecord)
{
    auto t = ZeroTable();
    std::vector<BYTE> empty = TableSet(false, {});
    empty.resize(33424, 0);
    EXPECT_FALSE(TablesFromSet(empty.data(), false, *t));

    std::vector<BYTE> tooMany = TableSet(false, std::vector<std::vector<WORD>>(16));
    tooMany.resize(33424, 0);
    // Seventeen tables would need 18 positions, but the standard set has 17 and its words follow
    // directly after them.
    PutU16(tooMany.data() + 8, 17);  // more tables than the standard set has positions
    EXPECT_FALSE(TablesFromSet(tooMany.data(), false, *t));

    std::vector<BYTE> endPastData = TableSet(true, std::vector<std::vector<WORD>>(160));
    // Position 160 is the end marker. At 16385 it lies one past the 16384 words, so the last table
    // would run out of the data.
    PutU16(endPastData.data() + 12 + 4 * 160, 16385);
    EXPECT_FALSE(TablesFromSet(endPastData.data(), true, *t));
}

TEST(SetupTables, RecordBecomesBothSetsUpToTheCapacity)
{
    // The starts stay 0 on purpose: the positions checked below, such as 16000 for table 15, can
    // only come from adding up the lengths.
    auto t = ZeroTable();
    // Table 0 of 16000 characters, table 15 of 300, table 159 of 84: 16384 in all.
    t->length[0] = 16000;
    t->length[15] = 300;
    t->length[159] = 84;
    for (int i = 0; i < VK_LTABLE_MAX; ++i) {
        t->character[i] = static_cast<BYTE>(i);
        t->flag[i] = static_cast<BYTE>(i % 3);
    }
    // A local variable may be called std here, because a name before :: is looked up only among
    // namespaces and types. std::memcpy below still finds the library.
    auto std = std::make_unique<TALOREN::VK_STDTABLESETSECTION>();
    auto ex = std::make_unique<TALOREN::VK_STDEXTABLESETSECTION>();
    ASSERT_TRUE(SetsFromTables(*t, *std, *ex));
    BYTE sb[sizeof *std];
    std::memcpy(sb, std.get(), sizeof sb);
    EXPECT_EQ(std::memcmp(sb, "STB1", 4), 0);
    EXPECT_EQ(GetU32(sb + 4), 72u + 2 * 16300);  // only the 16 standard tables' characters
    EXPECT_EQ(GetU16(sb + 8), 16);
    // Tables 1 to 14 are empty, so table 15 follows table 0 directly at 16000, and its 300
    // characters put the end marker at 16300.
    EXPECT_EQ(GetU16(sb + 12 + 4 * 15), 16000);  // table 15 starts after table 0
    EXPECT_EQ(GetU16(sb + 12 + 4 * 16), 16300);  // end marker
    EXPECT_EQ(GetU16(sb + 80 + 2 * 16299), static_cast<WORD>((16299 & 0xFF) | (16299 % 3) << 8));

    auto eb = std::make_unique<BYTE[]>(sizeof *ex);
    std::memcpy(eb.get(), ex.get(), sizeof *ex);
    EXPECT_EQ(std::memcmp(eb.get(), "STB2", 4), 0);
    EXPECT_EQ(GetU32(eb.get() + 4), 648u + 2 * 16384);
    EXPECT_EQ(GetU16(eb.get() + 8), 160);
    // Table 159 lies beyond the standard set, which is why its 84 characters appear only here,
    // from 16300 up to the end marker at 16384.
    EXPECT_EQ(GetU16(eb.get() + 12 + 4 * 159), 16300);
    EXPECT_EQ(GetU16(eb.get() + 12 + 4 * 160), 16384);
    EXPECT_EQ(GetU16(eb.get() + 656 + 2 * 16383), static_cast<WORD>(0xFF | (16383 % 3) << 8));

    t->length[20] = 1;  // one character past the capacity
    EXPECT_FALSE(SetsFromTables(*t, *std, *ex));
    // The total would now be 16383 and fit, so a check of the sum alone would miss it; the
    // negative length itself has to be refused.
    t->length[20] = -1;
    EXPECT_FALSE(SetsFromTables(*t, *std, *ex));
}

TEST(SetupTables, ReplacingATableMovesTheLaterOnes)
{
    auto t = ZeroTable();
    // Tables 0 to 5 of 2 characters each: 'a'+table, 'A'+table.
    for (int i = 0; i < 6; ++i) {
        t->start[i] = 2 * i;
        t->length[i] = 2;
        t->character[2 * i] = static_cast<BYTE>('a' + i);
        t->character[2 * i + 1] = static_cast<BYTE>('A' + i);
        t->flag[2 * i] = static_cast<BYTE>(i);
    }
    // Tables 6 to 15 are empty but their starts still point to the end of the data, and they have
    // to move along with it when a table before them changes size.
    for (int i = 6; i < 16; ++i)
        t->start[i] = 12;
    auto before = ZeroTable();
    std::memcpy(before.get(), t.get(), sizeof *t);
    auto elem = std::make_unique<VK_LTABLE>();
    std::memset(elem.get(), 0, sizeof *elem);
    elem->length = 7;  // 5 longer than table 3
    std::memcpy(elem->character, "1234567", 7);
    elem->flag[6] = VK_LTABLE_FLAG_BCC_FCS;
    // Table 3 occupies 6 and 7, so the tables after it begin at 8. Growing it from 2 to 7
    // characters moves them to 13, and the flags have to move together with the characters.
    ASSERT_TRUE(ReplaceTable(*t, 16, 3, *elem));
    EXPECT_EQ(std::memcmp(t->character, before->character, 6), 0) << "tables 0 to 2 stay";
    EXPECT_EQ(std::memcmp(t->character + 6, "1234567", 7), 0);
    EXPECT_EQ(t->flag[12], VK_LTABLE_FLAG_BCC_FCS);
    // Adding 2 to the literal skips "dD", the old contents of table 3, and leaves the four
    // characters of tables 4 and 5.
    EXPECT_EQ(std::memcmp(t->character + 13, "dDeEfF" + 2, 4), 0) << "tables 4 and 5 moved by 5";
    EXPECT_EQ(t->flag[13], 4);
    EXPECT_EQ(t->length[3], 7);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t->start[i], before->start[i]);
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(t->start[i], before->start[i] + 5);

    // Shorter: the rest moves back.
    elem->length = 1;
    // From 7 characters to 1 the rest moves back by 6, so table 4 goes from 13 to 7. The ranges
    // overlap, so the order of copying matters in this direction as well.
    ASSERT_TRUE(ReplaceTable(*t, 16, 3, *elem));
    EXPECT_EQ(std::memcmp(t->character + 6, "1eEfF", 5), 0);
    EXPECT_EQ(t->start[4], 7);
}

TEST(SetupTables, ReplacementBeyondTheCapacityIsRefusedAndChangesNothing)
{
    auto t = ZeroTable();
    // The record is exactly full: 16380 characters in table 0 and 4 in table 15 make 16384.
    t->length[0] = 16380;
    for (int i = 1; i < 16; ++i)
        t->start[i] = 16380;
    t->length[15] = 4;
    auto before = ZeroTable();
    std::memcpy(before.get(), t.get(), sizeof *t);
    auto elem = std::make_unique<VK_LTABLE>();
    std::memset(elem.get(), 0, sizeof *elem);
    elem->length = 5;  // 16385 in all
    EXPECT_FALSE(ReplaceTable(*t, 16, 15, *elem));
    elem->length = 4;
    EXPECT_FALSE(ReplaceTable(*t, 16, 16, *elem)) << "number at the count";
    EXPECT_FALSE(ReplaceTable(*t, 16, -1, *elem));
    // This length exceeds the capacity on its own, before the other tables are counted.
    elem->length = 16385;
    EXPECT_FALSE(ReplaceTable(*t, 16, 0, *elem));
    // The comparison has to come before the last call, which is accepted: it replaces 4 characters
    // by 4 and keeps the total at 16384.
    EXPECT_EQ(std::memcmp(t.get(), before.get(), sizeof *t), 0);
    elem->length = 4;  // exactly at the capacity
    EXPECT_TRUE(ReplaceTable(*t, 16, 15, *elem));
}

// ---- Programs -----------------------------------------------------------------------------

std::unique_ptr<TALOREN::VK_STDPROGRAMSETSECTION> ProgramSet(const int (&lengths)[4])
{
    auto set = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
    BYTE* b = reinterpret_cast<BYTE*>(set.get());
    std::memset(b, 0, sizeof *set);
    std::memcpy(b, "SPG1", 4);
    PutU32(b + 4, 32800);
    PutU16(b + 8, 4);
    int cursor = 0;
    for (int i = 0; i <= 4; ++i) {
        PutU16(b + 12 + 4 * i, static_cast<WORD>(cursor));
        if (i == 4)
            break;
        // The cursor runs on over all programs while k restarts for each. Every step carries its
        // program number, its index within the program and 0xA5 in its last byte, so a misplaced
        // or shortened step can be recognised.
        for (int k = 0; k < lengths[i]; ++k, ++cursor) {
            b[32 + 16 * cursor] = static_cast<BYTE>(i);
            PutU16(b + 32 + 16 * cursor + 1, static_cast<WORD>(k));
            b[32 + 16 * cursor + 15] = 0xA5;
        }
    }
    return set;
}

TEST(SetupPrograms, SetsAtTheCapacityBecomeRecordsAndBack)
{
    // Four times 512 steps fill all 2048 places, so the last step of each program borders on the
    // next program or on the end.
    const int lengths[4] = {512, 512, 512, 512};
    auto set = ProgramSet(lengths);
    auto p = std::make_unique<VK_PROGRAMALL>();
    std::memset(p.get(), 0, sizeof *p);
    ASSERT_TRUE(ProgramsFromSet(*set, *p));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p->program[i].length, 512);
        EXPECT_EQ(p->program[i].program_step[511][0], i);
        EXPECT_EQ(GetU16(&p->program[i].program_step[511][1]), 511);
        EXPECT_EQ(p->program[i].program_step[511][15], 0xA5);
    }
    auto back = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
    ASSERT_TRUE(SetFromPrograms(*p, *back));
    back->Header.dwSize = 32800;  // the transfer writes the size
    EXPECT_EQ(std::memcmp(back.get(), set.get(), sizeof *set), 0);
}

TEST(SetupPrograms, UnevenProgramsKeepTheirOrder)
{
    // The positions are 0, 3, 3, 4 and the end marker 6. Program 3 therefore takes steps 4 and 5
    // of the set, and its step 1 comes from byte 32 + 16 * 5 = 112.
    const int lengths[4] = {3, 0, 1, 2};
    auto set = ProgramSet(lengths);
    auto p = std::make_unique<VK_PROGRAMALL>();
    std::memset(p.get(), 0, sizeof *p);
    ASSERT_TRUE(ProgramsFromSet(*set, *p));
    EXPECT_EQ(p->program[0].length, 3);
    EXPECT_EQ(p->program[1].length, 0);
    EXPECT_EQ(p->program[2].length, 1);
    EXPECT_EQ(p->program[3].length, 2);
    EXPECT_EQ(p->program[3].program_step[1][0], 3);
    EXPECT_EQ(GetU16(&p->program[3].program_step[1][1]), 1);
}

TEST(SetupPrograms, OverlongProgramsAreRefused)
{
    auto p = std::make_unique<VK_PROGRAMALL>();
    std::memset(p.get(), 0, sizeof *p);
    auto set = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
    p->program[2].length = 513;
    EXPECT_FALSE(SetFromPrograms(*p, *set));
    p->program[2].length = -1;
    EXPECT_FALSE(SetFromPrograms(*p, *set));

    // From the analyzer: a program that spans 513 steps, and too many programs.
    const int lengths[4] = {513, 0, 0, 0};
    // The set as a whole has plenty of room for 513 steps; it is refused because a single program
    // may span only 512.
    auto bad = ProgramSet(lengths);
    EXPECT_FALSE(ProgramsFromSet(*bad, *p));
    const int ok[4] = {1, 1, 1, 1};
    auto many = ProgramSet(ok);
    // Only the low byte of the count changes. Five programs would need a sixth position at 12 + 4
    // * 5 = 32, where the first step is already stored.
    reinterpret_cast<BYTE*>(many.get())[8] = 5;
    EXPECT_FALSE(ProgramsFromSet(*many, *p));
}

// ---- Protocol configurations --------------------------------------------------------------

std::unique_ptr<TALOREN::VK_STDSETUPSECTION> FilledSetup(BYTE fill)
{
    auto s = std::make_unique<TALOREN::VK_STDSETUPSECTION>();
    // The fill lets a test tell bytes that a store wrote from bytes it left as they were.
    std::memset(s.get(), fill, sizeof *s);
    return s;
}

const BYTE* Bytes(const TALOREN::VK_STDSETUPSECTION& s) { return reinterpret_cast<const BYTE*>(&s); }

TEST(SetupProtocol, AsyncFieldsLandAtTheirPlacesAndFrameEndIsCleared)
{
    auto s = FilledSetup(0xEE);
    VK_SETUP_PROTOCOL p;
    std::memset(&p, 0, sizeof p);
    p.eProtocol = VK_LPROTOCOL_ASYNC;
    p.async.lSpeedSd = 96000;
    p.async.lSpeedRd = 192000;
    p.async.eDataBit = 3;
    p.async.eParity = 2;
    p.async.bFrmEndCharCount = 1;
    p.async.cFrmEndChar[0] = 0x0D;
    p.async.cBeginChar[1] = 0x02;
    p.async.cDleChar[0] = 0x10;
    p.async.eSequence = 1;
    ASSERT_TRUE(StoreProtocol(*s, p));
    const BYTE* b = Bytes(*s);
    const BYTE* a = b + 28;  // section 8 + body 4 + config 8 + 8
    EXPECT_EQ(b[17], VK_LPROTOCOL_ASYNC) << "ModeSetup.eProtocol";
    EXPECT_EQ(GetU32(a + 4), 96000u);
    EXPECT_EQ(GetU32(a + 8), 192000u);
    EXPECT_EQ(a[13], 3);
    EXPECT_EQ(a[14], 2);
    EXPECT_EQ(a[17], 1);
    EXPECT_EQ(a[18], 0x0D);
    EXPECT_EQ(a[20], 0xEE) << "filler";
    EXPECT_EQ(a[28], 0x02) << "cBeginChar[1]";
    EXPECT_EQ(a[37], 0x10);
    EXPECT_EQ(a[38], 1);
    // These bytes have no source in the record, which was cleared to 0. The store writes them
    // itself over the 0xEE fill.
    EXPECT_EQ(a[40], 0x00);  // frame-end masked characters: mask 0, pattern 0xFF
    EXPECT_EQ(a[41], 0xFF);
    EXPECT_EQ(a[44], 0x00);
    EXPECT_EQ(a[45], 0xFF);
    EXPECT_EQ(GetU32(a + 48), 0xEEEEEEEEu) << "lFrmEndTime stays as read";
}

TEST(SetupProtocol, SpeedsOfSingleSpeedProtocolsAreKeptTwice)
{
    struct Case {
        signed char eProtocol;
        std::size_t offBlock;  // section offset of the configuration
    };
    // Config at 20 with 8 bytes of its own, then Async 52, Sync 40, Hdlc 56, Ppp 28, Irda 24,
    // I2c 20 and Burst 28 bytes.
    const Case cases[] = {{VK_LPROTOCOL_IRDA, 204}, {VK_LPROTOCOL_I2C, 228}, {VK_LPROTOCOL_SPI, 276}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eProtocol));
        auto s = FilledSetup(0);
        VK_SETUP_PROTOCOL p;
        std::memset(&p, 0, sizeof p);
        p.eProtocol = c.eProtocol;
        // The write goes through irda even for the I2C and SPI cases. The store then puts the one
        // speed into both the send and the receive field, at 4 and 8 of the block.
        p.irda.lSpeed = 1152000;  // lSpeed leads all three members
        ASSERT_TRUE(StoreProtocol(*s, p));
        EXPECT_EQ(GetU32(Bytes(*s) + c.offBlock + 4), 1152000u);
        EXPECT_EQ(GetU32(Bytes(*s) + c.offBlock + 8), 1152000u);
    }
}

TEST(SetupProtocol, ModbusAndProfibusSpeedsAreCutTo32Bits)
{
    auto s = FilledSetup(0);
    VK_SETUP_PROTOCOL p;
    std::memset(&p, 0, sizeof p);
    p.eProtocol = VK_LPROTOCOL_MODBUS;
    // A speed beyond 32 bits exists only where long is 64 bits wide.
    p.modbus.lSpeed = static_cast<long>(sizeof(long) > 4 ? (1LL << 32) + 9600 : 9600);
    p.modbus.eTransMode = 1;
    p.modbus.eParity = 2;
    ASSERT_TRUE(StoreProtocol(*s, p));
    const std::size_t modbus = 20 + 8 + 52 + 40 + 56 + 28 + 24 + 20 + 28 + 32;
    // The sum is written out by hand and compared with the real structure, so a changed size in
    // any configuration before Modbus is noticed here.
    EXPECT_EQ(modbus, offsetof(TALOREN::VK_STDSETUPSECTION, Body.Config.Modbus));
    EXPECT_EQ(GetU32(Bytes(*s) + modbus + 4), 9600u);
    EXPECT_EQ(GetU32(Bytes(*s) + modbus + 8), 9600u);
    EXPECT_EQ(Bytes(*s)[modbus + 12], 1);
    EXPECT_EQ(Bytes(*s)[modbus + 13], 2);
    VK_SETUP_PROTOCOL q;
    // With 0x55 in every byte, a load that wrote only the low half of a 64-bit long would not give
    // 9600.
    std::memset(&q, 0x55, sizeof q);
    ASSERT_TRUE(LoadProtocol(*s, q));
    EXPECT_EQ(q.modbus.lSpeed, 9600);
    EXPECT_EQ(q.modbus.eTransMode, 1);
    EXPECT_EQ(q.modbus.eParity, 2);

    p.eProtocol = VK_LPROTOCOL_PROFIBUS;
    // As 32 bits this is 0xFFFE2B40. The load has to treat it as signed, or a 64-bit long would
    // receive a large positive number.
    p.profibus.lSpeed = -120000;  // sign-extended on the way back
    ASSERT_TRUE(StoreProtocol(*s, p));
    ASSERT_TRUE(LoadProtocol(*s, q));
    EXPECT_EQ(q.eProtocol, VK_LPROTOCOL_PROFIBUS);
    EXPECT_EQ(q.profibus.lSpeed, -120000);
}

// Bytes of each member that are padding in the record (not carried).
struct RoundTrip {
    signed char eProtocol;
    std::size_t size;
    // Indices count from the start of the member. The test clears these bytes before storing,
    // because they would not come back and the final comparison covers them.
    std::vector<std::size_t> padding;
    std::size_t offBlock, cbBlock;
};

TEST(SetupProtocol, EveryMemberRoundTripsAndTouchesOnlyItsConfiguration)
{
    using S = TALOREN::VK_STDSETUPSECTION;
    const RoundTrip cases[] = {
        {VK_LPROTOCOL_ASYNC, 28, {}, offsetof(S, Body.Config.Async), sizeof(TALOREN::VK_CONFIG_ASYNC)},
        {VK_LPROTOCOL_SYNC, 32, {}, offsetof(S, Body.Config.Sync), sizeof(TALOREN::VK_CONFIG_SYNC)},
        {VK_LPROTOCOL_HDLC, 28, {}, offsetof(S, Body.Config.Hdlc), sizeof(TALOREN::VK_CONFIG_HDLC)},
        {VK_LPROTOCOL_PPP, 12, {11}, offsetof(S, Body.Config.Ppp), sizeof(TALOREN::VK_CONFIG_PPP)},
        {VK_LPROTOCOL_IRDA, 8, {6, 7}, offsetof(S, Body.Config.Irda), sizeof(TALOREN::VK_CONFIG_IRDA)},
        {VK_LPROTOCOL_I2C, 12, {7, 10, 11}, offsetof(S, Body.Config.I2c), sizeof(TALOREN::VK_CONFIG_I2C)},
        {VK_LPROTOCOL_BURST, 7, {}, offsetof(S, Body.Config.Burst), sizeof(TALOREN::VK_CONFIG_BURST)},
        {VK_LPROTOCOL_SPI, 16, {14, 15}, offsetof(S, Body.Config.Spi), sizeof(TALOREN::VK_CONFIG_SPI)},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.eProtocol));
        VK_SETUP_PROTOCOL p;
        std::memset(&p, 0, sizeof p);
        p.eProtocol = c.eProtocol;
        BYTE* m = reinterpret_cast<BYTE*>(&p) + offsetof(VK_SETUP_PROTOCOL, async);
        // Seven is odd, so the values differ for all indices below 256, and none is 0 within the
        // 32 bytes used at most. Swapped or dropped bytes are therefore noticed.
        for (std::size_t i = 0; i < c.size; ++i)
            m[i] = static_cast<BYTE>(0x31 + 7 * i);
        for (std::size_t i : c.padding)
            m[i] = 0;
        auto s = FilledSetup(0xEE);
        auto before = FilledSetup(0xEE);
        ASSERT_TRUE(StoreProtocol(*s, p));
        for (std::size_t i = 0; i < sizeof *s; ++i) {
            // Byte 17 holds the protocol number, which every successful store writes; apart from
            // it only the block of the chosen protocol may change.
            if (i == 17 || (i >= c.offBlock && i < c.offBlock + c.cbBlock))
                continue;
            ASSERT_EQ(Bytes(*s)[i], Bytes(*before)[i]) << "outside the configuration, byte " << i;
        }
        VK_SETUP_PROTOCOL q;
        // Bytes behind a short member and the padding are 0 in p, so q has to start as 0 for the
        // whole records to match.
        std::memset(&q, 0, sizeof q);
        ASSERT_TRUE(LoadProtocol(*s, q));
        EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0);
    }
}

TEST(SetupProtocol, ProtocolsOutsideTheTenAreNotCopied)
{
    auto s = FilledSetup(0x11);
    // The number is set directly in the image, since StoreProtocol refuses this protocol and could
    // not put it there.
    reinterpret_cast<BYTE*>(s.get())[17] = 7;  // CAN
    VK_SETUP_PROTOCOL q;
    std::memset(&q, 0x55, sizeof q);
    EXPECT_FALSE(LoadProtocol(*s, q));
    // Even on a refusal the load reports the number it found, so a caller can see which protocol
    // is configured.
    EXPECT_EQ(q.eProtocol, 7);
    EXPECT_EQ(reinterpret_cast<BYTE*>(&q)[offsetof(VK_SETUP_PROTOCOL, async)], 0x55) << "the member stays untouched";
    auto before = FilledSetup(0x11);
    reinterpret_cast<BYTE*>(before.get())[17] = 7;
    q.eProtocol = 7;
    // The member in q is full of 0x55 while the section holds 0x11, so even a partial copy would
    // break the comparison.
    EXPECT_FALSE(StoreProtocol(*s, q));
    EXPECT_EQ(std::memcmp(s.get(), before.get(), sizeof *s), 0);
}

}  // namespace
