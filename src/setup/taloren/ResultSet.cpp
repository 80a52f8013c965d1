// Measurement results of a capture: the earlier result record and the extended records that
// carry the same figures in full (measurement information, data counters, timers, counters).
#include <cstring>

#include "VKSetupmTaloren.h"
#include "VKSetupmTalorenTables.h"

namespace TALOREN {
namespace {

// The detour through unsigned char keeps the mode non-negative: a stored byte of 0xFF yields 255,
// not -1.
int PollingModeOf(const VK_FUNCOPTION_POLLING& polling)
{
    return static_cast<int>(static_cast<unsigned char>(polling.eMode));
}

// Used where no setup is at hand to copy from; the timer then gets the same defaults as a fresh
// timer setup.
void InitializeDefaultTimerResult(VK_TIMERRESULT* p)
{
    p->ulNow = 0;
    InitializeTimerSetup(&p->Setup);
}

void InitializeDefaultCounterResult(VK_COUNTERRESULT* p)
{
    p->ulNow = 0;
    InitializeCounterSetup(&p->Setup);
}

// The older fields of the result record hold the first data counters, two timers and two
// counters; they seed the extended records, which a newer stored form then overwrites.
void SpreadOlderResults(VK_MEASURERESULTSEX* p)
{
    p->DataCounter.ulSdCounter = p->Results._ulSdCounter;
    p->DataCounter.ulRdCounter = p->Results._ulRdCounter;
    // Only the first two entries of each extended set are seeded; the others keep what their
    // initialization gave them.
    for (int i = 0; i < 2; ++i) {
        p->TimerResultSet.Timer[i] = p->Results._Timer[i];
        p->CounterResultSet.Counter[i] = p->Results._Counter[i];
    }
}

// The count-prefixed arrays of the timer and counter result sets.
IRESULT ReadResultArray(void* pEntries, size_t entryBytes, size_t capacityBytes, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD stored = 0;
    const IRESULT r = VKSETUP::StoredSize(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(r))
        return r;
    // The entries start at byte 8, after the size and the count. A shorter record has no entries,
    // which is no error, and the target keeps its present values.
    if (stored < 8)
        return IRESULT_NOERROR;
    // The product is formed in 64 bits so that a huge count cannot wrap. In 32 bits, 0x10000000
    // entries of 16 bytes would give 0 and pass the test below.
    const uint64_t count = ReadPackedDWord(pBuffer + 4);
    const uint64_t bytes = count * entryBytes;
    if (bytes > stored - 8u)
        return IRESULT_INVALIDDATA;
    // Entries beyond the capacity of the target are dropped, and with fewer entries the tail of
    // the target stays as it was. The stored count is not handed back to the caller.
    std::memcpy(pEntries, pBuffer + 8, static_cast<size_t>(bytes < capacityBytes ? bytes : capacityBytes));
    return IRESULT_NOERROR;
}

}  // namespace

// The polling mode matters for VK_FUNCTION_POLLING alone, where 0 selects the slave record and any
// other value the master record. Functions without a case of their own share the size of the
// online record.
DWORD GetFuncResultSize(int eFunction, int ePollingMode)
{
    switch (static_cast<VK_FUNCTION>(eFunction)) {
    case VK_FUNCTION_DELAY:
        return sizeof(VK_FUNCRESULT_DELAY);
    case VK_FUNCTION_TREND:
        return sizeof(VK_FUNCRESULT_TREND);
    case VK_FUNCTION_BERT:
        return sizeof(VK_FUNCRESULT_BERT);
    case VK_FUNCTION_PROGRAM:
        return sizeof(VK_FUNCRESULT_PROGRAM);
    case VK_FUNCTION_FLOW:
        return sizeof(VK_FUNCRESULT_FLOW);
    case VK_FUNCTION_POLLING:
        return ePollingMode != 0 ? sizeof(VK_FUNCRESULT_POLLING_MASTER) : sizeof(VK_FUNCRESULT_POLLING_SLAVE);
    default:
        return sizeof(VK_FUNCRESULT_ONLINE);
    }
}

// With a reference, the two timers and counters take over its trigger setups and their current
// values stay 0 from the memset. Without one they get default setups.
void InitializeStdResults(VK_MEASURERESULTS* p, const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    for (int i = 0; i < 2; ++i) {
        if (pReference != nullptr) {
            p->_Timer[i].Setup = pReference->TriggerSet.Timer[i];
            p->_Counter[i].Setup = pReference->TriggerSet.Counter[i];
        } else {
            InitializeDefaultTimerResult(&p->_Timer[i]);
            InitializeDefaultCounterResult(&p->_Counter[i]);
        }
    }
    // The size of the function result follows the function that is set. The polling option is
    // passed along in every case, since GetFuncResultSize ignores it for other functions.
    if (pReference != nullptr)
        p->FuncResult.dwSize =
            GetFuncResultSize(pReference->ModeSetup.eFunction, PollingModeOf(pReference->FuncOption.Polling));
    else
        p->FuncResult.dwSize = GetFuncResultSize(VK_FUNCTION_ONLINE, 0);
}

IRESULT ReadStdResults(VK_MEASURERESULTS* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

// The size has to be set after the memset, which would otherwise clear it again.
void InitializeMeasureInfo(VK_MEASUREINFO* p)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
}

IRESULT ReadMeasureInfo(VK_MEASUREINFO* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

void InitializeDataCounter(VK_DATACOUNTER* p)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
}

IRESULT ReadDataCounter(VK_DATACOUNTER* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

// Without a reference each timer gets a default setup.
void InitializeTimerResultSet(VK_TIMERRESULTSET* p) { InitializeTimerResultSet(p, nullptr); }

// A reference must hold at least NOF_VK_TIMERRESULT timers in its trigger set, because the loop
// indexes it by the size of the result set.
void InitializeTimerResultSet(VK_TIMERRESULTSET* p, const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    p->nTimers = NOF_VK_TIMERRESULT;
    for (int i = 0; i < NOF_VK_TIMERRESULT; ++i) {
        if (pReference != nullptr)
            p->Timer[i].Setup = pReference->TriggerSet.Timer[i];
        else
            InitializeDefaultTimerResult(&p->Timer[i]);
    }
}

// Writes the timer entries only. dwSize and nTimers keep their values, so the set has to be
// initialized before it is read.
IRESULT ReadTimerResultSet(VK_TIMERRESULTSET* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadResultArray(p->Timer, sizeof(VK_TIMERRESULT), sizeof(p->Timer), pBuffer, dwSize);
}

void InitializeCounterResultSet(VK_COUNTERRESULTSET* p) { InitializeCounterResultSet(p, nullptr); }

// Works as the timer set does: setups come from the trigger set of the reference or from the
// defaults, and the current values start at 0.
void InitializeCounterResultSet(VK_COUNTERRESULTSET* p, const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    p->nCounters = NOF_VK_COUNTERRESULT;
    for (int i = 0; i < NOF_VK_COUNTERRESULT; ++i) {
        if (pReference != nullptr)
            p->Counter[i].Setup = pReference->TriggerSet.Counter[i];
        else
            InitializeDefaultCounterResult(&p->Counter[i]);
    }
}

// As with the timers, the set must be initialized beforehand, since dwSize and nCounters are not
// filled in here.
IRESULT ReadCounterResultSet(VK_COUNTERRESULTSET* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadResultArray(p->Counter, sizeof(VK_COUNTERRESULT), sizeof(p->Counter), pBuffer, dwSize);
}

// The same reference goes to the older record and to both extended sets, so the two older timers
// and counters agree with the first two extended entries from the start.
void InitializeStdResultsEx(VK_MEASURERESULTSEX* p, const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    InitializeStdResults(&p->Results, pReference);
    InitializeMeasureInfo(&p->MeasureInfo);
    InitializeDataCounter(&p->DataCounter);
    InitializeTimerResultSet(&p->TimerResultSet, pReference);
    InitializeCounterResultSet(&p->CounterResultSet, pReference);
}

// Variant for a capture data setup. It takes only the function and the polling mode from there,
// and the timers and counters get default setups.
void InitializeStdResultsEx(VK_MEASURERESULTSEX* p, VK_CAPTUREDATASETUP* pDataSetup)
{
    std::memset(p, 0, sizeof(*p));
    p->Results.dwSize = sizeof(p->Results);
    if (pDataSetup != nullptr)
        p->Results.FuncResult.dwSize =
            GetFuncResultSize(pDataSetup->ModeSetup.eFunction, PollingModeOf(pDataSetup->FuncOption.Generic.Polling));
    else
        p->Results.FuncResult.dwSize = GetFuncResultSize(VK_FUNCTION_ONLINE, 0);
    InitializeMeasureInfo(&p->MeasureInfo);
    InitializeDataCounter(&p->DataCounter);
    InitializeTimerResultSet(&p->TimerResultSet);
    InitializeCounterResultSet(&p->CounterResultSet);
    // Here the older fields are filled from the extended records, the opposite direction to
    // SpreadOlderResults, so both forms start out equal.
    p->Results._ulSdCounter = p->DataCounter.ulSdCounter;
    p->Results._ulRdCounter = p->DataCounter.ulRdCounter;
    for (int i = 0; i < 2; ++i) {
        p->Results._Timer[i] = p->TimerResultSet.Timer[i];
        p->Results._Counter[i] = p->CounterResultSet.Counter[i];
        InitializeTimerSetup(&p->Results._Timer[i].Setup);
        InitializeCounterSetup(&p->Results._Counter[i].Setup);
    }
}

// An absent buffer, or one too short for a size field, counts as no stored results: success is
// returned and the record stays as the caller prepared it.
IRESULT ReadStdResultsEx(VK_MEASURERESULTSEX* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (pBuffer == nullptr || dwSize < 4)
        return IRESULT_NOERROR;
    const DWORD stored = ReadPackedDWord(pBuffer);
    if (stored > dwSize)
        return IRESULT_INVALIDDATA;
    IRESULT r = ReadStdResults(&p->Results, pBuffer, dwSize);
    if (IRESULT_FAILED(r))
        return r;
    // This has to stand between the two reads: the older record must be loaded already, and the
    // extended records read next must be able to overwrite the seeds.
    SpreadOlderResults(p);

    // The extended records follow the older one directly. If that takes 200 of 300 bytes, 100
    // remain for the walk.
    VKSETUP::ChildReader walk(pBuffer + stored, dwSize - stored);
    // The order of the calls is the order in the stored data. The chain stops at the first read
    // that yields false, and the records after it keep their seeded or initialized values.
    walk.Read([p](const BYTE* pChild, DWORD dwLeft) { return ReadMeasureInfo(&p->MeasureInfo, pChild, dwLeft); }) &&
        walk.Read([p](const BYTE* pChild, DWORD dwLeft) { return ReadDataCounter(&p->DataCounter, pChild, dwLeft); }) &&
        walk.Read(
            [p](const BYTE* pChild, DWORD dwLeft) { return ReadTimerResultSet(&p->TimerResultSet, pChild, dwLeft); }) &&
        walk.Read([p](const BYTE* pChild, DWORD dwLeft) {
            return ReadCounterResultSet(&p->CounterResultSet, pChild, dwLeft);
        });
    return walk.Ended() ? walk.Result() : IRESULT_NOERROR;
}

}  // namespace TALOREN
