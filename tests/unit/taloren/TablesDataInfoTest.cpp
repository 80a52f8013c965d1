// The capture data description ("DINF"): data setup, results and their older and newer forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "VKSetupmTaloren.h"
#include "VKSetupmTalorenTables.h"
#include "TablesBytes.h"

using namespace TALOREN;
using tables_test::Bytes;
using tables_test::ExactBuffer;

namespace {

// Offsets in the stored description body.
constexpr size_t kSetup = 4;
// Each record starts where the one before it ends: the setup at 4 with 640 bytes puts the results
// at 644, their 584 bytes put the measurement information at 1228, and its 52 bytes put the data
// counter at 1280. A changed record size moves every offset after it.
constexpr size_t kResults = 644;
constexpr size_t kMeasureInfo = 1228;
constexpr size_t kDataCounter = 1280;
constexpr size_t kTimerSet = 1292;
// Four timers and counters in this build, two in the earlier layout.
constexpr uint32_t kTimers = NOF_VK_TIMERRESULT;
constexpr uint32_t kCounters = NOF_VK_COUNTERRESULT;
// A set is an 8-byte head, its size and its count, followed by 16 bytes per timer or 12 per
// counter. With four of each, the counter set starts at 1292 + 8 + 64 = 1364 and the body ends at
// 1364 + 8 + 48 = 1420.
constexpr size_t kCounterSet = kTimerSet + 8 + 16 * kTimers;
constexpr size_t kBodyEnd = kCounterSet + 8 + 12 * kCounters;
// The stored layout and the structure in memory must have the same size, because two tests below
// hand an initialized structure's own bytes to the reader.
static_assert(kBodyEnd == sizeof(VK_CAPTUREDATAINFO), "the fixture covers the whole description");

// The two models lead to different interfaces for the main port: V24 with the first, and I2C, SPI
// or PROBE, depending on the protocol, with the second.
constexpr DWORD kModelKappa1Std = 0x00020101;
constexpr DWORD kModelKappa1Ttl = 0x00020102;

// A timer entry takes 16 bytes: the current count, then a 12-byte setup that begins with its own
// size. The three bytes after the scale are not written and keep what the image already held.
void PutTimer(Bytes& b, size_t off, uint32_t now, uint32_t value, uint8_t scale)
{
    b.U32(off, now).U32(off + 4, 12).U32(off + 8, value).U8(off + 12, scale);
}

// A counter entry takes 12 bytes, 4 for the current count and 8 for a setup that has no scale. The
// two entry kinds therefore need different strides when a set is filled.
void PutCounter(Bytes& b, size_t off, uint32_t now, uint32_t value)
{
    b.U32(off, now).U32(off + 4, 8).U32(off + 8, value);
}

// A description as an analyzer stores it: TREND over SYNC on an X.21 interface; the older
// fields of the result record and the newer records carry different figures, so a test sees
// which one a value came from.
Bytes Description(size_t end = kBodyEnd)
{
    // The filler 0xEE marks bytes that no line below sets, so a value taken from an unset area
    // shows up as 0xEE bytes in a result.
    Bytes b(kBodyEnd, 0xEE);
    // This size stays at the full 1420 even when a smaller end is asked for. A test that wants a
    // valid shorter description has to rewrite it, or the reader sees a body larger than its
    // buffer.
    b.U32(0, static_cast<uint32_t>(kBodyEnd));
    // The setup's first 8 bytes are its size and the count bytes with the interface, 4 for X.21.
    // The 8-byte mode follows at kSetup + 8, with the function in its byte 4 and the protocol in
    // its byte 5.
    b.U32(kSetup, 640).U16(kSetup + 4, 0).U8(kSetup + 6, 4).U8(kSetup + 7, 0);
    b.U32(kSetup + 8, 8).U8(kSetup + 12, 2).U8(kSetup + 13, 1).U16(kSetup + 14, 0);

    // These are the older fields: two counters, then two timers at 12 and 28 and two counters at
    // 44 and 56. The function result follows at 56 + 12 = 68, and its 24 bytes end at 92, far
    // inside the 584-byte record.
    b.U32(kResults, 584).U32(kResults + 4, 1111).U32(kResults + 8, 2222);
    PutTimer(b, kResults + 12, 10, 100, 0);
    PutTimer(b, kResults + 28, 11, 101, 2);
    PutCounter(b, kResults + 44, 20, 200);
    PutCounter(b, kResults + 56, 21, 201);
    b.U32(kResults + 68, 24).U8(kResults + 72, 5).U8(kResults + 77, 0x0C).U16(kResults + 78, 2026);
    b.U16(kResults + 88, 0).U16(kResults + 90, 321);

    // Stored low byte first, 0x04030201 puts 4 in the fourth byte, which is the one read back as
    // the hour.
    b.U32(kMeasureInfo, 52).U32(kMeasureInfo + 4, 0x04030201).U32(kMeasureInfo + 8, 0x07E80C12);
    b.U32(kMeasureInfo + 20, 0x5A).U32(kMeasureInfo + 24, kModelKappa1Std).U32(kMeasureInfo + 28, 1);
    // The serial number has a 16-byte field. Eight characters and eight zero bytes fill it, so it
    // is terminated and can be compared as a string.
    for (size_t i = 0; i < 16; ++i)
        b.U8(kMeasureInfo + 32 + i, i < 8 ? "SN123456"[i] : 0);
    b.U32(kMeasureInfo + 48, 0x0118);

    b.U32(kDataCounter, 12).U32(kDataCounter + 4, 3333).U32(kDataCounter + 8, 4444);
    b.U32(kTimerSet, 8 + 16 * kTimers).U32(kTimerSet + 4, kTimers);
    // Timer i gets count 30 + i and value 300 + i, while the older fields above hold 10 and 11
    // with 100 and 101. No figure occurs in both places.
    for (uint32_t i = 0; i < kTimers; ++i)
        PutTimer(b, kTimerSet + 8 + 16 * i, 30 + i, 300 + i, 1);
    b.U32(kCounterSet, 8 + 12 * kCounters).U32(kCounterSet + 4, kCounters);
    for (uint32_t i = 0; i < kCounters; ++i)
        PutCounter(b, kCounterSet + 8 + 12 * i, 40 + i, 400 + i);
    // The cut comes last, so the offsets used above are valid whatever end the caller asks for.
    b.resize(end);
    return b;
}

// The header size is a separate argument and is not derived from the body, so a test can make the
// two disagree.
Bytes Section(const Bytes& body, uint32_t headerSize)
{
    Bytes b(8 + body.size());
    b.Id(0, "DINF").U32(4, headerSize);
    for (uint32_t i = 0; i < body.size(); ++i)
        b.U8(8 + i, body.data()[i]);
    return b;
}

// The section is filled with 0xA5 before use, so a field that the reader or initializer leaves
// unset does not pass as a zero by chance. The memset relies on the section being a plain
// structure.
std::unique_ptr<VK_CAPTUREDATAINFOSECTION> NewSection()
{
    auto p = std::make_unique<VK_CAPTUREDATAINFOSECTION>();
    std::memset(p.get(), 0xA5, sizeof(*p));
    return p;
}

TEST(DataInfoSection, ReadsHandBuiltDescription)
{
    const Bytes b = Section(Description(), kBodyEnd);
    ExactBuffer buf(b);
    auto s = NewSection();
    ASSERT_EQ(ReadStdDataInfoSection(s.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    // This is "DINF" read as a little-endian number: 0x44, 0x49, 0x4E and 0x46 from the lowest
    // byte up.
    EXPECT_EQ(s->Header.dwId, 0x464E4944u);
    EXPECT_EQ(s->Header.dwSize, kBodyEnd);

    const VK_CAPTUREDATAINFO& d = s->Body;
    EXPECT_EQ(d.dwSize, kBodyEnd);
    EXPECT_EQ(d.Setup.dwSize, 640u);
    EXPECT_EQ(d.Setup.eInterface, VK_INTERFACE_X21);
    EXPECT_EQ(d.Setup.ModeSetup.dwSize, 8u);
    EXPECT_EQ(d.Setup.ModeSetup.eFunction, VK_FUNCTION_TREND);
    EXPECT_EQ(d.Setup.ModeSetup.eProtocol, VK_PROTOCOL_SYNC);
    // The records after the mode are not taken from the stored setup (all 0xEE there).
    EXPECT_EQ(d.Setup.RecordControl.dwSize, 12u);
    // The record sizes add up to the 640 of the setup: 8 for its own head, 8 for the mode, then 12
    // + 60 + 496 + 32 + 24. They are the sizes of the defaults, since the stored bytes at these
    // places are filler.
    EXPECT_EQ(d.Setup.Config.dwSize, 60u);
    EXPECT_EQ(d.Setup.Config.Generic.Async.dwSize, 52u);
    EXPECT_EQ(d.Setup.Config.Generic.Async.lSpeedSd, 96000);
    EXPECT_EQ(d.Setup.FuncOption.dwSize, 496u);
    EXPECT_EQ(d.Setup.InterfaceSetup.dwSize, 32u);
    EXPECT_EQ(d.Setup.InterfaceOption.dwSize, 24u);

    const VK_MEASURERESULTSEX& r = d.ResultsEx;
    EXPECT_EQ(r.Results.dwSize, 584u);
    // The older fields keep their own stored figures even though newer records are present; the
    // newer ones are checked separately below.
    EXPECT_EQ(r.Results._ulSdCounter, 1111u);
    EXPECT_EQ(r.Results._Timer[1].ulNow, 11u);
    EXPECT_EQ(r.Results._Timer[1].Setup.ulValue, 101u);
    EXPECT_EQ(r.Results._Counter[1].Setup.ulValue, 201u);
    EXPECT_EQ(r.Results.FuncResult.dwSize, 24u);
    EXPECT_EQ(r.Results.FuncResult.Trend.StartTime.s.c10ms, 5);
    EXPECT_EQ(r.Results.FuncResult.Trend.StartTime.s.cMon, 12);
    EXPECT_EQ(r.Results.FuncResult.Trend.StartTime.s.sYear, 2026);
    EXPECT_EQ(r.Results.FuncResult.Trend.sCount, 321);

    EXPECT_EQ(r.MeasureInfo.StartTime.d.dwTime, 0x04030201u);
    EXPECT_EQ(r.MeasureInfo.StartTime.s.cHour, 4);
    EXPECT_EQ(r.MeasureInfo.dwFlags, 0x5Au);
    EXPECT_EQ(r.MeasureInfo.dwModel, kModelKappa1Std);
    EXPECT_STREQ(r.MeasureInfo.szSerialNumber, "SN123456");
    EXPECT_EQ(r.MeasureInfo.dwVersion, 0x0118u);

    // The newer records replace what the older fields had seeded.
    EXPECT_EQ(r.DataCounter.ulSdCounter, 3333u);
    EXPECT_EQ(r.DataCounter.ulRdCounter, 4444u);
    EXPECT_EQ(r.TimerResultSet.nTimers, static_cast<int32_t>(kTimers));
    // One index runs over both sets, so there must be at least as many counters as timers.
    for (uint32_t i = 0; i < kTimers; ++i) {
        EXPECT_EQ(r.TimerResultSet.Timer[i].ulNow, 30u + i);
        EXPECT_EQ(r.TimerResultSet.Timer[i].Setup.ulValue, 300u + i);
        EXPECT_EQ(r.CounterResultSet.Counter[i].ulNow, 40u + i);
        EXPECT_EQ(r.CounterResultSet.Counter[i].Setup.ulValue, 400u + i);
    }
}

// A stored mode is accepted when both its function and its protocol suit a capture. One unfit half
// is enough for a refusal: POE is refused with ASYNC, and CAN is refused with ONLINE, although
// ASYNC and ONLINE pass together.
TEST(DataInfo, ModeMustNameACaptureFunctionAndProtocol)
{
    struct Case {
        int function;
        int protocol;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, true},
        {VK_FUNCTION_POLLING, VK_PROTOCOL_BURST, true},
        {VK_FUNCTION_REPEAT, VK_PROTOCOL_HSHDLC, true},
        {VK_FUNCTION_BERT, VK_PROTOCOL_SPI, true},
        {VK_FUNCTION_FLOW, VK_PROTOCOL_LAN, true},
        {VK_FUNCTION_ECHO, VK_PROTOCOL_HSSPI, true},
        {VK_FUNCTION_POE, VK_PROTOCOL_ASYNC, false},
        {VK_FUNCTION_CABLE, VK_PROTOCOL_ASYNC, false},
        {VK_FUNCTION_PORT, VK_PROTOCOL_ASYNC, false},
        {VK_FUNCTION_USBVBUS, VK_PROTOCOL_ASYNC, false},
        {VK_FUNCTION_UNKNOWN, VK_PROTOCOL_ASYNC, false},
        {VK_FUNCTION_ONLINE, VK_PROTOCOL_CAN, false},
        {VK_FUNCTION_ONLINE, VK_PROTOCOL_CANLIN, false},
        {VK_FUNCTION_ONLINE, VK_PROTOCOL_FLEXRAY, false},
        {VK_FUNCTION_ONLINE, VK_PROTOCOL_USB, false},
        {VK_FUNCTION_ONLINE, VK_PROTOCOL_UNKNOWN, false},
        {VK_FUNCTION_ONLINE, 0x7F, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "function " << c.function << " protocol " << c.protocol);
        Bytes b = Description();
        // Function and protocol are one byte each in the stored mode, so the enumeration values
        // are narrowed before they are written. The rest of the description stays valid, which
        // leaves the mode as the sole cause of a refusal.
        b.U8(kSetup + 12, static_cast<uint8_t>(c.function)).U8(kSetup + 13, static_cast<uint8_t>(c.protocol));
        ExactBuffer buf(b);
        VK_CAPTUREDATAINFO d;
        EXPECT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), c.accepted ? IRESULT_NOERROR : IRESULT_INVALIDDATA);
    }
}

TEST(DataInfo, ResultsWithoutNewerRecordsTakeTheOlderFields)
{
    // The stored description ends after the result record.
    Bytes b = Description(kMeasureInfo);
    // The size must shrink with the bytes. Left at 1420, it would exceed the 1228 bytes in the
    // buffer and the description would be refused.
    b.U32(0, kMeasureInfo);
    ExactBuffer buf(b);
    // The structure starts with undefined contents, so the defaults expected below have to come
    // from the reader itself.
    VK_CAPTUREDATAINFO d;
    ASSERT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), IRESULT_NOERROR);
    const VK_MEASURERESULTSEX& r = d.ResultsEx;
    EXPECT_EQ(r.DataCounter.dwSize, 12u);
    // Without a stored data counter record, the counts come from the older result fields, 1111 and
    // 2222, not from zero.
    EXPECT_EQ(r.DataCounter.ulSdCounter, 1111u);
    EXPECT_EQ(r.DataCounter.ulRdCounter, 2222u);
    EXPECT_EQ(r.TimerResultSet.Timer[0].ulNow, 10u);
    EXPECT_EQ(r.TimerResultSet.Timer[1].Setup.ulValue, 101u);
    // The scale travels with the value: the second older timer was stored with scale 2, while
    // untouched timers have scale 1.
    EXPECT_EQ(r.TimerResultSet.Timer[1].Setup.eScale, 2);
    EXPECT_EQ(r.CounterResultSet.Counter[0].ulNow, 20u);
    EXPECT_EQ(r.CounterResultSet.Counter[1].Setup.ulValue, 201u);
    // Any further entries keep the default timer and counter settings.
    for (uint32_t i = 2; i < kTimers; ++i) {
        EXPECT_EQ(r.TimerResultSet.Timer[i].Setup.dwSize, 12u);
        EXPECT_EQ(r.TimerResultSet.Timer[i].Setup.ulValue, 1u);
        EXPECT_EQ(r.TimerResultSet.Timer[i].Setup.eScale, 1);
        EXPECT_EQ(r.CounterResultSet.Counter[i].Setup.ulValue, 1u);
    }
    // The measurement information has no older counterpart to draw on, so it gets its proper size
    // and a model of 0.
    EXPECT_EQ(r.MeasureInfo.dwSize, 52u);
    EXPECT_EQ(r.MeasureInfo.dwModel, 0u);
}

// A stored count may differ from the number of members. Surplus entries are dropped and absent
// ones keep what the older fields or the defaults gave them, but a count that needs more bytes
// than the set's size covers is refused.
TEST(DataInfo, ResultSetCountsCopyAtMostTheMembers)
{
    struct Case {
        const char* name;
        size_t set;           // kTimerSet or kCounterSet
        uint32_t storedSize;  // the set's dwSize
        uint32_t count;
        IRESULT expected;
        uint32_t copied;  // entries taken from the stored set
    };
    // The wrapping counts matter most. For counters, 12 x 0x15555556 is 2^32 + 8 and becomes 8 in
    // 32 bits, which would fit a set of 56 bytes; for timers, 16 x 0x10000000 becomes 0. A check
    // that multiplies in 32 bits would accept both.
    const std::vector<Case> cases = {
        {"counters: count 6 with six entries stored", kCounterSet, 8 + 6 * 12, 6, IRESULT_NOERROR, kCounters},
        {"counters: count 2", kCounterSet, 8 + 12 * kCounters, 2, IRESULT_NOERROR, 2},
        {"counters: count 0", kCounterSet, 8 + 12 * kCounters, 0, IRESULT_NOERROR, 0},
        {"counters: one more than stored", kCounterSet, 8 + 12 * kCounters, kCounters + 1, IRESULT_INVALIDDATA, 0},
        {"counters: size below 8 ends the read", kCounterSet, 6, 4, IRESULT_NOERROR, 0},
        {"counters: count whose byte total wraps 32 bits", kCounterSet, 56, 0x15555556, IRESULT_INVALIDDATA, 0},
        {"timers: count 6 with six entries stored", kTimerSet, 8 + 6 * 16, 6, IRESULT_NOERROR, kTimers},
        {"timers: count 1", kTimerSet, 8 + 16 * kTimers, 1, IRESULT_NOERROR, 1},
        {"timers: count whose byte total wraps 32 bits", kTimerSet, 72, 0x10000000, IRESULT_INVALIDDATA, 0},
        {"timers: count 0xFFFFFFFF", kTimerSet, 72, 0xFFFFFFFF, IRESULT_INVALIDDATA, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The set under test is stored last, so its entries can run on for six members.
        const size_t entry = c.set == kTimerSet ? 16 : 12;
        // The description is cut just before the set under test and grown again by its head and
        // six entries. For a timer set this drops the counter set that normally follows.
        Bytes b = Description(c.set);
        b.resize(c.set + 8 + 6 * entry);
        b.U32(c.set, c.storedSize).U32(c.set + 4, c.count);
        // Six entries are written whatever the count says, with counts from 50 upwards. These
        // differ from the older fields' 10, 11, 20 and 21, so a copied entry can be told from a
        // seeded one.
        for (uint32_t i = 0; i < 6; ++i) {
            if (c.set == kTimerSet)
                PutTimer(b, c.set + 8 + 16 * i, 50 + i, 500 + i, 0);
            else
                PutCounter(b, c.set + 8 + 12 * i, 50 + i, 500 + i);
        }
        // Nothing follows the set, so no stray entry is taken for a next record.
        if (c.storedSize >= 8 && c.storedSize < 8 + 6 * entry)
            b.resize(c.set + c.storedSize);
        // The total size is written after the last resize, because it has to match the final
        // length of the buffer.
        b.U32(0, b.size());
        ExactBuffer buf(b);
        VK_CAPTUREDATAINFO d;
        ASSERT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), c.expected);
        // After a refusal the contents of the description are not examined.
        if (c.expected != IRESULT_NOERROR)
            continue;
        for (uint32_t i = 0; i < kTimers; ++i) {
            const ULONG now = c.set == kTimerSet ? d.ResultsEx.TimerResultSet.Timer[i].ulNow
                                                 : d.ResultsEx.CounterResultSet.Counter[i].ulNow;
            if (i < c.copied) {
                EXPECT_EQ(now, 50u + i) << i;
            } else {
                // With a timer count of 1, for example, the stored second entry holds 51 but must
                // not be taken; the timer keeps the 11 from the older field.
                EXPECT_NE(now, 50u + i) << i;
            }
        }
        // The result states the number of members, not the stored count, so it is the same after a
        // stored count of 0, 1, 2 or 6.
        EXPECT_EQ(d.ResultsEx.TimerResultSet.nTimers, static_cast<int32_t>(kTimers));
        EXPECT_EQ(d.ResultsEx.CounterResultSet.nCounters, static_cast<int32_t>(kCounters));
    }
}

// Each case changes one size field of a valid description, so a refusal can be traced to that
// field. A record must hold at least its own 4-byte size and must not reach past whatever contains
// it.
TEST(DataInfo, RefusesStructuralFaults)
{
    struct Case {
        const char* name;
        size_t off;
        size_t value;
    };
    // The limits are exceeded as narrowly as possible. The setup starts at byte 4, so kBodyEnd - 4
    // bytes are left for it and the case asks for one more; the mode starts 8 bytes into a setup
    // of 640, so 632 would fit and 633 does not. A size of 0 would also keep a reader that steps
    // by size from moving on.
    const std::vector<Case> cases = {
        {"description larger than the buffer", 0, kBodyEnd + 1},
        {"description smaller than its size field", 0, 3},
        {"data setup larger than the description", kSetup, kBodyEnd - 3},
        {"data setup too short for its count bytes", kSetup, 7},
        {"mode larger than the data setup", kSetup + 8, 633},
        {"mode smaller than its size field", kSetup + 8, 2},
        {"results larger than what follows the data setup", kResults, kBodyEnd - kResults + 1},
        {"results smaller than their size field", kResults, 0},
        {"measurement information beyond the description", kMeasureInfo, kBodyEnd - kMeasureInfo + 1},
        {"data counter of size 0", kDataCounter, 0},
        {"timer set beyond the description", kTimerSet, kBodyEnd - kTimerSet + 1},
        {"counter set one byte beyond the description", kCounterSet, kBodyEnd - kCounterSet + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = Description();
        b.U32(c.off, static_cast<uint32_t>(c.value));
        ExactBuffer buf(b);
        VK_CAPTUREDATAINFO d;
        EXPECT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), IRESULT_INVALIDDATA);
    }
}

// A description may stop early, even inside a record's size field, and still be read. What is not
// stored takes its default.
TEST(DataInfo, ShorterStoredFormsReadWithDefaults)
{
    struct Case {
        const char* name;
        size_t end;     // stored description size
        bool modeRead;  // whether the stored mode was taken
    };
    const std::vector<Case> cases = {
        {"size field only", 4, false},
        {"seven bytes", 7, false},
        {"data setup of 8 bytes: no mode", 12, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = Description(c.end);
        b.U32(0, static_cast<uint32_t>(c.end));
        // The setup's size field covers bytes 4 to 7, so it can be written only when at least 8
        // bytes exist. For the 12-byte form it becomes 12 - 4 = 8, which ends just before the
        // mode.
        if (c.end >= 8)
            b.U32(kSetup, static_cast<uint32_t>(c.end - kSetup));
        ExactBuffer buf(b);
        VK_CAPTUREDATAINFO d;
        ASSERT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), IRESULT_NOERROR);
        // The default protocol is UNKNOWN, which a stored mode may not name. The check therefore
        // applies to a mode that was read, not to the default left in place.
        EXPECT_EQ(d.Setup.ModeSetup.eFunction, VK_FUNCTION_ONLINE);
        EXPECT_EQ(d.Setup.ModeSetup.eProtocol, VK_PROTOCOL_UNKNOWN);
        EXPECT_EQ(d.ResultsEx.Results.dwSize, 584u);
        EXPECT_EQ(d.ResultsEx.TimerResultSet.Timer[kTimers - 1].Setup.ulValue, 1u);
    }
    // Fewer than four bytes are no description at all.
    const Bytes three = Description(3);
    ExactBuffer buf(three);
    VK_CAPTUREDATAINFO d;
    EXPECT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), IRESULT_INVALIDDATA);
}

// Each record's stored size tells where the next record begins. This lets a reader pass over
// fields it does not know, provided it steps by that size and not by the size of its own
// structure.
TEST(DataInfo, LongerStoredRecordsAreSkippedByTheirSize)
{
    // A newer analyzer adds 8 bytes to the measurement information; the data counter after it
    // is still found.
    Bytes b = Description();
    Bytes longer(kBodyEnd + 8, 0);
    for (size_t i = 0; i < kDataCounter; ++i)
        longer.U8(i, b.data()[i]);
    // Everything from the data counter on moves up by 8 bytes, which opens the gap for the added
    // fields.
    for (size_t i = kDataCounter; i < kBodyEnd; ++i)
        longer.U8(i + 8, b.data()[i]);
    // The marker lies at 1228 + 52 = 1280, where the data counter used to start. A reader that
    // stepped by its own 52 bytes would take 0xDEADBEEF for the data counter's size.
    longer.U32(0, kBodyEnd + 8).U32(kMeasureInfo, 60).U32(kMeasureInfo + 52, 0xDEADBEEF);
    ExactBuffer buf(longer);
    VK_CAPTUREDATAINFO d;
    ASSERT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(d.ResultsEx.MeasureInfo.dwVersion, 0x0118u);
    EXPECT_EQ(d.ResultsEx.DataCounter.ulSdCounter, 3333u);
    EXPECT_EQ(d.ResultsEx.CounterResultSet.Counter[kCounters - 1].Setup.ulValue, 400u + kCounters - 1);
}

// The result record ends after its two timers, at 12 + 2 x 16 = 44 bytes. The reader has to fill
// in the rest of the record and still find the newer records directly behind it.
TEST(DataInfo, ShorterResultRecordKeepsItsLaterDefaults)
{
    // An older result record of 44 bytes (counters and two timers, no counters and no function
    // result); the newer records follow right after it.
    const Bytes full = Description();
    // This is the part of the record left out: 1228 - 688 = 540 bytes, the same as 584 - 44.
    const size_t cut = kMeasureInfo - (kResults + 44);
    Bytes b(kBodyEnd - cut, 0);
    for (size_t i = 0; i < kResults + 44; ++i)
        b.U8(i, full.data()[i]);
    for (size_t i = kMeasureInfo; i < kBodyEnd; ++i)
        b.U8(i - cut, full.data()[i]);
    // The two sizes are corrected after the copying, because the copied bytes bring along the
    // sizes of the full description.
    b.U32(0, b.size()).U32(kResults, 44);
    ExactBuffer buf(b);
    VK_CAPTUREDATAINFO d;
    ASSERT_EQ(ReadStdDataInfo(&d, buf.data(), buf.size()), IRESULT_NOERROR);
    const VK_MEASURERESULTSEX& r = d.ResultsEx;
    // The size in memory is that of the complete record, not the 44 that was stored.
    EXPECT_EQ(r.Results.dwSize, 584u);
    EXPECT_EQ(r.Results._Timer[1].Setup.ulValue, 101u);
    EXPECT_EQ(r.Results._Counter[0].Setup.dwSize, 8u);
    EXPECT_EQ(r.Results._Counter[0].Setup.ulValue, 1u) << "not stored: the default counter setting";
    // The stored mode is TREND, for which an initialized description has a result of 24 bytes. The
    // value 4 shows that the default is not adapted to the stored mode.
    EXPECT_EQ(r.Results.FuncResult.dwSize, 4u) << "not stored: the size for the default function";
    EXPECT_EQ(r.MeasureInfo.dwVersion, 0x0118u);
    EXPECT_EQ(r.DataCounter.ulSdCounter, 3333u);
    EXPECT_EQ(r.CounterResultSet.Counter[0].Setup.ulValue, 400u);
}

// The header and the body must agree: the body's declared size has to fit in what the header
// announces, and that in turn has to fit in the buffer.
TEST(DataInfoSection, RefusesUnfitHeaders)
{
    struct Case {
        const char* name;
        const char* id;
        size_t headerSize;
        size_t bodyBytes;
    };
    const std::vector<Case> cases = {
        {"foreign identifier", "MOND", kBodyEnd, kBodyEnd},
        {"table identifier", "STB1", kBodyEnd, kBodyEnd},
        {"header beyond the buffer", "DINF", kBodyEnd + 1, kBodyEnd},
        {"header 8 below the body's declared size", "DINF", kBodyEnd - 8, kBodyEnd},
        {"header too short for the body's size field", "DINF", 3, kBodyEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = Section(Description(c.bodyBytes), static_cast<uint32_t>(c.headerSize));
        b.U8(0, c.id[0]).U8(1, c.id[1]).U8(2, c.id[2]).U8(3, c.id[3]);
        ExactBuffer buf(b);
        auto s = NewSection();
        EXPECT_EQ(ReadStdDataInfoSection(s.get(), buf.data(), buf.size()), IRESULT_INVALIDDATA);
    }
    // The header takes 8 bytes and the body's size field 4 more, so any buffer below 12 bytes ends
    // before the body's size is known.
    for (uint32_t n = 0; n < 12; ++n) {
        const Bytes b = Section(Description(), kBodyEnd);
        ExactBuffer buf(b, n);
        auto s = NewSection();
        EXPECT_EQ(ReadStdDataInfoSection(s.get(), buf.data(), buf.size()), IRESULT_INVALIDDATA) << n;
    }
}

// Both the model and the setup may be null. The initializer then falls back to ONLINE with an
// unknown protocol, and the section is usable except for that protocol.
TEST(DataInfoSection, InitializedWithoutReferenceReadsBackUnchanged)
{
    auto init = NewSection();
    InitializeStdDataInfoSection(nullptr, init.get(), nullptr);
    EXPECT_EQ(init->Header.dwId, 0x464E4944u);
    EXPECT_EQ(init->Header.dwSize, kBodyEnd);
    EXPECT_EQ(init->Body.Setup.ModeSetup.eFunction, VK_FUNCTION_ONLINE);
    EXPECT_EQ(init->Body.Setup.ModeSetup.eProtocol, VK_PROTOCOL_UNKNOWN);
    // The description only reads a mode that names a known protocol.
    init->Body.Setup.ModeSetup.eProtocol = VK_PROTOCOL_ASYNC;

    ExactBuffer buf(reinterpret_cast<const uint8_t*>(init.get()), sizeof(*init));
    auto back = NewSection();
    ASSERT_EQ(ReadStdDataInfoSection(back.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    // The comparison covers the whole section, including the setup records that the reader fills
    // with defaults. It holds because the initializer and the reader produce the same defaults,
    // and because both sections start from the same 0xA5 filler.
    EXPECT_EQ(std::memcmp(back.get(), init.get(), sizeof(*init)), 0);
}

// Values are planted across the setup, then followed into the capture description and through a
// read. The setup records reach the description, but after the read the comparison covers the mode
// and results, which are what the reader takes over.
TEST(DataInfoSection, InitializedFromASetupReadsBackItsModeAndResults)
{
    const VK_MODELSELECTION model = {kModelKappa1Std, VK_EXBOARD_NONE};
    auto setup = std::make_unique<VK_STDSETUPSECTION>();
    InitializeStdSetupSection(&model, setup.get());
    setup->Body.ModeSetup.eFunction = VK_FUNCTION_POLLING;
    setup->Body.ModeSetup.eProtocol = VK_PROTOCOL_HDLC;
    setup->Body.FuncOption.Polling.eMode = VK_POLLINGMODE_MASTER;
    setup->Body.FuncOption.Polling.ulMRepeatCount = 77;
    setup->Body.Config.Hdlc.lSpeedSd = 192000;
    setup->Body.InterfaceSetup.ePort = VK_IFPORT_SUB;
    setup->Body.InterfaceOption.Rs530.fV35Select = 1;
    setup->Body.RecordControl.eTimeStampRec = 3;
    // The last timer lies beyond the two older result fields, so its value can show up only in the
    // newer timer set. Counter 1 exists in both forms.
    setup->Body.TriggerSet.Timer[kTimers - 1].ulValue = 4321;
    setup->Body.TriggerSet.Counter[1].ulValue = 1234;

    auto init = NewSection();
    InitializeStdDataInfoSection(&model, init.get(), setup.get());
    const VK_CAPTUREDATASETUP& ds = init->Body.Setup;
    EXPECT_EQ(ds.eInterface, VK_INTERFACE_RS530);
    EXPECT_EQ(ds.ModeSetup.eFunction, VK_FUNCTION_POLLING);
    EXPECT_EQ(ds.RecordControl.eTimeStampRec, 3);
    EXPECT_EQ(ds.Config.dwSize, 60u);
    EXPECT_EQ(std::memcmp(&ds.Config.Generic.Hdlc, &setup->Body.Config.Hdlc, sizeof(VK_CONFIG_HDLC)), 0);
    EXPECT_EQ(ds.FuncOption.dwSize, 496u);
    // The compared length is 496 - 4 = 492, the function option without its leading size field.
    EXPECT_EQ(std::memcmp(&ds.FuncOption.Generic.Polling, &setup->Body.FuncOption.Polling, 492), 0);
    EXPECT_EQ(ds.InterfaceOption.dwSize, 24u);
    EXPECT_EQ(ds.InterfaceOption.Generic.Rs530.fV35Select, 1);
    EXPECT_EQ(ds.InterfaceSetup.ePort, VK_IFPORT_SUB);
    const VK_MEASURERESULTSEX& r = init->Body.ResultsEx;
    // The result size depends on the polling mode as well as the function: 516 for a master here,
    // whereas mode 0 gives 12 in SelectorsChooseTheRecords.
    EXPECT_EQ(r.Results.FuncResult.dwSize, 516u);
    EXPECT_EQ(r.Results._Counter[1].Setup.ulValue, 1234u);
    EXPECT_EQ(r.TimerResultSet.Timer[kTimers - 1].Setup.ulValue, 4321u);
    EXPECT_EQ(r.CounterResultSet.nCounters, static_cast<int32_t>(kCounters));
    EXPECT_EQ(r.MeasureInfo.dwSize, 52u);

    ExactBuffer buf(reinterpret_cast<const uint8_t*>(init.get()), sizeof(*init));
    auto back = NewSection();
    ASSERT_EQ(ReadStdDataInfoSection(back.get(), buf.data(), buf.size()), IRESULT_NOERROR);
    EXPECT_EQ(back->Body.Setup.eInterface, VK_INTERFACE_RS530);
    // Comparing the whole setup would fail here, since the reader replaces the records behind the
    // mode with defaults and the planted speed of 192000 would be gone.
    EXPECT_EQ(std::memcmp(&back->Body.Setup.ModeSetup, &ds.ModeSetup, sizeof(ds.ModeSetup)), 0);
    EXPECT_EQ(std::memcmp(&back->Body.ResultsEx, &r, sizeof(r)), 0);
}

// Model, port and protocol decide the interface, the protocol decides which configuration is
// copied, and the function decides the option and the result size.
TEST(DataInfo, SelectorsChooseTheRecords)
{
    struct Case {
        DWORD model;
        int function;
        int protocol;
        BYTE port;
        int pollingMode;
        int expectedInterface;
        DWORD resultSize;
    };
    // On the first model, the port alone moves ASYNC, SYNC, PPP and HDLC between V24 and RS530. On
    // the second, the port stays the same and the protocol picks the interface. The two POLLING
    // rows differ only in their polling mode, 0 and 1, and in the result size, 12 and 516.
    const std::vector<Case> cases = {
        {kModelKappa1Std, VK_FUNCTION_ONLINE, VK_PROTOCOL_ASYNC, VK_IFPORT_MAIN, 0, VK_INTERFACE_V24, 4},
        {kModelKappa1Std, VK_FUNCTION_DELAY, VK_PROTOCOL_SYNC, VK_IFPORT_MAIN, 0, VK_INTERFACE_V24, 24},
        {kModelKappa1Std, VK_FUNCTION_TREND, VK_PROTOCOL_PPP, VK_IFPORT_SUB, 0, VK_INTERFACE_RS530, 24},
        {kModelKappa1Std, VK_FUNCTION_BERT, VK_PROTOCOL_HDLC, VK_IFPORT_SUB, 0, VK_INTERFACE_RS530, 48},
        {kModelKappa1Std, VK_FUNCTION_PROGRAM, VK_PROTOCOL_ASYNC, VK_IFPORT_MAIN, 0, VK_INTERFACE_V24, 404},
        {kModelKappa1Std, VK_FUNCTION_FLOW, VK_PROTOCOL_ASYNC, VK_IFPORT_MAIN, 0, VK_INTERFACE_V24, 76},
        {kModelKappa1Std, VK_FUNCTION_POLLING, VK_PROTOCOL_ASYNC, VK_IFPORT_MAIN, 0, VK_INTERFACE_V24, 12},
        {kModelKappa1Std, VK_FUNCTION_POLLING, VK_PROTOCOL_ASYNC, VK_IFPORT_MAIN, 1, VK_INTERFACE_V24, 516},
        {kModelKappa1Std, VK_FUNCTION_MANUAL, VK_PROTOCOL_ASYNC, VK_IFPORT_MAIN, 0, VK_INTERFACE_V24, 4},
        {kModelKappa1Ttl, VK_FUNCTION_ECHO, VK_PROTOCOL_I2C, VK_IFPORT_MAIN, 0, VK_INTERFACE_I2C, 4},
        {kModelKappa1Ttl, VK_FUNCTION_ONLINE, VK_PROTOCOL_SPI, VK_IFPORT_MAIN, 0, VK_INTERFACE_SPI, 4},
        {kModelKappa1Ttl, VK_FUNCTION_ONLINE, VK_PROTOCOL_BURST, VK_IFPORT_MAIN, 0, VK_INTERFACE_PROBE, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << std::hex << c.model << std::dec << " function " << c.function
                                        << " protocol " << c.protocol);
        const VK_MODELSELECTION model = {c.model, VK_EXBOARD_NONE};
        auto setup = std::make_unique<VK_STDSETUP>();
        InitializeStdSetup(&model, setup.get());
        setup->ModeSetup.eFunction = static_cast<VK_FUNCTION>(c.function);
        setup->ModeSetup.eProtocol = static_cast<VK_PROTOCOL>(c.protocol);
        setup->InterfaceSetup.ePort = c.port;
        setup->FuncOption.Polling.eMode = static_cast<VK_POLLINGMODE>(c.pollingMode);
        // Mark every member record so the copied one can be recognized.
        setup->Config.Sync.lSpeedSd = 11;
        // The setup holds one record per protocol side by side, so the marks 11 to 14 can coexist.
        // The capture description has room for a single one, and the mark found there tells which
        // was copied.
        setup->Config.Ppp.lSpeedSd = 12;
        setup->Config.Spi.lSpeed = 13;
        setup->Config.I2c.lSpeed = 14;
        setup->Config.Burst.eParity = 2;
        setup->FuncOption.Delay.mwStart.wPattern = 21;
        setup->FuncOption.Flow.ulOnCount = 22;
        setup->InterfaceOption.Probe.eLevel = 2;
        setup->InterfaceOption.Rs530.eDrvCtrl = 2;
        setup->InterfaceOption.Rs232.eMode = 1;

        VK_CAPTUREDATAINFO d;
        InitializeStdDataInfo(&model, &d, setup.get());
        EXPECT_EQ(d.Setup.eInterface, c.expectedInterface);
        EXPECT_EQ(d.ResultsEx.Results.FuncResult.dwSize, c.resultSize);
        switch (c.protocol) {
        case VK_PROTOCOL_SYNC:
            EXPECT_EQ(d.Setup.Config.Generic.Sync.lSpeedSd, 11);
            break;
        case VK_PROTOCOL_PPP:
            EXPECT_EQ(d.Setup.Config.Generic.Ppp.lSpeedSd, 12);
            break;
        case VK_PROTOCOL_SPI:
            EXPECT_EQ(d.Setup.Config.Generic.Spi.lSpeed, 13);
            break;
        case VK_PROTOCOL_I2C:
            EXPECT_EQ(d.Setup.Config.Generic.I2c.lSpeed, 14);
            break;
        case VK_PROTOCOL_BURST:
            EXPECT_EQ(d.Setup.Config.Generic.Burst.eParity, 2);
            break;
        default:
            break;
        }
        if (c.function == VK_FUNCTION_DELAY) {
            EXPECT_EQ(d.Setup.FuncOption.Generic.Delay.mwStart.wPattern, 21);
        }
        if (c.function == VK_FUNCTION_FLOW) {
            EXPECT_EQ(d.Setup.FuncOption.Generic.Flow.ulOnCount, 22u);
        }
        // I2C, SPI and PROBE share the probe option record of 20 bytes, which with the leading
        // size fills the 24-byte interface option. RS530 uses 16 bytes of the same space.
        switch (c.expectedInterface) {
        case VK_INTERFACE_RS530:
            EXPECT_EQ(d.Setup.InterfaceOption.Generic.Rs530.eDrvCtrl, 2);
            EXPECT_EQ(d.Setup.InterfaceOption.Generic.Rs530.dwSize, 16u);
            break;
        case VK_INTERFACE_I2C:
        case VK_INTERFACE_SPI:
        case VK_INTERFACE_PROBE:
            EXPECT_EQ(d.Setup.InterfaceOption.Generic.Probe.eLevel, 2);
            EXPECT_EQ(d.Setup.InterfaceOption.Generic.Probe.dwSize, 20u);
            break;
        default:
            EXPECT_EQ(d.Setup.InterfaceOption.Generic.Rs232.eMode, 1);
            break;
        }
    }
}

// Without a setup, the model itself supplies the protocol, and the interface, configuration and
// options follow from it. A high-speed HDLC model therefore does not get the UNKNOWN protocol seen
// when the model is null.
TEST(DataInfo, InitializedWithoutReferenceFollowsTheModel)
{
    const VK_MODELSELECTION hs = {0x0001001B, VK_EXBOARD_NONE};  // DUNA3HDLC: high-speed HDLC
    VK_CAPTUREDATAINFO d;
    InitializeStdDataInfo(&hs, &d, nullptr);
    EXPECT_EQ(d.Setup.ModeSetup.eProtocol, VK_PROTOCOL_HSHDLC);
    EXPECT_EQ(d.Setup.eInterface, VK_INTERFACE_RS530);
    // The HDLC record of 56 bytes plus the 4-byte size in front of it fills the 60-byte
    // configuration.
    EXPECT_EQ(d.Setup.Config.Generic.Hdlc.dwSize, 56u);
    EXPECT_EQ(d.Setup.Config.Generic.Hdlc.lSpeedSd, 1560000);
    EXPECT_EQ(d.Setup.InterfaceOption.Generic.Rs530.dwSize, 16u);
    EXPECT_EQ(d.Setup.FuncOption.Generic.Online.dwSize, 8u);
    EXPECT_EQ(d.ResultsEx.Results.FuncResult.dwSize, 4u);
    EXPECT_EQ(d.ResultsEx.Results._Timer[0].Setup.dwSize, 12u);
    EXPECT_EQ(d.ResultsEx.TimerResultSet.Timer[kTimers - 1].Setup.ulValue, 1u);
    EXPECT_EQ(d.ResultsEx.CounterResultSet.dwSize, 8 + 12 * kCounters);
}

}  // namespace
