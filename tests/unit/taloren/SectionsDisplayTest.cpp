// Display control and the user-defined translation, read from hand-built stored records.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "VKSetupmTalorenSections.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::Bytes;
using setuptest::ExactBuffer;

#if !VKPC_LEGACY_LAYOUT

namespace {

// Stored display control up to and including eLineStateOrder (32 bytes).
Bytes DisplayFixed(std::array<uint8_t, 4> lineState, std::array<uint8_t, 8> order)
{
    // Byte 10 is fAsyncFrameDisplay and byte 11 is fBscTranslate. Both are set to 1 so that a read
    // can be told from the default.
    Bytes b = Bytes::Record(32).U8(10, 1).U8(11, 1);
    for (int i = 0; i < 4; ++i)
        b.U8(4 + i, lineState[i]);
    // The wave data order runs from 12 down to 1, the reverse of the default, yet is still a valid
    // order that no repair changes.
    for (int i = 0; i < 12; ++i)
        b.U8(12 + i, static_cast<uint8_t>(12 - i));
    for (int i = 0; i < 8; ++i)
        b.U8(24 + i, order[i]);
    return b;
}

// The name takes bytes 9 to 15, the end of the 16-byte record. Callers pad it with spaces to seven
// characters; the 0x20 fill makes the filler bytes recognizable after a read.
Bytes ColumnName(const char* name) { return Bytes::Record(16, 0x20).Str(9, name, 7); }

Bytes Field(uint8_t sw, uint8_t decType, int16_t pos, uint8_t firstPattern, const char* str)
{
    // The mask of the first data byte lies at offset 8 and its pattern at 9. The cast keeps the
    // bit pattern of a negative position.
    return Bytes::Record(32)
        .U8(4, sw)
        .U8(5, decType)
        .U16(6, static_cast<uint16_t>(pos))
        .MB(8, 0xFF, firstPattern)
        .Str(25, str, 7);
}

// A definition with nFields fields, then _filler2 and the three masked bytes.
Bytes Define(int nFields, uint8_t tag)
{
    // The length follows the field count: 8 + 32 * nFields + 16, so 88 bytes for two fields, 152
    // for four and 216 for six. Only the four-field form matches the structure in memory.
    Bytes d(8);
    for (int i = 0; i < nFields; ++i)
        d.Append(Field(1, 2, static_cast<int16_t>(10 * i), tag, "ABCDEFG"));
    // Entries 0 and 2 of mbW get tag and tag + 1, while entry 1 gets no value, so a read at the
    // wrong offset shows.
    d.Append(Bytes(4)).Append(Bytes(12).MB(0, 0xFF, tag).MB(8, 0x0F, static_cast<uint8_t>(tag + 1)));
    // The size can be sealed only after the last append, since it is the final length.
    return d.SealSize();
}

Bytes Translation(int16_t nField, const Bytes& columns, int16_t nDefine, const Bytes& defines)
{
    // The counts are written as given and not checked against the appended records, which lets the
    // framing test store counts that disagree with the data. nDefine sits behind the column names,
    // so its offset moves with them: 74 with four names, 10 with none.
    return Bytes(8)
        .U8(4, 1)
        .U16(6, static_cast<uint16_t>(nField))
        .Append(columns)
        .Append(Bytes(4).U16(2, static_cast<uint16_t>(nDefine)))
        .Append(defines)
        .SealSize();
}

// Readers expect an initialized structure, because fields that a short record lacks keep their
// default.
VK_DISPLAYCONTROL Defaults()
{
    VK_DISPLAYCONTROL d;
    InitializeDisplayControl(&d);
    return d;
}

}  // namespace

// Repair goes left to right, and each replacement counts as used for the places after it. In the
// first case the second CS becomes RS, so the stored RS is now a repeat and becomes DR. The later
// DR then skips SQ, which is reserved for the last place, and becomes CI; CI becomes EX, and EX
// becomes SQ.
TEST(DisplayControl, LineStateOrderRepair)
{
    struct Case {
        std::string name;
        std::array<uint8_t, 8> order;
        std::array<uint8_t, 8> expected;
    };
    using L = uint8_t;
    const L RS = VK_CTRLLINE_RS, CS = VK_CTRLLINE_CS, DR = VK_CTRLLINE_DR, CD = VK_CTRLLINE_CD, ER = VK_CTRLLINE_ER,
            SQ = VK_CTRLLINE_SQ, CI = VK_CTRLLINE_CI, EX = VK_CTRLLINE_EX;
    const Case cases[] = {
        {"repeats take the smallest free line", {CS, CS, RS, CD, ER, DR, CI, EX}, {CS, RS, DR, CD, ER, CI, EX, SQ}},
        {"the default stays", {RS, CS, CD, ER, DR, CI, EX, SQ}, {RS, CS, CD, ER, DR, CI, EX, SQ}},
        {"SQ only in the last place", {SQ, RS, CS, DR, CD, ER, CI, EX}, {RS, CS, DR, CD, ER, CI, EX, SQ}},
        {"out of range and negative entries", {8, 0xFF, EX, CI, ER, CD, DR, CS}, {RS, CS, EX, CI, ER, CD, DR, SQ}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_DISPLAYCONTROL d = Defaults();
        for (int i = 0; i < 8; ++i)
            d.eLineStateOrder[i] = static_cast<VK_CTRLLINE>(c.order[i]);
        // The check returns true only when it changed something, so an order that was already
        // valid must give false.
        EXPECT_EQ(c.order != c.expected, CheckDisplayControl(&d));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(c.expected[i], static_cast<uint8_t>(d.eLineStateOrder[i])) << i;
        // The first four entries of the repaired order are also carried into eLineState, which
        // this test never sets itself.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(c.expected[i], static_cast<uint8_t>(d.eLineState[i])) << "state " << i;
    }
}

// Valid values are 1 to 12, with none reserved for a place. In the last case 0, 13 and 0xFF become
// 1, 2 and 3, the first 12 stays and the second becomes 4. The stored 1 is then taken and becomes
// 5, and so on up to 11.
TEST(DisplayControl, WaveDataOrderRepair)
{
    struct Case {
        std::string name;
        std::array<uint8_t, 12> order;
        std::array<uint8_t, 12> expected;
    };
    const Case cases[] = {
        {"a repeat takes the smallest unused value",
         {1, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"a reversed order stays", {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {"zero and values above 12",
         {0, 13, 0xFF, 12, 12, 1, 2, 3, 4, 5, 6, 7},
         {1, 2, 3, 12, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_DISPLAYCONTROL d = Defaults();
        for (int i = 0; i < 12; ++i)
            d.eDWaveDataOrder[i] = static_cast<VK_DWAVEMONLINE>(c.order[i]);
        EXPECT_EQ(c.order != c.expected, CheckDisplayControl(&d));
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(c.expected[i], static_cast<uint8_t>(d.eDWaveDataOrder[i])) << i;
    }
}

TEST(DisplayControl, FixedPartOnly)
{
    // The first four entries of the order contradict the line state on purpose, and the last four
    // complete it, so the result shows which of the two wins.
    const Bytes stored = DisplayFixed({VK_CTRLLINE_CS, VK_CTRLLINE_RS, VK_CTRLLINE_DR, VK_CTRLLINE_CD},
                                      {VK_CTRLLINE_EX, VK_CTRLLINE_CI, VK_CTRLLINE_SQ, VK_CTRLLINE_ER, VK_CTRLLINE_ER,
                                       VK_CTRLLINE_CI, VK_CTRLLINE_EX, VK_CTRLLINE_SQ});
    VK_DISPLAYCONTROL d = Defaults();
    // The switch is set beforehand to show that a record ending before the translation puts the
    // translation back to its defaults instead of leaving old contents.
    d.UseDefineTranslateSetup.fUserDefineSw = 1;
    ExactBuffer buf(stored);
    ASSERT_EQ(IRESULT_NOERROR, ReadDisplayControl(&d, buf.data(), buf.size()));
    // The structure keeps its own size of 2540 although only 32 bytes were stored.
    EXPECT_EQ(2540u, d.dwSize);
    EXPECT_EQ(1, d.fAsyncFrameDisplay);
    EXPECT_EQ(1, d.fBscTranslate);
    EXPECT_EQ(12, d.eDWaveDataOrder[0]);
    EXPECT_EQ(1, d.eDWaveDataOrder[11]);
    // The shown line state is the master of the first four entries of the order.
    const uint8_t expectedOrder[8] = {VK_CTRLLINE_CS, VK_CTRLLINE_RS, VK_CTRLLINE_DR, VK_CTRLLINE_CD,
                                      VK_CTRLLINE_ER, VK_CTRLLINE_CI, VK_CTRLLINE_EX, VK_CTRLLINE_SQ};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expectedOrder[i], static_cast<uint8_t>(d.eLineStateOrder[i])) << i;
    EXPECT_EQ(0, d.UseDefineTranslateSetup.fUserDefineSw);
    EXPECT_EQ(2508u, d.UseDefineTranslateSetup.dwSize);
    EXPECT_EQ(16, d.UseDefineTranslateSetup.nDefine);

    // A shorter record fills only its leading fields.
    const Bytes shortRecord = Bytes::Record(12).U8(4, VK_CTRLLINE_EX).U8(11, 1);
    VK_DISPLAYCONTROL s = Defaults();
    ExactBuffer shortBuf(shortRecord);
    ASSERT_EQ(IRESULT_NOERROR, ReadDisplayControl(&s, shortBuf.data(), shortBuf.size()));
    // The line state at byte 4 reaches the order even though this record ends long before the
    // stored order at byte 24.
    EXPECT_EQ(VK_CTRLLINE_EX, s.eLineStateOrder[0]);
    EXPECT_EQ(1, s.fBscTranslate);
    EXPECT_EQ(1, s.eDWaveDataOrder[0]) << "default";
    EXPECT_EQ(VK_CTRLLINE_SQ, s.eLineStateOrder[7]) << "default";
}

TEST(DisplayControl, TranslationWithExtraColumnsAndShortDefinitions)
{
    Bytes columns;
    // Two more names than the structure holds. The reader has to step over them to find the define
    // count.
    const char* names[] = {"COL-A  ", "COL-B  ", "COL-C  ", "COL-D  ", "SKIP-E ", "SKIP-F "};
    for (const char* n : names)
        columns.Append(ColumnName(n));
    // Each definition takes 216 bytes, more than the 152 in memory, so the second one is found
    // only by stepping with the stored size.
    const Bytes defines = Bytes().Append({Define(6, 0x31), Define(6, 0x41)});
    // The outer size is sealed again after the append; otherwise the record would still claim 32
    // bytes and the translation would lie outside it.
    const Bytes stored =
        DisplayFixed({0, 1, 3, 4}, {0, 1, 3, 4, 2, 6, 7, 5}).Append(Translation(6, columns, 2, defines)).SealSize();

    VK_DISPLAYCONTROL d = Defaults();
    ExactBuffer buf(stored);
    ASSERT_EQ(IRESULT_NOERROR, ReadDisplayControl(&d, buf.data(), buf.size()));
    const VK_USERDEFINETRANSLATESETUP& t = d.UseDefineTranslateSetup;
    EXPECT_EQ(1, t.fUserDefineSw);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, std::memcmp(t.cColumnName[i].cName, names[i], 7)) << i;
    EXPECT_EQ(0x20, t.cColumnName[0]._filler1[0]) << "the filler is copied too";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const uint8_t tag = i == 0 ? 0x31 : 0x41;
        const VK_TRANSLATEDEFINE& def = t.TranslateDefine[i];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(1, def.Field[k].fFieldSw);
            EXPECT_EQ(VK_DECIMALTYPE_LITTLE, def.Field[k].eDecType);
            EXPECT_EQ(10 * k, def.Field[k].sPosition);
            EXPECT_EQ(tag, def.Field[k].mbData[0].bPattern);
            EXPECT_EQ(0, std::memcmp(def.Field[k].cString, "ABCDEFG", 7));
        }
        // The six stored fields leave their last sixteen bytes over _filler2 and mbW; the fifth
        // and sixth fields are skipped, so mbW comes from the end of the record.
        EXPECT_EQ(0xFF, def.mbW[0].bMask);
        EXPECT_EQ(tag, def.mbW[0].bPattern);
        EXPECT_EQ(tag + 1, def.mbW[2].bPattern);
    }
    // Only two definitions are stored, so the third must still be the default.
    EXPECT_EQ(0, t.TranslateDefine[2].Field[0].fFieldSw);
    EXPECT_EQ(0xFF, t.TranslateDefine[2].Field[0].mbData[0].bPattern) << "default no data";
    // The result of the read needs no repair, although the stored field count was 6.
    EXPECT_FALSE(CheckDisplayControl(&d));
    EXPECT_EQ(4, t.nField) << "the stored count is not kept";
}

TEST(DisplayControl, DefinitionsStoredWithFewerFields)
{
    // With two fields, mbW starts at 8 + 64 + 4 = 76 in the stored definition, but at 140 in
    // memory. It has to be read right behind the last stored field and not at the fixed offset.
    const Bytes defines = Bytes().Append({Define(2, 0x51), Define(2, 0x61), Define(2, 0x71)});
    const Bytes stored = Translation(2, Bytes().Append({ColumnName("ONE    "), ColumnName("TWO    ")}), 3, defines);
    VK_USERDEFINETRANSLATESETUP t;
    InitializeUserDefineTranslateSetup(&t);
    ExactBuffer buf(stored);
    ASSERT_EQ(IRESULT_NOERROR, ReadDefineTranslateSetup(&t, buf.data(), buf.size()));
    EXPECT_EQ(0, std::memcmp(t.cColumnName[1].cName, "TWO    ", 7));
    EXPECT_EQ(0, t.cColumnName[2].cName[0]);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The tags are 0x51, 0x61 and 0x71, so a definition read from its neighbour's bytes would
        // not match.
        const uint8_t tag = static_cast<uint8_t>(0x51 + 0x10 * i);
        EXPECT_EQ(tag, t.TranslateDefine[i].Field[1].mbData[0].bPattern);
        EXPECT_EQ(0, t.TranslateDefine[i].Field[2].fFieldSw) << "not stored";
        EXPECT_EQ(tag, t.TranslateDefine[i].mbW[0].bPattern);
        EXPECT_EQ(tag + 1, t.TranslateDefine[i].mbW[2].bPattern);
    }
    EXPECT_EQ(0, t.TranslateDefine[3].mbW[0].bMask);
}

TEST(DisplayControl, TranslationFraming)
{
    // An empty expect goes with the rejected records, where only the result code is checked.
    struct Case {
        std::string name;
        Bytes stored;
        IRESULT expected;
        std::function<void(const VK_USERDEFINETRANSLATESETUP&)> expect;
    };
    // With no fields to read, the first sixteen bytes of a definition lie over _filler2 and mbW,
    // so the pattern of the first stored field shows up in mbW[1].
    const Case cases[] = {
        {"4 bytes keep the switch", Bytes::Record(4), IRESULT_NOERROR,
         [](const VK_USERDEFINETRANSLATESETUP& t) { EXPECT_EQ(0, t.fUserDefineSw); }},
        {"switch without counts", Bytes::Record(6).U8(4, 1), IRESULT_NOERROR,
         [](const VK_USERDEFINETRANSLATESETUP& t) { EXPECT_EQ(1, t.fUserDefineSw); }},
        {"no column names: define count in the next four bytes", Translation(0, Bytes(), 1, Define(4, 0x22)),
         IRESULT_NOERROR,
         [](const VK_USERDEFINETRANSLATESETUP& t) {
             // Behind the 8-byte header, the size of the first field falls on _filler2, its
             // switch, type and position on mbW[0], and its first mask and pattern on mbW[1].
             EXPECT_EQ(0x22, t.TranslateDefine[0].mbW[1].bPattern);
             EXPECT_EQ(0xFF, t.TranslateDefine[0].Field[0].mbData[0].bPattern);
         }},
        {"negative column count reads none", Translation(-3, Bytes(), 1, Define(4, 0x23)), IRESULT_NOERROR,
         [](const VK_USERDEFINETRANSLATESETUP& t) { EXPECT_EQ(0x23, t.TranslateDefine[0].mbW[1].bPattern); }},
        {"negative define count reads none", Translation(1, ColumnName("X      "), -1, Define(4, 0x24)),
         IRESULT_NOERROR,
         [](const VK_USERDEFINETRANSLATESETUP& t) {
             EXPECT_EQ('X', t.cColumnName[0].cName[0]);
             EXPECT_EQ(0xFF, t.TranslateDefine[0].Field[0].mbData[0].bPattern);
             // The definition bytes are present but not read, so mbW keeps its default; had they
             // been read, the pattern would be 0x24.
             EXPECT_EQ(0, t.TranslateDefine[0].mbW[1].bPattern);
         }},
        {"ends after the column names",
         Bytes(8).U8(4, 1).U16(6, 1).Append(ColumnName("X      ")).Append(Bytes(3)).SealSize(), IRESULT_NOERROR,
         [](const VK_USERDEFINETRANSLATESETUP& t) { EXPECT_EQ('X', t.cColumnName[0].cName[0]); }},
        {"a column name one byte too large", Bytes(8).U16(6, 1).Append(ColumnName("X      ").U32(0, 17)).SealSize(),
         IRESULT_INVALIDDATA, nullptr},
        {"a definition beyond the record", Translation(0, Bytes(), 1, Define(4, 0x25).U32(0, 200)), IRESULT_INVALIDDATA,
         nullptr},
        {"a field beyond its definition", Translation(1, ColumnName("X      "), 1, Define(4, 0x26).U32(8, 200)),
         IRESULT_INVALIDDATA, nullptr},
    };
    // The rejected cases each claim more than is left: a column name of 17 bytes where 16 remain,
    // a definition of 200 where 152 remain, and a field of 200 where its definition has 144 left.
    // Running out of bytes between records is no error: three bytes behind the column names are
    // too few for the define count, and the read still succeeds.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VK_USERDEFINETRANSLATESETUP t;
        InitializeUserDefineTranslateSetup(&t);
        ExactBuffer buf(c.stored);
        ASSERT_EQ(c.expected, ReadDefineTranslateSetup(&t, buf.data(), buf.size()));
        // Calling an empty std::function would throw, so the rejected cases are skipped.
        if (c.expect)
            c.expect(t);
    }

    // A translation larger than what its display control leaves.
    const Bytes display =
        DisplayFixed({0, 1, 3, 4}, {0, 1, 3, 4, 2, 6, 7, 5}).Append(Bytes::Record(8)).SealSize().U32(32, 9);
    // The display record is 40 bytes long, which leaves 8 for a translation that claims 9. The 9
    // is patched in after sealing, so the outer size stays correct and only the inner one is
    // wrong.
    VK_DISPLAYCONTROL d = Defaults();
    ExactBuffer buf(display);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadDisplayControl(&d, buf.data(), buf.size()));
}

TEST(DisplayControl, TranslationRepairs)
{
    // Each value lies outside its range except the position 60, the largest one allowed, which
    // must survive.
    VK_DISPLAYCONTROL d = Defaults();
    VK_USERDEFINETRANSLATESETUP& t = d.UseDefineTranslateSetup;
    d.fBscTranslate = 2;
    t.fUserDefineSw = 2;
    // The counts are not limits to be clamped: any value other than the array lengths 4 and 16 is
    // set back to them.
    t.nField = 7;
    t.nDefine = 0;
    t.cColumnName[3].dwSize = 0;
    t.TranslateDefine[15].dwSize = 1;
    VK_TRANSLATEFIELD* f = t.TranslateDefine[5].Field;
    f[0].sPosition = -1;
    f[1].sPosition = 61;
    f[2].sPosition = 60;
    f[3].fFieldSw = 2;
    f[3].eDecType = 4;
    EXPECT_TRUE(CheckDisplayControl(&d));
    EXPECT_EQ(0, d.fBscTranslate);
    EXPECT_EQ(0, t.fUserDefineSw);
    EXPECT_EQ(4, t.nField);
    EXPECT_EQ(16, t.nDefine);
    EXPECT_EQ(16u, t.cColumnName[3].dwSize);
    EXPECT_EQ(152u, t.TranslateDefine[15].dwSize);
    // A position out of range goes to 0 on either side; 61 is not pulled back to 60.
    EXPECT_EQ(0, f[0].sPosition);
    EXPECT_EQ(0, f[1].sPosition);
    EXPECT_EQ(60, f[2].sPosition);
    EXPECT_EQ(0, f[3].fFieldSw);
    EXPECT_EQ(VK_DECIMALTYPE_NONE, f[3].eDecType);
    // A second pass finds nothing to change, so one call repairs everything.
    EXPECT_FALSE(CheckDisplayControl(&d));
}

TEST(DisplayControl, DefaultsAtTheStoredOffsetsAndReadBack)
{
    VK_DISPLAYCONTROL d;
    // The fill makes a field that the initializer forgets show up as 0x5A instead of a chance
    // zero.
    std::memset(&d, 0x5A, sizeof(d));
    InitializeDisplayControl(&d);
    const std::vector<uint8_t> img = setuptest::ImageOf(d);
    // The first two bytes are 0x09EC = 2540, the full size. The line state follows at 4, the wave
    // data order at 12 and the line state order at 24.
    const uint8_t head[32] = {0xEC, 0x09, 0, 0, 0, 1,  3,  4,  0, 0, 0, 0, 1, 2, 3, 4,
                              5,    6,    7, 8, 9, 10, 11, 12, 0, 1, 3, 4, 2, 6, 7, 5};
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(head[i], img[i]) << "byte " << i;
    // 0x09CC is 2508, the size of the translation, which fills the rest of the record: 32 + 2508 =
    // 2540.
    EXPECT_EQ(0xCC, img[32]);
    EXPECT_EQ(0x09, img[33]);
    EXPECT_EQ(4, img[32 + 6]) << "nField";
    EXPECT_EQ(16, img[32 + 8]) << "first column name size";
    // The four column names of 16 bytes start at 8 and end at 72; two filler bytes come before the
    // count.
    EXPECT_EQ(16, img[32 + 74]) << "nDefine";
    // The definitions start at 76 within the translation, so the last one begins at 2388 and ends
    // exactly at 2540.
    const size_t def15 = 32 + 76 + 15 * 152;
    EXPECT_EQ(152, img[def15]);
    EXPECT_EQ(32, img[def15 + 8 + 3 * 32]);
    EXPECT_EQ(0xFF, img[def15 + 8 + 3 * 32 + 8 + 3 * 4 + 1]) << "last translation byte: no data";
    EXPECT_EQ(0, img[def15 + 140 + 1]) << "mbW don't care";
    EXPECT_FALSE(CheckDisplayControl(&d));

    ExactBuffer buf(img.data(), static_cast<uint32_t>(img.size()));
    VK_DISPLAYCONTROL back = Defaults();
    ASSERT_EQ(IRESULT_NOERROR, ReadDisplayControl(&back, buf.data(), buf.size()));
    // Comparing whole images also covers the filler bytes and the nested sizes, which the checks
    // above only sample.
    EXPECT_EQ(img, setuptest::ImageOf(back));
}

#endif
