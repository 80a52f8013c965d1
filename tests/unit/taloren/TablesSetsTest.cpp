// Table sets ("STB1", "STB2") and the program set ("SPG1"): stored forms, size rules, the
// repairs of the checks, and round trips through the initializers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "VKSetupmTalorenTables.h"
#include "TablesBytes.h"

using namespace TALOREN;
using tables_test::Bytes;
using tables_test::ExactBuffer;

namespace {

// The members are wider than the stored 16 bits, so a test can write -1 or 20000 plainly; the
// builders narrow them when they store them.
struct StoredEntry {
    int top;
    int current;
};

// Section bytes: identifier, header size, 16-bit count, padding, the entries, then the words.
Bytes TableSection(const char (&id)[5], int nTable, const std::vector<StoredEntry>& entries,
                   const std::vector<uint16_t>& words, uint32_t headerSize)
{
    // A valid set has one entry more than it has tables, because the last one marks the end of the
    // data. The builder does not enforce this and takes the count and the entries as given.
    const size_t entryBytes = 4 * entries.size();
    Bytes b(8 + 4 + entryBytes + 2 * words.size());
    // The count is narrowed to 16 bits, so a count of -1 is stored as 0xFFFF and reads back as
    // negative.
    b.Id(0, id).U32(4, headerSize).U16(8, static_cast<uint16_t>(nTable)).U16(10, 0);
    for (size_t i = 0; i < entries.size(); ++i)
        b.U16(12 + 4 * i, static_cast<uint16_t>(entries[i].top))
            .U16(14 + 4 * i, static_cast<uint16_t>(entries[i].current));
    // The words start right behind the entries given, not at a fixed offset. With 17 entries that
    // is body byte 4 + 68 = 72; with four entries it is byte 20.
    for (size_t i = 0; i < words.size(); ++i)
        b.U16(12 + entryBytes + 2 * i, words[i]);
    return b;
}

// Consecutive values make a misplaced read visible, since a shift by one word changes each value.
// Past 0xFFFF they start again at 0.
std::vector<uint16_t> CountingWords(size_t n, uint16_t first)
{
    std::vector<uint16_t> words(n);
    for (size_t i = 0; i < n; ++i)
        words[i] = static_cast<uint16_t>(first + i);
    return words;
}

// The 16 tables of the standard set: table i holds i words (0 + 1 + ... + 15 = 120 in use),
// each cursor one short of its table's end where the table is not empty.
std::vector<StoredEntry> StandardEntries()
{
    // Table 0 is empty and its cursor is 0. The running sum gives each table's first word, so
    // table 5 starts at 0 + 1 + 2 + 3 + 4 = 10, and the seventeenth entry closes the list at 120.
    std::vector<StoredEntry> entries;
    int top = 0;
    for (int i = 0; i < 16; ++i) {
        entries.push_back({top, i > 0 ? i - 1 : 0});
        top += i;
    }
    entries.push_back({top, 0});
    return entries;
}

// The filler 0xCC shows which words a read has touched; words behind the stored data must still
// hold it afterwards.
std::unique_ptr<VK_STDTABLESETSECTION> NewTableSection()
{
    auto p = std::make_unique<VK_STDTABLESETSECTION>();
    std::memset(p.get(), 0xCC, sizeof(*p));
    return p;
}

TEST(TableSetSection, ReadsHandBuiltStandardSet)
{
    const auto words = CountingWords(120, 0x0101);
    const Bytes b = TableSection("STB1", 16, StandardEntries(), words, 72 + 2 * 120);
    // The sizes are the 8-byte header, 72 bytes for the count, padding and 17 entries, and two
    // bytes for each of 120 words.
    ASSERT_EQ(b.size(), 8u + 72u + 240u);
    ExactBuffer buf(b);
    auto s = NewTableSection();
    ASSERT_EQ(ReadStdTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);

    // The identifier "STB1" is read as a little-endian number, with 'S' as 0x53 in the lowest byte
    // and '1' as 0x31 in the highest.
    EXPECT_EQ(s->Header.dwId, 0x31425453u);
    EXPECT_EQ(s->Header.dwSize, 72u + 240u);
    EXPECT_EQ(s->Body.Info.nTable, 16);
    EXPECT_EQ(s->Body.Info.sPadding, 0);
    int top = 0;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s->Body.Info.Pos[i].sTop, top) << "table " << i;
        EXPECT_EQ(s->Body.Info.Pos[i].sCurrent, i > 0 ? i - 1 : 0) << "table " << i;
        top += i;
    }
    EXPECT_EQ(s->Body.Info.Pos[16].sTop, 120);
    for (size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(s->Body.wData[i], words[i]) << "word " << i;
    // Words beyond the end marker are not part of the stored set.
    EXPECT_EQ(s->Body.wData[120], 0xCCCC);
}

TEST(TableSetSection, FewerStoredTablesLeaveTheRestEmptyAtTheEndMarker)
{
    // Three tables of 10, 20 and 10 words; end marker 40; 80 bytes of data.
    const std::vector<StoredEntry> entries = {{0, 4}, {10, 20}, {30, 0}, {40, 7}};
    const auto words = CountingWords(40, 0x2000);
    // The size rule is 72 + 2 x 40 = 152, counted with the full 17 entries although only four are
    // stored. The bytes really used are 4 + 16 + 80 = 100, so a header of 151 covers the data and
    // is still refused.
    for (uint32_t header : {151u, 152u}) {
        SCOPED_TRACE(header);
        Bytes b = TableSection("STB1", 3, entries, words, header);
        b.resize(8 + header);  // the buffer holds what the header announces
        ExactBuffer buf(b);
        auto s = NewTableSection();
        const IRESULT r = ReadStdTableSetSection(s.get(), buf.data(), buf.size());
        if (header < 152) {
            EXPECT_EQ(r, IRESULT_INVALIDDATA);
            continue;
        }
        ASSERT_EQ(r, IRESULT_NOERROR);
        EXPECT_EQ(s->Body.Info.Pos[0].sCurrent, 4);
        EXPECT_EQ(s->Body.Info.Pos[1].sTop, 10);
        EXPECT_EQ(s->Body.Info.Pos[1].sCurrent, 20);
        EXPECT_EQ(s->Body.Info.Pos[2].sTop, 30);
        // The missing tables start and end at word 40, which makes them empty. The end marker's
        // stored cursor of 7 is not kept, as a cursor beyond an empty table would be invalid.
        for (int i = 3; i <= 16; ++i) {
            EXPECT_EQ(s->Body.Info.Pos[i].sTop, 40) << i;
            EXPECT_EQ(s->Body.Info.Pos[i].sCurrent, 0) << i;
        }
        EXPECT_EQ(s->Body.wData[0], 0x2000);
        EXPECT_EQ(s->Body.wData[39], 0x2000 + 39);
    }
}

TEST(TableSetSection, MoreStoredTablesThanMembersTakeEntrySixteenAsEnd)
{
    std::vector<StoredEntry> entries;
    // The tops are 0 to 15 for the first sixteen tables, 16 for entry 16 and 99 for the rest. The
    // two candidates for an end marker thus give different results.
    for (int i = 0; i <= 20; ++i)
        entries.push_back({i < 16 ? i : (i == 16 ? 16 : 99), 0});
    const auto words = CountingWords(16, 0x3000);
    // The header is large enough for an end at word 16 as well as at word 99, so the size rule
    // cannot decide this test.
    const Bytes b = TableSection("STB1", 20, entries, words, 72 + 2 * 99);
    Bytes padded = b;
    padded.resize(8 + 72 + 2 * 99);
    ExactBuffer buf(padded);
    auto s = NewTableSection();
    ASSERT_EQ(ReadStdTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(s->Body.Info.nTable, 16);
    EXPECT_EQ(s->Body.Info.Pos[15].sTop, 15);
    EXPECT_EQ(s->Body.Info.Pos[16].sTop, 16);
    // The words lie behind all 21 stored entries, at body byte 4 + 84 = 88. A reader that looked
    // for them at byte 72 would take the last entries for data.
    EXPECT_EQ(s->Body.wData[0], 0x3000);
    EXPECT_EQ(s->Body.wData[15], 0x3000 + 15);
}

struct BadTableSection {
    const char* name;
    Bytes bytes;
};

// Every way a stored table section can be unfit; each must be refused without a read outside
// the exact-size buffer.
std::vector<BadTableSection> BadTableSections()
{
    const auto entries = StandardEntries();
    const auto words = CountingWords(120, 1);
    const Bytes good = TableSection("STB1", 16, entries, words, 72 + 240);
    std::vector<BadTableSection> cases;
    // The identifier names a real kind of section, but with a different number of tables, so a
    // matching layout does not make up for it.
    cases.push_back({"foreign identifier", TableSection("STB2", 16, entries, words, 72 + 240)});
    cases.push_back({"setup identifier", TableSection("SUP2", 16, entries, words, 72 + 240)});
    {
        Bytes b = good;
        b.resize(7);
        cases.push_back({"shorter than a header", b});
    }
    cases.push_back(
        {"header announces more than the buffer holds", TableSection("STB1", 16, entries, words, 72 + 241)});
    // The end marker of 120 words needs 72 + 240 bytes, and this header announces one word less,
    // although the buffer holds them all.
    cases.push_back({"header smaller than the end marker needs", TableSection("STB1", 16, entries, words, 72 + 238)});
    cases.push_back({"negative count", TableSection("STB1", -1, entries, words, 72 + 240)});
    {
        // A negative end marker is refused, unlike a negative top inside the list, which
        // RepairsPositionBlocks shows being reset to zero.
        std::vector<StoredEntry> e = entries;
        e[16].top = -2;
        cases.push_back({"negative end marker", TableSection("STB1", 16, e, words, 72 + 240)});
    }
    {
        // The end marker says 121 words but only 120 are stored; the header agrees with the marker.
        std::vector<StoredEntry> e = entries;
        e[16].top = 121;
        Bytes b = TableSection("STB1", 16, e, words, 72 + 242);
        cases.push_back({"data one word short of the end marker", b});
    }
    {
        // The count entry lies beyond the announced body.
        Bytes b = TableSection("STB1", 16, entries, {}, 60);
        // Entry 16, which holds the end marker, starts at body byte 4 + 64 = 68 and so lies beyond
        // a body of 60 bytes.
        b.resize(8 + 60);
        cases.push_back({"count entry outside the body", b});
    }
    {
        // The body has two bytes, enough for the count itself but not for the 4-byte head with its
        // padding.
        Bytes b(8 + 2);
        b.Id(0, "STB1").U32(4, 2).U16(8, 0);
        cases.push_back({"body too short for its count", b});
    }
    return cases;
}

TEST(TableSetSection, RefusesUnfitSections)
{
    for (const auto& c : BadTableSections()) {
        SCOPED_TRACE(c.name);
        ExactBuffer buf(c.bytes);
        auto s = NewTableSection();
        EXPECT_EQ(ReadStdTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_INVALIDDATA);
    }
}

// The header goes on announcing 312 bytes, so a buffer shortened by even one byte no longer holds
// what it promises. The loop stops short of the complete section, which would be accepted.
TEST(TableSetSection, EveryTruncationIsRefused)
{
    const Bytes good = TableSection("STB1", 16, StandardEntries(), CountingWords(120, 1), 72 + 240);
    for (uint32_t n = 0; n < good.size(); ++n) {
        ExactBuffer buf(good, n);
        auto s = NewTableSection();
        ASSERT_EQ(ReadStdTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_INVALIDDATA) << n;
    }
}

struct PositionRepair {
    const char* name;
    std::vector<StoredEntry> stored;  // 17 entries
    bool reset;                       // whole block set back to zero
    std::vector<int> currents;        // expected sCurrent of tables 0..3 when not reset
};

// Faulty positions do not make a read fail. A bad cursor is repaired alone, while a bad top sets
// the whole block back to zero, since the tables can no longer be told apart.
TEST(TableSetCheck, RepairsPositionBlocks)
{
    auto base = [](std::vector<StoredEntry> head) {
        // Tables 0..3 as given, the others empty at word 40.
        while (head.size() < 17)
            head.push_back({40, 0});
        return head;
    };
    // A cursor counts words within its table and may equal the table's size. Table 1 covers words
    // 10 to 20, so 10 is kept; table 0 also has 10 words, so 11 and -1 both become 10.
    const std::vector<PositionRepair> cases = {
        {"consistent block is kept", base({{0, 3}, {10, 10}, {20, 0}, {30, 10}}), false, {3, 10, 0, 10}},
        {"cursor beyond its table becomes the table size",
         base({{0, 11}, {10, 0}, {20, 0}, {30, 0}}),
         false,
         {10, 0, 0, 0}},
        {"negative cursor becomes the table size", base({{0, -1}, {10, 0}, {20, -5}, {30, 0}}), false, {10, 0, 10, 0}},
        {"first table not at word 0", base({{5, 0}, {10, 0}, {20, 0}, {30, 0}}), true, {}},
        {"negative top", base({{0, 0}, {-3, 0}, {20, 0}, {30, 0}}), true, {}},
        {"tops that go backwards", base({{0, 0}, {30, 0}, {20, 0}, {30, 0}}), true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The header and data fit an end marker of 40, so even the blocks with bad tops pass the
        // size rule and reach the repair.
        const Bytes b = TableSection("STB1", 16, c.stored, CountingWords(40, 7), 72 + 80);
        ExactBuffer buf(b);
        auto s = NewTableSection();
        ASSERT_EQ(ReadStdTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
        if (c.reset) {
            for (int i = 0; i <= 16; ++i) {
                EXPECT_EQ(s->Body.Info.Pos[i].sTop, 0) << i;
                EXPECT_EQ(s->Body.Info.Pos[i].sCurrent, 0) << i;
            }
            continue;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(s->Body.Info.Pos[i].sCurrent, c.currents[i]) << i;
        // The reader has already applied the same check, so a second run finds nothing to change.
        EXPECT_FALSE(CheckStdTableSet(&s->Body)) << "a read set is already consistent";
    }
}

TEST(TableSetCheck, ReportsWhatItChanged)
{
    VK_STDTABLESET set;
    InitializeStdTableSet(&set);
    EXPECT_FALSE(CheckStdTableSet(&set));
    // The faults are introduced one after another, each on a set that the previous check has
    // repaired, so each result of true belongs to a single change.
    set.Info.nTable = 3;
    EXPECT_TRUE(CheckStdTableSet(&set));
    EXPECT_EQ(set.Info.nTable, 16);
    set.Info.sPadding = 9;
    EXPECT_TRUE(CheckStdTableSet(&set));
    EXPECT_EQ(set.Info.sPadding, 0);
    // One word more than the 16384 available makes the check clear the end marker. The reader
    // behaves differently: it first cuts a stored marker to 16384, as the next test shows.
    set.Info.Pos[16].sTop = 16385;
    EXPECT_TRUE(CheckStdTableSet(&set));
    EXPECT_EQ(set.Info.Pos[16].sTop, 0);
}

TEST(TableSetSection, TopsAboveTheDataAreClampedToIt)
{
    // A stored end marker of 20000 words means all 16384 words, which must then be present.
    std::vector<StoredEntry> entries(17, {0, 0});
    entries[16] = {20000, 0};
    const auto words = CountingWords(16384, 0);
    // The header follows the stored marker, 72 + 2 x 20000, so it satisfies the size rule even
    // before the marker is cut.
    const Bytes b = TableSection("STB1", 16, entries, words, 72 + 40000);
    Bytes padded = b;
    padded.resize(8 + 72 + 40000);
    ExactBuffer buf(padded);
    auto s = NewTableSection();
    ASSERT_EQ(ReadStdTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(s->Body.Info.Pos[16].sTop, 16384);
    EXPECT_EQ(s->Body.wData[16383], 16383);

    // The same marker with only 16383 words stored is refused.
    Bytes shortData = TableSection("STB1", 16, entries, CountingWords(16383, 0), 72 + 40000);
    ExactBuffer shortBuf(shortData);
    EXPECT_EQ(ReadStdTableSetSection(s.get(), shortBuf.data(), shortBuf.size()), IRESULT_INVALIDDATA);
}

TEST(TableSetSection, InitializedSectionReadsBackUnchanged)
{
    auto init = NewTableSection();
    InitializeStdTableSetSection(init.get());
    EXPECT_EQ(init->Header.dwId, 0x31425453u);
    EXPECT_EQ(init->Header.dwSize, 72u);
    EXPECT_FALSE(CheckStdTableSet(&init->Body));

    // A set in use: fill it the way an application does, then store header, info and used words.
    init->Body.Info.Pos[3].sTop = 0;
    int cursor = 0;
    for (int i = 0; i < 16; ++i) {
        // Table i gets 2 x i words and a cursor of i, which stays within its table. The total is 2
        // x 120 = 240 words.
        init->Body.Info.Pos[i] = {static_cast<short>(cursor), static_cast<short>(i)};
        for (int k = 0; k < 2 * i; ++k, ++cursor)
            init->Body.wData[cursor] = static_cast<WORD>(0x100 * i + k);
    }
    init->Body.Info.Pos[16] = {static_cast<short>(cursor), 0};
    init->Header.dwSize = 72 + 2 * cursor;
    EXPECT_FALSE(CheckStdTableSet(&init->Body));

    // Only the used part is handed over: 8 + 72 + 480 = 560 bytes. The comparison below stops at
    // the same length, as the words behind it are not stored.
    ExactBuffer buf(reinterpret_cast<const uint8_t*>(init.get()), 8 + init->Header.dwSize);
    auto back = NewTableSection();
    ASSERT_EQ(ReadStdTableSetSection(back.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_FALSE(CheckStdTableSet(&back->Body));
    EXPECT_EQ(std::memcmp(back.get(), init.get(), 8 + init->Header.dwSize), 0);
}

TEST(ExTableSetSection, FullExtendedSetReadsBackUnchanged)
{
    // 160 tables of 102 words each fill 16320 words; the last 64 words stay unused.
    Bytes b(33424);
    // The 648 bytes are 4 for the count and padding plus 161 entries of 4. With the 8-byte header,
    // the words start at byte 656.
    b.Id(0, "STB2").U32(4, 648 + 2 * 16320).U16(8, 160);
    for (int i = 0; i <= 160; ++i)
        b.U16(12 + 4 * i, 102 * i).U16(14 + 4 * i, i < 160 ? i % 103 : 0);
    for (int w = 0; w < 16320; ++w)
        b.U16(656 + 2 * w, static_cast<uint16_t>(w * 7));
    // The image was made with room for all 16384 words; the 64 unused ones, 128 bytes, are cut off
    // so that the length matches the header.
    b.resize(8 + 648 + 2 * 16320);
    ExactBuffer buf(b);

    auto s = std::make_unique<VK_STDEXTABLESETSECTION>();
    ASSERT_EQ(ReadStdExTableSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(s->Header.dwId, 0x32425453u);
    EXPECT_EQ(s->Header.dwSize, 648u + 2 * 16320);
    EXPECT_EQ(s->Body.Info.nTable, 160);
    EXPECT_EQ(s->Body.Info.Pos[159].sTop, 102 * 159);
    EXPECT_EQ(s->Body.Info.Pos[100].sCurrent, 100);
    EXPECT_EQ(s->Body.Info.Pos[160].sTop, 16320);
    EXPECT_EQ(s->Body.wData[16319], static_cast<WORD>(16319 * 7));
    EXPECT_FALSE(CheckStdExTableSet(&s->Body));
    EXPECT_EQ(std::memcmp(s.get(), buf.data(), buf.size()), 0);

    // The standard reader does not take an extended set, nor the extended one a standard set.
    auto std16 = NewTableSection();
    EXPECT_EQ(ReadStdTableSetSection(std16.get(), buf.data(), buf.size()), IRESULT_INVALIDDATA);
    const Bytes stb1 = TableSection("STB1", 16, StandardEntries(), CountingWords(120, 1), 72 + 240);
    ExactBuffer stb1Buf(stb1);
    EXPECT_EQ(ReadStdExTableSetSection(s.get(), stb1Buf.data(), stb1Buf.size()), IRESULT_INVALIDDATA);

    // Its size rule is 648 + 2 x the words in use.
    b.U32(4, 648 + 2 * 16320 - 1);
    ExactBuffer low(b);
    EXPECT_EQ(ReadStdExTableSetSection(s.get(), low.data(), low.size()), IRESULT_INVALIDDATA);
}

TEST(ExTableSetSection, InitializedSectionReadsBackUnchanged)
{
    auto init = std::make_unique<VK_STDEXTABLESETSECTION>();
    InitializeStdExTableSetSection(init.get());
    EXPECT_EQ(init->Header.dwSize, 648u);
    EXPECT_EQ(init->Body.Info.nTable, 160);
    EXPECT_FALSE(CheckStdExTableSet(&init->Body));
    // An empty set has no words to store, so the header and the 648 bytes of positions are a
    // complete section.
    ExactBuffer buf(reinterpret_cast<const uint8_t*>(init.get()), 8 + 648);
    auto back = std::make_unique<VK_STDEXTABLESETSECTION>();
    std::memset(back.get(), 0x5A, sizeof(*back));
    ASSERT_EQ(ReadStdExTableSetSection(back.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_FALSE(CheckStdExTableSet(&back->Body));
    EXPECT_EQ(std::memcmp(back.get(), init.get(), 8 + 648), 0);
}

// ---- Program set ---------------------------------------------------------------------------

Bytes ProgramSection(int nProgram, const std::vector<StoredEntry>& entries, size_t statements, uint32_t headerSize)
{
    const size_t entryBytes = 4 * entries.size();
    Bytes b(8 + 4 + entryBytes + 16 * statements);
    b.Id(0, "SPG1").U32(4, headerSize).U16(8, static_cast<uint16_t>(nProgram));
    for (size_t i = 0; i < entries.size(); ++i)
        b.U16(12 + 4 * i, static_cast<uint16_t>(entries[i].top))
            .U16(14 + 4 * i, static_cast<uint16_t>(entries[i].current));
    // Statement s holds the bytes s, s+1, ... (mod 256), its first DWORD marks its index.
    for (size_t s = 0; s < statements; ++s) {
        const size_t off = 12 + entryBytes + 16 * s;
        // The sixteen bytes are written first and the first four are then replaced by the index
        // mark. In the other order the mark would be lost.
        for (size_t k = 0; k < 16; ++k)
            b.U8(off + k, static_cast<uint8_t>(s + k));
        b.U32(off, static_cast<uint32_t>(0xA0000000u | s));
    }
    return b;
}

// Programs start on a fixed grid of 512 statements, and the fifth entry is the end marker at 2048.
// The cursor of 600 is invalid on purpose, to show the repair during a read.
const std::vector<StoredEntry> kFixedPrograms = {{0, 10}, {512, 600}, {1024, 0}, {1536, 512}, {2048, 0}};

TEST(ProgramSetSection, ReadsHandBuiltSet)
{
    // The header size is 4 for the head, 20 for five entries and 16 x 2048 for the statements,
    // together 32792.
    const Bytes b = ProgramSection(4, kFixedPrograms, 2048, 32792);
    ASSERT_EQ(b.size(), 32800u);
    ExactBuffer buf(b);
    auto s = std::make_unique<VK_STDPROGRAMSETSECTION>();
    ASSERT_EQ(ReadStdProgramSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(s->Header.dwId, 0x31475053u);
    EXPECT_EQ(s->Header.dwSize, 32792u);
    EXPECT_EQ(s->Body.Info.nProgram, 4);
    EXPECT_EQ(s->Body.Info.Pos[0].sCurrent, 10);
    EXPECT_EQ(s->Body.Info.Pos[1].sCurrent, 512) << "program B's cursor 600 is beyond its 512 statements";
    EXPECT_EQ(s->Body.Info.Pos[3].sCurrent, 512);
    EXPECT_EQ(s->Body.Step[0].dw[0], 0xA0000000u);
    EXPECT_EQ(s->Body.Step[2047].dw[0], 0xA00007FFu);
    EXPECT_EQ(s->Body.Step[700].b[5], static_cast<BYTE>(700 + 5));
    // The last word consists of bytes 14 and 15, low byte first. For statement 700 these are 714
    // and 715 modulo 256, 0xCA and 0xCB, which give 0xCBCA.
    EXPECT_EQ(s->Body.Step[700].w[7], static_cast<WORD>(((700 + 15) & 0xFF) << 8 | ((700 + 14) & 0xFF)));
}

TEST(ProgramSetSection, MoreStoredProgramsThanMembersTakeEntryFourAsEnd)
{
    std::vector<StoredEntry> entries = kFixedPrograms;
    entries.push_back({2048, 5});
    entries.push_back({2048, 6});
    // Seven entries take 28 bytes, so the statements begin at body byte 32, not 24, and the body
    // is 8 bytes longer than in the usual form.
    const Bytes b = ProgramSection(6, entries, 2048, 4 + 28 + 32768);
    ExactBuffer buf(b);
    auto s = std::make_unique<VK_STDPROGRAMSETSECTION>();
    ASSERT_EQ(ReadStdProgramSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(s->Body.Info.nProgram, 4);
    EXPECT_EQ(s->Body.Info.Pos[4].sTop, 2048);
    EXPECT_EQ(s->Body.Info.Pos[4].sCurrent, 0);
    // The statements begin after all seven stored entries.
    EXPECT_EQ(s->Body.Step[0].dw[0], 0xA0000000u);
    EXPECT_EQ(s->Body.Step[2047].dw[0], 0xA00007FFu);
}

// Programs may not be moved, not even by one statement. A set with other tops is still read
// without an error, but it comes back as an empty set on the fixed grid.
TEST(ProgramSetSection, PositionsOffTheFixedGridResetTheWholeSet)
{
    const std::vector<std::vector<StoredEntry>> grids = {
        {{0, 0}, {500, 0}, {1000, 0}, {1500, 0}, {2000, 0}},
        {{0, 0}, {512, 0}, {1024, 0}, {1536, 0}, {2047, 0}},
        {{1, 0}, {512, 0}, {1024, 0}, {1536, 0}, {2048, 0}},
    };
    for (const auto& grid : grids) {
        SCOPED_TRACE(grid[1].top);
        // The statement count and header follow the grid's own end marker, so the size rule is met
        // and the positions alone cause the reset.
        const Bytes b = ProgramSection(4, grid, grid[4].top, 24 + 16 * grid[4].top);
        ExactBuffer buf(b);
        auto s = std::make_unique<VK_STDPROGRAMSETSECTION>();
        ASSERT_EQ(ReadStdProgramSetSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
        for (int i = 0; i <= 4; ++i) {
            EXPECT_EQ(s->Body.Info.Pos[i].sTop, 512 * i);
            EXPECT_EQ(s->Body.Info.Pos[i].sCurrent, 0);
        }
        EXPECT_EQ(s->Body.Step[0].dw[0], 0u) << "the stored statements go with the positions";
        // Statement 1999 is the last one stored in the shortest of the grids, whose end marker is
        // 2000.
        EXPECT_EQ(s->Body.Step[1999].dw[0], 0u);
    }
}

TEST(ProgramSetSection, RefusesUnfitSections)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"foreign identifier",
         [] {
             Bytes b = ProgramSection(4, kFixedPrograms, 2048, 32792);
             b.Id(0, "SPG2");
             return b;
         }()},
        {"header below 24 + 16 x the end marker", ProgramSection(4, kFixedPrograms, 2048, 32791)},
        {"header beyond the buffer",
         [] {
             Bytes b = ProgramSection(4, kFixedPrograms, 2048, 32792);
             b.resize(32799);
             return b;
         }()},
        {"negative count", ProgramSection(-4, kFixedPrograms, 2048, 32792)},
        {"statements short of the end marker",
         [] {
             // Six stored entries take 8 more bytes, so a body of 32792 bytes ends half a
             // statement before the 2048 its end marker names.
             Bytes b = ProgramSection(6, {{0, 0}, {512, 0}, {1024, 0}, {1536, 0}, {2048, 0}, {2048, 0}, {2048, 0}},
                                      2047, 32792);
             // The builder wrote 2047 statements behind a 32-byte head, which comes to 32784
             // bytes. The 8 added bytes bring the buffer up to the announced body, so the header
             // alone gives no reason for a refusal.
             b.resize(8 + 32792);
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExactBuffer buf(c.bytes);
        auto s = std::make_unique<VK_STDPROGRAMSETSECTION>();
        EXPECT_EQ(ReadStdProgramSetSection(s.get(), buf.data(), buf.size()), IRESULT_INVALIDDATA);
    }
}

TEST(ProgramSetSection, InitializedSectionReadsBackUnchanged)
{
    auto init = std::make_unique<VK_STDPROGRAMSETSECTION>();
    // The filler makes sure that the zeros and positions found later were written by the
    // initializer and were not there before.
    std::memset(init.get(), 0x77, sizeof(*init));
    InitializeStdProgramSetSection(init.get());
    // Unlike an empty table set, an empty program set announces its full size, because the end
    // marker always stands at 2048.
    EXPECT_EQ(init->Header.dwSize, 32792u);
    EXPECT_FALSE(CheckStdProgramSet(&init->Body));
    // The step of 37 leaves a remainder that changes each time, so the marks fall on all four
    // DWORDs of a statement in turn. The products may exceed 32 bits; unsigned arithmetic keeps
    // their low part.
    for (int s = 0; s < 2048; s += 37)
        init->Body.Step[s].dw[s % 4] = 0x01020304u * static_cast<DWORD>(s + 1);
    init->Body.Info.Pos[2].sCurrent = 17;
    EXPECT_FALSE(CheckStdProgramSet(&init->Body));

    ExactBuffer buf(reinterpret_cast<const uint8_t*>(init.get()), sizeof(*init));
    auto back = std::make_unique<VK_STDPROGRAMSETSECTION>();
    ASSERT_EQ(ReadStdProgramSetSection(back.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_FALSE(CheckStdProgramSet(&back->Body));
    EXPECT_EQ(std::memcmp(back.get(), init.get(), sizeof(*init)), 0);
}

TEST(ProgramSetCheck, CursorsBeyondAProgramAreCut)
{
    VK_STDPROGRAMSET set;
    InitializeStdProgramSet(&set);
    set.Info.Pos[0].sCurrent = -1;
    // The first value beyond a program of 512 statements; 512 itself is valid and is also what a
    // bad cursor is set to.
    set.Info.Pos[3].sCurrent = 513;
    set.Step[5].dw[0] = 42;
    EXPECT_TRUE(CheckStdProgramSet(&set));
    EXPECT_EQ(set.Info.Pos[0].sCurrent, 512);
    EXPECT_EQ(set.Info.Pos[3].sCurrent, 512);
    // Repairing a cursor leaves the statements alone. They are cleared when the tops are off the
    // grid.
    EXPECT_EQ(set.Step[5].dw[0], 42u);
    EXPECT_FALSE(CheckStdProgramSet(&set));
}

}  // namespace
