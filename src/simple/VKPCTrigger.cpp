// Triggers of the measurement setup in the simple API's compact records, and the timer and
// counter values of the capture description.
#include <cstdint>
#include <cstring>

#include "simple/VKPCSetupAccess.h"

namespace VKSIMPLE {

namespace {

// Translates triggers between the simple API's compact factor and action records and the full
// setup, and digs single timer and counter values out of a raw description block. One template
// lists the trigger fields once and takes the direction as a flag, so storing and loading cover
// the same fields. Trigger calls check the number against kTriggers first, then change the setup
// inside EditSetup or read it inside WithSetup. Timer and counter calls fetch the block from the
// connected object and walk it element by element, checking each size before using it.
DWORD ReadDWordAt(const BYTE* p)
{
    // Assembling the bytes lowest first works at any alignment and on any host byte order: 10 02
    // 00 00 gives 0x210. The cast before each shift keeps a high p[3] out of signed arithmetic.
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

}  // namespace

// With To true the fields go from f and a into t, with To false the other way. The types are
// deduced so that the source side can be const in either direction.
template <bool To, class T, class F, class A>
static void CopyTrigger(T& t, F& f, A& a)
{
    auto& sf = t.Factor;
    CopyField<To>(sf.eFactor, f.eFactor);
    CopyField<To>(sf.mfError, f.mfError);
    CopyField<To>(sf.fSequence, f.fSequence);
    for (int i = 0; i < 8; ++i) {
        CopyMasked<To>(sf.mbSd[i], f.mbSd[i]);
        CopyMasked<To>(sf.mbRd[i], f.mbRd[i]);
    }
    for (int i = 0; i < 3; ++i)
        CopyMasked<To>(sf.mbW[i], f.mbW[i]);
    CopyMasked<To>(sf.mbLine, f.mbLine);
    CopyField<To>(sf.eTimerCounter, f.eTimerCounter);
    CopyField<To>(sf.eEdge, f.eEdge);
    CopyField<To>(sf.usIdleTime, f.usIdleTime);

    // The action's table group has no counterpart in the record and stays as read.
    auto& sa = t.Action;
    CopyField<To>(sa.eAction, a.eAction);
    CopyField<To>(sa.bNumber, a.bNumber);
    CopyField<To>(sa.eStopOffset, a.eStopOffset);
    CopyField<To>(sa.usSaveOffsetM, a.usSaveOffsetM);
    CopyField<To>(sa.usSaveOffsetP, a.usSaveOffsetP);
    CopyField<To>(sa.eTimer, a.eTimer);
    CopyField<To>(sa.eTimerAction, a.eTimerAction);
    CopyField<To>(sa.eCounter, a.eCounter);
    CopyField<To>(sa.eCounterAction, a.eCounterAction);
    CopyField<To>(sa.eTriggerNo, a.eTriggerNo);
    CopyField<To>(sa.eTriggerSw, a.eTriggerSw);
    CopyField<To>(sa.eTable, a.eTable);
    CopyField<To>(sa.ulResponseTime, a.ulResponseTime);
    CopyField<To>(sa.eLed, a.eLed);
    CopyField<To>(sa.eLedAct, a.eLedAct);
}

void StoreTrigger(TALOREN::VK_TRIGGERSETUP& t, const VK_TRIGGERFACTOR& f, const VK_TRIGGERACTION& a)
{
    CopyTrigger<true>(t, f, a);
}

void LoadTrigger(const TALOREN::VK_TRIGGERSETUP& t, VK_TRIGGERFACTOR& f, VK_TRIGGERACTION& a)
{
    // Clearing first means that record bytes CopyTrigger does not assign read as zero rather than
    // as what the caller left there.
    std::memset(&f, 0, sizeof f);
    std::memset(&a, 0, sizeof a);
    CopyTrigger<false>(t, f, a);
}

// A tm_ct of 0 selects timers, any other value counters. *val is written only on success.
bool FindTimerCounter(const BYTE* pBlock, DWORD cbBlock, int tm_ct, int number, DWORD* val)
{
    // Section header (8) and body size (4), then elements that each start with their size:
    // setup, results, measurement info, data counter, timer results, counter results.
    if (pBlock == nullptr || val == nullptr || number < 0)
        return false;
    const int skip = tm_ct == 0 ? 4 : 5;
    DWORD pos = 12;
    for (int i = 0;; ++i) {
        // Size and count need 8 bytes. The first test must come before the subtraction, which is
        // unsigned and would wrap: with cbBlock 10 and pos 12 the walk stops here.
        if (pos > cbBlock || cbBlock - pos < 8)
            return false;
        const DWORD size = ReadDWordAt(pBlock + pos);
        // An element must hold its own size and count and end inside the block, so pos never moves
        // past cbBlock.
        if (size < 8 || size > cbBlock - pos)
            return false;
        if (i < skip) {
            pos += size;
            continue;
        }
        // dwSize, the count, then the entries; the value of the moment leads each entry.
        const DWORD count = ReadDWordAt(pBlock + pos + 4);
        const DWORD entry = tm_ct == 0 ? sizeof(TALOREN::VK_TIMERRESULT) : sizeof(TALOREN::VK_COUNTERRESULT);
        if (static_cast<DWORD>(number) >= count || count > 0x7FFFFFFFu)
            return false;
        // The product is formed in 64 bits so that a large number cannot wrap. With 12-byte
        // entries, number 2 would lie at 8 + 2 * 12 = 32 and need a size of at least 36.
        const std::uint64_t at = 8 + static_cast<std::uint64_t>(number) * entry;
        if (at + 4 > size)
            return false;
        *val = ReadDWordAt(pBlock + pos + at);
        return true;
    }
}

}  // namespace VKSIMPLE

using namespace VKSIMPLE;

// The triggers the standard setup holds: 8, or 4 in the 32-bit library's earlier layout.
constexpr int kTriggers = TALOREN::VK_TRIGGERSET_NTRIGGER;

// Storing a trigger also switches it on. VKSetTriggerOff clears only the switch and leaves factor
// and action in the setup.
int VKSetTrigger(int number, VK_TRIGGERFACTOR factor, VK_TRIGGERACTION action)
{
    if (number < 0 || number >= kTriggers)
        return VK_FAIL;
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        TALOREN::VK_TRIGGERSETUP& t = s.Std.Body.TriggerSet.Trigger[number];
        t.fSw = 1;
        StoreTrigger(t, factor, action);
        return true;
    });
}

int VKGetTrigger(int number, char* fSw, VK_TRIGGERFACTOR* factor, VK_TRIGGERACTION* action)
{
    if (number < 0 || number >= kTriggers || fSw == nullptr || factor == nullptr || action == nullptr)
        return VK_FAIL;
    return WithSetup(false, [&](const BoardSetup&, SetupImage& s) {
        const TALOREN::VK_TRIGGERSETUP& t = s.Std.Body.TriggerSet.Trigger[number];
        *fSw = static_cast<char>(t.fSw);
        LoadTrigger(t, *factor, *action);
        return VK_SUCCESS;
    });
}

int VKSetTriggerOff(int number)
{
    if (number < 0 || number >= kTriggers)
        return VK_FAIL;
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        s.Std.Body.TriggerSet.Trigger[number].fSw = 0;
        return true;
    });
}

HRESULT GetTimerCounter(int tm_ct, int number, DWORD* val)
{
    // Room for the capture description; a longer one is refused by the transfer.
    enum : DWORD { kDescriptionRoom = 10240 };
    if (global_this_pointer == nullptr || val == nullptr || number < 0)
        return VK_RESULT_FAILED;
    std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[kDescriptionRoom]);
    if (!block)
        return VK_RESULT_FAILED;
    // The length goes in as the room available and is checked again afterwards, because the walk
    // relies on it as the limit of the buffer.
    DWORD len = kDescriptionRoom;
    if (global_this_pointer->GetMonDataHead(block.get(), &len) != VK_RESULT_NOERROR || len > kDescriptionRoom)
        return VK_RESULT_FAILED;
    return FindTimerCounter(block.get(), len, tm_ct, number, val) ? VK_RESULT_NOERROR : VK_RESULT_FAILED;
}

int VKGetTimer(int number, DWORD* val)
{
    if (ConnectedBoard().eKind == SetupKind::LanBoard)
        return VK_FAIL;
    return GetTimerCounter(0, number, val) == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL;
}

int VKGetCounter(int number, DWORD* val)
{
    if (ConnectedBoard().eKind == SetupKind::LanBoard)
        return VK_FAIL;
    return GetTimerCounter(1, number, val) == VK_RESULT_NOERROR ? VK_SUCCESS : VK_FAIL;
}
