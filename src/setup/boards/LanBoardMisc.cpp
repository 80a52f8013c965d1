// Miscellaneous instrument settings as the LAN boards check them. The record and its defaults
// are those of the standard setup; the boards fix the printer, the buzzer and the power-on
// start, and know no USB host drive unless the library enables it.
#include "setup/boards/LanBoardRules.h"

namespace LANBOARD {

void InitializeMiscSetup(VK_MISCSETUP* p) { TALOREN::InitializeMiscSetup(p); }

static bool CheckAutoRunTime(VK_AUTORUNTIME& t, bool dayZeroAllowed)
{
    bool changed = ResetAbove(t.fSw, 1, 0);
    if (t.bMin > 59)
        changed |= Force(t.bMin, 59);
    if (t.bHour > 23)
        changed |= Force(t.bHour, 23);
    if (t.bDay == 0 && !dayZeroAllowed)
        changed |= Force(t.bDay, 1);
    else if (t.bDay >= 32)
        changed |= Force(t.bDay, 31);
    return changed;
}

bool CheckMiscSetup(VK_MISCSETUP* p, bool usbHost)
{
    bool changed = Force(p->dwSize, sizeof(VK_MISCSETUP));
    VK_PRINTSETUP& print = p->PrintSetup;
    changed |= Force(print.ePrinter, VK_PRINTER_DPU414);
    changed |= ResetUnless(print.sWidth, print.sWidth == 40 || print.sWidth == 80 || print.sWidth == 136, 80);
    changed |= ResetUnless(print.sLines, print.sLines == -1 || print.sLines == 66, -1);
    const BYTE port = static_cast<BYTE>(print.ePort);
    changed |= ResetUnless(
        print.ePort, port == VK_PRINTPORT_CENTRO || port == VK_PRINTPORT_AUX || (port == VK_PRINTPORT_USB0 && usbHost),
        VK_PRINTPORT_AUX);
    changed |= ResetAbove(print.fAddEofFlag, 1, 1);

    VK_AUXSETUP& aux = p->AuxSetup;
    changed |= ResetAbove(aux.eSpeed, VK_AUXSPEED_230400, VK_AUXSPEED_115200);
    changed |= ResetAbove(aux.eDataBit, VK_AUXDATABIT_8, VK_AUXDATABIT_8);
    changed |= ResetAbove(aux.eParity, VK_AUXPARITY_EVEN, VK_AUXPARITY_NONE);
    changed |= ResetAbove(aux.eStopBit, VK_AUXSTOPBIT_2, VK_AUXSTOPBIT_1);
    changed |= ResetAbove(aux.fXControl, 1, 0);

    changed |= CheckAutoRunTime(p->AutoRun, false);
    changed |= CheckAutoRunTime(p->AutoStop, true);
    changed |= Force(p->fBuzzerSw, 1);
    changed |= ResetAbove(p->fKeyClickSw, 1, 1);
    if (p->bBacklightAutoOffTime > 60)
        changed |= Force(p->bBacklightAutoOffTime, 0);
    changed |= ResetAbove(p->fBatteryWarningSw, 1, 1);
    changed |= Force(p->lPrintOutPage, 1);
    changed |= ResetAbove(p->eAutoRunMode, VK_AUTORUNMODE_HOURLY, VK_AUTORUNMODE_MONTHLY);
    changed |= ResetAbove(p->fRunKeyCheck, 1, 0);
    if (p->bAutoPowerOffTime > 60)
        changed |= Force(p->bAutoPowerOffTime, 0);
    changed |= Force(p->fPowerOnRun, 0);

    // The battery warning follows its lock: any lock but OFF keeps the warning on.
    if (p->eBatteryWarningLock != VK_BWARNINGLOCK_OFF) {
        const BYTE lock = static_cast<BYTE>(p->eBatteryWarningLock);
        changed |= ResetUnless(p->eBatteryWarningLock, lock == VK_BWARNINGLOCK_ON || lock == VK_BWARNINGLOCK_STOP,
                               VK_BWARNINGLOCK_ON);
        changed |= Force(p->fBatteryWarningSw, 1);
    } else {
        changed |= Force(p->fBatteryWarningSw, 0);
    }

    changed |= ResetAbove(p->fOutputFuncInhibit, 1, 0);
    changed |= ResetAbove(p->fAutoRunPowerOffStandby, 1, 0);
    changed |= ResetAbove(p->fAutoRunExPowerCheck, 1, 0);
    return changed;
}

IRESULT ReadMiscSetup(VK_MISCSETUP* p, const BYTE* pBuffer, DWORD dwSize, bool usbHost)
{
    DWORD copied = 0;
    const IRESULT result = ReadLeaf(p, pBuffer, dwSize, 44, &copied);
    if (IRESULT_FAILED(result))
        return result;
    // A record that ends before the lock derives it from the warning switch.
    if (copied <= 36)
        p->eBatteryWarningLock = p->fBatteryWarningSw != 0 ? VK_BWARNINGLOCK_ON : VK_BWARNINGLOCK_OFF;
    CheckMiscSetup(p, usbHost);
    return IRESULT_NOERROR;
}

}  // namespace LANBOARD
