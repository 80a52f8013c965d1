// Interface setting, interface options, capture buffer and recording control of the
// standard setup.
#include <cstring>

#include "VKSetupmTalorenSections.h"
#include "setup/taloren/SectionsRules.h"

namespace TALOREN {

using namespace sectionrules;
using namespace VKSETUP;

namespace {

// Shared by initialization and check, so an invalid port falls back to the same one a new setup
// would get for that model.
VK_IFPORT DefaultPort(const VK_MODELSELECTION* pModelSelection)
{
    return IsHighSpeedModel(pModelSelection) ? VK_IFPORT_SUB : VK_IFPORT_MAIN;
}

}  // namespace

void InitializeInterfaceSetup(const VK_MODELSELECTION* pModelSelection, VK_INTERFACESETUP* p)
{
    InitializeRecord(p);
    p->ePort = DefaultPort(pModelSelection);
    p->ePortEx = VK_IFPORTEX_PORT0;
    p->fErSw = 1;
    p->usDelayRsOn = 100;
    p->usDelaySd = 100;
    p->usDelayRsOff = 100;
    p->usDelayCsOn = 100;
    p->usDelayCsOff = 100;
    p->usDelayCdOn = 100;
    p->usDelayRd = 100;
    p->usDelayCdOff = 100;
}

// The filler bytes are cleared after the read, so leftovers in stored data do not get into the
// setup.
IRESULT ReadInterfaceSetup(VK_INTERFACESETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    const IRESULT iResult = ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(iResult))
        return iResult;
    std::memset(p->_filler2, 0, sizeof(p->_filler2));
    return IRESULT_NOERROR;
}

// Returns true when a value had to be changed. Switches and selections that are out of range
// return to their defaults, while the delays are cut to their limit.
bool CheckInterfaceSetup(const VK_MODELSELECTION* pModelSelection, VK_INTERFACESETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->ePort, VK_IFPORT_SUB, DefaultPort(pModelSelection));
    f |= ResetAbove(p->fAutoLineCtrl, 1, 0);
    // The fallback is 1, unlike the other switches here, because this one is on by default.
    f |= ResetAbove(p->fErSw, 1, 1);
    for (USHORT* pus : {&p->usDelayRsOn, &p->usDelaySd, &p->usDelayRsOff, &p->usDelayCsOn, &p->usDelayCsOff,
                        &p->usDelayCdOn, &p->usDelayRd, &p->usDelayCdOff}) {
        // A delay that is too long is limited, not reset: 12000 becomes 9999, not the default of
        // 100.
        f |= AtMost(*pus, 9999);
    }
    f |= ResetAbove(p->fPowerOut, 1, 0);
    return f;
}

void InitializeIfOptionRs232(VK_IFOPTION_RS232* p)
{
    InitializeRecord(p);
    p->eMode = VK_IFMODE_DTE;
    p->ePolarity = VK_IFPOLARITY_NORMAL;
}

IRESULT ReadIfOptionRs232(VK_IFOPTION_RS232* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// The fallbacks repeat the values of InitializeIfOptionRs232. If a default changes there, it has
// to change here too.
bool CheckIfOptionRs232(VK_IFOPTION_RS232* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eMode, VK_IFMODE_DCE, VK_IFMODE_DTE);
    f |= ResetAbove(p->ePolarity, VK_IFPOLARITY_INVERT, VK_IFPOLARITY_NORMAL);
    return f;
}

void InitializeIfOptionRs530(VK_IFOPTION_RS530* p)
{
    InitializeRecord(p);
    p->eDrvCtrl = VK_IFDRVCTRL_OFF;
    p->eMode = VK_IFMODE_DTE;
    p->ePolarity = VK_IFPOLARITY_NORMAL;
}

IRESULT ReadIfOptionRs530(VK_IFOPTION_RS530* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// As with RS-232, each invalid selection returns to its initial value on its own, without touching
// the other fields.
bool CheckIfOptionRs530(VK_IFOPTION_RS530* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eDrvCtrl, VK_IFDRVCTRL_AUTO, VK_IFDRVCTRL_OFF);
    f |= ResetAbove(p->eMode, VK_IFMODE_DCE, VK_IFMODE_DTE);
    f |= ResetAbove(p->ePolarity, VK_IFPOLARITY_INVERT, VK_IFPOLARITY_NORMAL);
    f |= ResetAbove(p->fV35Select, 1, 0);
    return f;
}

void InitializeIfOptionProbe(VK_IFOPTION_PROBE* p)
{
    InitializeRecord(p);
    p->eLevel = VK_IFLEVEL_5V;
    p->eExtSelect = VK_IFEXTSEL_POD;
    p->ePolarity = VK_IFPOLARITY_NORMAL;
    p->eClockPolarity = VK_IFPOLARITY_NORMAL;
}

IRESULT ReadIfOptionProbe(VK_IFOPTION_PROBE* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// Data and clock polarity are checked separately, so an invalid one does not reset the other.
bool CheckIfOptionProbe(VK_IFOPTION_PROBE* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eLevel, VK_IFLEVEL_NOPU, VK_IFLEVEL_5V);
    f |= ResetAbove(p->eExtSelect, VK_IFEXTSEL_EXT, VK_IFEXTSEL_POD);
    f |= ResetAbove(p->ePolarity, VK_IFPOLARITY_INVERT, VK_IFPOLARITY_NORMAL);
    f |= ResetAbove(p->eClockPolarity, VK_IFPOLARITY_INVERT, VK_IFPOLARITY_NORMAL);
    return f;
}

// All three options are set up side by side, whichever interface is in use.
void InitializeIfOption(VK_IFOPTION* p)
{
    InitializeRecord(p);
    p->nOptions = NOF_VK_IFOPTIONS;
    InitializeIfOptionRs232(&p->Rs232);
    InitializeIfOptionRs530(&p->Rs530);
    InitializeIfOptionProbe(&p->Probe);
}

// The options are stored in a fixed order: RS-232, RS-530, probe. When the walk stops early, the
// remaining options keep their present values, so the record should be initialized before reading.
IRESULT ReadIfOption(VK_IFOPTION* p, const BYTE* pBuffer, DWORD dwSize)
{
    ChildReader walker;
    const IRESULT iResult = BeginCounted(pBuffer, dwSize, &walker);
    if (IRESULT_FAILED(iResult))
        return iResult;
    if (!walker.Read([&](const BYTE* b, DWORD n) { return ReadIfOptionRs232(&p->Rs232, b, n); }))
        return walker.Result();
    if (!walker.Read([&](const BYTE* b, DWORD n) { return ReadIfOptionRs530(&p->Rs530, b, n); }))
        return walker.Result();
    if (!walker.Read([&](const BYTE* b, DWORD n) { return ReadIfOptionProbe(&p->Probe, b, n); }))
        return walker.Result();
    return IRESULT_NOERROR;
}

// The parts use |= so that each check runs even after an earlier one has reported a change; a
// short-circuiting || would skip the remaining repairs.
bool CheckIfOption(VK_IFOPTION* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= Force(p->nOptions, NOF_VK_IFOPTIONS);
    f |= CheckIfOptionRs232(&p->Rs232);
    f |= CheckIfOptionRs530(&p->Rs530);
    f |= CheckIfOptionProbe(&p->Probe);
    return f;
}

void InitializeCaptureBufSetup(VK_CAPTUREBUFSETUP* p)
{
    InitializeRecord(p);
    p->eCaptureBuf = VK_CAPTUREBUF_0;
    p->eAutoSaveSize = VK_AUTOSAVESIZE_BUF;
    // Lies within the range of 1 to 1024 that CheckCaptureBufSetup enforces.
    p->sAutoSaveFiles = 30;
    p->eAutoSaveMode = VK_AUTOSAVEMODE_OFF;
    p->eAutoBackup = VK_AUTOBACKUP_OFF;
}

// Here the mode is derived from the two switches; CheckCaptureBufSetup later goes the other way
// and sets the switches from the mode. The record must be initialized first, so that a mode
// missing from the stored data reads as off.
IRESULT ReadCaptureBufSetup(VK_CAPTUREBUFSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    const IRESULT iResult = ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // Records older than the mode field keep the automatic save only in the two switches.
    if (p->eAutoSaveMode == VK_AUTOSAVEMODE_OFF && p->fAutoSaveSw != 0) {
        // With the switch on, append 0 gives continuous and append 1 gives append. A mode other
        // than off is never overridden by the switches.
        p->eAutoSaveMode = p->fAutoSaveAppend != 0 ? VK_AUTOSAVEMODE_APPEND : VK_AUTOSAVEMODE_CONTINUOUS;
    }
    return IRESULT_NOERROR;
}

bool CheckCaptureBufSetup(VK_CAPTUREBUFSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eCaptureBuf, NOF_VK_CAPTUREBUF - 1, VK_CAPTUREBUF_0);
    // Each buffer has its own protection flag, and an invalid one is reset to unprotected.
    for (BOOL8& fProtect : p->fProtect)
        f |= ResetAbove(fProtect, 1, 0);
    f |= ResetAbove(p->fFullStop, 1, 0);
    f |= ResetAbove(p->eAutoSaveSize, VK_AUTOSAVESIZE_64M, VK_AUTOSAVESIZE_BUF);
    // The number of files is brought to the nearest limit: 0 becomes 1 and 5000 becomes 1024.
    f |= AtLeast(p->sAutoSaveFiles, 1);
    f |= AtMost(p->sAutoSaveFiles, 1024);
    // From here on the mode is the master and the two older switches only mirror it. Full stop
    // gives the same switches as continuous, so the switches alone cannot tell these two modes
    // apart.
    switch (p->eAutoSaveMode) {
    case VK_AUTOSAVEMODE_CONTINUOUS:
    case VK_AUTOSAVEMODE_FULLSTOP:
        f |= Force(p->fAutoSaveSw, 1);
        f |= Force(p->fAutoSaveAppend, 0);
        break;
    case VK_AUTOSAVEMODE_APPEND:
        f |= Force(p->fAutoSaveSw, 1);
        f |= Force(p->fAutoSaveAppend, 1);
        break;
    // Takes in the off mode as well as any unknown value, and both end with the mode off and the
    // switches cleared.
    default:
        f |= Force(p->eAutoSaveMode, VK_AUTOSAVEMODE_OFF);
        f |= Force(p->fAutoSaveSw, 0);
        f |= Force(p->fAutoSaveAppend, 0);
        break;
    }
    f |= ResetAbove(p->eAutoBackup, VK_AUTOBACKUP_SRAM, VK_AUTOBACKUP_OFF);
    return f;
}

void InitializeRecordControl(VK_RECORDCONTROL* p)
{
    InitializeRecord(p);
    p->eIdleTimeRec = VK_IDLETIMEREC_OFF;
    p->eTimeStampRec = VK_TIMESTAMPREC_OFF;
    p->eHsTimeStampRec = VK_HSTIMESTAMPREC_100us;
    p->eRunSaveDrive = VK_RUNSAVEDRIVE_CF0;
}

IRESULT ReadRecordControl(VK_RECORDCONTROL* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// The model decides two of the rules, so a record that is valid for one model may be changed when
// it is checked for another.
bool CheckRecordControl(const VK_MODELSELECTION* pModelSelection, VK_RECORDCONTROL* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eIdleTimeRec, VK_IDLETIMEREC_1ms, VK_IDLETIMEREC_OFF);
    // KAPPA core models accept resolutions up to the 1us setting, others only up to MS10ms. A
    // value above the limit turns the time stamps off instead of choosing the nearest resolution.
    f |= ResetAbove(p->eTimeStampRec, IsKappaCoreModel(pModelSelection) ? VK_TIMESTAMPREC_1us : VK_TIMESTAMPREC_MS10ms,
                    VK_TIMESTAMPREC_OFF);
    // This range is tested at both ends, since values below the 1ms setting are invalid too.
    // Either way the result is the default of 100us.
    if (UByte(p->eHsTimeStampRec) < VK_HSTIMESTAMPREC_1ms || UByte(p->eHsTimeStampRec) > VK_HSTIMESTAMPREC_1us) {
        f |= Force(p->eHsTimeStampRec, VK_HSTIMESTAMPREC_100us);
    }
    // High-speed models do not keep the line state recording: even a valid 1 is forced to 0. On
    // other models 0 and 1 both stand.
    if (IsHighSpeedModel(pModelSelection)) {
        f |= Force(p->fLineStateRec, 0);
    } else {
        f |= ResetAbove(p->fLineStateRec, 1, 0);
    }
    f |= ResetAbove(p->fTimeStampExtend, 1, 0);
    return f;
}

}  // namespace TALOREN
