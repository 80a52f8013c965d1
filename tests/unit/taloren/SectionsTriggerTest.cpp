// Trigger set of the standard setup, read from hand-built stored records.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VKSetupmTalorenSections.h"
#include "SectionsBytes.h"

using namespace TALOREN;
using setuptest::Bytes;
using setuptest::ExactBuffer;

namespace {

// Stored offsets inside a 128-byte trigger: the factor at 8, the action at 100.
constexpr size_t kFactor = 8, kAction = 100;

// The two helpers build full-size records, 92 and 28 bytes, where only the factor or action is
// chosen by the caller. The 31 and the 1 equal the defaults for error kinds and trigger switch
// that the last test checks.
Bytes FactorRecord(uint8_t eFactor) { return Bytes::Record(92).U8(4, eFactor).U8(5, 31); }
Bytes ActionRecord(uint8_t eAction) { return Bytes::Record(28).U8(4, eAction).U8(17, 1); }

// A full trigger with distinctive in-range values in every field.
Bytes FullTrigger()
{
    // The record is one flat block: an 8-byte head, the factor at 8 to 99 and the action at 100 to
    // 127, which gives 8 + 92 + 28 = 128.
    Bytes t = Bytes::Record(128).U8(4, 1);
    // The nested sizes 92 and 28 are written by hand because the children are not appended as
    // records of their own. The reader steps by them, so a wrong 92 would move the action away
    // from offset 100.
    t.U32(kFactor, 92).U8(kFactor + 4, 4).U8(kFactor + 5, 0x15).U8(kFactor + 7, 1);
    // Each mask and pattern entry takes four bytes, so entry 7 of the first array lies at 8 + 7 *
    // 4 = 36 within the factor, and the second array begins at 40.
    t.MB(kFactor + 8, 0xFF, 0x41).MB(kFactor + 8 + 7 * 4, 0x0F, 0x02);
    t.MB(kFactor + 40, 0xFF, 0x42).MB(kFactor + 72 + 2 * 4, 0xF0, 0x30).MB(kFactor + 84, 0x81, 0x80);
    // The idle time 9999 is the largest value that CheckTriggerSetup keeps; FieldRepairs shows
    // 10000 being cut back to it.
    t.U8(kFactor + 88, 3).U8(kFactor + 89, 1).U16(kFactor + 90, 9999);
    t.U32(kAction, 28).U8(kAction + 4, 4).U8(kAction + 5, 77).U8(kAction + 7, 3).U16(kAction + 8, 1234);
    t.U16(kAction + 10, 4321).U8(kAction + 12, 1).U8(kAction + 13, 2).U8(kAction + 14, 1).U8(kAction + 15, 1);
    // Table 30 and response time 99999 are upper limits too, so the later check also proves that
    // the limits themselves are allowed.
    t.U8(kAction + 16, 3).U8(kAction + 17, 2).U8(kAction + 18, 30).U8(kAction + 19, 9).U32(kAction + 20, 99999);
    t.U8(kAction + 24, 1).U8(kAction + 25, 2);
    return t;
}

Bytes Timer(uint32_t value, uint8_t scale) { return Bytes::Record(12).U32(4, value).U8(8, scale); }
Bytes Counter(uint32_t value) { return Bytes::Record(8).U32(4, value); }
// The three counts sit at offsets 5, 6 and 7. The size field is not final here: callers append the
// records first and then call SealSize, or the set would claim a length without them.
Bytes SetHead(uint8_t nTrigger, uint8_t nTimer, uint8_t nCounter)
{
    return Bytes(8).U8(5, nTrigger).U8(6, nTimer).U8(7, nCounter);
}

VK_MODELSELECTION Model(DWORD dwModel) { return VK_MODELSELECTION{dwModel, VK_EXBOARD_NONE}; }

}  // namespace

// Reading and checking are separate steps. The reader copies stored values, and the check repairs
// them in place and returns true if it changed something. A false result here means the fields
// compared below are still the stored ones.
TEST(TriggerSet, StoredTriggerMapsOntoEveryField)
{
    VK_TRIGGERSETUP t;
    InitializeTriggerSetup(&t);
    ExactBuffer buf(FullTrigger());
    ASSERT_EQ(IRESULT_NOERROR, ReadTriggerSetup(&t, buf.data(), buf.size(), 4));
    const VK_MODELSELECTION duna = Model(VK_MODEL_DUNA2);
    EXPECT_FALSE(CheckTriggerSetup(&duna, &t, 4)) << "every stored value is valid on this model";

    EXPECT_EQ(1, t.fSw);
    EXPECT_EQ(VK_TRGFACTOR_IDLE, t.Factor.eFactor);
    EXPECT_EQ(0x15, t.Factor.mfError);
    EXPECT_EQ(1, t.Factor.fSequence);
    EXPECT_EQ(0xFF, t.Factor.mbSd[0].bMask);
    EXPECT_EQ(0x41, t.Factor.mbSd[0].bPattern);
    EXPECT_EQ(0x0F, t.Factor.mbSd[7].bMask);
    EXPECT_EQ(0x02, t.Factor.mbSd[7].bPattern);
    EXPECT_EQ(0x42, t.Factor.mbRd[0].bPattern);
    EXPECT_EQ(0x30, t.Factor.mbW[2].bPattern);
    EXPECT_EQ(0x81, t.Factor.mbLine.bMask);
    EXPECT_EQ(VK_TIMERCOUNTER_COUNTER1, t.Factor.eTimerCounter);
    EXPECT_EQ(VK_TRGEDGE_FALLING, t.Factor.eEdge);
    EXPECT_EQ(9999, t.Factor.usIdleTime);
    EXPECT_EQ(VK_TRGACTION_COUNTER, t.Action.eAction);
    EXPECT_EQ(77, t.Action.bNumber);
    EXPECT_EQ(VK_TRGSTOP_AFTER, t.Action.eStopOffset);
    EXPECT_EQ(1234, t.Action.usSaveOffsetM);
    EXPECT_EQ(4321, t.Action.usSaveOffsetP);
    EXPECT_EQ(1, t.Action.eTimer);
    EXPECT_EQ(VK_TRGTIMERACTION_RESTART, t.Action.eTimerAction);
    EXPECT_EQ(1, t.Action.eCounter);
    EXPECT_EQ(VK_TRGCOUNTERACTION_CLEAR, t.Action.eCounterAction);
    EXPECT_EQ(3, t.Action.eTriggerNo);
    EXPECT_EQ(VK_TRGSW_CHANGE, t.Action.eTriggerSw);
    EXPECT_EQ(30, t.Action.eTable) << "30 itself stays";
    EXPECT_EQ(9, t.Action.eTableGroup);
    EXPECT_EQ(99999u, t.Action.ulResponseTime);
    EXPECT_EQ(VK_TRGLED_2, t.Action.eLed);
    EXPECT_EQ(VK_TRGLEDACT_CHANGE, t.Action.eLedAct);
}

TEST(TriggerSet, CountsBeyondTheArraysAreSkipped)
{
    // Ten triggers: those beyond the array (the ninth and tenth in the current layout) are
    // skipped by their sizes (8 and 20 bytes for the last two).
    Bytes set = SetHead(10, 5, 6);
    for (int i = 0; i < 8; ++i)
        set.Append(Bytes::Record(8).U8(4, i % 2 == 0 ? 1 : 0));
    // The two surplus records take 8 + 20 = 28 bytes. Stepping over them by a fixed size would put
    // the first timer in the wrong place.
    set.Append({Bytes::Record(8, 0x01), Bytes::Record(20, 0x01)});
    // The fifth timer has no slot, but its 12 bytes must still be stepped over, or the first
    // counter would be read from its start.
    set.Append({Timer(11, 0), Timer(22, 1), Timer(33, 2), Timer(44, 0), Timer(55, 2)});
    // Counters beyond the fourth are never looked at, even when malformed.
    set.Append({Counter(5), Counter(6), Counter(7), Counter(8), Bytes(4).U32(0, 1), Bytes(2)});
    set.SealSize();

    VK_TRIGGERSETSETUP ts;
    InitializeTriggerSet(&ts);
    ExactBuffer buf(set);
    ASSERT_EQ(IRESULT_NOERROR, ReadTriggerSet(&ts, buf.data(), buf.size()));
    // The loop runs to the array constant, not to the stored ten, so it stays valid if the layout
    // holds fewer triggers.
    for (int i = 0; i < VK_TRIGGERSET_NTRIGGER; ++i)
        EXPECT_EQ(i % 2 == 0 ? 1 : 0, ts.Trigger[i].fSw) << "trigger " << i;
    // Both tables hold four entries, so VK_TRIGGERSET_NTIMER must not exceed four in the loop
    // below.
    const uint32_t timers[] = {11, 22, 33, 44};
    const uint8_t scales[] = {0, 1, 2, 0};
    for (int i = 0; i < VK_TRIGGERSET_NTIMER; ++i) {
        EXPECT_EQ(timers[i], ts.Timer[i].ulValue) << "timer " << i;
        EXPECT_EQ(scales[i], ts.Timer[i].eScale) << "timer " << i;
    }
    for (int i = 0; i < VK_TRIGGERSET_NCOUNTER; ++i)
        EXPECT_EQ(static_cast<ULONG>(5 + i), ts.Counter[i].ulValue) << "counter " << i;
    // The size field describes the struct in memory. The stored set is much shorter (198 bytes),
    // and its size must not be taken over.
    EXPECT_EQ(sizeof(VK_TRIGGERSETSETUP), ts.dwSize);
    EXPECT_EQ(0u, ts.Option.dwSize) << "never initialized, read or checked";
}

// An empty expect means that only the result code matters, as with rejected sets, whose contents
// are not examined.
struct SetCase {
    std::string name;
    Bytes stored;
    IRESULT expected;
    std::function<void(const VK_TRIGGERSETSETUP&)> expect;
};

TEST(TriggerSet, Framing)
{
    // The size limits are tried from both sides. A set needs its 8-byte head, so 7 is refused,
    // while 8 is accepted although eight triggers are announced: running out of records is no
    // error. A size that reaches past the available bytes is one, as with 100 claimed in 8 bytes
    // or a 13-byte timer where 12 remain.
    const SetCase cases[] = {
        {"counts 0 read nothing", SetHead(0, 0, 0).Append(Bytes::Record(8).U8(4, 1)).SealSize(), IRESULT_NOERROR,
         [](const VK_TRIGGERSETSETUP& s) {
             // The record behind the head has its switch on, so trigger 0 would read as 1 if the
             // zero count were ignored.
             EXPECT_EQ(0, s.Trigger[0].fSw);
             EXPECT_EQ(1u, s.Timer[0].ulValue);
         }},
        {"fewer triggers: timers follow at once",
         SetHead(1, 1, 1).Append({FullTrigger(), Timer(9, 2), Counter(3)}).SealSize(), IRESULT_NOERROR,
         [](const VK_TRIGGERSETSETUP& s) {
             EXPECT_EQ(VK_TRGFACTOR_IDLE, s.Trigger[0].Factor.eFactor);
             EXPECT_EQ(0, s.Trigger[1].fSw);
             // With one stored trigger the timer begins at 8 + 128 = 136, not at the place it has
             // behind a full array of triggers.
             EXPECT_EQ(9u, s.Timer[0].ulValue);
             EXPECT_EQ(1u, s.Timer[1].ulValue);
             EXPECT_EQ(3u, s.Counter[0].ulValue);
         }},
        {"data ends inside the timers", SetHead(0, 4, 4).Append({Timer(9, 2), Bytes(3)}).SealSize(), IRESULT_NOERROR,
         [](const VK_TRIGGERSETSETUP& s) {
             EXPECT_EQ(9u, s.Timer[0].ulValue);
             // Three bytes remain, too few for a size field. Reading stops there without an error,
             // and the second timer keeps its default of 1.
             EXPECT_EQ(1u, s.Timer[1].ulValue);
         }},
        {"a skipped trigger larger than what remains",
         SetHead(9, 0, 0)
             .Append([] {
                 // Eight short triggers fill the array, and the ninth claims 9 bytes where only 8
                 // remain. A record that is merely skipped still needs a valid size, because the
                 // next position is derived from it.
                 Bytes b;
                 for (int i = 0; i < 8; ++i)
                     b.Append(Bytes::Record(8));
                 return b.Append(Bytes::Record(8).U32(0, 9));
             }())
             .SealSize(),
         IRESULT_INVALIDDATA, nullptr},
        {"a timer one byte too large", SetHead(0, 1, 0).Append(Timer(1, 0).U32(0, 13)).SealSize(), IRESULT_INVALIDDATA,
         nullptr},
        {"stored size 7", Bytes::Record(7), IRESULT_INVALIDDATA, nullptr},
        {"stored size 8", Bytes::Record(8).U8(5, 8), IRESULT_NOERROR, nullptr},
        {"stored size beyond the data", Bytes::Record(8).U32(0, 100), IRESULT_INVALIDDATA, nullptr},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        VK_TRIGGERSETSETUP ts;
        // The reader overwrites only what is stored, so the set must hold its defaults first. The
        // cases rely on this when they expect a missing trigger to be off and a missing timer to
        // be 1.
        InitializeTriggerSet(&ts);
        ExactBuffer buf(c.stored);
        EXPECT_EQ(c.expected, ReadTriggerSet(&ts, buf.data(), buf.size()));
        if (c.expect)
            c.expect(ts);
    }
}

TEST(TriggerSet, TriggerSwitchAndChildren)
{
    struct Case {
        std::string name;
        Bytes trigger;
        IRESULT expected;
        int fSw;
        uint8_t eFactor;
        uint8_t eAction;
    };
    // The action's place follows from the factor's stored size: 8 + 4 = 12 after a short factor, 8
    // + 100 = 108 after a long one. Only a switch byte of exactly 1 reads as on. The last row
    // claims 93 bytes for a factor where the trigger has 92 left.
    const Case cases[] = {
        {"4 bytes keep the switch", Bytes::Record(4), IRESULT_NOERROR, 0, VK_TRGFACTOR_ERROR, VK_TRGACTION_BUZZER},
        {"switch byte 1", Bytes::Record(8).U8(4, 1), IRESULT_NOERROR, 1, VK_TRGFACTOR_ERROR, VK_TRGACTION_BUZZER},
        {"switch byte 2 reads off", Bytes::Record(8).U8(4, 2), IRESULT_NOERROR, 0, VK_TRGFACTOR_ERROR,
         VK_TRGACTION_BUZZER},
        {"switch byte 0xFF reads off", Bytes::Record(8).U8(4, 0xFF), IRESULT_NOERROR, 0, VK_TRGFACTOR_ERROR,
         VK_TRGACTION_BUZZER},
        {"6 bytes hold only the switch", Bytes::Record(6).U8(4, 1), IRESULT_NOERROR, 1, VK_TRGFACTOR_ERROR,
         VK_TRGACTION_BUZZER},
        {"factor stored with 4 bytes, action from the right place",
         Bytes::Record(8).U8(4, 1).Append({Bytes::Record(4), ActionRecord(6)}).SealSize(), IRESULT_NOERROR, 1,
         VK_TRGFACTOR_ERROR, VK_TRGACTION_SEND},
        {"longer factor, action from the right place",
         Bytes::Record(8).Append({Bytes::Record(100, 0x02).U8(4, 3).U8(5, 1).U8(7, 0), ActionRecord(2)}).SealSize(),
         IRESULT_NOERROR, 0, VK_TRGFACTOR_TMCT, VK_TRGACTION_SAVE},
        {"factor one byte larger than the trigger", Bytes::Record(8).Append(FactorRecord(1)).SealSize().U32(8, 93),
         IRESULT_INVALIDDATA, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes after the stored trigger would switch it on if they were read.
        const Bytes stored = Bytes(c.trigger).Append(Bytes(8, 0x01));
        VK_TRIGGERSETUP t;
        InitializeTriggerSetup(&t);
        ExactBuffer buf(stored);
        // The eight extra bytes behind the trigger would have room for the 93-byte factor. The
        // expected error shows that a child is limited by the end of its trigger, not by the end
        // of the buffer.
        ASSERT_EQ(c.expected, ReadTriggerSetup(&t, buf.data(), buf.size(), 0));
        if (c.expected != IRESULT_NOERROR)
            continue;
        EXPECT_EQ(c.fSw, t.fSw);
        EXPECT_EQ(c.eFactor, t.Factor.eFactor);
        EXPECT_EQ(c.eAction, t.Action.eAction);
        // The size in memory stays that of the full trigger, even when only 4 bytes were stored.
        EXPECT_EQ(128u, t.dwSize);
    }
}

TEST(TriggerSet, FactorRulesByModelAndTriggerNumber)
{
    struct Case {
        DWORD dwModel;
        int iNumber;
        uint8_t eFactor, expectedFactor;
        uint8_t fSequence, expectedSequence;
    };
    // The replacement depends on model and trigger number. On VK_MODEL_DUNA3HDLC an idle factor
    // becomes CHARACTER at trigger 0 but stays at trigger 5, and a line factor at trigger 2
    // becomes ERROR. The sequence flag is either kept as it is, even as 5 or 3, or cleared to 0;
    // it is not normalized to 1.
    const Case cases[] = {
        {VK_MODEL_DUNA3HDLC, 0, VK_TRGFACTOR_IDLE, VK_TRGFACTOR_CHARACTER, 5, 5},
        {VK_MODEL_DUNA3HDLC, 1, VK_TRGFACTOR_ERROR, VK_TRGFACTOR_CHARACTER, 0, 0},
        {VK_MODEL_DUNA3HDLC, 2, VK_TRGFACTOR_LINE, VK_TRGFACTOR_ERROR, 0, 0},
        {VK_MODEL_DUNA3HDLC, 5, VK_TRGFACTOR_IDLE, VK_TRGFACTOR_IDLE, 0, 0},
        {VK_MODEL_DUNA4HDLC, 3, VK_TRGFACTOR_EXTERNAL, VK_TRGFACTOR_EXTERNAL, 0, 0},
        {VK_MODEL_TORRA2_STD, 0, VK_TRGFACTOR_EXTERNAL, VK_TRGFACTOR_ERROR, 1, 0},
        {VK_MODEL_KAPPA1_TTL, 6, VK_TRGFACTOR_IDLE, VK_TRGFACTOR_IDLE, 1, 0},
        {VK_MODEL_LUMO2, 4, 0xFF, VK_TRGFACTOR_ERROR, 0, 0},
        {VK_MODEL_DRAVAL, 7, VK_TRGFACTOR_TMCT, VK_TRGFACTOR_TMCT, 0, 0},
        {VK_MODEL_TORRA3_HSHDLC, 0, VK_TRGFACTOR_ERROR, VK_TRGFACTOR_CHARACTER, 1, 1},
        {VK_MODEL_KAPPA2_HSTTL, 2, VK_TRGFACTOR_IDLE, VK_TRGFACTOR_ERROR, 2, 0},
        {VK_MODEL_KAPPA1_HSHDLC, 3, VK_TRGFACTOR_ERROR, VK_TRGFACTOR_EXTERNAL, 0, 0},
        {VK_MODEL_KAPPA1_HSTTL, 4, VK_TRGFACTOR_LINE, VK_TRGFACTOR_LINE, 0, 0},
        {VK_MODEL_DUNA1, 0, VK_TRGFACTOR_EXTERNAL, VK_TRGFACTOR_EXTERNAL, 3, 3},
        {VK_MODEL_DUNA1, 0, 6, VK_TRGFACTOR_ERROR, 0, 0},
        {VK_MODEL_UNKNOWN, 1, 6, VK_TRGFACTOR_ERROR, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwModel << " trigger " << c.iNumber);
        VK_TRGFACTORSETUP f;
        InitializeTrgFactorSetup(&f);
        // The fields are set directly, without a reader, so that values outside the enumeration,
        // such as 6 and 0xFF, reach the check.
        f.eFactor = static_cast<VK_TRGFACTOR>(c.eFactor);
        f.fSequence = static_cast<BOOL8>(c.fSequence);
        const VK_MODELSELECTION m = Model(c.dwModel);
        const bool fChanged = CheckTrgFactorSetup(&m, &f, c.iNumber);
        EXPECT_EQ(c.expectedFactor, static_cast<uint8_t>(f.eFactor));
        EXPECT_EQ(c.expectedSequence, static_cast<uint8_t>(f.fSequence));
        // The result must be true if either field changed. VK_MODEL_KAPPA1_TTL with trigger 6
        // keeps its factor and loses only the sequence flag, which already counts as a change.
        EXPECT_EQ(c.eFactor != c.expectedFactor || c.fSequence != c.expectedSequence, fChanged);
    }
}

TEST(TriggerSet, ActionRulesByModel)
{
    struct Case {
        DWORD dwModel;
        uint8_t eAction, expected;
    };
    // The fallback has to be an action the model accepts. VK_MODEL_TORRA2_STD falls back to the
    // buzzer, but VK_MODEL_LUMO1 refuses the buzzer itself and falls back to STOP.
    const Case cases[] = {
        {VK_MODEL_TORRA2_STD, VK_TRGACTION_LEDOUT, VK_TRGACTION_BUZZER},
        {VK_MODEL_TORRA2_STD, VK_TRGACTION_TRGOUT, VK_TRGACTION_TRGOUT},
        {VK_MODEL_LUMO1, VK_TRGACTION_LEDOUT, VK_TRGACTION_LEDOUT},
        {VK_MODEL_LUMO1, VK_TRGACTION_BUZZER, VK_TRGACTION_STOP},
        {VK_MODEL_LUMO2, VK_TRGACTION_SAVE, VK_TRGACTION_STOP},
        {VK_MODEL_DRAVAP, VK_TRGACTION_BUZZER, VK_TRGACTION_STOP},
        {VK_MODEL_DRAVAL, VK_TRGACTION_SEND, VK_TRGACTION_SEND},
        {VK_MODEL_DRAVAL, VK_TRGACTION_SAVE, VK_TRGACTION_STOP},
        {VK_MODEL_DUNA3HDLC, VK_TRGACTION_TIMER, VK_TRGACTION_STOP},
        {VK_MODEL_KAPPA2_HSHDLC, VK_TRGACTION_BUZZER, VK_TRGACTION_STOP},
        {VK_MODEL_KAPPA2_TTL, VK_TRGACTION_TRGOUT, VK_TRGACTION_TRGOUT},
        {VK_MODEL_DUNA2, VK_TRGACTION_SEND, VK_TRGACTION_SEND},
        {VK_MODEL_DUNA2, VK_TRGACTION_TRGOUT, VK_TRGACTION_BUZZER},
        {VK_MODEL_UNKNOWN, 0xFF, VK_TRGACTION_BUZZER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwModel << " action " << int(c.eAction));
        VK_TRGACTIONSETUP a;
        InitializeTrgActionSetup(&a);
        a.eAction = static_cast<VK_TRGACTION>(c.eAction);
        const VK_MODELSELECTION m = Model(c.dwModel);
        // The check repairs the action in place, so the call has to come before the comparison of
        // the repaired value.
        EXPECT_EQ(c.eAction != c.expected, CheckTrgActionSetup(&m, &a));
        EXPECT_EQ(c.expected, static_cast<uint8_t>(a.eAction));
    }
}

TEST(TriggerSet, NumberedReferencesDependOnKappaCoreModels)
{
    struct Case {
        DWORD dwModel;
        uint8_t value;  // stored in eTimer, eCounter, eTriggerNo and eTimerCounter alike
        uint8_t eTimer, eCounter, eTriggerNo, eTimerCounter;
    };
    // Timers and counters have a lower limit than trigger numbers and the combined timer/counter
    // number. On VK_MODEL_KAPPA2_STD, 3 is kept in all four fields, 7 only in the last two, and 8
    // in none. On VK_MODEL_TORRA3_STD the same steps come at 1, 2 and 4. A refused number becomes
    // 0.
    const Case cases[] = {
        {VK_MODEL_KAPPA2_STD, 3, 3, 3, 3, 3}, {VK_MODEL_KAPPA2_STD, 7, 0, 0, 7, 7},
        {VK_MODEL_KAPPA2_STD, 8, 0, 0, 0, 0}, {VK_MODEL_KAPPA1_HSTTL, 4, 0, 0, 4, 4},
        {VK_MODEL_TORRA3_STD, 1, 1, 1, 1, 1}, {VK_MODEL_TORRA3_STD, 2, 0, 0, 2, 2},
        {VK_MODEL_TORRA3_STD, 4, 0, 0, 0, 0}, {VK_MODEL_UNKNOWN, 0xFF, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.dwModel << " value " << int(c.value));
        VK_TRIGGERSETUP t;
        InitializeTriggerSetup(&t);
        // Where char is signed, 0xFF is stored as -1, so the check must also refuse a value that
        // lies below the upper limit only because it is negative. The comparisons cast back to
        // uint8_t for the same reason.
        t.Action.eTimer = t.Action.eCounter = t.Action.eTriggerNo = static_cast<char>(c.value);
        t.Factor.eTimerCounter = static_cast<char>(c.value);
        const VK_MODELSELECTION m = Model(c.dwModel);
        CheckTriggerSetup(&m, &t, 6);
        EXPECT_EQ(c.eTimer, static_cast<uint8_t>(t.Action.eTimer));
        EXPECT_EQ(c.eCounter, static_cast<uint8_t>(t.Action.eCounter));
        EXPECT_EQ(c.eTriggerNo, static_cast<uint8_t>(t.Action.eTriggerNo));
        EXPECT_EQ(c.eTimerCounter, static_cast<uint8_t>(t.Factor.eTimerCounter));
    }
}

// Three kinds of repair are covered in one pass: quantities are cut back to their limit, zero
// timer and counter values are raised to 1, and unknown selections return to a fixed choice.
TEST(TriggerSet, FieldRepairs)
{
    VK_TRIGGERSETSETUP ts;
    InitializeTriggerSet(&ts);
    ts.dwSize = 99;
    ts.nTrigger = 10;
    ts.Trigger[1].fSw = 2;
    // Only the low five bits are error kinds, so 0xE3 & 0x1F leaves 0x03. The valid bits survive
    // instead of the whole mask being reset.
    ts.Trigger[1].Factor.mfError = 0xE3;
    ts.Trigger[1].Factor.eEdge = 2;
    ts.Trigger[1].Factor.usIdleTime = 10000;
    ts.Trigger[2].Action.eStopOffset = 4;
    ts.Trigger[2].Action.usSaveOffsetM = 10000;
    ts.Trigger[2].Action.eTimerAction = 3;
    ts.Trigger[2].Action.eCounterAction = 2;
    // An unknown trigger switch returns to ENABLE, which is stored as 1, so this repair is not
    // simply a reset to zero. The timer scale below behaves alike and returns to 10ms, also stored
    // as 1.
    ts.Trigger[2].Action.eTriggerSw = 3;
    // This is the first table number past the limit; it becomes table 0 and is not cut back to 30.
    ts.Trigger[2].Action.eTable = 31;
    ts.Trigger[2].Action.ulResponseTime = 100000;
    ts.Trigger[2].Action.eLed = 2;
    ts.Trigger[2].Action.eLedAct = 3;
    ts.Trigger[3].Action.eTable = VK_STDTABLENO_NULL;
    ts.Timer[0].ulValue = 0;
    ts.Timer[1].ulValue = 1000000;
    ts.Timer[1].eScale = 3;
    ts.Counter[1].ulValue = 0;
    const VK_MODELSELECTION m = Model(VK_MODEL_DUNA2);
    EXPECT_TRUE(CheckTriggerSet(&m, &ts));
    EXPECT_EQ(sizeof(VK_TRIGGERSETSETUP), ts.dwSize);
    EXPECT_EQ(VK_TRIGGERSET_NTRIGGER, ts.nTrigger);
    EXPECT_EQ(0, ts.Trigger[1].fSw);
    EXPECT_EQ(0x03, ts.Trigger[1].Factor.mfError);
    EXPECT_EQ(VK_TRGEDGE_RISING, ts.Trigger[1].Factor.eEdge);
    EXPECT_EQ(9999, ts.Trigger[1].Factor.usIdleTime);
    const VK_TRGACTIONSETUP& a = ts.Trigger[2].Action;
    EXPECT_EQ(VK_TRGSTOP_QUICK, a.eStopOffset);
    EXPECT_EQ(9999, a.usSaveOffsetM);
    EXPECT_EQ(VK_TRGTIMERACTION_START, a.eTimerAction);
    EXPECT_EQ(VK_TRGCOUNTERACTION_INCREMENT, a.eCounterAction);
    EXPECT_EQ(VK_TRGSW_ENABLE, a.eTriggerSw);
    EXPECT_EQ(VK_STDTABLENO_0, a.eTable);
    EXPECT_EQ(99999u, a.ulResponseTime);
    EXPECT_EQ(VK_TRGLED_1, a.eLed);
    EXPECT_EQ(VK_TRGLEDACT_ON, a.eLedAct);
    EXPECT_EQ(VK_STDTABLENO_0, ts.Trigger[3].Action.eTable);
    EXPECT_EQ(1u, ts.Timer[0].ulValue);
    EXPECT_EQ(VK_TIMER_MAX_VALUE, ts.Timer[1].ulValue);
    EXPECT_EQ(VK_TIMERSCALE_10ms, ts.Timer[1].eScale);
    EXPECT_EQ(1u, ts.Counter[1].ulValue);
    // A second check must find nothing left to change, so one pass repairs everything and each
    // replacement value is itself valid.
    EXPECT_FALSE(CheckTriggerSet(&m, &ts));
}

TEST(TriggerSet, ModelDefaultsReadBackAndPassTheCheck)
{
    const DWORD models[] = {VK_MODEL_UNKNOWN, VK_MODEL_DUNA1,      VK_MODEL_DUNA3HDLC,
                            VK_MODEL_DRAVAP,  VK_MODEL_TORRA2_STD, VK_MODEL_TORRA3_HSHDLC,
                            VK_MODEL_LUMO1,   VK_MODEL_KAPPA1_TTL, VK_MODEL_KAPPA2_HSHDLC};
    for (DWORD dwModel : models) {
        SCOPED_TRACE(testing::Message() << std::hex << dwModel);
        const VK_MODELSELECTION m = Model(dwModel);
        VK_TRIGGERSETSETUP ts;
        InitializeTriggerSet(&m, &ts);
        EXPECT_FALSE(CheckTriggerSet(&m, &ts));
        const std::vector<uint8_t> img = setuptest::ImageOf(ts);
        ExactBuffer buf(img.data(), static_cast<uint32_t>(img.size()));
        VK_TRIGGERSETSETUP back;
        // The target starts from the plain defaults, not from those of the model. Whatever differs
        // between the two must therefore come from the stored bytes for the images to match.
        InitializeTriggerSet(&back);
        ASSERT_EQ(IRESULT_NOERROR, ReadTriggerSet(&back, buf.data(), buf.size()));
        EXPECT_EQ(img, setuptest::ImageOf(back));
    }
#if !VKPC_LEGACY_LAYOUT
    // The plain defaults at their stored offsets.
    VK_TRIGGERSETSETUP ts;
    // The fill makes skipped bytes visible: whatever the initializer does not write would still be
    // 0x5A in the image.
    std::memset(&ts, 0x5A, sizeof(ts));
    InitializeTriggerSet(&ts);
    const std::vector<uint8_t> img = setuptest::ImageOf(ts);
    // The first two bytes are the low part of the size, least significant byte first: 0x045C is
    // 1116, the full length of the set.
    EXPECT_EQ(0x5C, img[0]);
    EXPECT_EQ(0x04, img[1]);
    EXPECT_EQ(0, img[4]);
    EXPECT_EQ(8, img[5]);
    EXPECT_EQ(4, img[6]);
    EXPECT_EQ(4, img[7]);
    // The last trigger is used because its offset, 8 + 7 * 128 = 904, is right only if all
    // triggers before it have the expected size.
    const size_t t7 = 8 + 7 * 128;
    EXPECT_EQ(128, img[t7]);
    EXPECT_EQ(92, img[t7 + kFactor]);
    EXPECT_EQ(31, img[t7 + kFactor + 5]) << "all error kinds";
    EXPECT_EQ(0xFF, img[t7 + kFactor + 8 + 1]) << "no data";
    EXPECT_EQ(0x00, img[t7 + kFactor + 72 + 1]) << "don't care";
    EXPECT_EQ(28, img[t7 + kAction]);
    EXPECT_EQ(1, img[t7 + kAction + 17]) << "trigger switch ENABLE";
    // The timers begin after eight triggers, at 8 + 8 * 128 = 1032.
    EXPECT_EQ(12, img[1032]);
    EXPECT_EQ(1, img[1032 + 4]);
    EXPECT_EQ(1, img[1032 + 8]) << "10ms";
    // Four timers of 12 bytes lead to 1032 + 48 = 1080, where the counters begin.
    EXPECT_EQ(8, img[1080]);
    EXPECT_EQ(1, img[1080 + 4]);
    // After four counters of 8 bytes, the last four bytes are the option's size. They must be 0 in
    // spite of the fill, so the initializer clears them without giving the option a size.
    for (size_t o = 1112; o < 1116; ++o)
        EXPECT_EQ(0, img[o]);
#endif
}
