// Function options of the standard setup: defaults, readers (with the conversions of older
// stored records) and range checks of the ten option records and their container.
#include <cstring>

#include "VKSetupmTalorenConfig.h"
#include "VKSetupmTalorenFuncOption.h"
#include "setup/taloren/SectionsRules.h"

namespace TALOREN {

using namespace sectionrules;
using namespace VKSETUP;

namespace {

// Trend resolution class of a resolution given in minutes.
VK_TRENDTIMERESO TrendResolutionClass(short int sMinutes)
{
    // The limits are inclusive at the bottom: 59 gives the 10 minute class, 60 to 239 the 1 hour
    // class, and 240 or more the 4 hour class. Zero and negative values also land in the 10 minute
    // class.
    if (sMinutes < 60)
        return VK_TRENDTIMERESO_10MIN;
    if (sMinutes >= 240)
        return VK_TRENDTIMERESO_4HOUR;
    return VK_TRENDTIMERESO_1HOUR;
}

}  // namespace

void InitializeFuncOptionOnline(VK_FUNCOPTION_ONLINE* p)
{
    InitializeRecord(p);
    p->eAutoConfigMode = VK_AUTOCONFIGMODE_STOP;
}

IRESULT ReadFuncOptionOnline(VK_FUNCOPTION_ONLINE* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// The check functions correct the record in place and report whether anything had to be changed.
// They collect with |=, which does not short-circuit, so later fields are still corrected after an
// earlier one was; || would skip them.
bool CheckFuncOptionOnline(VK_FUNCOPTION_ONLINE* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eAutoConfigMode, 1, VK_AUTOCONFIGMODE_STOP);
    return f;
}

// Start and stop begin as "don't care" patterns, set after InitializeRecord so that it cannot
// overwrite them.
void InitializeFuncOptionDelay(VK_FUNCOPTION_DELAY* p)
{
    InitializeRecord(p);
    SetDontCare(&p->mwStart);
    SetDontCare(&p->mwStop);
}

IRESULT ReadFuncOptionDelay(VK_FUNCOPTION_DELAY* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// Only the size is corrected; the start and stop patterns are left as they are.
bool CheckFuncOptionDelay(VK_FUNCOPTION_DELAY* p) { return Force(p->dwSize, sizeof(*p)); }

// Minutes and class must agree from the start: 10 minutes belongs to VK_TRENDTIMERESO_10MIN, so a
// check straight after this finds nothing to change in them.
void InitializeFuncOptionTrend(VK_FUNCOPTION_TREND* p)
{
    InitializeRecord(p);
    p->eEvent = VK_TRENDEVENT_DATA;
    p->eTimeResolution = VK_TRENDTIMERESO_10MIN;
    p->eVRange = VK_TRENDVRANGE_50;
    p->sTimeResolution = 10;
    p->eTimeUnit = VK_TRENDTIMEUNIT_MIN;
}

IRESULT ReadFuncOptionTrend(VK_FUNCOPTION_TREND* p, const BYTE* pBuffer, DWORD dwSize)
{
    const IRESULT iResult = ReadLeaf(p, pBuffer, dwSize);
    // The failure test has to precede the next step, which reads the stored size from pBuffer
    // again and may do so only once ReadLeaf has accepted the buffer.
    if (IRESULT_FAILED(iResult))
        return iResult;
    // Older records carry the resolution only as its class: either the minutes are stored as 0
    // or the record ends before them, and then the default minutes would overwrite the class.
    const bool fNoMinutes = ReadPackedDWord(pBuffer) <= offsetof(VK_FUNCOPTION_TREND, sTimeResolution);
    if (fNoMinutes || p->sTimeResolution == 0) {
        // Each class is turned into the lowest number of minutes that maps back to it, except for
        // the 10 minute class, which gets 10. A record holding only the 4 hour class therefore
        // ends with 240 minutes, and the line after the switch gives it the same class again.
        // Unknown classes are treated as 10 minutes.
        switch (p->eTimeResolution) {
        case VK_TRENDTIMERESO_1HOUR:
            p->sTimeResolution = 60;
            break;
        case VK_TRENDTIMERESO_4HOUR:
            p->sTimeResolution = 240;
            break;
        default:
            p->sTimeResolution = 10;
            break;
        }
    }
    // From here on the minutes decide. A stored class that contradicts them is dropped: 90 minutes
    // with the 10 minute class becomes the 1 hour class.
    p->eTimeResolution = TrendResolutionClass(p->sTimeResolution);
    return IRESULT_NOERROR;
}

bool CheckFuncOptionTrend(VK_FUNCOPTION_TREND* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eEvent, 2, VK_TRENDEVENT_DATA);
    // The minutes are brought into 1 to 240 before the class is derived from them. A value of 500
    // becomes 240 and then yields the 4 hour class; deriving first could leave the two fields at
    // odds.
    f |= AtLeast(p->sTimeResolution, 1);
    f |= AtMost(p->sTimeResolution, 240);
    f |= Force(p->eTimeResolution, TrendResolutionClass(p->sTimeResolution));
    // Just one range is permitted, so whatever was stored is replaced by it.
    f |= Force(p->eVRange, VK_TRENDVRANGE_50);
    f |= ResetAbove(p->eTimeUnit, VK_TRENDTIMEUNIT_SEC, VK_TRENDTIMEUNIT_MIN);
    return f;
}

// The mode is kept twice, in eMode and eModeEx. Both start as CONTINUE, which is a pair that
// CheckFuncOptionBert leaves alone.
void InitializeFuncOptionBert(VK_FUNCOPTION_BERT* p)
{
    InitializeRecord(p);
    p->eMode = VK_BERTMODE_CONTINUE;
    p->ePattern = VK_BERTPATTERN_63;
    p->eCount = VK_BERTCOUNT_1E3;
    p->ulTestTime = 60;
    p->eModeEx = VK_BERTMODEEX_CONTINUE;
    p->sTimeResolution = 10;
}

// A zero in eModeEx is taken to mean that the record has no such field, and eMode is copied over
// it. Any other value wins, and eMode is left for CheckFuncOptionBert to bring into line.
IRESULT ReadFuncOptionBert(VK_FUNCOPTION_BERT* p, const BYTE* pBuffer, DWORD dwSize)
{
    const IRESULT iResult = ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // Records older than eModeEx carry the mode only in eMode.
    if (p->eModeEx == 0)
        p->eModeEx = p->eMode;
    return IRESULT_NOERROR;
}

bool CheckFuncOptionBert(VK_FUNCOPTION_BERT* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    // eModeEx leads and eMode follows. The comparison works on the unsigned byte, so 0xFF counts
    // as 255 and is caught as too large instead of passing as -1. An invalid eModeEx resets both
    // fields.
    if (UByte(p->eModeEx) > VK_BERTMODEEX_REPEAT) {
        f |= Force(p->eModeEx, VK_BERTMODEEX_CONTINUE);
        f |= Force(p->eMode, VK_BERTMODE_CONTINUE);
    } else if (p->eModeEx == VK_BERTMODEEX_REPEAT) {
        // REPEAT is not passed on to eMode, which holds CONTINUE in its place.
        f |= Force(p->eMode, VK_BERTMODE_CONTINUE);
    } else {
        // For the remaining modes both fields carry the same value, so code that looks only at
        // eMode sees the right one.
        f |= Force(p->eMode, p->eModeEx);
    }
    f |= ResetAbove(p->ePattern, VK_BERTPATTERN_PN23, VK_BERTPATTERN_63);
    f |= ResetAbove(p->eCount, VK_BERTCOUNT_1E9, VK_BERTCOUNT_1E3);
    // The test time has to lie between 1 and 99999999; zero is dealt with separately because the
    // upper limit alone would let it through.
    f |= NotZero(p->ulTestTime);
    f |= AtMost(p->ulTestTime, 99999999u);
    // The resolution may go up to 1440 here, unlike the trend resolution, which stops at 240.
    f |= AtLeast(p->sTimeResolution, 1);
    f |= AtMost(p->sTimeResolution, 1440);
    return f;
}

// No field needs a value beyond what InitializeRecord gives it.
void InitializeFuncOptionManual(VK_FUNCOPTION_MANUAL* p) { InitializeRecord(p); }

IRESULT ReadFuncOptionManual(VK_FUNCOPTION_MANUAL* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckFuncOptionManual(VK_FUNCOPTION_MANUAL* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    // The times have an upper limit only, so zero is a valid delay and a valid idle time.
    f |= AtMost(p->ulDelayTime, 99999u);
    f |= AtMost(p->ulIdleTime, 99999u);
    // A flag other than 0 or 1 falls back to 0 and is not read as "true": a stored 5 switches
    // repeating off.
    f |= ResetAbove(p->fRepeat, 1, 0);
    return f;
}

void InitializeFuncOptionBufSim(VK_FUNCOPTION_BUFSIM* p)
{
    InitializeRecord(p);
    p->eData = VK_BUFSIMDATA_BUF1S;
}

IRESULT ReadFuncOptionBufSim(VK_FUNCOPTION_BUFSIM* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// Delay, idle time and repeat follow the same limits as in CheckFuncOptionManual; keep the two in
// step when a limit changes.
bool CheckFuncOptionBufSim(VK_FUNCOPTION_BUFSIM* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= AtMost(p->ulDelayTime, 99999u);
    f |= AtMost(p->ulIdleTime, 99999u);
    f |= ResetAbove(p->fRepeat, 1, 0);
    f |= ResetAbove(p->eData, VK_BUFSIMDATA_BUF2R, VK_BUFSIMDATA_BUF1S);
    return f;
}

void InitializeFuncOptionProgram(VK_FUNCOPTION_PROGRAM* p)
{
    InitializeRecord(p);
    p->eProgram = VK_PROGRAM_A;
}

IRESULT ReadFuncOptionProgram(VK_FUNCOPTION_PROGRAM* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckFuncOptionProgram(VK_FUNCOPTION_PROGRAM* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eProgram, VK_PROGRAM_D, VK_PROGRAM_A);
    return f;
}

void InitializeFuncOptionFlow(VK_FUNCOPTION_FLOW* p)
{
    InitializeRecord(p);
    p->eMode = VK_FLOWMODE_SEND;
    p->eControl = VK_FLOWCTRL_CHAR;
    // 0x11 and 0x13 are the usual ASCII XON and XOFF characters (DC1 and DC3). Only the first
    // element of each array is set here.
    p->cXon[0] = 0x11;
    p->cXoff[0] = 0x13;
    p->eWatch = VK_FLOWWATCH_CS;
    p->eOperate = VK_FLOWOPERATE_RS;
    p->eTable = VK_STDTABLENO_0;
    // Both start values must be nonzero and within the limits of CheckFuncOptionFlow, or a fresh
    // record would be reported as corrected.
    p->ulOnCount = 1000;
    p->ulOffTime = 1000;
    p->eTableGroup = VK_STDTABLEGROUP_0;
}

IRESULT ReadFuncOptionFlow(VK_FUNCOPTION_FLOW* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckFuncOptionFlow(VK_FUNCOPTION_FLOW* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eMode, 1, VK_FLOWMODE_SEND);
    f |= ResetAbove(p->fInitial, 1, 0);
    f |= ResetAbove(p->eControl, VK_FLOWCTRL_LINE, VK_FLOWCTRL_CHAR);
    f |= ResetAbove(p->eWatch, VK_FLOWWATCH_CD, VK_FLOWWATCH_CS);
    f |= ResetAbove(p->eOperate, VK_FLOWOPERATE_ER, VK_FLOWOPERATE_RS);
    // The limit is the number of tables minus one, as the table number counts from zero.
    f |= ResetAbove(p->eTable, NOF_VK_STDTABLENO_ALL - 1, VK_STDTABLENO_0);
    f |= AtMost(p->ulIdleTime, 99999u);
    // Unlike the idle time, the on count and off time may not be zero. Their upper limits differ
    // as well: 999999 for the count and 99999 for the time.
    f |= NotZero(p->ulOnCount);
    f |= AtMost(p->ulOnCount, 999999u);
    f |= NotZero(p->ulOffTime);
    f |= AtMost(p->ulOffTime, 99999u);
    return f;
}

void InitializeFuncOptionEcho(VK_FUNCOPTION_ECHO* p)
{
    InitializeRecord(p);
    p->eMode = VK_ECHOMODE_BUFFER;
    p->eLoopbackLine = VK_LOOPBACKLINE_ERDR;
}

IRESULT ReadFuncOptionEcho(VK_FUNCOPTION_ECHO* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckFuncOptionEcho(VK_FUNCOPTION_ECHO* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eMode, VK_ECHOMODE_LOOPBACK, VK_ECHOMODE_BUFFER);
    f |= ResetAbove(p->eLoopbackLine, VK_LOOPBACKLINE_ERCD, VK_LOOPBACKLINE_ERDR);
    // Zero is a valid response time; just the upper limit is enforced.
    f |= AtMost(p->ulResponseTime, 99999u);
    return f;
}

void InitializeFuncOptionPolling(VK_FUNCOPTION_POLLING* p)
{
    InitializeRecord(p);
    p->eMode = VK_POLLINGMODE_SLAVE;
    p->eSTable = VK_STDTABLENO_0;
    // The address list may not be empty, since the check turns a count of 0 into 1.
    p->bSAddrCount = 1;
    for (VK_MBYTE& mb : p->mbMMsg)
        SetNoData(&mb);
    // The number of user tables, which lies just past their last index, is the initial entry of
    // the map. CheckFuncOptionPolling accepts it and also falls back to it.
    for (VK_STDTABLENO& e : p->eMMap)
        e = NOF_VK_STDTABLENO_USER;
}

IRESULT ReadFuncOptionPolling(VK_FUNCOPTION_POLLING* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckFuncOptionPolling(VK_FUNCOPTION_POLLING* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eMode, VK_POLLINGMODE_MASTER, VK_POLLINGMODE_SLAVE);
    f |= ResetAbove(p->eSTable, NOF_VK_STDTABLENO_ALL - 1, VK_STDTABLENO_0);
    // An empty list becomes a list of one address, and that address is cleared so that a leftover
    // value does not come into use: count 0 with 7 in cSAddr[0] ends as count 1 with address 0.
    if (p->bSAddrCount == 0) {
        f |= Force(p->bSAddrCount, 1);
        f |= Force(p->cSAddr[0], 0);
    }
    // The count is limited to 8, so a stored 200 becomes 8 and the addresses themselves stay
    // untouched.
    f |= AtMost(p->bSAddrCount, 8);
    f |= AtMost(p->ulSResponseTime, 99999u);
    f |= AtMost(p->ulMResponseTime, 99999u);
    f |= AtMost(p->ulMTimeOutTime, 99999u);
    f |= AtMost(p->ulMRepeatCount, 99999u);
    // Limit and fallback are the same value here, so an entry that is too large ends as the
    // initial entry and not as table 0.
    for (VK_STDTABLENO& e : p->eMMap)
        f |= ResetAbove(e, NOF_VK_STDTABLENO_USER, NOF_VK_STDTABLENO_USER);
    // A station may have a count of 0, in contrast to bSAddrCount above.
    for (VK_STATION& st : p->MStation)
        f |= AtMost(st.bCount, 8);
    return f;
}

// Each option is a sized record inside the container, so each needs its own initializer besides
// the one for the container.
void InitializeFuncOption(VK_FUNCOPTION* p)
{
    InitializeRecord(p);
    p->nFuncOptions = NOF_VK_FUNCOPTIONS;
    InitializeFuncOptionOnline(&p->Online);
    InitializeFuncOptionDelay(&p->Delay);
    InitializeFuncOptionTrend(&p->Trend);
    InitializeFuncOptionBert(&p->Bert);
    InitializeFuncOptionManual(&p->Manual);
    InitializeFuncOptionBufSim(&p->BufSim);
    InitializeFuncOptionProgram(&p->Program);
    InitializeFuncOptionFlow(&p->Flow);
    InitializeFuncOptionEcho(&p->Echo);
    InitializeFuncOptionPolling(&p->Polling);
}

// Unlike the overload for VK_FUNCOPTIONUNION, this one does not call InitializeFuncOption on the
// target itself.
IRESULT ReadFuncOption(VK_FUNCOPTION* p, const BYTE* pBuffer, DWORD dwSize)
{
    ChildReader walker;
    const IRESULT iResult = BeginCounted(pBuffer, dwSize, &walker);
    if (IRESULT_FAILED(iResult))
        return iResult;

    // The stored PGen record, and anything counted after it, is never looked at.
    using Reader = IRESULT (*)(VK_FUNCOPTION*, const BYTE*, DWORD);
    // The order of the entries is the stored order. The walker hands out children by position,
    // without any tag, so swapping two entries would read one option's bytes into another. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    static constexpr Reader kMembers[] = {
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionOnline(&q->Online, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionDelay(&q->Delay, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionTrend(&q->Trend, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionBert(&q->Bert, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionManual(&q->Manual, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionBufSim(&q->BufSim, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionProgram(&q->Program, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionFlow(&q->Flow, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionEcho(&q->Echo, b, n); },
        [](VK_FUNCOPTION* q, const BYTE* b, DWORD n) { return ReadFuncOptionPolling(&q->Polling, b, n); },
    };
    // The first child that cannot be read ends the loop, and the walker decides whether that is an
    // error or just a shorter record. Options after it are not written.
    for (Reader read : kMembers) {
        if (!walker.Read([&](const BYTE* b, DWORD n) { return read(p, b, n); }))
            return walker.Result();
    }
    return IRESULT_NOERROR;
}

// All ten options are checked whatever the earlier ones report, and one correction anywhere makes
// the result true.
bool CheckFuncOption(VK_FUNCOPTION* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= Force(p->nFuncOptions, NOF_VK_FUNCOPTIONS);
    f |= CheckFuncOptionOnline(&p->Online);
    f |= CheckFuncOptionDelay(&p->Delay);
    f |= CheckFuncOptionTrend(&p->Trend);
    f |= CheckFuncOptionBert(&p->Bert);
    f |= CheckFuncOptionManual(&p->Manual);
    f |= CheckFuncOptionBufSim(&p->BufSim);
    f |= CheckFuncOptionProgram(&p->Program);
    f |= CheckFuncOptionFlow(&p->Flow);
    f |= CheckFuncOptionEcho(&p->Echo);
    f |= CheckFuncOptionPolling(&p->Polling);
    return f;
}

// Only the member chosen by eFunction gets its defaults. This switch, the one in the reader and
// the one in the check must pair each function with the same member; otherwise a record would be
// prepared as one option and read or checked as another.
void InitializeFuncOption(VK_FUNCOPTIONUNION* p, int eFunction)
{
    InitializeRecord(p);
    switch (eFunction) {
    case VK_FUNCTION_DELAY:
        InitializeFuncOptionDelay(&p->Generic.Delay);
        break;
    case VK_FUNCTION_TREND:
        InitializeFuncOptionTrend(&p->Generic.Trend);
        break;
    case VK_FUNCTION_BERT:
        InitializeFuncOptionBert(&p->Generic.Bert);
        break;
    case VK_FUNCTION_MANUAL:
        InitializeFuncOptionManual(&p->Generic.Manual);
        break;
    case VK_FUNCTION_BUFSIM:
        InitializeFuncOptionBufSim(&p->Generic.BufSim);
        break;
    case VK_FUNCTION_PROGRAM:
        InitializeFuncOptionProgram(&p->Generic.Program);
        break;
    case VK_FUNCTION_FLOW:
        InitializeFuncOptionFlow(&p->Generic.Flow);
        break;
    case VK_FUNCTION_ECHO:
        InitializeFuncOptionEcho(&p->Generic.Echo);
        break;
    case VK_FUNCTION_POLLING:
        InitializeFuncOptionPolling(&p->Generic.Polling);
        break;
    // VK_FUNCTION_ONLINE has no case of its own and arrives here together with unknown values.
    default:
        InitializeFuncOptionOnline(&p->Generic.Online);
        break;
    }
}

IRESULT ReadFuncOption(VK_FUNCOPTIONUNION* p, const BYTE* pBuffer, DWORD dwSize, int eFunction)
{
    // The selected member starts from its defaults, with its own current size. Every function
    // selects a member, so the selector is always known.
    InitializeFuncOption(p, eFunction);
    // The member readers receive the member's own start and remaining size, not those of the
    // enclosing record.
    return ReadSelected(pBuffer, dwSize, true, [&](const BYTE* pMember, DWORD cbMember) {
        switch (eFunction) {
        case VK_FUNCTION_DELAY:
            return ReadFuncOptionDelay(&p->Generic.Delay, pMember, cbMember);
        case VK_FUNCTION_TREND:
            return ReadFuncOptionTrend(&p->Generic.Trend, pMember, cbMember);
        case VK_FUNCTION_BERT:
            return ReadFuncOptionBert(&p->Generic.Bert, pMember, cbMember);
        case VK_FUNCTION_MANUAL:
            return ReadFuncOptionManual(&p->Generic.Manual, pMember, cbMember);
        case VK_FUNCTION_BUFSIM:
            return ReadFuncOptionBufSim(&p->Generic.BufSim, pMember, cbMember);
        case VK_FUNCTION_PROGRAM:
            return ReadFuncOptionProgram(&p->Generic.Program, pMember, cbMember);
        case VK_FUNCTION_FLOW:
            return ReadFuncOptionFlow(&p->Generic.Flow, pMember, cbMember);
        case VK_FUNCTION_ECHO:
            return ReadFuncOptionEcho(&p->Generic.Echo, pMember, cbMember);
        case VK_FUNCTION_POLLING:
            return ReadFuncOptionPolling(&p->Generic.Polling, pMember, cbMember);
        // Unknown functions are read as the online option, which matches the defaults just set.
        default:
            return ReadFuncOptionOnline(&p->Generic.Online, pMember, cbMember);
        }
    });
}

// The function is not derived from the record, so the caller has to pass the same eFunction as for
// reading; another value would correct the fields of a different member.
bool CheckFuncOption(VK_FUNCOPTIONUNION* p, int eFunction)
{
    bool f = Force(p->dwSize, sizeof(*p));
    switch (eFunction) {
    case VK_FUNCTION_DELAY:
        f |= CheckFuncOptionDelay(&p->Generic.Delay);
        break;
    case VK_FUNCTION_TREND:
        f |= CheckFuncOptionTrend(&p->Generic.Trend);
        break;
    case VK_FUNCTION_BERT:
        f |= CheckFuncOptionBert(&p->Generic.Bert);
        break;
    case VK_FUNCTION_MANUAL:
        f |= CheckFuncOptionManual(&p->Generic.Manual);
        break;
    case VK_FUNCTION_BUFSIM:
        f |= CheckFuncOptionBufSim(&p->Generic.BufSim);
        break;
    case VK_FUNCTION_PROGRAM:
        f |= CheckFuncOptionProgram(&p->Generic.Program);
        break;
    case VK_FUNCTION_FLOW:
        f |= CheckFuncOptionFlow(&p->Generic.Flow);
        break;
    case VK_FUNCTION_ECHO:
        f |= CheckFuncOptionEcho(&p->Generic.Echo);
        break;
    case VK_FUNCTION_POLLING:
        f |= CheckFuncOptionPolling(&p->Generic.Polling);
        break;
    default:
        f |= CheckFuncOptionOnline(&p->Generic.Online);
        break;
    }
    return f;
}

}  // namespace TALOREN
