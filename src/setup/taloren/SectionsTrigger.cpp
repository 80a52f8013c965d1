// Trigger set of the standard setup: triggers (factor and action), timers and counters.
#include <cstring>

#include "VKSetupmTalorenSections.h"
#include "setup/taloren/SectionsRules.h"

namespace TALOREN {

using namespace sectionrules;
using namespace VKSETUP;

namespace {

// Gives two answers: the return value tells whether the action may stay, and *peDefault receives
// the replacement. The replacement is written on every path, even for an allowed action, so the
// pointer must be valid.
bool IsActionAllowed(ActionRule eRule, VK_TRGACTION eAction, VK_TRGACTION* peDefault)
{
    const unsigned a = UByte(eAction);
    switch (eRule) {
    case ActionRule::StopOnly:
        *peDefault = VK_TRGACTION_STOP;
        return a == VK_TRGACTION_STOP;
    case ActionRule::Drava:
        *peDefault = VK_TRGACTION_STOP;
        // STOP is tested separately because it is not part of the run from TIMER to SEND; anything
        // outside both is refused.
        return a == VK_TRGACTION_STOP || (a >= VK_TRGACTION_TIMER && a <= VK_TRGACTION_SEND);
    case ActionRule::Std:
        *peDefault = VK_TRGACTION_BUZZER;
        return a <= VK_TRGACTION_TRGOUT;
    case ActionRule::Lumo:
        *peDefault = VK_TRGACTION_STOP;
        return a == VK_TRGACTION_STOP || (a >= VK_TRGACTION_TIMER && a <= VK_TRGACTION_LEDOUT);
    // Leaves the switch to share the code below, which also serves a rule value that matches no
    // case, so the default is set there too.
    case ActionRule::Other:
        break;
    }
    *peDefault = VK_TRGACTION_BUZZER;
    return a <= VK_TRGACTION_SEND;
}

// Timers and counters share the same bounds: not zero and at most VK_TIMER_MAX_VALUE. The
// reference lets the repair act on the caller's field directly.
bool CheckTimerOrCounterValue(ULONG& ulValue)
{
    bool f = NotZero(ulValue);
    f |= AtMost(ulValue, VK_TIMER_MAX_VALUE);
    return f;
}

}  // namespace

// These defaults ignore the model and the trigger's position. Where a model fixes the factor,
// CheckTrgFactorSetup must run afterwards to replace ERROR.
void InitializeTrgFactorSetup(VK_TRGFACTORSETUP* p)
{
    InitializeRecord(p);
    p->eFactor = VK_TRGFACTOR_ERROR;
    p->mfError = VK_TRGERROR_ALL;
    for (VK_MBYTE& mb : p->mbSd)
        SetNoData(&mb);
    for (VK_MBYTE& mb : p->mbRd)
        SetNoData(&mb);
    for (VK_MBYTE& mb : p->mbW)
        SetDontCare(&mb);
    SetDontCare(&p->mbLine);
    p->eTimerCounter = VK_TIMERCOUNTER_TIMER0;
    p->eEdge = VK_TRGEDGE_RISING;
}

// The trigger number has no effect on reading; it matters only in CheckTrgFactorSetup.
IRESULT ReadTrgFactorSetup(VK_TRGFACTORSETUP* p, const BYTE* pBuffer, DWORD dwSize, int /*iNumber*/)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// iNumber is the zero-based position in the trigger set. It decides the factor on models with
// fixed triggers, so passing the wrong index would force the wrong factor.
bool CheckTrgFactorSetup(const VK_MODELSELECTION* pModelSelection, VK_TRGFACTORSETUP* p, int iNumber)
{
    bool f = Force(p->dwSize, sizeof(*p));
    switch (SectionProfileOf(pModelSelection).eFactorRule) {
    case FactorRule::HdlcFixed:
        if (iNumber == 0 || iNumber == 1)
            f |= Force(p->eFactor, VK_TRGFACTOR_CHARACTER);
        if (iNumber == 2)
            f |= Force(p->eFactor, VK_TRGFACTOR_ERROR);
        break;
    case FactorRule::NoExternal:
        // Subtracting 1 makes EXTERNAL itself invalid, so it becomes ERROR here, while the Other
        // rule accepts it.
        f |= ResetAbove(p->eFactor, VK_TRGFACTOR_EXTERNAL - 1, VK_TRGFACTOR_ERROR);
        f |= Force(p->fSequence, 0);
        break;
    case FactorRule::HsFixed:
        if (iNumber == 0 || iNumber == 1)
            f |= Force(p->eFactor, VK_TRGFACTOR_CHARACTER);
        if (iNumber == 2)
            f |= Force(p->eFactor, VK_TRGFACTOR_ERROR);
        if (iNumber == 3)
            f |= Force(p->eFactor, VK_TRGFACTOR_EXTERNAL);
        f |= ResetAbove(p->fSequence, 1, 0);
        break;
    case FactorRule::Other:
        f |= ResetAbove(p->eFactor, VK_TRGFACTOR_EXTERNAL, VK_TRGFACTOR_ERROR);
        break;
    }
    // Strips unknown bits and keeps the valid ones, so one stray bit does not discard the whole
    // error selection.
    if (p->mfError >= 32)
        f |= Force(p->mfError, p->mfError & VK_TRGERROR_ALL);
    // The limits are the highest valid indexes. They equal the timers and counters that
    // CheckTrgActionSetup admits taken together: four plus four on a KAPPA core, two plus two
    // elsewhere. A value of 5 stays on KAPPA and becomes TIMER0 on other models.
    f |= ResetAbove(p->eTimerCounter, IsKappaCoreModel(pModelSelection) ? 7 : 3, VK_TIMERCOUNTER_TIMER0);
    f |= ResetAbove(p->eEdge, VK_TRGEDGE_FALLING, VK_TRGEDGE_RISING);
    f |= AtMost(p->usIdleTime, 9999);
    return f;
}

void InitializeTrgActionSetup(VK_TRGACTIONSETUP* p)
{
    InitializeRecord(p);
    p->eAction = VK_TRGACTION_BUZZER;
    p->eStopOffset = VK_TRGSTOP_QUICK;
    p->eTimerAction = VK_TRGTIMERACTION_START;
    p->eCounterAction = VK_TRGCOUNTERACTION_INCREMENT;
    p->eTriggerSw = VK_TRGSW_ENABLE;
    p->eTable = VK_STDTABLENO_0;
    p->eTableGroup = VK_STDTABLEGROUP_0;
    p->eLed = VK_TRGLED_1;
    p->eLedAct = VK_TRGLEDACT_OFF;
}

IRESULT ReadTrgActionSetup(VK_TRGACTIONSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckTrgActionSetup(const VK_MODELSELECTION* pModelSelection, VK_TRGACTIONSETUP* p)
{
    const bool fKappa = IsKappaCoreModel(pModelSelection);
    bool f = Force(p->dwSize, sizeof(*p));
    VK_TRGACTION eDefault = VK_TRGACTION_BUZZER;
    // The initial BUZZER is not valid on every model: under the StopOnly rule IsActionAllowed
    // returns false with STOP in eDefault, and STOP is what gets stored.
    if (!IsActionAllowed(SectionProfileOf(pModelSelection).eActionRule, p->eAction, &eDefault))
        f |= Force(p->eAction, eDefault);
    f |= ResetAbove(p->eStopOffset, VK_TRGSTOP_AFTER, VK_TRGSTOP_QUICK);
    f |= AtMost(p->usSaveOffsetM, 9999);
    f |= AtMost(p->usSaveOffsetP, 9999);
    f |= ResetAbove(p->eTimer, fKappa ? 3 : 1, VK_TIMER_0);
    f |= ResetAbove(p->eTimerAction, VK_TRGTIMERACTION_RESTART, VK_TRGTIMERACTION_START);
    f |= ResetAbove(p->eCounter, fKappa ? 3 : 1, VK_COUNTER_0);
    f |= ResetAbove(p->eCounterAction, VK_TRGCOUNTERACTION_CLEAR, VK_TRGCOUNTERACTION_INCREMENT);
    // Triggers are limited in the same way as timers and counters: indexes 0 to 7 on a KAPPA core,
    // 0 to 3 otherwise.
    f |= ResetAbove(p->eTriggerNo, fKappa ? 7 : 3, VK_TRIGGER_0);
    f |= ResetAbove(p->eTriggerSw, VK_TRGSW_CHANGE, VK_TRGSW_ENABLE);
    f |= ResetAbove(p->eTable, NOF_VK_STDTABLENO_ALL, VK_STDTABLENO_0);
    f |= AtMost(p->ulResponseTime, 99999u);
    f |= ResetAbove(p->eLed, VK_TRGLED_2, VK_TRGLED_1);
    f |= ResetAbove(p->eLedAct, VK_TRGLEDACT_CHANGE, VK_TRGLEDACT_ON);
    return f;
}

void InitializeTriggerSetup(VK_TRIGGERSETUP* p)
{
    InitializeRecord(p);
    p->fSw = 0;
    InitializeTrgFactorSetup(&p->Factor);
    InitializeTrgActionSetup(&p->Action);
}

// The record holds its size, the switch at byte 4 and the two children from byte 8. It may end
// early, and fields it does not reach keep their value, so p must be initialized before reading.
IRESULT ReadTriggerSetup(VK_TRIGGERSETUP* p, const BYTE* pBuffer, DWORD dwSize, int iNumber)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwSize, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // A record of just the size field is valid and changes nothing.
    if (cbStored == 4)
        return IRESULT_NOERROR;
    // Only the value 1 switches the trigger on.
    p->fSw = pBuffer[4] == 1 ? 1 : 0;
    // A record that ends before byte 8 carries the switch but no children.
    if (cbStored < 8)
        return IRESULT_NOERROR;
    // The walker moves through the children in sequence, so the reads must keep the stored order:
    // factor first, then action.
    ChildReader walker(pBuffer + 8, cbStored - 8);
    if (!walker.Read([&](const BYTE* b, DWORD n) { return ReadTrgFactorSetup(&p->Factor, b, n, iNumber); }))
        return walker.Result();
    if (!walker.Read([&](const BYTE* b, DWORD n) { return ReadTrgActionSetup(&p->Action, b, n); }))
        return walker.Result();
    return IRESULT_NOERROR;
}

bool CheckTriggerSetup(const VK_MODELSELECTION* pModelSelection, VK_TRIGGERSETUP* p, int iNumber)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fSw, 1, 0);
    f |= CheckTrgFactorSetup(pModelSelection, &p->Factor, iNumber);
    f |= CheckTrgActionSetup(pModelSelection, &p->Action);
    return f;
}

// The value starts at 1, not 0, because CheckTimerSetup refuses zero.
void InitializeTimerSetup(VK_TIMERSETUP* p)
{
    InitializeRecord(p);
    p->ulValue = 1;
    p->eScale = VK_TIMERSCALE_10ms;
}

IRESULT ReadTimerSetup(VK_TIMERSETUP* p, const BYTE* pBuffer, DWORD dwSize) { return ReadLeaf(p, pBuffer, dwSize); }

bool CheckTimerSetup(VK_TIMERSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= CheckTimerOrCounterValue(p->ulValue);
    f |= ResetAbove(p->eScale, VK_TIMERSCALE_1ms, VK_TIMERSCALE_10ms);
    return f;
}

void InitializeCounterSetup(VK_COUNTERSETUP* p)
{
    InitializeRecord(p);
    p->ulValue = 1;
}

IRESULT ReadCounterSetup(VK_COUNTERSETUP* p, const BYTE* pBuffer, DWORD dwSize) { return ReadLeaf(p, pBuffer, dwSize); }

bool CheckCounterSetup(VK_COUNTERSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= CheckTimerOrCounterValue(p->ulValue);
    return f;
}

void InitializeTriggerSet(VK_TRIGGERSETSETUP* p)
{
    InitializeRecord(p);
    p->nTrigger = VK_TRIGGERSET_NTRIGGER;
    p->nTimer = VK_TRIGGERSET_NTIMER;
    p->nCounter = VK_TRIGGERSET_NCOUNTER;
    for (VK_TRIGGERSETUP& t : p->Trigger)
        InitializeTriggerSetup(&t);
    for (VK_TIMERSETUP& t : p->Timer)
        InitializeTimerSetup(&t);
    for (VK_COUNTERSETUP& c : p->Counter)
        InitializeCounterSetup(&c);
}

// Fills in the general defaults and lets the check bend them to the model; its result is dropped,
// since changes are expected here. On a HsFixed model, trigger 0 starts with ERROR and BUZZER and
// comes out with CHARACTER and STOP.
void InitializeTriggerSet(const VK_MODELSELECTION* pModelSelection, VK_TRIGGERSETSETUP* p)
{
    InitializeTriggerSet(p);
    CheckTriggerSet(pModelSelection, p);
}

IRESULT ReadTriggerSet(VK_TRIGGERSETSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwSize, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // The three counts lie in bytes 5 to 7 and are needed to find the children, so a shorter
    // record is an error here, although ReadTriggerSetup accepts one.
    if (cbStored < 8)
        return IRESULT_INVALIDDATA;
    const unsigned nTrigger = pBuffer[5];
    const unsigned nTimer = pBuffer[6];
    const unsigned nCounter = pBuffer[7];

    // Stored triggers and timers beyond the arrays are passed over; counters beyond them are
    // the last children and are not looked at.
    ChildReader walker(pBuffer + 8, cbStored - 8);
    // Surplus triggers must be skipped, not ignored, because the timers follow in the same
    // sequence; otherwise the first surplus trigger would be read as timer 0. If fewer are stored,
    // the remaining array entries keep their previous values.
    for (unsigned i = 0; i < nTrigger; ++i) {
        const bool fGoOn = i >= VK_TRIGGERSET_NTRIGGER ? walker.Skip() : walker.Read([&](const BYTE* b, DWORD n) {
            return ReadTriggerSetup(&p->Trigger[i], b, n, int(i));
        });
        if (!fGoOn)
            return walker.Result();
    }
    for (unsigned i = 0; i < nTimer; ++i) {
        const bool fGoOn = i >= VK_TRIGGERSET_NTIMER ? walker.Skip() : walker.Read([&](const BYTE* b, DWORD n) {
            return ReadTimerSetup(&p->Timer[i], b, n);
        });
        if (!fGoOn)
            return walker.Result();
    }
    for (unsigned i = 0; i < nCounter && i < VK_TRIGGERSET_NCOUNTER; ++i) {
        if (!walker.Read([&](const BYTE* b, DWORD n) { return ReadCounterSetup(&p->Counter[i], b, n); }))
            return walker.Result();
    }
    return IRESULT_NOERROR;
}

// ReadTriggerSet does not copy the stored counts to the record; here they are set to the array
// sizes. The loops run over the arrays themselves, so a wrong count cannot leave an entry
// unchecked.
bool CheckTriggerSet(const VK_MODELSELECTION* pModelSelection, VK_TRIGGERSETSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= Force(p->nTrigger, VK_TRIGGERSET_NTRIGGER);
    f |= Force(p->nTimer, VK_TRIGGERSET_NTIMER);
    f |= Force(p->nCounter, VK_TRIGGERSET_NCOUNTER);
    // An indexed loop is needed here because the factor rules depend on the trigger's position;
    // timers and counters are all checked alike.
    for (int i = 0; i < VK_TRIGGERSET_NTRIGGER; ++i)
        f |= CheckTriggerSetup(pModelSelection, &p->Trigger[i], i);
    for (VK_TIMERSETUP& t : p->Timer)
        f |= CheckTimerSetup(&t);
    for (VK_COUNTERSETUP& c : p->Counter)
        f |= CheckCounterSetup(&c);
    return f;
}

}  // namespace TALOREN
