// Setup layout of the gigabit LAN option board. The rules shared by the LAN boards live in
// setup/boards/LanBoardRules.h; this file fixes the values of this board and names its functions.
#include "XB7G_Setup.h"

#include "setup/boards/LanBoardRules.h"

namespace XB7G {

namespace {

// The capture filter, the trigger factor's address pattern and the find data all receive this one
// set, so a change here affects the three together. The values are positional and must keep their
// order.
constexpr LANBOARD::FilterRules kFilterRules{VK_TCPPORT_DONTCARE, VK_TCPPORT_DONTCARE, VK_UDPPORT_DONTCARE,
                                             VK_UDPPORT_DONTCARE, VK_UDPPORT_SNMP,     VK_L2TYPE_IPV6};

// Turns a function number into its mask bit, so 3 gives 8. The number must lie between 0 and 31
// for the shift to be valid.
constexpr DWORD Bit(int function) { return 1u << function; }

// The function mask and protocol that ReadAnaSetup hands to the shared board reader. The same six
// functions have a case in the union form of ReadFuncOption, so a new function needs an entry in
// both places.
constexpr LANBOARD::BoardMode kBoardMode{Bit(VK_FUNCTION_ONLINE) | Bit(VK_FUNCTION_TREND) | Bit(VK_FUNCTION_POE) |
                                             Bit(VK_FUNCTION_PING) | Bit(VK_FUNCTION_PORT) | Bit(VK_FUNCTION_PGEN),
                                         VK_PROTOCOL_GBLAN};

}  // namespace

// One answer for the record control check, the misc check, the misc read and the whole board read.
// Changing it here keeps those four in agreement.
bool IsUsbHostEnabled() { return false; }

void CopyMemory(void* pDst, const void* pSrc, uint32_t len) { VKSetup_CopyMemory(pDst, pSrc, len); }

void FillMemory(void* pDst, uint32_t len, unsigned char fill) { VKSetup_FillMemory(pDst, len, fill); }

void InitializeCaptureFilter(VK_CAPTUREFILTER* p) { LANBOARD::InitializeCaptureFilter(p, kFilterRules); }

// Binds this board's rules so that the check takes just the record pointer, the form in which
// ReadCaptureFilter passes it on as a callback. The other one-argument checks below serve their
// readers in the same way.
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
    VKSETUP::InitializeRecord(p);
    InitializeFilterNemora(&p->Filter);
}

IRESULT ReadConfigNemora(VK_CONFIG_NEMORA* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD stored = 0;
    const IRESULT result = LANBOARD::OpenRecord(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(result))
        return result;
    // The filter lies behind the 4-byte size field, so a stored size of 100 leaves 96 bytes for
    // it. The subtraction is unsigned and relies on OpenRecord having succeeded with a size of at
    // least 4.
    LANBOARD::Children children(pBuffer + 4, stored - 4);
    // The outcome is taken from children.Result(), not from the return value of this call.
    children.Read([&](const BYTE* q, DWORD n) { return ReadFilterNemora(&p->Filter, q, n); });
    return children.Result();
}

void InitializeConfig(VK_CONFIG* p)
{
    VKSETUP::InitializeRecord(p);
    p->nConfigs = NOF_VK_CONFIG;
    InitializeConfigNemora(&p->Lan);
}

// Reads the counted form with its single LAN member; the overload below reads the union form,
// where the protocol decides whether that member applies.
IRESULT ReadConfig(VK_CONFIG* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCountedMembers(pBuffer, dwSize, true,
                                        [&](const BYTE* q, DWORD n) { return ReadConfigNemora(&p->Lan, q, n); });
}

IRESULT ReadConfig(VK_CONFIGUNION* p, const BYTE* pBuffer, DWORD dwSize, int eProtocol)
{
    // A protocol other than gigabit LAN is not refused here. The comparison is passed on as a
    // flag, and ReadSelected settles the result for a union without a matching member.
    return LANBOARD::ReadSelected(pBuffer, dwSize, eProtocol == VK_PROTOCOL_GBLAN,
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

void InitializeFuncOptionPing(VK_FUNCOPTION_PING* p) { LANBOARD::InitializeFuncOptionPing(p, VK_LANPORT_PORTA); }

// The port and payload limits are bound here. The port is the same constant that
// InitializeFuncOptionPing uses, and the two should change together so that the default agrees
// with its own check.
bool CheckFuncOptionPing(VK_FUNCOPTION_PING* p)
{
    return LANBOARD::CheckFuncOptionPing(p, VK_LANPORT_PORTA, VK_PINGPAYLOAD_MAX);
}

IRESULT ReadFuncOptionPing(VK_FUNCOPTION_PING* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadFuncOptionPing(p, pBuffer, dwSize, CheckFuncOptionPing);
}

void InitializeFuncOptionPGen(VK_FUNCOPTION_PGEN* p) { LANBOARD::InitializeFuncOptionPGen(p); }

bool CheckFuncOptionPGen(VK_FUNCOPTION_PGEN* p) { return LANBOARD::CheckFuncOptionPGen(p); }

IRESULT ReadFuncOptionPGen(VK_FUNCOPTION_PGEN* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckFuncOptionPGen);
}

void InitializeFuncOption(VK_FUNCOPTION* p)
{
    VKSETUP::InitializeRecord(p);
    // The count belongs to the seven members set up below. Online, Cable and Port are handled as
    // size-only records, so they have no initializer or check of their own in this namespace.
    p->nFuncOptions = NOF_VK_FUNCOPTION;
    LANBOARD::InitializeSizeOnly(&p->Online);
    InitializeFuncOptionPoe(&p->Poe);
    LANBOARD::InitializeSizeOnly(&p->Cable);
    InitializeFuncOptionTrend(&p->Trend);
    InitializeFuncOptionPing(&p->Ping);
    LANBOARD::InitializeSizeOnly(&p->Port);
    InitializeFuncOptionPGen(&p->PGen);
}

IRESULT ReadFuncOption(VK_FUNCOPTION* p, const BYTE* pBuffer, DWORD dwSize)
{
    // The readers are listed in the same order as the members in InitializeFuncOption: Online,
    // Poe, Cable, Trend, Ping, Port, PGen. The list is positional, so swapping two entries would
    // send stored bytes to the wrong member.
    return LANBOARD::ReadCountedMembers(
        pBuffer, dwSize, false, [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&p->Online, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionPoe(&p->Poe, q, n); },
        [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&p->Cable, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionTrend(&p->Trend, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionPing(&p->Ping, q, n); },
        [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&p->Port, q, n); },
        [&](const BYTE* q, DWORD n) { return ReadFuncOptionPGen(&p->PGen, q, n); });
}

IRESULT ReadFuncOption(VK_FUNCOPTIONUNION* p, const BYTE* pBuffer, DWORD dwSize, int eFunction)
{
    // Must be a reference: the lambdas write through g into the caller's union, and a copy would
    // lose what they read.
    auto& g = p->Generic;
    // A union holds one option at a time, so the function picks the single member to fill. Cable
    // has no case here although the counted form stores it, and it therefore takes the default
    // branch.
    switch (eFunction) {
    case VK_FUNCTION_ONLINE:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&g.Online, q, n); });
    case VK_FUNCTION_TREND:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionTrend(&g.Trend, q, n); });
    case VK_FUNCTION_POE:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionPoe(&g.Poe, q, n); });
    case VK_FUNCTION_PING:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionPing(&g.Ping, q, n); });
    case VK_FUNCTION_PORT:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return LANBOARD::ReadSizeOnly(&g.Port, q, n); });
    case VK_FUNCTION_PGEN:
        return LANBOARD::ReadSelected(pBuffer, dwSize, true,
                                      [&](const BYTE* q, DWORD n) { return ReadFuncOptionPGen(&g.PGen, q, n); });
    default:
        // The false flag tells ReadSelected that no member belongs to this function. The lambda is
        // there to complete the call and would report invalid data if it were run.
        return LANBOARD::ReadSelected(pBuffer, dwSize, false, [](const BYTE*, DWORD) { return IRESULT_INVALIDDATA; });
    }
}

void InitializeTrgFactorSetup(VK_TRGFACTORSETUP* p, VK_TRIGGER eTrigger)
{
    VKSETUP::InitializeRecord(p);
    // Trigger 0 starts on a layer 2 match, and every other trigger starts on the external input.
    // CheckTrgFactorSetup applies the same split.
    p->eFactor = eTrigger == 0 ? VK_TRGFACTOR_LAYER2 : VK_TRGFACTOR_EXTIN;
    p->eEdge = VK_TRGEDGE_FALLING;
    LANBOARD::InitializeAddressPattern(*p, kFilterRules);
}

bool CheckTrgFactorSetup(VK_TRGFACTORSETUP* p, VK_TRIGGER eTrigger)
{
    bool changed = LANBOARD::Force(p->dwSize, sizeof *p);
    // Trigger 0 may use layer 2 or IPv4 and falls back to layer 2; the others have a single
    // permitted factor. An IPv4 factor is thus kept on trigger 0 but becomes EXTIN on trigger 1.
    if (eTrigger == 0)
        changed |= LANBOARD::ResetUnless(
            p->eFactor, p->eFactor == VK_TRGFACTOR_LAYER2 || p->eFactor == VK_TRGFACTOR_IPV4, VK_TRGFACTOR_LAYER2);
    else
        changed |= LANBOARD::Force(p->eFactor, VK_TRGFACTOR_EXTIN);
    // The falling edge is the one accepted value for every trigger, whatever was stored.
    changed |= LANBOARD::Force(p->eEdge, VK_TRGEDGE_FALLING);
    changed |= LANBOARD::CheckAddressPattern(*p, kFilterRules);
    return changed;
}

IRESULT ReadTrgFactorSetup(VK_TRGFACTORSETUP* p, const BYTE* pBuffer, DWORD dwSize, VK_TRIGGER eTrigger)
{
    // The check needs the trigger number, which ReadCheckedLeaf does not pass, so the lambda
    // carries it along.
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize,
                                     [&](VK_TRGFACTORSETUP* f) { return CheckTrgFactorSetup(f, eTrigger); });
}

void InitializeTrgActionSetup(VK_TRGACTIONSETUP* p) { LANBOARD::InitializeTrgActionSetup(p); }

bool CheckTrgActionSetup(VK_TRGACTIONSETUP* p) { return LANBOARD::CheckTrgActionSetup(p); }

IRESULT ReadTrgActionSetup(VK_TRGACTIONSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckTrgActionSetup);
}

void InitializeTriggerSetup(VK_TRIGGERSETUP* p, VK_TRIGGER eTrigger)
{
    VKSETUP::InitializeRecord(p);
    p->fSw = 0;
    // Only the factor depends on the trigger number; the action gets the same defaults for every
    // trigger.
    InitializeTrgFactorSetup(&p->Factor, eTrigger);
    InitializeTrgActionSetup(&p->Action);
}

IRESULT ReadTriggerSetup(VK_TRIGGERSETUP* p, const BYTE* pBuffer, DWORD dwSize, VK_TRIGGER eTrigger)
{
    // The shared reader knows nothing of trigger numbers, so the factor reader is wrapped to carry
    // eTrigger down to CheckTrgFactorSetup.
    return LANBOARD::ReadTriggerSetup(p, pBuffer, dwSize, [&](VK_TRGFACTORSETUP* f, const BYTE* q, DWORD n) {
        return ReadTrgFactorSetup(f, q, n, eTrigger);
    });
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
    // The index supplied by the shared code becomes the trigger number, which is how the entry at
    // index 0 gets the layer 2 default and the rest EXTIN.
    LANBOARD::InitializeTriggerSet(
        p, [](VK_TRIGGERSETUP* t, unsigned i) { InitializeTriggerSetup(t, static_cast<VK_TRIGGER>(i)); });
}

IRESULT ReadTriggerSet(VK_TRIGGERSETSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    // Uses the index in the same way as InitializeTriggerSet, so each stored trigger is checked
    // under the rule its default was made by.
    return LANBOARD::ReadTriggerSet(p, pBuffer, dwSize, [](VK_TRIGGERSETUP* t, unsigned i, const BYTE* q, DWORD n) {
        return ReadTriggerSetup(t, q, n, static_cast<VK_TRIGGER>(i));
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
    // These defaults pass CheckIfOptionNemora unchanged: negotiation is on, which permits 1000M,
    // and the duplex is full, as 1000M requires.
    p->eNegotiation = VK_LANNEGO_MULTI;
    p->eSpeed = VK_LANSPEED_1000M;
    p->eDuplex = VK_LANDUPLEX_FULL;
    p->ePortAIf = VK_LANPORTAIF_MDI;
}

// Gigabit needs negotiation and full duplex, so speed is checked after the negotiation and
// duplex after the speed.
bool CheckIfOptionNemora(VK_IFOPTION_NEMORA* p)
{
    bool changed = LANBOARD::Force(p->dwSize, sizeof *p);
    // An out-of-range negotiation becomes MULTI, not OFF, so a stored speed of 1000M can survive
    // the next test.
    changed |= LANBOARD::ResetAbove(p->eNegotiation, VK_LANNEGO_MULTI, VK_LANNEGO_MULTI);
    // Uses the negotiation as just corrected. With negotiation OFF, 1000M is invalid and drops to
    // 100M, as does any unknown speed.
    const bool speedValid = p->eSpeed == VK_LANSPEED_10M || p->eSpeed == VK_LANSPEED_100M ||
                            (p->eSpeed == VK_LANSPEED_1000M && p->eNegotiation != VK_LANNEGO_OFF);
    changed |= LANBOARD::ResetUnless(p->eSpeed, speedValid, VK_LANSPEED_100M);
    // Looks at the corrected speed. MULTI, 1000M and half duplex end up as full duplex, but OFF,
    // 1000M and half first become 100M, at which half duplex is allowed and stays.
    const bool duplexValid =
        p->eDuplex == VK_LANDUPLEX_FULL || (p->eDuplex == VK_LANDUPLEX_HALF && p->eSpeed != VK_LANSPEED_1000M);
    changed |= LANBOARD::ResetUnless(p->eDuplex, duplexValid, VK_LANDUPLEX_FULL);
    // The highest valid value and the fallback differ here: anything above MDIX returns to the
    // default MDI.
    changed |= LANBOARD::ResetAbove(p->ePortAIf, VK_LANPORTAIF_MDIX, VK_LANPORTAIF_MDI);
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
    // Both LAN interface values select the same member, so an option stored under either one is
    // read into Generic.Lan.
    return LANBOARD::ReadSelected(pBuffer, dwSize, eInterface == VK_INTERFACE_LAN || eInterface == VK_INTERFACE_GBLAN,
                                  [&](const BYTE* q, DWORD n) { return ReadIfOptionNemora(&p->Generic.Lan, q, n); });
}

void InitializeCaptureBufSetup(VK_CAPTUREBUFSETUP* p) { LANBOARD::InitializeCaptureBufSetup(p, false); }

// The flag must match the one given to InitializeCaptureBufSetup, so that defaults and check
// follow the same variant of the shared rules.
bool CheckCaptureBufSetup(VK_CAPTUREBUFSETUP* p) { return LANBOARD::CheckCaptureBufSetup(p, false); }

IRESULT ReadCaptureBufSetup(VK_CAPTUREBUFSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCaptureBufSetup(p, pBuffer, dwSize, CheckCaptureBufSetup);
}

void InitializeRecordControl(VK_RECORDCONTROL* p)
{
    VKSETUP::InitializeRecord(p);
    p->eTimeStampRec = VK_TIMESTAMPREC_1us;
    p->eRunSaveDrive = VK_RUNSAVEDRIVE_CF0;
}

bool CheckRecordControl(VK_RECORDCONTROL* p)
{
    // Binds the 40 ns time stamp constant and the USB host answer, neither of which
    // ReadRecordControl could pass through the one-argument callback.
    return LANBOARD::CheckRecordControl(p, VK_TIMESTAMPREC_40ns, IsUsbHostEnabled());
}

IRESULT ReadRecordControl(VK_RECORDCONTROL* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckRecordControl);
}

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
    // The nested data record gets its defaults from the same kFilterRules that CheckFindData
    // applies.
    InitializeFindData(&p->Data);
}

IRESULT ReadFindSetup(VK_FINDSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadFindSetup(p, pBuffer, dwSize);
}

void InitializeTblEditCmdSetup(VK_TBLEDITCMDSETUP* p) { LANBOARD::InitializeTblEditCmdSetup(p); }

bool CheckTblEditCmdSetup(VK_TBLEDITCMDSETUP* p) { return LANBOARD::CheckTblEditCmdSetup(p, NOF_VK_PGENDATA); }

IRESULT ReadTblEditCmdSetup(VK_TBLEDITCMDSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return LANBOARD::ReadCheckedLeaf(p, pBuffer, dwSize, CheckTblEditCmdSetup);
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
    // The USB host answer goes in directly, in place of a check callback as in most readers here;
    // it must be the same answer that CheckMiscSetup uses.
    return LANBOARD::ReadMiscSetup(pMiscSetup, pBuffer, dwSize, IsUsbHostEnabled());
}

void InitializeAnaSetup(VK_ANASETUP* p)
{
    VKSETUP::InitializeRecord(p);
    // The mode has no initializer of its own in this namespace, so its size, function and protocol
    // are set by hand. Both values are covered by kBoardMode, and they must stay so for the
    // default to match the mode this board reads.
    p->ModeSetup.dwSize = sizeof p->ModeSetup;
    p->ModeSetup.eFunction = VK_FUNCTION_ONLINE;
    p->ModeSetup.eProtocol = VK_PROTOCOL_GBLAN;
    InitializeConfig(&p->Config);
    InitializeFuncOption(&p->FuncOption);
    InitializeTriggerSet(&p->TriggerSet);
    LANBOARD::InitializeSizeOnly(&p->InterfaceSetup);
    InitializeIfOption(&p->InterfaceOption);
    InitializeCaptureBufSetup(&p->CaptureSet);
    InitializeRecordControl(&p->RecordControl);
    LANBOARD::InitializeSizeOnly(&p->DisplayControl);
    InitializeFindSetup(&p->FindSetup);
    InitializeTblEditCmdSetup(&p->TblEditCmdSetup);
    InitializeFileSaveSetup(&p->FileSaveSetup);
    InitializeMiscSetup(&p->MiscSetup);
}

IRESULT ReadAnaSetup(VK_ANASETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    // The test has to come first because InitializeAnaSetup writes through p.
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // The setup holds full defaults before the shared reader sees it, so a member that the reader
    // does not fill keeps a defined value.
    InitializeAnaSetup(p);
    return LANBOARD::ReadBoardSetup(p, pBuffer, dwSize, kBoardMode, IsUsbHostEnabled());
}

void InitializeNemoraSetupSection(VK_ANASETUPSECTION* pSection)
{
    LANBOARD::InitializeBoardSection(pSection, InitializeAnaSetup);
}

IRESULT ReadNemoraSetupSection(VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    // Passing ReadAnaSetup, and not the shared board reader, brings in this board's defaults, mode
    // mask and USB host answer for the section body.
    return LANBOARD::ReadBoardSection(pSection, pBuffer, dwSize, ReadAnaSetup);
}

}  // namespace XB7G
