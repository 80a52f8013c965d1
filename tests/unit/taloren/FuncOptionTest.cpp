// Function options of the standard setup, read from hand-built stored records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VKSetupmTalorenFuncOption.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::Bytes;
using setuptest::ExactBuffer;

namespace {

// Stored offsets of the records inside the 636-byte container.
constexpr size_t kOnline = 8, kDelay = 16, kTrend = 28, kBert = 40, kManual = 56, kBufSim = 72, kProgram = 88,
                 kFlow = 96, kEcho = 124, kPolling = 136, kPGen = 628;

// Bytes 5 and 8 are the two inputs the trend reader must reconcile: a class code and a length in
// minutes. The cast keeps the bit pattern of a negative length, so -5 is stored as 0xFFFB and
// reaches the reader as a signed 16-bit value again.
Bytes TrendRecord(uint8_t eTimeResolution, int16_t sTimeResolution)
{
    return Bytes::Record(12).U8(4, 1).U8(5, eTimeResolution).U16(8, static_cast<uint16_t>(sTimeResolution));
}

// Only the two mode bytes, at 4 and 12, vary, because the cases look at how one decides the other.
// The remaining values are in range and differ from the defaults (test time 3600 against 60), so a
// record read by mistake can be told from one left alone.
Bytes BertRecord(uint8_t eMode, uint8_t eModeEx)
{
    return Bytes::Record(16).U8(4, eMode).U8(5, 11).U8(6, 4).U32(8, 3600).U8(12, eModeEx).U16(14, 100);
}

// Every record with distinctive in-range values, at the stored offsets.
Bytes FullContainer()
{
    // The records lie back to back, each starting where the previous size ends: 8 + 8 = 16, 16 +
    // 12 = 28, and so on to 136 + 492 = 628, where the last 8 bytes complete 636. Changing one
    // record size moves every later offset constant.
    Bytes b = Bytes::Record(636);
    // Byte 7 holds the record count. Eleven includes the PGen record at the end, although the
    // reader takes only the ten before it.
    b.U8(7, 11);
    b.U32(kOnline, 8).U8(kOnline + 4, 1);
    b.U32(kDelay, 12).U16(kDelay + 4, 0x00FF).U16(kDelay + 6, 0x0041).U16(kDelay + 8, 0xFF00).U16(kDelay + 10, 0x0D00);
    // Class 1 (1HOUR) has to agree with the 120 minutes at +8. A mismatch would be repaired, and
    // the test expects the check to change nothing.
    b.U32(kTrend, 12).U8(kTrend + 4, 2).U8(kTrend + 5, 1).U16(kTrend + 8, 120).U8(kTrend + 10, 1);
    // Mode 1 here and mode ex 1 at +12 belong together, since the mode is derived from mode ex.
    // Pattern 13, count 6, test time 99999999 and resolution 1440 are the highest values that
    // survive the check.
    b.U32(kBert, 16).U8(kBert + 4, 1).U8(kBert + 5, 13).U8(kBert + 6, 6).U8(kBert + 7, 1).U32(kBert + 8, 99999999);
    b.U8(kBert + 12, 1).U16(kBert + 14, 1440);
    b.U32(kManual, 16).U32(kManual + 4, 99999).U32(kManual + 8, 12345).U8(kManual + 12, 1);
    b.U32(kBufSim, 16).U32(kBufSim + 4, 7).U32(kBufSim + 8, 8).U8(kBufSim + 12, 1).U8(kBufSim + 13, 3);
    b.U32(kProgram, 8).U8(kProgram + 4, 3);
    b.U32(kFlow, 28).U8(kFlow + 4, 1).U8(kFlow + 5, 1).U8(kFlow + 6, 1).U8(kFlow + 7, 0x51).U8(kFlow + 8, 0x53);
    // Table 29 is the last accepted entry, as 30 falls back to 0. The on count 999999 and the off
    // time 99999 also sit exactly on their upper limits.
    b.U8(kFlow + 9, 1).U8(kFlow + 10, 1).U8(kFlow + 11, 29).U32(kFlow + 12, 500).U32(kFlow + 16, 999999);
    b.U32(kFlow + 20, 99999).U8(kFlow + 24, 9);
    b.U32(kEcho, 12).U8(kEcho + 4, 2).U8(kEcho + 7, 1).U32(kEcho + 8, 4321);
    b.U32(kPolling, 492).U8(kPolling + 4, 1).U8(kPolling + 6, 17).U8(kPolling + 7, 8).Str(kPolling + 8, "ABCDEFGH", 8);
    b.U32(kPolling + 16, 11).U32(kPolling + 20, 22).U32(kPolling + 24, 33).U32(kPolling + 28, 44);
    // Fifteen messages of 4 bytes start at +32, so index 14 is the last and ends at 32 + 60 = 92,
    // where the map begins. Using the last element shows that the whole array is converted, not
    // just its start.
    b.MB(kPolling + 32 + 14 * 4, 0xFF, 0x05);
    b.U8(kPolling + 92 + 15, 7);
    // The 16 map bytes end at 108, and 32 stations of 12 bytes follow: 108 + 384 = 492, the record
    // size. Station 31 is therefore the last one; its count comes first and its address starts one
    // byte later.
    b.U8(kPolling + 108 + 31 * 12, 8).Str(kPolling + 108 + 31 * 12 + 1, "Z", 1);
    // Nonzero values are planted here so that the zeros expected in PGen after the read prove the
    // record was skipped.
    b.U32(kPGen, 8).U8(kPGen + 4, 1).U8(kPGen + 5, 14);
    return b;
}

// Loads a container over fresh defaults. The order matters: the reader leaves fields alone when
// the data has nothing for them, so without the initialization those fields would hold whatever
// was in memory.
IRESULT ReadContainer(VK_FUNCOPTION* p, const Bytes& b)
{
    InitializeFuncOption(p);
    ExactBuffer buf(b);
    return ReadFuncOption(p, buf.data(), buf.size());
}

}  // namespace

// Each field is compared with the value planted at its offset. Neighbouring fields mostly get
// different values, so a swapped or shifted read fails on the field concerned.
TEST(FuncOption, StoredContainerMapsOntoEveryField)
{
    VK_FUNCOPTION fo;
    ASSERT_EQ(IRESULT_NOERROR, ReadContainer(&fo, FullContainer()));
    // The check returns true when it had to repair something. Running it before the comparisons
    // also shows that values lying on a limit are accepted as they are.
    EXPECT_FALSE(CheckFuncOption(&fo)) << "every stored value is in range";

    EXPECT_EQ(VK_AUTOCONFIGMODE_RUN, fo.Online.eAutoConfigMode);
    EXPECT_EQ(0x00FF, fo.Delay.mwStart.wMask);
    EXPECT_EQ(0x0041, fo.Delay.mwStart.wPattern);
    EXPECT_EQ(0xFF00, fo.Delay.mwStop.wMask);
    EXPECT_EQ(0x0D00, fo.Delay.mwStop.wPattern);
    EXPECT_EQ(VK_TRENDEVENT_TRIGGER, fo.Trend.eEvent);
    EXPECT_EQ(120, fo.Trend.sTimeResolution);
    EXPECT_EQ(VK_TRENDTIMERESO_1HOUR, fo.Trend.eTimeResolution);
    EXPECT_EQ(VK_TRENDTIMEUNIT_SEC, fo.Trend.eTimeUnit);
    EXPECT_EQ(VK_BERTMODE_RBIT, fo.Bert.eMode);
    EXPECT_EQ(VK_BERTPATTERN_PN23, fo.Bert.ePattern);
    EXPECT_EQ(VK_BERTCOUNT_1E9, fo.Bert.eCount);
    EXPECT_EQ(1, fo.Bert.fHwFlowCtrl);
    EXPECT_EQ(99999999u, fo.Bert.ulTestTime);
    EXPECT_EQ(VK_BERTMODEEX_R_BIT, fo.Bert.eModeEx);
    EXPECT_EQ(1440, fo.Bert.sTimeResolution);
    EXPECT_EQ(99999u, fo.Manual.ulDelayTime);
    EXPECT_EQ(12345u, fo.Manual.ulIdleTime);
    EXPECT_EQ(1, fo.Manual.fRepeat);
    EXPECT_EQ(7u, fo.BufSim.ulDelayTime);
    EXPECT_EQ(8u, fo.BufSim.ulIdleTime);
    EXPECT_EQ(VK_BUFSIMDATA_BUF2R, fo.BufSim.eData);
    EXPECT_EQ(VK_PROGRAM_D, fo.Program.eProgram);
    EXPECT_EQ(VK_FLOWMODE_RECEIVE, fo.Flow.eMode);
    EXPECT_EQ(1, fo.Flow.fInitial);
    EXPECT_EQ(VK_FLOWCTRL_LINE, fo.Flow.eControl);
    EXPECT_EQ(0x51, fo.Flow.cXon[0]);
    EXPECT_EQ(0x53, fo.Flow.cXoff[0]);
    EXPECT_EQ(VK_FLOWWATCH_CD, fo.Flow.eWatch);
    EXPECT_EQ(VK_FLOWOPERATE_ER, fo.Flow.eOperate);
    EXPECT_EQ(VK_STDTABLENO_DC3, fo.Flow.eTable);
    EXPECT_EQ(500u, fo.Flow.ulIdleTime);
    EXPECT_EQ(999999u, fo.Flow.ulOnCount);
    EXPECT_EQ(99999u, fo.Flow.ulOffTime);
    EXPECT_EQ(VK_STDTABLEGROUP_9, fo.Flow.eTableGroup);
    EXPECT_EQ(VK_ECHOMODE_LOOPBACK, fo.Echo.eMode);
    EXPECT_EQ(VK_LOOPBACKLINE_ERCD, fo.Echo.eLoopbackLine);
    EXPECT_EQ(4321u, fo.Echo.ulResponseTime);
    EXPECT_EQ(VK_POLLINGMODE_MASTER, fo.Polling.eMode);
    EXPECT_EQ(VK_STDTABLENO_ACK, fo.Polling.eSTable);
    EXPECT_EQ(8, fo.Polling.bSAddrCount);
    // The eight characters fill the address field completely, with no room for a terminator, so
    // they are compared as raw bytes.
    EXPECT_EQ(0, std::memcmp(fo.Polling.cSAddr, "ABCDEFGH", 8));
    EXPECT_EQ(11u, fo.Polling.ulSResponseTime);
    EXPECT_EQ(22u, fo.Polling.ulMResponseTime);
    EXPECT_EQ(33u, fo.Polling.ulMTimeOutTime);
    EXPECT_EQ(44u, fo.Polling.ulMRepeatCount);
    EXPECT_EQ(0xFF, fo.Polling.mbMMsg[14].bMask);
    EXPECT_EQ(0x05, fo.Polling.mbMMsg[14].bPattern);
    EXPECT_EQ(7, fo.Polling.eMMap[15]);
    EXPECT_EQ(8, fo.Polling.MStation[31].bCount);
    EXPECT_EQ('Z', fo.Polling.MStation[31].cAddr[0]);
    // The stored PGen record is never read.
    EXPECT_EQ(0u, fo.PGen.dwSize);
    EXPECT_EQ(0, fo.PGen.fRepeat);
    EXPECT_EQ(0, fo.PGen.eClock);
}

// Checks the defaults by byte position rather than by field name, which pins the in-memory layout
// to the stored one. A member that is moved or padded differently fails here even if its value is
// right.
TEST(FuncOption, DefaultsAtTheStoredOffsets)
{
    VK_FUNCOPTION fo;
    // The fill pattern makes a byte that the initializer misses show up as 0xA5, where fresh
    // memory might happen to be zero.
    std::memset(&fo, 0xA5, sizeof(fo));
    InitializeFuncOption(&fo);
    const std::vector<uint8_t> img = setuptest::ImageOf(fo);
    // The image is little-endian. The size 636 is 0x027C, stored as 7C 02 00 00, so the low half
    // gives 0x027C and the high half 0.
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(img[o] | (img[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };

    EXPECT_EQ(636u, u32(0));
    EXPECT_EQ(11, img[7]);
    // Ten records carry a size by default. PGen is left out because its size stays 0, although the
    // count above is 11.
    const std::pair<size_t, uint32_t> sizes[] = {{kOnline, 8},  {kDelay, 12},   {kTrend, 12},  {kBert, 16},
                                                 {kManual, 16}, {kBufSim, 16},  {kProgram, 8}, {kFlow, 28},
                                                 {kEcho, 12},   {kPolling, 492}};
    for (const auto& s : sizes)
        EXPECT_EQ(s.second, u32(s.first)) << "record at " << s.first;
    EXPECT_EQ(10u, u16(kTrend + 8));
    EXPECT_EQ(60u, u32(kBert + 8));
    EXPECT_EQ(10u, u16(kBert + 14));
    EXPECT_EQ(0x11, img[kFlow + 7]);
    EXPECT_EQ(0x13, img[kFlow + 8]);
    EXPECT_EQ(1000u, u32(kFlow + 16));
    EXPECT_EQ(1000u, u32(kFlow + 20));
    // The default address count is 1, not 0, because the check would raise a 0 to 1 and the
    // defaults must pass it unchanged.
    EXPECT_EQ(1, img[kPolling + 7]);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(0x00, img[kPolling + 32 + 4 * i]) << "message mask " << i;
        EXPECT_EQ(0xFF, img[kPolling + 32 + 4 * i + 1]) << "message pattern " << i;
    }
    // 16 is one past the last map index and is also what the check substitutes for entries above
    // the range.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(16, img[kPolling + 92 + i]) << "map entry " << i;
    for (size_t o = kPGen; o < 636; ++o)
        EXPECT_EQ(0, img[o]) << "PGen byte " << o;
    // Fillers and fields without a default are zero, not left over from before.
    EXPECT_EQ(0, img[4]);
    // The Online record is 8 bytes with its mode at +4, so +5 is filler. It has to be zero for
    // whole images to be comparable byte by byte.
    EXPECT_EQ(0, img[kOnline + 5]);
    EXPECT_EQ(0, img[kPolling + 108]);

    EXPECT_FALSE(CheckFuncOption(&fo));
}

// Round trip: the defaults, taken as raw bytes, must be a valid container. PGen has size 0 in that
// image, too small even for its own size field, so the read succeeds only because it stops before
// that record.
TEST(FuncOption, DefaultImageReadsBackUnchanged)
{
    VK_FUNCOPTION fo;
    InitializeFuncOption(&fo);
    const std::vector<uint8_t> img = setuptest::ImageOf(fo);
    ExactBuffer buf(img.data(), static_cast<uint32_t>(img.size()));
    VK_FUNCOPTION back;
    // A different fill from the usual memory content ensures that a match of the images comes from
    // the initializer and the reader, not from leftovers.
    std::memset(&back, 0x5A, sizeof(back));
    InitializeFuncOption(&back);
    ASSERT_EQ(IRESULT_NOERROR, ReadFuncOption(&back, buf.data(), buf.size()));
    EXPECT_EQ(img, setuptest::ImageOf(back));
}

// One stored record and the state it must lead to. The expectation runs after both the read and
// the check, so it sees the combined result and does not tell which of the two made a change.
struct RecordCase {
    std::string name;
    Bytes stored;
    // A common signature for the record readers. Each adapter below passes its own member of the
    // full structure, which lets one loop drive records of different types.
    std::function<IRESULT(VK_FUNCOPTION*, const BYTE*, DWORD)> read;
    std::function<void(const VK_FUNCOPTION&)> expect;
};

TEST(FuncOption, RecordConversionsAndRepairs)
{
    const auto trend = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOptionTrend(&p->Trend, b, n); };
    const auto bert = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOptionBert(&p->Bert, b, n); };
    const auto flow = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOptionFlow(&p->Flow, b, n); };
    const auto polling = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) {
        return ReadFuncOptionPolling(&p->Polling, b, n);
    };
    const auto manual = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOptionManual(&p->Manual, b, n); };
    const auto online = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOptionOnline(&p->Online, b, n); };
    const auto echo = [](VK_FUNCOPTION* p, const BYTE* b, DWORD n) { return ReadFuncOptionEcho(&p->Echo, b, n); };

    // Most cases sit on a limit or one step beyond it, so that an off-by-one in a range test is
    // caught. Fields that a case leaves at zero may be repaired as well; the expectations name
    // only the ones that matter to it.
    const RecordCase cases[] = {
        {"trend resolution 0 with class 4HOUR", TrendRecord(2, 0), trend,
         [](const VK_FUNCOPTION& f) {
             // A length of 0 means it has to be taken from the class: 4HOUR gives 240 minutes,
             // 1HOUR gives 60, and anything else gives 10.
             EXPECT_EQ(240, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_TRENDTIMERESO_4HOUR, f.Trend.eTimeResolution);
         }},
        {"trend resolution 0 with class 1HOUR", TrendRecord(1, 0), trend,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(60, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_TRENDTIMERESO_1HOUR, f.Trend.eTimeResolution);
         }},
        {"trend resolution 0 with an unknown class", TrendRecord(9, 0), trend,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(10, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_TRENDTIMERESO_10MIN, f.Trend.eTimeResolution);
         }},
        {"trend 59 minutes", TrendRecord(2, 59), trend,
         [](const VK_FUNCOPTION& f) {
             // Once the length is nonzero it wins and the stored class is ignored: below 60
             // minutes gives 10MIN, 60 to 239 gives 1HOUR, and 240 gives 4HOUR. Here 59 overrides
             // a stored 4HOUR.
             EXPECT_EQ(59, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_TRENDTIMERESO_10MIN, f.Trend.eTimeResolution);
         }},
        {"trend 60 minutes", TrendRecord(0, 60), trend,
         [](const VK_FUNCOPTION& f) { EXPECT_EQ(VK_TRENDTIMERESO_1HOUR, f.Trend.eTimeResolution); }},
        {"trend 239 minutes", TrendRecord(0, 239), trend,
         [](const VK_FUNCOPTION& f) { EXPECT_EQ(VK_TRENDTIMERESO_1HOUR, f.Trend.eTimeResolution); }},
        {"trend 300 minutes", TrendRecord(0, 300), trend,
         [](const VK_FUNCOPTION& f) {
             // 300 is first limited to 240, and the class then matches the limited value.
             EXPECT_EQ(240, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_TRENDTIMERESO_4HOUR, f.Trend.eTimeResolution);
         }},
        {"trend negative resolution", TrendRecord(2, -5), trend,
         [](const VK_FUNCOPTION& f) {
             // A negative length is not treated like 0. It is raised to the minimum of 1, so the
             // stored class 2 does not turn it into 240.
             EXPECT_EQ(1, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_TRENDTIMERESO_10MIN, f.Trend.eTimeResolution);
         }},
        {"trend voltage range forced, event and unit repaired",
         Bytes::Record(12).U8(4, 3).U8(6, 13).U16(8, 10).U8(10, 2), trend,
         [](const VK_FUNCOPTION& f) {
             // Event 3 and unit 2 are both one past the last valid value and fall back to the
             // first choice, while voltage range 13 ends as 50.
             EXPECT_EQ(VK_TRENDEVENT_DATA, f.Trend.eEvent);
             EXPECT_EQ(VK_TRENDVRANGE_50, f.Trend.eVRange);
             EXPECT_EQ(VK_TRENDTIMEUNIT_MIN, f.Trend.eTimeUnit);
         }},
        {"bert REPEAT kept, mode continues", BertRecord(2, 3), bert,
         [](const VK_FUNCOPTION& f) {
             // Mode ex has a REPEAT value with no counterpart in the older mode field, so mode
             // becomes CONTINUE even though 2 (RUNTIME) was stored. For the other valid values the
             // mode follows mode ex directly.
             EXPECT_EQ(VK_BERTMODEEX_REPEAT, f.Bert.eModeEx);
             EXPECT_EQ(VK_BERTMODE_CONTINUE, f.Bert.eMode);
         }},
        {"bert mode ex 7", BertRecord(2, 7), bert,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(VK_BERTMODEEX_CONTINUE, f.Bert.eModeEx);
             EXPECT_EQ(VK_BERTMODE_CONTINUE, f.Bert.eMode);
         }},
        {"bert negative mode ex", BertRecord(1, 0xFF), bert,
         [](const VK_FUNCOPTION& f) {
             // 0xFF is -1 as a signed byte, so an upper limit alone would not be enough to reject
             // it. The valid mode 1 stored beside it does not rescue the setting.
             EXPECT_EQ(VK_BERTMODEEX_CONTINUE, f.Bert.eModeEx);
             EXPECT_EQ(VK_BERTMODE_CONTINUE, f.Bert.eMode);
         }},
        {"bert mode follows mode ex", BertRecord(0, 2), bert,
         [](const VK_FUNCOPTION& f) { EXPECT_EQ(VK_BERTMODE_RUNTIME, f.Bert.eMode); }},
        {"bert stored before mode ex", Bytes::Record(12).U8(4, 2).U32(8, 120), bert,
         [](const VK_FUNCOPTION& f) {
             // A 12-byte record ends just before mode ex at offset 12. Here the direction
             // reverses: mode ex is filled from the stored mode 2, and the mode derived from it
             // stays RUNTIME.
             EXPECT_EQ(VK_BERTMODEEX_RUNTIME, f.Bert.eModeEx);
             EXPECT_EQ(VK_BERTMODE_RUNTIME, f.Bert.eMode);
             EXPECT_EQ(120u, f.Bert.ulTestTime);
             EXPECT_EQ(10, f.Bert.sTimeResolution) << "not stored: keeps its default";
         }},
        {"bert limits", Bytes::Record(16).U8(5, 14).U8(6, 7).U32(8, 0).U16(14, 1441), bert,
         [](const VK_FUNCOPTION& f) {
             // Bad choices and bad numbers are repaired differently: pattern 14 and count 7 fall
             // back to a fixed choice, while test time 0 and resolution 1441 move to the nearest
             // limit, 1 and 1440.
             EXPECT_EQ(VK_BERTPATTERN_63, f.Bert.ePattern);
             EXPECT_EQ(VK_BERTCOUNT_1E3, f.Bert.eCount);
             EXPECT_EQ(1u, f.Bert.ulTestTime);
             EXPECT_EQ(1440, f.Bert.sTimeResolution);
         }},
        {"bert test time above the limit", Bytes::Record(16).U32(8, 100000000).U16(14, 0), bert,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(99999999u, f.Bert.ulTestTime);
             // Unlike the trend length, a zero here has no special meaning and is simply raised to
             // 1.
             EXPECT_EQ(1, f.Bert.sTimeResolution);
         }},
        {"flow off time 100000", Bytes::Record(28).U32(16, 5).U32(20, 100000), flow,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(99999u, f.Flow.ulOffTime);
             EXPECT_EQ(5u, f.Flow.ulOnCount);
         }},
        {"flow on count 0, off time 0", Bytes::Record(28).U32(16, 0).U32(20, 0), flow,
         [](const VK_FUNCOPTION& f) {
             // Zero goes to the lower limit 1, not back to the default of 1000.
             EXPECT_EQ(1u, f.Flow.ulOnCount);
             EXPECT_EQ(1u, f.Flow.ulOffTime);
         }},
        {"flow on count 1000000, idle 100000, table NULL",
         Bytes::Record(28).U8(4, 2).U8(11, 0xFF).U32(12, 100000).U32(16, 1000000).U32(20, 1), flow,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(VK_FLOWMODE_SEND, f.Flow.eMode);
             // A table byte of 0xFF is replaced by entry 0, the same result as for 30, the first
             // value past the end.
             EXPECT_EQ(VK_STDTABLENO_0, f.Flow.eTable);
             EXPECT_EQ(99999u, f.Flow.ulIdleTime);
             EXPECT_EQ(999999u, f.Flow.ulOnCount);
         }},
        {"flow table 30", Bytes::Record(28).U8(11, 30).U32(16, 1).U32(20, 1), flow,
         [](const VK_FUNCOPTION& f) { EXPECT_EQ(VK_STDTABLENO_0, f.Flow.eTable); }},
        {"polling address count 0", Bytes::Record(492).Str(8, "AB", 2), polling,
         [](const VK_FUNCOPTION& f) {
             // Raising the count from 0 to 1 brings the first address byte into use, so it is
             // cleared. The stored 'A' is lost, while 'B' beyond the new count is left as it was.
             EXPECT_EQ(1, f.Polling.bSAddrCount);
             EXPECT_EQ(0, f.Polling.cSAddr[0]);
             EXPECT_EQ('B', f.Polling.cSAddr[1]);
         }},
        {"polling map entries", Bytes::Record(492).U8(7, 9).U8(92, 17).U8(93, 0xFF).U8(94, 16).U8(95, 3).U8(108, 9),
         polling,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(8, f.Polling.bSAddrCount);
             // Entries 17 and 0xFF become 16, whereas 16 and 3 are valid and stay. The address
             // count and the station count are both limited from 9 to 8.
             EXPECT_EQ(16, f.Polling.eMMap[0]);
             EXPECT_EQ(16, f.Polling.eMMap[1]);
             EXPECT_EQ(16, f.Polling.eMMap[2]);
             EXPECT_EQ(3, f.Polling.eMMap[3]);
             EXPECT_EQ(8, f.Polling.MStation[0].bCount);
         }},
        {"polling response times", Bytes::Record(492).U8(4, 2).U8(6, 30).U8(7, 1).U32(16, 100000).U32(28, 99999),
         polling,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(VK_POLLINGMODE_SLAVE, f.Polling.eMode);
             EXPECT_EQ(VK_STDTABLENO_0, f.Polling.eSTable);
             EXPECT_EQ(99999u, f.Polling.ulSResponseTime);
             EXPECT_EQ(99999u, f.Polling.ulMRepeatCount);
         }},
        {"manual delay 100000, idle 100000", Bytes::Record(16).U32(4, 100000).U32(8, 100000).U8(12, 2), manual,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(99999u, f.Manual.ulDelayTime);
             EXPECT_EQ(99999u, f.Manual.ulIdleTime);
             // A flag other than 0 or 1 is reset to 0; it is not read as true.
             EXPECT_EQ(0, f.Manual.fRepeat);
         }},
        {"online mode 2", Bytes::Record(8).U8(4, 2), online,
         [](const VK_FUNCOPTION& f) { EXPECT_EQ(VK_AUTOCONFIGMODE_STOP, f.Online.eAutoConfigMode); }},
        {"echo limits", Bytes::Record(12).U8(4, 3).U8(7, 2).U32(8, 100000), echo,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(VK_ECHOMODE_BUFFER, f.Echo.eMode);
             EXPECT_EQ(VK_LOOPBACKLINE_ERDR, f.Echo.eLoopbackLine);
             EXPECT_EQ(99999u, f.Echo.ulResponseTime);
         }},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        VK_FUNCOPTION fo;
        InitializeFuncOption(&fo);
        ExactBuffer buf(c.stored);
        ASSERT_EQ(IRESULT_NOERROR, c.read(&fo, buf.data(), buf.size()));
        // The result is ignored because some cases need a repair and others do not. The second
        // check after the expectations must find nothing left to change, which rules out repairs
        // that undo each other.
        CheckFuncOption(&fo);
        c.expect(fo);
        EXPECT_FALSE(CheckFuncOption(&fo)) << "a checked record is stable";
    }
}

// A whole container with the result its framing must give. Cases that must be rejected have no
// expectation, as the fields are not specified after a failed read.
struct ContainerCase {
    std::string name;
    Bytes stored;
    IRESULT expected;
    std::function<void(const VK_FUNCOPTION&)> expect;
};

// Covers how the reader walks the child records: where it stops quietly, and which sizes it
// refuses. Running out of data is not an error, but a size that contradicts the bytes present is.
TEST(FuncOption, ContainerFraming)
{
    const Bytes online = Bytes::Record(8).U8(4, 1);
    const Bytes delay = Bytes::Record(12).U16(4, 0x00FF).U16(6, 0x0033);
    const Bytes trend = TrendRecord(1, 100);
    const Bytes bert = BertRecord(1, 1);
    // Builds the 8-byte header with the count in byte 7. Its size can only be filled in after the
    // children are appended, which is why the cases end with SealSize.
    auto head = [](uint8_t count) { return Bytes(8).U8(7, count); };
    auto expectDefaultsFromBert = [](const VK_FUNCOPTION& f) {
        EXPECT_EQ(VK_BERTMODE_CONTINUE, f.Bert.eMode);
        EXPECT_EQ(VK_BERTPATTERN_63, f.Bert.ePattern);
        EXPECT_EQ(60u, f.Bert.ulTestTime);
        EXPECT_EQ(1000u, f.Flow.ulOnCount);
    };

    // Reading stops without error at the count, at the tenth record, or when fewer than 4 bytes
    // remain, too few for another size field. It fails if a child claims 13 bytes with 12 left or
    // a size of 2, if the container's own size is below 4 or beyond the data, or if it is 7 bytes
    // long and so ends before the count. A bare header of 8 bytes is accepted even with a count of
    // 5.
    const ContainerCase cases[] = {
        {"count 3 fills the first three records", head(3).Append({online, delay, trend, bert}).SealSize(),
         IRESULT_NOERROR,
         [&](const VK_FUNCOPTION& f) {
             EXPECT_EQ(VK_AUTOCONFIGMODE_RUN, f.Online.eAutoConfigMode);
             EXPECT_EQ(0x0033, f.Delay.mwStart.wPattern);
             EXPECT_EQ(100, f.Trend.sTimeResolution);
             // The BERT record is present in the data but lies beyond the count of 3, so its mode
             // 1 and test time 3600 must not show up.
             expectDefaultsFromBert(f);
         }},
        {"count 0 reads nothing", head(0).Append({online, delay}).SealSize(), IRESULT_NOERROR,
         [](const VK_FUNCOPTION& f) {
             EXPECT_EQ(VK_AUTOCONFIGMODE_STOP, f.Online.eAutoConfigMode);
             EXPECT_EQ(0, f.Delay.mwStart.wPattern);
         }},
        {"data ends after the third record", head(11).Append({online, delay, trend}).SealSize(), IRESULT_NOERROR,
         [&](const VK_FUNCOPTION& f) {
             EXPECT_EQ(100, f.Trend.sTimeResolution);
             expectDefaultsFromBert(f);
         }},
        {"shorter and longer records, next sibling from the right place",
         head(4)
             .Append({Bytes::Record(4), Bytes::Record(20, 0x77).U16(4, 0x00FF).U16(6, 0x0044), trend, bert})
             .SealSize(),
         IRESULT_NOERROR,
         [](const VK_FUNCOPTION& f) {
             // A 4-byte record holds nothing but its size, so Online keeps its default. Delay is
             // 20 bytes long: the first 12 are used and 8 are skipped, which puts the trend record
             // at 8 + 4 + 20 = 32. Stepping by the current sizes instead would miss it.
             EXPECT_EQ(VK_AUTOCONFIGMODE_STOP, f.Online.eAutoConfigMode);
             EXPECT_EQ(0x0044, f.Delay.mwStart.wPattern);
             EXPECT_EQ(0x7777, f.Delay.mwStop.wMask) << "the current fields of the longer record";
             EXPECT_EQ(100, f.Trend.sTimeResolution);
             EXPECT_EQ(VK_BERTMODEEX_R_BIT, f.Bert.eModeEx);
         }},
        {"a count beyond the members never reads PGen",
         head(200)
             .Append({online, delay, trend, bert, Bytes::Record(16), Bytes::Record(16), Bytes::Record(8),
                      Bytes::Record(28), Bytes::Record(12), Bytes::Record(492), Bytes::Record(8, 0x66),
                      Bytes::Record(3)})
             .SealSize(),
         IRESULT_NOERROR, [](const VK_FUNCOPTION& f) { EXPECT_EQ(0, f.PGen.fRepeat); }},
        {"three bytes left after the second record", head(11).Append({online, delay, Bytes(3, 0xEE)}).SealSize(),
         IRESULT_NOERROR, [](const VK_FUNCOPTION& f) { EXPECT_EQ(10, f.Trend.sTimeResolution); }},
        {"a child one byte larger than what remains",
         head(11).Append({online, delay, Bytes(trend).U32(0, 13)}).SealSize(), IRESULT_INVALIDDATA, nullptr},
        {"a child whose size cannot hold its size field", head(11).Append({online, Bytes(4).U32(0, 2)}).SealSize(),
         IRESULT_INVALIDDATA, nullptr},
        {"a container too short for its count", Bytes::Record(7), IRESULT_INVALIDDATA, nullptr},
        {"a container of exactly its count", Bytes::Record(8).U8(7, 5), IRESULT_NOERROR, nullptr},
        {"stored size beyond the data", Bytes::Record(8).U32(0, 9).U8(7, 1), IRESULT_INVALIDDATA, nullptr},
        {"stored size below four", Bytes(8).U32(0, 3), IRESULT_INVALIDDATA, nullptr},
        {"fewer than four bytes", Bytes(3, 0x08), IRESULT_INVALIDDATA, nullptr},
        {"nothing at all", Bytes(), IRESULT_INVALIDDATA, nullptr},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.name);
        VK_FUNCOPTION fo;
        EXPECT_EQ(c.expected, ReadContainer(&fo, c.stored));
        // Holds for rejected containers too: the size belongs to the structure in memory, and the
        // stored size is never copied over it.
        EXPECT_EQ(636u, fo.dwSize) << "the in-memory size stays the current one";
        // Calling an empty std::function throws, so cases without an expectation have to be
        // skipped.
        if (c.expect)
            c.expect(fo);
    }
}

// The union form stores a 4-byte size followed by one record, and the function number passed by
// the caller decides how that record is read. Nothing in the data names its type, so read and
// check must be given the same number.
TEST(FuncOption, SelectedRecordFollowsTheFunction)
{
    struct Case {
        int eFunction;
        Bytes member;
        DWORD dwMemberSize;
        std::function<void(const VK_FUNCOPTIONUNION&)> expect;
    };
    // Function 7 selects Flow, 9 Polling and 2 Trend. Both 14 and -1 lead to the Online record.
    const Case cases[] = {
        {7, Bytes::Record(28).U8(4, 1).U32(16, 0).U32(20, 7), 28,
         [](const VK_FUNCOPTIONUNION& u) {
             EXPECT_EQ(VK_FLOWMODE_RECEIVE, u.Generic.Flow.eMode);
             EXPECT_EQ(1u, u.Generic.Flow.ulOnCount) << "checked";
             EXPECT_EQ(7u, u.Generic.Flow.ulOffTime);
         }},
        {9, Bytes::Record(492).U8(4, 1), 492,
         [](const VK_FUNCOPTIONUNION& u) {
             EXPECT_EQ(VK_POLLINGMODE_MASTER, u.Generic.Polling.eMode);
             // The default map entry is 16, so a 0 can only come from the stored record.
             EXPECT_EQ(0, u.Generic.Polling.eMMap[0]) << "read from the record";
             EXPECT_EQ(1, u.Generic.Polling.bSAddrCount) << "checked";
         }},
        {2, TrendRecord(2, 0), 12,
         [](const VK_FUNCOPTIONUNION& u) { EXPECT_EQ(240, u.Generic.Trend.sTimeResolution); }},
        {14, Bytes::Record(8).U8(4, 1), 8,
         [](const VK_FUNCOPTIONUNION& u) { EXPECT_EQ(VK_AUTOCONFIGMODE_RUN, u.Generic.Online.eAutoConfigMode); }},
        {-1, Bytes::Record(8).U8(4, 1), 8,
         [](const VK_FUNCOPTIONUNION& u) { EXPECT_EQ(VK_AUTOCONFIGMODE_RUN, u.Generic.Online.eAutoConfigMode); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.eFunction);
        const Bytes stored = Bytes(4).Append(c.member).SealSize();
        ExactBuffer buf(stored);
        VK_FUNCOPTIONUNION u;
        // No initialization precedes the read in this test, so the reader itself has to set up the
        // union. The fill exposes anything it leaves out.
        std::memset(&u, 0xCC, sizeof(u));
        ASSERT_EQ(IRESULT_NOERROR, ReadFuncOption(&u, buf.data(), buf.size(), c.eFunction));
        CheckFuncOption(&u, c.eFunction);
        // 496 is 4 bytes of size plus 492 for Polling, the largest record used here. It stays the
        // same whichever member is selected; the size of the selected one follows at offset 4.
        EXPECT_EQ(496u, u.dwSize);
        EXPECT_EQ(c.dwMemberSize, ReadPackedDWord(reinterpret_cast<const BYTE*>(&u) + 4));
        c.expect(u);
    }
}

TEST(FuncOption, SelectedRecordFraming)
{
    VK_FUNCOPTIONUNION u;
    // A container of 4 bytes is complete but has no member. That counts as success, and the
    // selected member then gets its own defaults, with its size set to 28.
    const Bytes onlySize = Bytes::Record(4);
    ExactBuffer a(onlySize);
    ASSERT_EQ(IRESULT_NOERROR, ReadFuncOption(&u, a.data(), a.size(), 7));
    EXPECT_EQ(28u, u.Generic.Flow.dwSize);
    EXPECT_EQ(1000u, u.Generic.Flow.ulOnCount) << "defaults of the selected member";
    EXPECT_EQ(0x11, u.Generic.Flow.cXon[0]);
    EXPECT_FALSE(CheckFuncOption(&u, 7));

    // The real length is 4 + 28 = 32, and 40 claims more than is there. The override has to come
    // after SealSize, which would otherwise write the true size back.
    const Bytes tooLong = Bytes(4).Append(Bytes::Record(28)).SealSize().U32(0, 40);
    ExactBuffer b(tooLong);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadFuncOption(&u, b.data(), b.size(), 7));

    // Here the outer size is right, but the member claims 29 bytes with only 28 left after the
    // outer size field. Both levels are checked separately.
    const Bytes memberTooLong = Bytes(4).Append(Bytes::Record(28)).SealSize().U32(4, 29);
    ExactBuffer c(memberTooLong);
    EXPECT_EQ(IRESULT_INVALIDDATA, ReadFuncOption(&u, c.data(), c.size(), 7));
}
