// Protocol configurations: stored images, defaults, read-time conversions and checks.
#include <gtest/gtest.h>

#include <cstring>

#include "CoreBytes.h"

namespace {

using namespace coretest;
using namespace TALOREN;

// 96000 (9600 bit/s) little-endian.
#define SPEED_96000 0x00, 0x77, 0x01, 0x00

// Async, sync, HDLC and the whole container are filled with 0xCC before their initializer runs, so
// a byte it leaves unwritten, filler included, shows up in the comparison. The expected images are
// spelled out as bytes or offsets instead of being built through the structs, which pins the
// stored layout as well as the default values.
TEST(CoreConfigDefaults, StoredImages)
{
    const VK_MODELSELECTION duna2 = Model(VK_MODEL_DUNA2);
    const VK_MODELSELECTION kappa2hs = Model(VK_MODEL_KAPPA2_HSHDLC);

    VK_CONFIG_ASYNC async;
    std::memset(&async, 0xCC, sizeof async);
    InitializeConfigAsync(&async);
    // Counting from 0, the frame end time is byte 19, the begin characters start with their count
    // at 26, the end characters with theirs at 30, and the two masked frame end entries sit at
    // 40/41 and 44/45 as mask and pattern. AsyncRecord below pokes the same offsets, so a layout
    // change has to be followed in both places.
    const Bytes asyncImage = {52, 0,    0,    0,    SPEED_96000, SPEED_96000, 0, 3,
                              0,  0,    0,    0,    0,           5,  // code ASCII, 8 bits, ..., frame end time 5
                              0,  0,    0,    0,    0,               // filler
                              0,  2,    0x01, 0x02, 0,               // bcc, begin chars
                              2,  0x03, 0x17, 0,                     // end chars
                              1,  0x1F, 0,    0x10, 0,           0,  // itb, transparent, dle, sequence
                              0,  0xFF, 0,    0,    0,           0xFF,        0, 0,  // frame end chars: no data
                              0,  0,    0,    0};
    EXPECT_EQ(ImageOf(async), asyncImage);

    VK_CONFIG_SYNC sync;
    std::memset(&sync, 0xCC, sizeof sync);
    InitializeConfigSync(&sync);
    const Bytes syncImage = {
        40, 0,    0,    0,    SPEED_96000, SPEED_96000, 0,    3,    0, 1, 0,  // ASCII, 8 bits, no parity, ST2, NRZ
        2,  0x16, 0x16, 0xFF, 2,           0,           0,    0,              // syn chars, rst char and repeat
        0,  2,    0x01, 0x02, 0,           2,           0x03, 0x17, 0, 1, 0x1F, 0, 0x10, 0, 0};
    EXPECT_EQ(ImageOf(sync), syncImage);

    VK_CONFIG_HDLC hdlc;
    std::memset(&hdlc, 0xCC, sizeof hdlc);
    InitializeConfigHdlc(&duna2, &hdlc);
    Bytes hdlcImage = Record(56);
    Put(hdlcImage, 4, 96000);
    Put(hdlcImage, 8, 96000);
    Put8(hdlcImage, 15, VK_CLOCK_ST2);
    Put8(hdlcImage, 25, VK_FCS_16);
    Put8(hdlcImage, 31, 1);
    Put8(hdlcImage, 34, VK_HDLCFRAME_X25);
    EXPECT_EQ(ImageOf(hdlc), hdlcImage);

    // The second initialization runs over the first result without a new fill, and the expected
    // image is edited rather than rebuilt. That states the exact difference between a standard and
    // a high-speed model: both speeds, the clock, the data format and byte 31 change, while the
    // FCS at 25 and the frame protocol at 34 must stay as they were.
    InitializeConfigHdlc(&kappa2hs, &hdlc);
    Put(hdlcImage, 4, 1560000);
    Put(hdlcImage, 8, 1560000);
    Put8(hdlcImage, 15, VK_CLOCK_AR);
    Put8(hdlcImage, 16, VK_DATAFORMAT_NRZI);
    Put8(hdlcImage, 31, 3);
    EXPECT_EQ(ImageOf(hdlc), hdlcImage);

    VK_CONFIG_PPP ppp;
    InitializeConfigPpp(&ppp);
    EXPECT_EQ(ImageOf(ppp),
              (Bytes{28, 0, 0, 0, SPEED_96000, SPEED_96000, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));

    VK_CONFIG_IRDA irda;
    InitializeConfigIrda(&irda);
    EXPECT_EQ(ImageOf(irda), (Bytes{24, 0, 0, 0, SPEED_96000, SPEED_96000, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    VK_CONFIG_I2C i2c;
    InitializeConfigI2c(&i2c);
    // Both speeds are 0x000F4240, which is 1000000, stored low byte first. The burst image below
    // uses 0x00989680, which is 10000000, in the same way.
    EXPECT_EQ(ImageOf(i2c), (Bytes{20, 0, 0, 0, 0x40, 0x42, 0x0F, 0, 0x40, 0x42, 0x0F, 0, 5, 0, 0, 0, 0, 0, 2, 0}));

    VK_CONFIG_BURST burst;
    InitializeConfigBurst(&burst);
    EXPECT_EQ(ImageOf(burst), (Bytes{28, 0, 0, 0, 0x80, 0x96, 0x98, 0,    0x80, 0x96, 0x98, 0,    5, 3,
                                     0,  0, 0, 5, 0,    0,    0,    0xFF, 0,    0,    0,    0xFF, 0, 0}));

    VK_CONFIG_SPI spi;
    InitializeConfigSpi(&spi);
    Bytes spiImage = Record(32);
    Put(spiImage, 4, 1000000);
    Put(spiImage, 8, 1000000);
    Put8(spiImage, 12, VK_DATACODE_HEX);
    Put8(spiImage, 17, 1);
    Put8(spiImage, 18, 1);
    Put(spiImage, 20, 200);
    Put8(spiImage, 24, 0);  // derived from 200 / 10000
    Put8(spiImage, 31, VK_DATASEQUENCE_MSBFIRST);
    EXPECT_EQ(ImageOf(spi), spiImage);

    VK_CONFIG config;
    std::memset(&config, 0xCC, sizeof config);
    InitializeConfig(&duna2, &config);
    // 316 is the 8-byte container head plus ten children: 52 + 40 + 56 + 28 + 24 + 20 + 28 + 32
    // gives 280 for the first eight, and the last two take 16 + 12.
    EXPECT_EQ(config.dwSize, 316u);
    EXPECT_EQ(config.nConfigs, 10);
    // Offset 288 is the head plus the first eight children (8 + 280), so the remaining 28 bytes
    // are the last two records. They were 0xCC before the call, so zeros here prove that the
    // initializer cleared them; even their size fields stay 0.
    const Bytes tail = ImageOf(config);
    EXPECT_EQ(Bytes(tail.begin() + 288, tail.end()), Bytes(28, 0)) << "Modbus and Profibus stay zero";
}

// Ties the initializers to the checks: a default that a check would repair means the two disagree
// about a limit. The list mixes standard and high-speed models and adds the unknown model, because
// speed limits, clock and data format depend on the model.
TEST(CoreConfigDefaults, DefaultsPassTheirChecks)
{
    for (DWORD model : {VK_MODEL_UNKNOWN, VK_MODEL_DUNA1, VK_MODEL_KAPPA1_STD, VK_MODEL_KAPPA2_HSTTL,
                        VK_MODEL_TORRA3_HSHDLC, VK_MODEL_TORRA2R_STD}) {
        const VK_MODELSELECTION ms = Model(model);
        VK_CONFIG c;
        InitializeConfig(&ms, &c);
        EXPECT_FALSE(CheckConfig(&ms, &c)) << std::hex << model;
    }
}

// Async record with selected bytes set; everything else as stored zero.
Bytes AsyncRecord(std::initializer_list<std::pair<int, int>> bytes, uint32_t size = 52)
{
    Bytes b = Record(size);
    Put(b, 4, 96000);
    Put(b, 8, 96000);
    // A frame end time of 0 is converted to 100 on reading, so the base record needs a value in
    // range to keep that conversion out of the cases that test something else.
    Put8(b, 19, 5);
    // The masked entries occupy bytes 40 to 47. Put grows an image when it writes past the end, so
    // without this test a 40-byte record would become longer than its own size field says and
    // would no longer stand for the older layout.
    if (size >= 48) {
        Put8(b, 41, 0xFF);
        Put8(b, 45, 0xFF);
    }
    // The overrides come last so that a case can replace the base values above, as {19, 0} does
    // with the frame end time and {41, 0x03} with the first pattern.
    for (auto [at, v] : bytes)
        Put8(b, at, static_cast<uint32_t>(v));
    return b;
}

// A 40-byte record ends just before the masked entries, so a count of 1 with character 0x0D has to
// be turned into mask 0xFF, pattern 0x0D. A 52-byte record brings its own entry, and there
// 0x0F/0x03 must win over the same count and character. Frame end times 0, -3 and 101 all read as
// 100, not as the nearest limit.
TEST(CoreConfigAsync, ReadConversions)
{
    const VK_MODELSELECTION ms = Model(VK_MODEL_DUNA2);
    struct {
        const char* name;
        Bytes stored;
        int cFrmEndTime;
        int mask0, pattern0;
    } cases[] = {
        {"older record: frame end char becomes an exact pattern", AsyncRecord({{17, 1}, {18, 0x0D}}, 40), 5, 0xFF,
         0x0D},
        {"current record keeps its masked entry", AsyncRecord({{17, 1}, {18, 0x0D}, {40, 0x0F}, {41, 0x03}}), 5, 0x0F,
         0x03},
        {"no count, no conversion", AsyncRecord({{18, 0x0D}}, 40), 5, 0, 0xFF},
        {"frame end time 0 reads as 100", AsyncRecord({{19, 0}}), 100, 0, 0xFF},
        {"frame end time -3 reads as 100", AsyncRecord({{19, 0xFD}}), 100, 0, 0xFF},
        {"frame end time 101 reads as 100", AsyncRecord({{19, 101}}), 100, 0, 0xFF},
    };
    for (const auto& c : cases) {
        VK_CONFIG_ASYNC a;
        // Initializing first matters for the short records: the 40-byte case without a count
        // expects pattern 0xFF, which is not in the stored bytes and can come from the defaults
        // alone.
        InitializeConfigAsync(&a);
        ASSERT_EQ(ReadConfigAsync(&a, c.stored.data(), static_cast<DWORD>(c.stored.size())), IRESULT_NOERROR) << c.name;
        // The cast compares the byte as a signed number, so a stored 0xFD that slipped through
        // would be reported as -3.
        EXPECT_EQ(static_cast<signed char>(a.cFrmEndTime), c.cFrmEndTime) << c.name;
        EXPECT_EQ(a.mbFrmEndChar[0].bMask, c.mask0) << c.name;
        EXPECT_EQ(a.mbFrmEndChar[0].bPattern, c.pattern0) << c.name;
        // The older layout has one frame end character to convert, so the second entry must keep
        // its default pattern in each case.
        EXPECT_EQ(a.mbFrmEndChar[1].bPattern, 0xFF) << c.name;
    }
    // The older record, once checked, has the count and character derived from the pattern.
    VK_CONFIG_ASYNC a;
    InitializeConfigAsync(&a);
    const Bytes older = AsyncRecord({{17, 1}, {18, 0x0D}}, 40);
    ASSERT_EQ(ReadConfigAsync(&a, older.data(), 40), IRESULT_NOERROR);
    // Reading and checking work in opposite directions here: the read builds the masked entry from
    // the old count and character, and the check then derives count and character from the masked
    // entry. Going through both must give back the stored 1 and 0x0D.
    CheckConfigAsync(&ms, &a);
    EXPECT_EQ(a.bFrmEndCharCount, 1);
    EXPECT_EQ(a.cFrmEndChar[0], 0x0D);
}

// One repair case: `edit` spoils a freshly initialized record and `expect` inspects it after the
// check. Both are plain function pointers, so the lambdas in the table cannot capture anything.
struct AsyncCase {
    const char* name;
    DWORD model;
    void (*edit)(VK_CONFIG_ASYNC&);
    void (*expect)(const VK_CONFIG_ASYNC&);
};

// Unlike the reader, the check takes an out-of-range frame end time to a limit: 0 becomes 1 here
// but 100 in ReadConversions. Speeds are clamped too, to 500 below and to the maximum of the model
// above, while unusable enumeration values fall back to a fixed choice.
TEST(CoreConfigAsync, Checks)
{
    const AsyncCase cases[] = {
        {"speed 40 becomes the minimum", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.lSpeedSd = 40; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.lSpeedSd, 500); }},
        {"negative speed becomes the minimum", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.lSpeedRd = -1; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.lSpeedRd, 500); }},
        {"speed above the DUNA1 maximum", VK_MODEL_DUNA1, [](VK_CONFIG_ASYNC& a) { a.lSpeedSd = 2500001; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.lSpeedSd, 2500000); }},
        {"DUNA1 maximum itself survives", VK_MODEL_DUNA1, [](VK_CONFIG_ASYNC& a) { a.lSpeedSd = 2500000; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.lSpeedSd, 2500000); }},
        {"data code 12 becomes HEX with 8 bits", VK_MODEL_DUNA2,
         [](VK_CONFIG_ASYNC& a) {
             a.eDataCode = 12;
             // HEX accepts 5 bits when it was chosen validly, as a later case shows. Expecting 8
             // here therefore proves that replacing a bad data code also resets the width.
             a.eDataBit = VK_DATABIT_5;
         },
         [](const VK_CONFIG_ASYNC& a) {
             EXPECT_EQ(a.eDataCode, VK_DATACODE_HEX);
             EXPECT_EQ(a.eDataBit, VK_DATABIT_8);
         }},
        {"negative data code counts as too large", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.eDataCode = -1; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.eDataCode, VK_DATACODE_HEX); }},
        {"JIS7 with 8 bits gets 7", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.eDataCode = VK_DATACODE_JIS7; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.eDataBit, VK_DATABIT_7); }},
        {"ASCII with 6 bits gets 7", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.eDataBit = VK_DATABIT_6; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.eDataBit, VK_DATABIT_7); }},
        {"HEX keeps 5 bits", VK_MODEL_DUNA2,
         [](VK_CONFIG_ASYNC& a) {
             a.eDataCode = VK_DATACODE_HEX;
             a.eDataBit = VK_DATABIT_5;
         },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.eDataBit, VK_DATABIT_5); }},
        {"BAUDOT forces 5 bits", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.eDataCode = VK_DATACODE_BAUDOT; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.eDataBit, VK_DATABIT_5); }},
        {"IPARS forces 6 bits", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.eDataCode = VK_DATACODE_IPARS; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.eDataBit, VK_DATABIT_6); }},
        {"parity, stop bit, format, bcc", VK_MODEL_DUNA2,
         [](VK_CONFIG_ASYNC& a) {
             a.eParity = 6;
             a.eStopBit = 2;
             // NRZI is a proper data format that the HDLC checks accept, but an async record has
             // to go back to NRZ.
             a.eDataFormat = VK_DATAFORMAT_NRZI;
             a.eBcc = 7;
         },
         [](const VK_CONFIG_ASYNC& a) {
             EXPECT_EQ(a.eParity, VK_PARITY_NONE);
             EXPECT_EQ(a.eStopBit, VK_STOPBIT_1);
             EXPECT_EQ(a.eDataFormat, VK_DATAFORMAT_NRZ);
             EXPECT_EQ(a.eBcc, VK_BCC_NONE);
         }},
        {"begin count 3 becomes 1 with the first char cleared", VK_MODEL_DUNA2,
         [](VK_CONFIG_ASYNC& a) { a.bBeginCharCount = 3; },
         [](const VK_CONFIG_ASYNC& a) {
             // A bad count is not clamped to the nearest limit: 3 becomes 1, and the first
             // character, 0x01 by default, is cleared with it. The second keeps its default 0x02,
             // so the repair leaves the rest of the array alone.
             EXPECT_EQ(a.bBeginCharCount, 1);
             EXPECT_EQ(a.cBeginChar[0], 0);
             EXPECT_EQ(a.cBeginChar[1], 0x02);
         }},
        {"end count 0 becomes 1", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.bEndCharCount = 0; },
         [](const VK_CONFIG_ASYNC& a) {
             EXPECT_EQ(a.bEndCharCount, 1);
             EXPECT_EQ(a.cEndChar[0], 0);
         }},
        {"frame end time bounds", VK_MODEL_DUNA2, [](VK_CONFIG_ASYNC& a) { a.cFrmEndTime = 0; },
         [](const VK_CONFIG_ASYNC& a) { EXPECT_EQ(a.cFrmEndTime, 1); }},
        {"frame end char derived from an exact pattern", VK_MODEL_DUNA2,
         [](VK_CONFIG_ASYNC& a) {
             // Mask 0xFF means that all bits of the character must match, so the entry can also be
             // expressed in the older form of one count and one character.
             a.mbFrmEndChar[0].bMask = 0xFF;
             a.mbFrmEndChar[0].bPattern = 0x0A;
         },
         [](const VK_CONFIG_ASYNC& a) {
             EXPECT_EQ(a.bFrmEndCharCount, 1);
             EXPECT_EQ(a.cFrmEndChar[0], 0x0A);
         }},
        {"frame end char cleared for a partial mask", VK_MODEL_DUNA2,
         [](VK_CONFIG_ASYNC& a) {
             // A mask of 0x0F matches sixteen characters, which a single stored character cannot
             // express. The older pair is therefore cleared even though it was filled in: the
             // masked entry is the master in an async check.
             a.bFrmEndCharCount = 1;
             a.cFrmEndChar[0] = 0x0A;
             a.mbFrmEndChar[0].bMask = 0x0F;
         },
         [](const VK_CONFIG_ASYNC& a) {
             EXPECT_EQ(a.bFrmEndCharCount, 0);
             EXPECT_EQ(a.cFrmEndChar[0], 0);
         }},
    };
    for (const auto& c : cases) {
        const VK_MODELSELECTION ms = Model(c.model);
        VK_CONFIG_ASYNC a;
        InitializeConfigAsync(&a);
        c.edit(a);
        // The expectations run inside a function called through a pointer, so a failure there
        // would not name its case without this trace.
        SCOPED_TRACE(c.name);
        // The image is taken after the edit and before the check. Comparing it with the result
        // catches a check that changes a byte silently as well as one that reports a change it did
        // not make; the DUNA1 speed of 2500000 is a case where nothing may change.
        const Bytes before = ImageOf(a);
        const bool fChanged = CheckConfigAsync(&ms, &a);
        EXPECT_EQ(fChanged, ImageOf(a) != before) << "reports exactly when it changed something";
        c.expect(a);
        EXPECT_FALSE(CheckConfigAsync(&ms, &a)) << "a checked record stays as it is";
    }
}

// The parity is judged by the width that is left after the data code has had its say. JIS7 with 8
// bits first drops to 7 and then, having no parity, gets SPACE; IPARS with 8 bits and ODD drops to
// 6 and loses its parity. With 7 bits EVEN survives but NONE and MP become SPACE, and with 8 bits
// ODD becomes NONE.
TEST(CoreConfigSync, ParityFollowsDataBits)
{
    const VK_MODELSELECTION ms = Model(VK_MODEL_DUNA2);
    struct {
        int code, bits, parity;
        int expectBits, expectParity;
    } cases[] = {
        {VK_DATACODE_ASCII, VK_DATABIT_7, VK_PARITY_NONE, VK_DATABIT_7, VK_PARITY_SPACE},
        {VK_DATACODE_ASCII, VK_DATABIT_8, VK_PARITY_ODD, VK_DATABIT_8, VK_PARITY_NONE},
        {VK_DATACODE_ASCII, VK_DATABIT_7, VK_PARITY_EVEN, VK_DATABIT_7, VK_PARITY_EVEN},
        {VK_DATACODE_ASCII, VK_DATABIT_7, VK_PARITY_MP, VK_DATABIT_7, VK_PARITY_SPACE},
        {VK_DATACODE_HEX, VK_DATABIT_5, VK_PARITY_MARK, VK_DATABIT_5, VK_PARITY_MARK},
        {VK_DATACODE_IPARS, VK_DATABIT_8, VK_PARITY_ODD, VK_DATABIT_6, VK_PARITY_NONE},
        {VK_DATACODE_JIS7, VK_DATABIT_8, VK_PARITY_NONE, VK_DATABIT_7, VK_PARITY_SPACE},
    };
    for (const auto& c : cases) {
        VK_CONFIG_SYNC s;
        InitializeConfigSync(&s);
        s.eDataCode = static_cast<char>(c.code);
        s.eDataBit = static_cast<char>(c.bits);
        s.eParity = static_cast<char>(c.parity);
        CheckConfigSync(&ms, &s);
        EXPECT_EQ(s.eDataBit, c.expectBits) << c.code << "/" << c.bits << "/" << c.parity;
        EXPECT_EQ(s.eParity, c.expectParity) << c.code << "/" << c.bits << "/" << c.parity;
    }
    VK_CONFIG_SYNC s;
    InitializeConfigSync(&s);
    // Several fields are spoiled at once to show that the repairs do not disturb each other. The
    // SYN count 0 becomes 1 with its first character cleared, whereas the suppress count 2 falls
    // to 0, so the two counts follow different rules.
    s.eClock = 4;
    s.eDataFormat = VK_DATAFORMAT_FM0;
    s.bSynCharCount = 0;
    s.bRstRepeat = 0;
    s.bSuppressCharCount = 2;
    EXPECT_TRUE(CheckConfigSync(&ms, &s));
    EXPECT_EQ(s.eClock, VK_CLOCK_ST2);
    EXPECT_EQ(s.eDataFormat, VK_DATAFORMAT_NRZ);
    EXPECT_EQ(s.bSynCharCount, 1);
    EXPECT_EQ(s.cSynChar[0], 0);
    EXPECT_EQ(s.bRstRepeat, 1);
    EXPECT_EQ(s.bSuppressCharCount, 0);
    // The record is already consistent at this point, so this tests the upper limit by itself.
    // Together with the 0 that became 1 above it gives the range 1 to 99.
    s.bRstRepeat = 100;
    CheckConfigSync(&ms, &s);
    EXPECT_EQ(s.bRstRepeat, 99);
}

// Standard and high-speed models follow separate rules: the first clamp from 500 upwards and leave
// the clock alone, the second start at 1152000 and force clock AR. Which formats are allowed also
// depends on the model, and a refused one falls to NRZ or, for FM0 on a high-speed model, to NRZI.
TEST(CoreConfigHdlc, ChecksByModel)
{
    struct {
        const char* name;
        DWORD model;
        int32_t speed;
        int format;
        int32_t expectSpeed;
        int expectFormat;
        int expectClock;
    } cases[] = {
        {"standard model: FM1 kept, low speed raised to 500", VK_MODEL_DUNA3, 100, VK_DATAFORMAT_FM1, 500,
         VK_DATAFORMAT_FM1, VK_CLOCK_RT},
        {"standard model: Manchester not allowed", VK_MODEL_DUNA3, 96000, VK_DATAFORMAT_MANCHESTER0, 96000,
         VK_DATAFORMAT_NRZ, VK_CLOCK_RT},
        {"KAPPA1_TTL: Manchester allowed", VK_MODEL_KAPPA1_TTL, 96000, VK_DATAFORMAT_MANCHESTER1, 96000,
         VK_DATAFORMAT_MANCHESTER1, VK_CLOCK_RT},
        {"high speed: minimum 1152000, clock AR, NRZI at most", VK_MODEL_DUNA3HDLC, 96000, VK_DATAFORMAT_FM0, 1152000,
         VK_DATAFORMAT_NRZI, VK_CLOCK_AR},
        {"high speed: maximum of KAPPA2_HSHDLC", VK_MODEL_KAPPA2_HSHDLC, 130000000, VK_DATAFORMAT_NRZ, 120000000,
         VK_DATAFORMAT_NRZ, VK_CLOCK_AR},
    };
    for (const auto& c : cases) {
        const VK_MODELSELECTION ms = Model(c.model);
        VK_CONFIG_HDLC h;
        InitializeConfigHdlc(&ms, &h);
        h.lSpeedSd = c.speed;
        h.eDataFormat = static_cast<char>(c.format);
        // RT is set after the initializer so that the forced clock is visible. The default of a
        // high-speed model can already be AR, and the check would then have nothing to show.
        h.eClock = VK_CLOCK_RT;
        CheckConfigHdlc(&ms, &h);
        EXPECT_EQ(h.lSpeedSd, c.expectSpeed) << c.name;
        EXPECT_EQ(h.eDataFormat, c.expectFormat) << c.name;
        EXPECT_EQ(h.eClock, c.expectClock) << c.name;
    }
}

// Address filters exist in two forms, a flag with an address and a mask with a pattern, and the
// model decides which one is the master. On a standard model flag 1 with address 0x42 produces the
// entry 0xFF/0x42; on a high-speed model the entry 0xFF/0x33 produces flag 1 with address 0x33.
TEST(CoreConfigHdlc, FieldRepairsAndAddressFilters)
{
    const VK_MODELSELECTION std = Model(VK_MODEL_DUNA2);
    const VK_MODELSELECTION hs = Model(VK_MODEL_TORRA3_HSHDLC);
    VK_CONFIG_HDLC h;
    InitializeConfigHdlc(&std, &h);
    h.eDataCode = 7;
    h.eFcs = 3;
    h.eIdleMode = 2;
    h.cLeadingCount = 11;
    h.eFrameProtocol = VK_HDLCFRAME_NONE;
    h.ePacketProtocol = VK_HDLCPACKET_NONE;
    h.fFilterSd = 1;
    h.cFilterSdAddr[0] = 0x42;
    // Flag 2 is invalid and becomes 0, and with the flag off the mask 0x0F set on the next line
    // must go as well. If it stayed, the two forms would contradict each other.
    h.fFilterRd = 2;
    h.mbFilterRdEx[1].bMask = 0x0F;
    EXPECT_TRUE(CheckConfigHdlc(&std, &h));
    EXPECT_EQ(h.eDataCode, VK_DATACODE_HEX);
    EXPECT_EQ(h.eFcs, VK_FCS_16);
    EXPECT_EQ(h.eIdleMode, VK_HDLCIDLEMODE_MARK);
    EXPECT_EQ(h.cLeadingCount, 10);
    EXPECT_EQ(h.eFrameProtocol, VK_HDLCFRAME_X25);
    EXPECT_EQ(h.ePacketProtocol, VK_HDLCPACKET_X25);
    EXPECT_EQ(h.mbFilterSdEx[0].bMask, 0xFF);
    EXPECT_EQ(h.mbFilterSdEx[0].bPattern, 0x42);
    EXPECT_EQ(h.fFilterRd, 0);
    EXPECT_EQ(h.mbFilterRdEx[1].bMask, 0) << "flag form is the master: both entries don't care";
    EXPECT_FALSE(CheckConfigHdlc(&std, &h));

    InitializeConfigHdlc(&hs, &h);
    h.mbFilterSdEx[0].bMask = 0xFF;
    h.mbFilterSdEx[0].bPattern = 0x33;
    // The flag is on but no masked entry backs it, so on a high-speed model the flag has to give
    // way.
    h.fFilterRd = 1;
    h.cFilterRdAddr[0] = 0x44;
    h.eFcs = VK_FCS_32;
    EXPECT_TRUE(CheckConfigHdlc(&hs, &h));
    EXPECT_EQ(h.fFilterSd, 1);
    EXPECT_EQ(h.cFilterSdAddr[0], 0x33);
    EXPECT_EQ(h.fFilterRd, 0) << "masked form is the master on high-speed models";
    EXPECT_EQ(h.cFilterRdAddr[0], 0x44) << "the address itself stays";
    EXPECT_EQ(h.eFcs, VK_FCS_16);

    // A stored leading count of 0 reads as 1.
    Bytes stored = Record(56);
    VK_CONFIG_HDLC r;
    InitializeConfigHdlc(&std, &r);
    ASSERT_EQ(ReadConfigHdlc(&r, stored.data(), 56), IRESULT_NOERROR);
    EXPECT_EQ(r.cLeadingCount, 1);
}

// A speed outside the set falls back to the default instead of being clamped: 40000000 on
// TORRA2_STD gives 96000, not the 11520000 which that model accepts. I2C works alike with 1000000
// as the fallback, and its check takes no model.
TEST(CoreConfigSerial, SpeedSets)
{
    struct {
        DWORD model;
        int32_t irda;
        int32_t expect;
    } irda[] = {
        {VK_MODEL_KAPPA2_STD, 40000000, 40000000}, {VK_MODEL_TORRA2_STD, 40000000, 96000},
        {VK_MODEL_DUNA4, 40000000, 40000000},      {VK_MODEL_DUNA4HDLC, 40000000, 40000000},
        {VK_MODEL_DUNA3, 40000000, 96000},         {VK_MODEL_TORRA2_STD, 11520000, 11520000},
        {VK_MODEL_TORRA2_STD, 24000, 24000},       {VK_MODEL_TORRA2_STD, 96001, 96000},
    };
    for (const auto& c : irda) {
        const VK_MODELSELECTION ms = Model(c.model);
        VK_CONFIG_IRDA r;
        InitializeConfigIrda(&r);
        r.lSpeed = c.irda;
        // The dummy speed is not a setting. Whatever it holds, the check must put back 96000 so
        // that stored images stay uniform.
        r.lSpeedDummy = 1;
        CheckConfigIrda(&ms, &r);
        EXPECT_EQ(r.lSpeed, c.expect) << std::hex << c.model << " " << std::dec << c.irda;
        EXPECT_EQ(r.lSpeedDummy, 96000);
    }
    for (auto [speed, expect] : std::initializer_list<std::pair<int32_t, int32_t>>{
             {500000, 500000}, {4170000, 4170000}, {10000000, 10000000}, {9600, 1000000}, {0, 1000000}}) {
        VK_CONFIG_I2C r;
        InitializeConfigI2c(&r);
        r.lSpeed = speed;
        CheckConfigI2c(&r);
        EXPECT_EQ(r.lSpeed, expect) << speed;
    }
}

TEST(CoreConfigSerial, FieldChecks)
{
    const VK_MODELSELECTION ms = Model(VK_MODEL_TORRA3_STD);
    VK_CONFIG_I2C i2c;
    InitializeConfigI2c(&i2c);
    // The address is limited as an unsigned number: 0xFFFF is above 1023 and becomes 1023. A
    // signed comparison would see -1 and could not arrive at the upper limit.
    i2c.sSlaveAddr = -1;  // 0xFFFF unsigned
    i2c.eI2cSimMode = 2;
    i2c.f10BitAddr = 2;
    EXPECT_TRUE(CheckConfigI2c(&i2c));
    EXPECT_EQ(i2c.sSlaveAddr, 1023);
    EXPECT_EQ(i2c.eI2cSimMode, VK_I2CSIMMODE_SLAVE);
    EXPECT_EQ(i2c.f10BitAddr, 0);
    i2c.sSlaveAddr = 1023;
    EXPECT_FALSE(CheckConfigI2c(&i2c));

    VK_CONFIG_SPI spi;
    InitializeConfigSpi(&spi);
    spi.lSpeed = 30000000;
    // 123456 is first limited to 100000, and the byte-sized time is then derived from the limited
    // value: 100000 / 10000 = 10. Dividing before limiting would give 12.
    spi.lFrmEndTime = 123456;
    spi.eSpiCPol = 2;
    spi.eSequence = 5;
    EXPECT_TRUE(CheckConfigSpi(&ms, &spi));
    EXPECT_EQ(spi.lSpeed, 20480000);
    EXPECT_EQ(spi.lFrmEndTime, 100000);
    EXPECT_EQ(spi.cFrmEndTime, 10);
    EXPECT_EQ(spi.eSpiCPol, VK_SPICPOL_1);
    EXPECT_EQ(spi.eSequence, VK_DATASEQUENCE_MSBFIRST);
    spi.lFrmEndTime = -5;
    CheckConfigSpi(&ms, &spi);
    EXPECT_EQ(spi.lFrmEndTime, 0);
    EXPECT_EQ(spi.cFrmEndTime, 0);

    // A stored SPI record too short to hold the bit order reads as MSB first.
    Bytes shortSpi = Record(24);
    InitializeConfigSpi(&spi);
    // LSB first is set on purpose. The 24-byte record ends before the bit order at offset 31, and
    // the read must replace the value already in the struct instead of leaving it.
    spi.eSequence = VK_DATASEQUENCE_LSBFIRST;
    ASSERT_EQ(ReadConfigSpi(&spi, shortSpi.data(), 24), IRESULT_NOERROR);
    EXPECT_EQ(spi.eSequence, VK_DATASEQUENCE_MSBFIRST);

    VK_CONFIG_PPP ppp;
    InitializeConfigPpp(&ppp);
    ppp.fSuppress = 7;
    ppp.eFcs = -1;
    ppp.eDataCode = 6;
    EXPECT_TRUE(CheckConfigPpp(&ms, &ppp));
    EXPECT_EQ(ppp.fSuppress, 0);
    EXPECT_EQ(ppp.eFcs, VK_FCS_16);
    EXPECT_EQ(ppp.eDataCode, VK_DATACODE_HEX);
}

// The burst reader repairs more than the async one: count 3 is dropped together with its
// character, and a frame end time of 0 reads as 10 rather than 100. In the 20-byte record the
// masked entries, which start at byte 20, are absent, so the old count and character are
// converted.
TEST(CoreConfigBurst, ReadAndCheck)
{
    // A stored record: frame end count 3 with a character, frame end time 0.
    Bytes stored = Record(28);
    Put8(stored, 12, VK_DATACODE_HEX);
    Put8(stored, 13, VK_DATABIT_8);
    Put8(stored, 15, 3);
    Put8(stored, 16, 0x0D);
    Put8(stored, 17, 0);
    Put8(stored, 21, 0xFF);
    Put8(stored, 25, 0xFF);
    VK_CONFIG_BURST b;
    InitializeConfigBurst(&b);
    ASSERT_EQ(ReadConfigBurst(&b, stored.data(), 28), IRESULT_NOERROR);
    EXPECT_EQ(b.bFrmEndCharCount, 0);
    EXPECT_EQ(b.cFrmEndChar[0], 0);
    EXPECT_EQ(b.cFrmEndTime, 10);

    // An older record (no masked entries) with count 1 converts to an exact pattern.
    Bytes older = Record(20);
    Put8(older, 15, 1);
    Put8(older, 16, 0x0A);
    Put8(older, 17, 20);
    InitializeConfigBurst(&b);
    ASSERT_EQ(ReadConfigBurst(&b, older.data(), 20), IRESULT_NOERROR);
    EXPECT_EQ(b.mbFrmEndChar[0].bMask, 0xFF);
    EXPECT_EQ(b.mbFrmEndChar[0].bPattern, 0x0A);
    EXPECT_EQ(b.cFrmEndTime, 20);

    // The data code is settled first and the width second. JIS7 turns into HEX and keeps its 7
    // bits, BAUDOT turns into HEX but its 6 bits are raised to 8, and JIS8 insists on 8.
    struct {
        int code, bits, expectCode, expectBits;
    } cases[] = {
        {VK_DATACODE_ASCII, VK_DATABIT_7, VK_DATACODE_ASCII, VK_DATABIT_7},
        {VK_DATACODE_ASCII, VK_DATABIT_5, VK_DATACODE_ASCII, VK_DATABIT_8},
        {VK_DATACODE_JIS8, VK_DATABIT_7, VK_DATACODE_JIS8, VK_DATABIT_8},
        {VK_DATACODE_JIS7, VK_DATABIT_7, VK_DATACODE_HEX, VK_DATABIT_7},
        {VK_DATACODE_BAUDOT, VK_DATABIT_6, VK_DATACODE_HEX, VK_DATABIT_8},
    };
    for (const auto& c : cases) {
        InitializeConfigBurst(&b);
        b.eDataCode = static_cast<char>(c.code);
        b.eDataBit = static_cast<char>(c.bits);
        b.lSpeedDummy2 = 5;
        CheckConfigBurst(&b);
        EXPECT_EQ(b.eDataCode, c.expectCode) << c.code << "/" << c.bits;
        EXPECT_EQ(b.eDataBit, c.expectBits) << c.code << "/" << c.bits;
        EXPECT_EQ(b.lSpeedDummy2, 10000000);
        EXPECT_FALSE(CheckConfigBurst(&b)) << "one pass leaves a consistent record";
    }
}

// The counted container: records shorter and longer than the layout, early end, bad sizes.
TEST(CoreConfigContainer, StoredShapes)
{
    Bytes asyncLong = AsyncRecord({{12, VK_DATACODE_HEX}}, 60);
    // If the reader advanced by its own 52 bytes instead of the stored 60, it would take these
    // 0xFF bytes for the size of the next child and fail.
    Put(asyncLong, 52, 0xFFFFFFFF);  // surplus of a newer record
    Put(asyncLong, 56, 0xFFFFFFFF);
    Bytes sync = Record(40);
    // Each child gets a speed of its own, so a value that lands in the wrong member is noticed.
    Put(sync, 4, 12345);
    Bytes hdlc = Record(56);
    Put(hdlc, 4, 23456);
    Put8(hdlc, 31, 2);
    Bytes ppp = Record(28);
    Put(ppp, 4, 34567);
    Bytes syncTooBig = Record(40);
    // The size field claims 41 bytes while 40 are left, the smallest possible overrun.
    Put(syncTooBig, 0, 41);

    struct {
        const char* name;
        Bytes stored;
        IRESULT expect;
        // A speed of 96000 means that the child kept its default, and 0 means that a zeroed record
        // was read. Reading does not clamp, or the 0 would have become 500. In the overrun case
        // async is 0 although the call fails, so children before the fault have already been
        // written.
        int32_t asyncSpeed, syncSpeed, hdlcSpeed, pppSpeed;
    } cases[] = {
        {"newer, longer async record: sync still read from 60 bytes on", Counted(10, {asyncLong, sync}),
         IRESULT_NOERROR, 96000, 12345, 96000, 96000},
        {"async stored with size 4 keeps its defaults", Counted(10, {Record(4), sync}), IRESULT_NOERROR, 96000, 12345,
         96000, 96000},
        {"data ends after the third child", Counted(10, {Record(52), sync, hdlc}), IRESULT_NOERROR, 0, 12345, 23456,
         96000},
        {"count 3 stops before the fourth", Counted(3, {Record(52), sync, hdlc, ppp}), IRESULT_NOERROR, 0, 12345, 23456,
         96000},
        {"count 0 reads nothing", Counted(0, {Record(52), sync, hdlc, ppp}), IRESULT_NOERROR, 96000, 96000, 96000,
         96000},
        {"count above the members", Counted(200, {Record(52), sync, hdlc, ppp}), IRESULT_NOERROR, 0, 12345, 23456,
         34567},
        {"child one byte larger than the rest", Counted(10, {Record(52), syncTooBig}), IRESULT_INVALIDDATA, 0, 96000,
         96000, 96000},
        {"too short for the count", Record(7), IRESULT_INVALIDDATA, 96000, 96000, 96000, 96000},
    };
    const VK_MODELSELECTION ms = Model(VK_MODEL_DUNA2);
    for (const auto& c : cases) {
        VK_CONFIG config;
        InitializeConfig(&ms, &config);
        std::vector<BYTE> exact(c.stored);
        EXPECT_EQ(ReadConfig(&config, exact.data(), static_cast<DWORD>(exact.size())), c.expect) << c.name;
        // The size in memory describes the current layout, so it must not take over the stored
        // size, and a failed read must leave it intact too.
        EXPECT_EQ(config.dwSize, 316u) << c.name;
        EXPECT_EQ(config.Async.lSpeedSd, c.asyncSpeed) << c.name;
        EXPECT_EQ(config.Sync.lSpeedSd, c.syncSpeed) << c.name;
        EXPECT_EQ(config.Hdlc.lSpeedSd, c.hdlcSpeed) << c.name;
        EXPECT_EQ(config.Ppp.lSpeedSd, c.pppSpeed) << c.name;
    }

    // Stored Modbus and Profibus copies are never looked at.
    Bytes all = Counted(10, {Record(52), Record(40), Record(56), Record(28), Record(24), Record(20), Record(28),
                             Record(32), Bytes(16, 0xEE), Bytes(12, 0xEE)});
    VK_CONFIG config;
    InitializeConfig(&ms, &config);
    // Read as children, the 0xEE blocks would have the size 0xEEEEEEEE and make the call fail.
    // Success together with the zeros checked below shows that the loop stops after the eighth
    // child even though the stored count is 10.
    ASSERT_EQ(ReadConfig(&config, all.data(), static_cast<DWORD>(all.size())), IRESULT_NOERROR);
    EXPECT_EQ(config.Modbus.dwSize, 0u);
    EXPECT_EQ(config.Profibus._filler1[0], 0);
}

}  // namespace
