// Setup layout of the first LAN option board. The rules shared with the later boards live in
// LanBoardRules.h; this file fixes the values of this board and names its functions.
#include "NemoraSetup.h"

#include "setup/boards/LanBoardRules.h"

namespace NEMORA {

namespace {

// Gives setup records their defaults, checks their values and reads them from byte buffers, with
// most of the work passed on to LANBOARD helpers. Leaf readers mostly hand their own Check
// function to ReadCheckedLeaf, which is how this board's limits reach the shared reading code,
// while compound readers pass a lambda for each member. ReadNemoraSetup handles a whole setup: it
// fills the record with defaults first and then reads the buffer over them. Nothing is kept
// between calls; the constants below are the only shared data, and results go into the caller's
// record.
constexpr LANBOARD::FilterRules kFilterRules{VK_TCPPORT_HTTP,   VK_TCPPORT_HTTP, VK_UDPPORT_BOOTPS,
                                             VK_UDPPORT_BOOTPC, VK_UDPPORT_SNMP, VK_L2TYPE_IPV6};

// The function number becomes a bit position, so it must lie in 0 to 31 for a 32-bit mask; number
// 3, for example, gives 8.
constexpr DWORD Bit(int function) { return 1u << function; }

// The seven functions in this mask are the seven that the switch in ReadFuncOption for the union
// handles. A function added here needs a case there too, or its option ends in the default branch.
constexpr LANBOARD::BoardMode kBoardMode{Bit(VK_FUNCTION_ONLINE) | Bit(VK_FUNCTION_TREND) | Bit(VK_FUNCTION_POE) |
                                             Bit(VK_FUNCTION_CABLE) | Bit(VK_FUNCTION_PING) | Bit(VK_FUNCTION_PORT) |
                                             Bit(VK_FUNCTION_REPEAT),
                                         VK_PROTOCOL_LAN};

}  // namespace

// The single switch for USB host support: the record control, misc and whole-setup paths all ask
// here, so they cannot disagree with each other.
bool IsUsbHostEnabled() { return false; }

void CopyMemory(void* pDst, const void* pSrc, uint32_t len) { VKSetup_CopyMemory(pDst, pSrc, len); }

// The length comes before the fill value, the reverse of memset. Swapped arguments would still
// compile, because both are integers.
void FillMemory(void* pDst, uint32_t len, unsigned char fill) { VKSetup_FillMemory(pDst, len, fill); }

// Uses the same rules as CheckCaptureFilter, so defaults and accepted values are changed together
// in kFilterRules.
void InitializeCaptureFilter(VK_CAPTUREFILTER* p) { LANBOARD::InitializeCaptureFilter(p, kFilterRules); }

bool CheckCaptureFilter(VK_CAPTUREFILTER* p) { return LANBOARD::CheckCaptureFilter(p, kFilterRules); }

IRESULT ReadCaptureFilter(VK_CAPTUREFILTER* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckCaptureFilter);
}

void InitializeFilterNemora(VK_FILTER_NEMORA* p) { LANBOARD::InitializeFilterSet(p); }

IRESULT ReadFilterNemora(VK_FILTER_NEMORA* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadFilterSet(p, pBuffer, dwSize);
}

void InitializeConfigNemora(VK_CONFIG_NEMORA* p)
{
    // Comes before the filter is set, so that nothing this call does to the record can overwrite
    // the filter's defaults.
    VKSETUP::InitializeRecord(p);
    InitializeFilterNemora(&p->Filter);
}

// Reads a record that starts with its own size and holds one nested filter. The destination is not
// touched until the header has been accepted, so a failure in OpenRecord leaves it as it was.
IRESULT ReadConfigNemora(VK_CONFIG_NEMORA* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD stored = 0;
    const IRESULT result = LANBOARD::OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result))
        return result;
    // The first 4 bytes hold the size, so the children start behind them: a stored size of 40
    // leaves 36 bytes from offset 4. The size must be at least 4 at this point, because the
    // subtraction is unsigned and would wrap round to a huge length.
    LANBOARD::Children children(pBuffer + 4, stored - 4);
    // The outcome of the nested read is collected in the Children object and picked up by Result()
    // below, not taken from this call.
    children.Read([&](const BYTE* q, DWORD n) { return ReadFilterNemora(&p->Filter, q, n); });
    return children.Result();
}

void InitializeConfig(VK_CONFIG* p)
{
    VKSETUP::InitializeRecord(p);
    p->nConfigs = NOF_VK_CONFIG;
    InitializeConfigNemora(&p->Lan);
}

IRESULT ReadConfig(VK_CONFIG* p, const BYTE* pBuffer, DWORD dwSize)
{
    // This is the one ReadCountedMembers call here that passes true; the function and interface
    // options pass false. Do not copy the flag from one to another.
    return LANBOARD::ReadCountedMembers(pBuffer, dwSize, true,
                                        [&](const BYTE* q, DWORD n) { return ReadConfigNemora(&p->Lan, q, n); });
}

// Nothing in this overload looks in the data for the kind of member; the caller's eProtocol
// decides it. It must therefore be the protocol the data was stored for, and only LAN selects the
// reader.
IRESULT ReadConfig(VK_CONFIGUNION* p, const BYTE* pBuffer, DWORD dwSize, int eProtocol)
{
    return LANBOARD::ReadSelected(pBuffer, dwSize, eProtocol == VK_PROTOCOL_LAN,
                                  [&](const BYTE* q, DWORD n) { return ReadConfigNemora(&p->Generic.Lan, q, n); });
}

void InitializeFuncOptionPoe(VK_FUNCOPTION_POE* p) { LANBOARD::InitializeFuncOptionPoe(p); }

bool CheckFuncOptionPoe(VK_FUNCOPTION_POE* p) { return LANBOARD::CheckFuncOptionPoe(p, NOF_VK_POEDATA); }

IRESULT ReadFuncOptionPoe(VK_FUNCOPTION_POE* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckFuncOptionPoe);
}

void InitializeFuncOptionTrend(VK_FUNCOPTION_TREND* p) { LANBOARD::InitializeFuncOptionTrend(p); }

bool CheckFuncOptionTrend(VK_FUNCOPTION_TREND* p) { return LANBOARD::CheckFuncOptionTrend(p, VK_TRENDTARGET_RX); }

IRESULT ReadFuncOptionTrend(VK_FUNCOPTION_TREND* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckFuncOptionTrend);
}

// The -1 also goes to CheckFuncOptionPing. Change both together, or the default and the check will
// work from different values.
void InitializeFuncOptionPing(VK_FUNCOPTION_PING* p) { LANBOARD::InitializeFuncOptionPing(p, -1); }

bool CheckFuncOptionPing(VK_FUNCOPTION_PING* p) { return LANBOARD::CheckFuncOptionPing(p, -1, VK_PINGPAYLOAD_MAX); }

IRESULT ReadFuncOptionPing(VK_FUNCOPTION_PING* p, const BYTE* pBuffer, DWORD dwSize)
{
    // Ping has a shared reader of its own instead of ReadCheckedLeaf, but the board's check is
    // still handed in and carries the payload limit.
    return LANBOARD::ReadFuncOptionPing(p, pBuffer, dwSize, CheckFuncOptionPing);
}

void InitializeFuncOption(VK_FUNCOPTION* p)
{
    VKSETUP::InitializeRecord(p);
    // The board stores five although six members follow; the last one holds only its size.
    p->nFuncOptions = NOF_VK_FUNCOPTION;
    // Online, Cable and Port have no option values to set on this board, so they get the size-only
    // treatment here and again when read.
    LANBOARD::InitializeSizeOnly(&p->Online);
    InitializeFuncOptionPoe(&p->Poe);
    LANBOARD::InitializeSizeOnly(&p->Cable);
    InitializeFuncOptionTrend(&p->Trend);
    InitializeFuncOptionPing(&p->Ping);
    LANBOARD::InitializeSizeOnly(&p->Port);
}

IRESULT ReadFuncOption(VK_FUNCOPTION* p, const BYTE* pBuffer, DWORD dwSize)
{
    // The readers receive only a pointer and a length, never an index or a tag. Their position in
    // this list is thus the only link between stored data and member, and it must stay Online,
    // Poe, Cable, Trend, Ping, Port.
    return LANBOARD::ReadCountedMembers(
        pBuffer, dwSize, false, [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&p->Online, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionPoe(&p->Poe, q, n); },
        [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&p->Cable, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionTrend(&p->Trend, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionPing(&p->Ping, q, n); },
        [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&p->Port, q, n); });
}

// Reads the one union member that belongs to eFunction. The caller supplies the function, normally
// the one the setup was stored with, since this code does not derive it from the buffer.
IRESULT ReadFuncOption(VK_FUNCOPTIONUNION* p, const BYTE* pBuffer, DWORD dwSize, int eFunction)
{
    // Has to be a reference: with a plain copy the lambdas would fill a local object and the
    // caller's union would stay unchanged.
    auto& g = p->Generic;
    switch (eFunction) {
    case VK_FUNCTION_ONLINE:
    // Repeat has no member of its own and shares the size-only Online member.
    case VK_FUNCTION_REPEAT:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&g.Online, q, n); });
    case VK_FUNCTION_TREND:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionTrend(&g.Trend, q, n); });
    case VK_FUNCTION_POE:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionPoe(&g.Poe, q, n); });
    case VK_FUNCTION_CABLE:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&g.Cable, q, n); });
    case VK_FUNCTION_PING:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionPing(&g.Ping, q, n); });
    case VK_FUNCTION_PORT:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&g.Port, q, n); });
    default:
        // An unknown function still goes through ReadSelected, with the flag false, so it is
        // treated like an unselected protocol or interface in the other union readers. The lambda
        // only meets the required signature and writes nothing.
        return LANBOARD::ReadSelected(pBuffer, dwSize, false, [](const BYTE*, DWORD) { return IRESULT_INVALIDDATA; });
    }
}

void InitializeTrgFactorSetup(VK_TRGFACTORSETUP* p)
{
    VKSETUP::InitializeRecord(p);
    p->eFactor = VK_TRGFACTOR_EXTIN;
    p->eEdge = VK_TRGEDGE_FALLING;
}

// Returns true if one of the three Force calls reports a change. The factor and edge are the ones
// InitializeTrgFactorSetup sets, so a different default has to be entered in both functions.
bool CheckTrgFactorSetup(VK_TRGFACTORSETUP* p)
{
    bool changed = LANBOARD::Force(p->dwSize, sizeof *p);
    // The |= operator does not short-circuit, so this field and the next are handled even when an
    // earlier call has already returned true. Rewriting it with || could skip them.
    changed |= LANBOARD::Force(p->eFactor, VK_TRGFACTOR_EXTIN);
    changed |= LANBOARD::Force(p->eEdge, VK_TRGEDGE_FALLING);
    return changed;
}

IRESULT ReadTrgFactorSetup(VK_TRGFACTORSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckTrgFactorSetup);
}

void InitializeTrgActionSetup(VK_TRGACTIONSETUP* p) { LANBOARD::InitializeTrgActionSetup(p); }

bool CheckTrgActionSetup(VK_TRGACTIONSETUP* p) { return LANBOARD::CheckTrgActionSetup(p); }

IRESULT ReadTrgActionSetup(VK_TRGACTIONSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckTrgActionSetup);
}

void InitializeTriggerSetup(VK_TRIGGERSETUP* p)
{
    VKSETUP::InitializeRecord(p);
    p->fSw = 0;
    InitializeTrgFactorSetup(&p->Factor);
    InitializeTrgActionSetup(&p->Action);
}

IRESULT ReadTriggerSetup(VK_TRIGGERSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    // The factor reader is handed over because the factor and edge are fixed by this board. The
    // action reader is not passed, so this call does not carry in changes made to
    // ReadTrgActionSetup above.
    return LANBOARD::ReadTriggerSetup(p, pBuffer, dwSize, ReadTrgFactorSetup);
}

void InitializeTimerSetup(VK_TIMERSETUP* p) { LANBOARD::InitializeTimerSetup(p); }

bool CheckTimerSetup(VK_TIMERSETUP* p) { return LANBOARD::CheckTimerSetup(p, VK_TIMER_MAX_VALUE); }

IRESULT ReadTimerSetup(VK_TIMERSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckTimerSetup);
}

void InitializeCounterSetup(VK_COUNTERSETUP* p) { LANBOARD::InitializeCounterSetup(p); }

bool CheckCounterSetup(VK_COUNTERSETUP* p) { return LANBOARD::CheckCounterSetup(p, VK_COUNTER_MAX_VALUE); }

IRESULT ReadCounterSetup(VK_COUNTERSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckCounterSetup);
}

void InitializeTriggerSet(VK_TRIGGERSETSETUP* p)
{
    // The index is ignored, so each trigger in the set starts with the same defaults.
    LANBOARD::InitializeTriggerSet(p, [](VK_TRIGGERSETUP* t, unsigned) { InitializeTriggerSetup(t); });
}

IRESULT ReadTriggerSet(VK_TRIGGERSETSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    // As with the defaults, the index plays no part: each trigger is read by the same rules. The
    // lambda drops it to fit ReadTriggerSetup.
    return LANBOARD::ReadTriggerSet(p, pBuffer, dwSize, [](VK_TRIGGERSETUP* t, unsigned, const BYTE* q, DWORD n) {
        return ReadTriggerSetup(t, q, n);
    });
}

IRESULT ReadInterfaceSetup(VK_INTERFACESETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadSizeOnly(p, pBuffer, dwSize);
}

IRESULT ReadDisplayControl(VK_DISPLAYCONTROL* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadSizeOnly(p, pBuffer, dwSize);
}

void InitializeIfOptionNemora(VK_IFOPTION_NEMORA* p)
{
    VKSETUP::InitializeRecord(p);
    p->fAutoNego = 1;
    p->eSpeed = VK_LANSPEED_100M;
    p->eDuplex = VK_LANDUPLEX_FULL;
}

// The last two arguments are equal in each ResetAbove call and match the defaults in
// InitializeIfOptionNemora, so the highest allowed value is also the one restored. An fAutoNego of
// 2 goes back to 1, while 0 is kept.
bool CheckIfOptionNemora(VK_IFOPTION_NEMORA* p)
{
    bool changed = LANBOARD::Force(p->dwSize, sizeof *p);
    changed |= LANBOARD::ResetAbove(p->fAutoNego, 1, 1);
    changed |= LANBOARD::ResetAbove(p->eSpeed, VK_LANSPEED_100M, VK_LANSPEED_100M);
    changed |= LANBOARD::ResetAbove(p->eDuplex, VK_LANDUPLEX_FULL, VK_LANDUPLEX_FULL);
    return changed;
}

IRESULT ReadIfOptionNemora(VK_IFOPTION_NEMORA* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckIfOptionNemora);
}

void InitializeIfOption(VK_IFOPTION* p)
{
    VKSETUP::InitializeRecord(p);
    p->nOptions = NOF_VK_IFOPTION;
    InitializeIfOptionNemora(&p->Lan);
}

IRESULT ReadIfOption(VK_IFOPTION* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCountedMembers(pBuffer, dwSize, false,
                                        [&](const BYTE* q, DWORD n) { return ReadIfOptionNemora(&p->Lan, q, n); });
}

IRESULT ReadIfOption(VK_IFOPTIONUNION* p, const BYTE* pBuffer, DWORD dwSize, int eInterface)
{
    // The flag comes from the caller's eInterface alone, as with eProtocol in the configuration
    // union.
    return LANBOARD::ReadSelected(pBuffer, dwSize, eInterface == VK_INTERFACE_LAN,
                                  [&](const BYTE* q, DWORD n) { return ReadIfOptionNemora(&p->Generic.Lan, q, n); });
}

// The same true goes to the initializer and to the check, and the two must stay equal.
void InitializeCaptureBufSetup(VK_CAPTUREBUFSETUP* p) { LANBOARD::InitializeCaptureBufSetup(p, true); }

bool CheckCaptureBufSetup(VK_CAPTUREBUFSETUP* p) { return LANBOARD::CheckCaptureBufSetup(p, true); }

IRESULT ReadCaptureBufSetup(VK_CAPTUREBUFSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCaptureBufSetup(p, pBuffer, dwSize, CheckCaptureBufSetup);
}

void InitializeRecordControl(VK_RECORDCONTROL* p)
{
    VKSETUP::InitializeRecord(p);
    p->eTimeStampRec = VK_TIMESTAMPREC_100us;
    p->eRunSaveDrive = VK_RUNSAVEDRIVE_CF0;
}

bool CheckRecordControl(VK_RECORDCONTROL* p)
{
    // The time stamp value given here is 1us, while the initializer picks 100us: this argument
    // belongs to the check and is not the default.
    return LANBOARD::CheckRecordControl(p, VK_TIMESTAMPREC_1us, IsUsbHostEnabled());
}

IRESULT ReadRecordControl(VK_RECORDCONTROL* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckRecordControl);
}

// Shares kFilterRules with the capture filter, so a change to those ports or types affects
// searching as well as capturing.
void InitializeFindData(VK_FINDDATA* p) { LANBOARD::InitializeFindData(p, kFilterRules); }

bool CheckFindData(VK_FINDDATA* p) { return LANBOARD::CheckFindData(p, kFilterRules); }

IRESULT ReadFindData(VK_FINDDATA* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckFindData);
}

void InitializeFindSetup(VK_FINDSETUP* p)
{
    VKSETUP::InitializeRecord(p);
    p->eFactor = VK_FINDFACTOR_DATA;
    p->eAction = VK_FINDACTION_DISPLAY;
    p->eDirection = VK_FINDDIRECTION_FORWARD;
    InitializeFindData(&p->Data);
}

IRESULT ReadFindSetup(VK_FINDSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadFindSetup(p, pBuffer, dwSize);
}

void InitializeFileSaveSetup(VK_FILESAVESETUP* p) { LANBOARD::InitializeFileSaveSetup(p); }

IRESULT ReadModeSetup(VK_MODESETUP* pModeSetup, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadModeSetup(pModeSetup, pBuffer, dwSize);
}

void InitializeMiscSetup(VK_MISCSETUP* pMiscSetup) { LANBOARD::InitializeMiscSetup(pMiscSetup); }

bool CheckMiscSetup(VK_MISCSETUP* pMiscSetup) { return LANBOARD::CheckMiscSetup(pMiscSetup, IsUsbHostEnabled()); }

IRESULT ReadMiscSetup(VK_MISCSETUP* pMiscSetup, const BYTE* pBuffer, DWORD dwSize)
{
    // Takes the USB flag directly instead of CheckMiscSetup. Both ask IsUsbHostEnabled, which
    // keeps reading and checking in step.
    return LANBOARD::ReadMiscSetup(pMiscSetup, pBuffer, dwSize, IsUsbHostEnabled());
}

// Builds a complete default setup by calling the initializer of each part. It also prepares the
// record for ReadNemoraSetup, so a new member needs its default here before it can be read.
void InitializeNemoraSetup(VK_NEMORASETUP* p)
{
    VKSETUP::InitializeRecord(p);
    p->ModeSetup.dwSize = sizeof p->ModeSetup;
    // Online and LAN are both contained in kBoardMode. A new default must be as well, or the
    // default setup would name a mode outside the board's own list.
    p->ModeSetup.eFunction = VK_FUNCTION_ONLINE;
    p->ModeSetup.eProtocol = VK_PROTOCOL_LAN;
    InitializeConfig(&p->Config);
    InitializeFuncOption(&p->FuncOption);
    InitializeTriggerSet(&p->TriggerSet);
    LANBOARD::InitializeSizeOnly(&p->InterfaceSetup);
    InitializeIfOption(&p->InterfaceOption);
    InitializeCaptureBufSetup(&p->CaptureSet);
    InitializeRecordControl(&p->RecordControl);
    LANBOARD::InitializeSizeOnly(&p->DisplayControl);
    InitializeFindSetup(&p->FindSetup);
    InitializeFileSaveSetup(&p->FileSaveSetup);
    InitializeMiscSetup(&p->MiscSetup);
}

IRESULT ReadNemoraSetup(VK_NEMORASETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // Runs before the buffer is looked at, so members that the read does not fill hold board
    // defaults instead of old contents. The price is that the caller's previous values are gone
    // even when the read fails; keep a copy if they are still needed.
    InitializeNemoraSetup(p);
    return LANBOARD::ReadBoardSetup(p, pBuffer, dwSize, kBoardMode, IsUsbHostEnabled());
}

void InitializeNemoraSetupSection(VK_NEMORASETUPSECTION* pSection)
{
    // Passes the board's initializer as a callback, so the setup inside a section gets the same
    // defaults as one initialized on its own.
    LANBOARD::InitializeBoardSection(pSection, InitializeNemoraSetup);
}

IRESULT ReadNemoraSetupSection(VK_NEMORASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    // The setup is read through ReadNemoraSetup, which brings its null check and its reset to
    // defaults along.
    return LANBOARD::ReadBoardSection(pSection, pBuffer, dwSize, ReadNemoraSetup);
}

}  // namespace NEMORA
