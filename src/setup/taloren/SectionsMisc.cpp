// Find, table editing, file saving, miscellaneous instrument settings and the waveform
// monitors of the standard setup.
#include <cstring>

#include "VKSetupmTalorenSections.h"
#include "setup/taloren/SectionsRules.h"

namespace TALOREN {

using namespace sectionrules;
using namespace VKSETUP;

namespace {

// Packed decimal digits: 0xA ... 0xE are no digits and become 0xF ("none").
BYTE RepairBcdByte(BYTE b)
{
    // Each digit is judged on its own, so a bad one leaves its neighbour alone: 0x3B becomes 0x3F
    // and 0xC5 becomes 0xF5. 0x0F passes through, so repairing a byte twice gives the same result
    // as repairing it once.
    BYTE lo = b & 0x0F;
    BYTE hi = (b >> 4) & 0x0F;
    if (lo >= 0x0A && lo <= 0x0E)
        lo = 0x0F;
    if (hi >= 0x0A && hi <= 0x0E)
        hi = 0x0F;
    return static_cast<BYTE>((hi << 4) | lo);
}

// Works for both the start and the stop time; the flag decides only whether day 0 may stay. The
// day is capped at 31 without regard to the month, and nothing compares the two times with each
// other.
bool CheckAutoRunTime(VK_AUTORUNTIME* p, bool fDayZeroAllowed)
{
    bool f = ResetAbove(p->fSw, 1, 0);
    f |= AtMost(p->bMin, 59);
    f |= AtMost(p->bHour, 23);
    // CheckMiscSetup passes false for AutoRun and true for AutoStop, so a zero day can survive in
    // the stop time only.
    if (!fDayZeroAllowed)
        f |= NotZero(p->bDay);
    f |= AtMost(p->bDay, 31);
    return f;
}

}  // namespace

// Writes through p at once, so p must not be null; SetFindSetupDefault is the variant that takes
// null. The SD and RD patterns start as "no data" but the mbW entries as "don't care".
void InitializeFindSetup(VK_FINDSETUP* p)
{
    InitializeRecord(p);
    p->eFactor = VK_FINDFACTOR_TRIGGER;
    p->mfError = VK_TRGERROR_ALL;
    for (VK_MBYTE& mb : p->mbSd)
        SetNoData(&mb);
    for (VK_MBYTE& mb : p->mbRd)
        SetNoData(&mb);
    for (VK_MBYTE& mb : p->mbW)
        SetDontCare(&mb);
    p->eAction = VK_FINDACTION_DISPLAY;
    p->eDirection = VK_FINDDIRECTION_FORWARD;
    p->eTrgErrorTarget = VK_TRGERRORTARGET_BOTH;
}

// A null pointer is ignored here, before InitializeFindSetup would write through it.
void SetFindSetupDefault(VK_FINDSETUP* p)
{
    if (p == nullptr)
        return;
    InitializeFindSetup(p);
}

// Stored values are taken without a range check at this level; CheckFindSetup has to run
// afterwards to bring them into range.
IRESULT ReadFindSetup(VK_FINDSETUP* p, const BYTE* pBuffer, DWORD dwSize) { return ReadLeaf(p, pBuffer, dwSize); }

// Repairs the record in place and returns the combined results of the single repairs. The |=
// operator does not short-circuit, so later fields are still repaired once an earlier one has set
// f; rewriting it with || would skip them.
bool CheckFindSetup(VK_FINDSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eFactor, VK_FINDFACTOR_TMSP, VK_FINDFACTOR_TRIGGER);
    // The error selection is a bit mask, so it is not reset to a default: bits outside
    // VK_TRGERROR_ALL are stripped and the valid choices stay. Values below 32 use just the five
    // lowest bits and are left as they are.
    if (p->mfError >= 32)
        f |= Force(p->mfError, p->mfError & VK_TRGERROR_ALL);
    f |= AtMost(p->usIdleTime, 9999);
    // Only the digits are repaired, not the time they form: 0x99 passes unchanged, while 0x1A
    // becomes 0x1F.
    for (BYTE& b : p->bTimeStamp)
        f |= Force(b, RepairBcdByte(b));
    f |= ResetAbove(p->eAction, VK_FINDACTION_COUNT, VK_FINDACTION_DISPLAY);
    f |= ResetAbove(p->eDirection, VK_FINDDIRECTION_BACKWARD, VK_FINDDIRECTION_FORWARD);
    f |= ResetAbove(p->eTrgErrorTarget, VK_TRGERRORTARGET_RD, VK_TRGERRORTARGET_BOTH);
    return f;
}

// Both sizes start at 1 because CheckTblEditCmdSetup refuses zero. The fill range starts out
// spanning every byte value, 0x00 to 0xFF.
void InitializeTblEditCmdSetup(VK_TBLEDITCMDSETUP* p)
{
    InitializeRecord(p);
    p->eCommand = VK_TBLEDITCMD_COPYTABLE;
    p->eSrcTable = VK_STDTABLENO_0;
    p->eSrcLine = VK_DATALINE_SD;
    p->usCopySize = 1;
    p->cFillBegin[0] = 0x00;
    // Where char is signed, 0xFF does not fit and is stored as -1; the cast makes that conversion
    // explicit and the bit pattern stays 0xFF.
    p->cFillEnd[0] = static_cast<char>(0xFF);
    p->usFillSize = 1;
}

IRESULT ReadTblEditCmdSetup(VK_TBLEDITCMDSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckTblEditCmdSetup(VK_TBLEDITCMDSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->eCommand, VK_TBLEDITCMD_FILL, VK_TBLEDITCMD_COPYTABLE);
    f |= ResetAbove(p->eSrcTable, NOF_VK_STDTABLENO_USER, VK_STDTABLENO_0);
    f |= ResetAbove(p->eSrcLine, VK_DATALINE_RD, VK_DATALINE_SD);
    // The pair of calls keeps the size within 1 to 16384, and the fill size below gets the same
    // bounds.
    f |= NotZero(p->usCopySize);
    f |= AtMost(p->usCopySize, 16384);
    f |= NotZero(p->usFillSize);
    f |= AtMost(p->usFillSize, 16384);
    return f;
}

// Expects a name padded with blanks, not a terminated string, and looks at no more than its first
// five characters. The caller must provide at least that many readable bytes.
bool CheckFatFilename(const char* pFatFilename)
{
    if (pFatFilename == nullptr)
        return false;
    const char* n = pFatFilename;
    // The signed comparison refuses two groups at once: NUL, control characters and the blank, and
    // also bytes from 0x80 up, which turn negative. Without the cast the second group would depend
    // on whether char is signed.
    if (static_cast<signed char>(n[0]) <= 0x20 || n[0] == '$' || n[0] == '%')
        return false;
    // The blank in each entry marks the end of the name, so "CON     " is refused but "CONFIG  "
    // passes.
    for (const char* reserved : {"CON ", "PRN ", "AUX ", "NUL "}) {
        if (std::memcmp(n, reserved, 4) == 0)
            return false;
    }
    // The device number must be a single digit from 1 to 9 followed by a blank: "COM1    " is
    // refused, while "COM0    " and "COM10   " pass.
    if ((std::memcmp(n, "COM", 3) == 0 || std::memcmp(n, "LPT", 3) == 0) && n[3] >= '1' && n[3] <= '9' && n[4] == ' ')
        return false;
    return true;
}

// No file name is expressed by blanks throughout the field, without a terminator;
// CheckFileSaveSetup recognises this state by the first character.
void InitializeFileSaveSetup(VK_FILESAVESETUP* p)
{
    InitializeRecord(p);
    std::memset(p->cFilename, ' ', sizeof(p->cFilename));
    p->eFileType = VK_FILETYPE_DT;
    p->eSaveRange = VK_SAVERANGE_ALL;
    p->ulSavePage = 1;
}

bool CheckFileSaveSetup(VK_FILESAVESETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    // A leading blank makes the whole name count as blank, so a stored " ABC" loses its remaining
    // letters in the loop below.
    bool fBlank = p->cFilename[0] == ' ';
    if (!fBlank) {
        // Extends the eight name characters with a blank three-character extension to the padded
        // form that CheckFatFilename compares. The array has no terminator and must not be used as
        // a C string.
        char szFat[11];
        std::memcpy(szFat, p->cFilename, 8);
        std::memset(szFat + 8, ' ', 3);
        fBlank = !CheckFatFilename(szFat);
    }
    // A refused name is not corrected but blanked completely, which returns the field to the state
    // InitializeFileSaveSetup gives it.
    if (fBlank) {
        for (char& c : p->cFilename)
            f |= Force(c, ' ');
    }
    f |= ResetAbove(p->eFileType, VK_FILETYPE_SU, VK_FILETYPE_DT);
    f |= ResetAbove(p->eSaveRange, VK_SAVERANGE_CUR, VK_SAVERANGE_ALL);
    f |= NotZero(p->ulSavePage);
    f |= AtMost(p->ulSavePage, 99999u);
    return f;
}

// The paired fields start in agreement, as CheckMiscSetup demands: the battery warning switch is 1
// with the lock ON, and buzzer and key click are both 1. A changed default on one side needs the
// other changed too.
void InitializeMiscSetup(VK_MISCSETUP* p)
{
    InitializeRecord(p);
    p->PrintSetup.ePrinter = VK_PRINTER_DPU414;
    p->PrintSetup.sWidth = 80;
    p->PrintSetup.sLines = -1;
    p->PrintSetup.ePort = VK_PRINTPORT_AUX;
    p->PrintSetup.fAddEofFlag = 1;
    p->AuxSetup.eSpeed = VK_AUXSPEED_115200;
    p->AuxSetup.eDataBit = VK_AUXDATABIT_8;
    p->AuxSetup.eParity = VK_AUXPARITY_NONE;
    p->AuxSetup.eStopBit = VK_AUXSTOPBIT_1;
    p->AutoRun.bDay = 1;
    p->AutoStop.bDay = 1;
    p->fBuzzerSw = 1;
    p->fKeyClickSw = 1;
    p->fBatteryWarningSw = 1;
    p->lPrintOutPage = 1;
    p->eAutoRunMode = VK_AUTORUNMODE_MONTHLY;
    p->eBatteryWarningLock = VK_BWARNINGLOCK_ON;
}

IRESULT ReadMiscSetup(VK_MISCSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    const IRESULT iResult = ReadLeaf(p, pBuffer, dwSize);
    // The size is read straight from pBuffer below, so a failed read has to leave first.
    if (IRESULT_FAILED(iResult))
        return iResult;
    // A record that ends before the lock had only the switch.
    if (ReadPackedDWord(pBuffer) <= offsetof(VK_MISCSETUP, eBatteryWarningLock)) {
        // The lock is derived from the switch here because CheckMiscSetup lets the lock win. With
        // a stored switch of 0 and the initial lock ON, that check would force the switch back to
        // 1 and lose the setting; deriving OFF keeps it. VK_BWARNINGLOCK_STOP cannot result from
        // such a record.
        p->eBatteryWarningLock = p->fBatteryWarningSw != 0 ? VK_BWARNINGLOCK_ON : VK_BWARNINGLOCK_OFF;
    }
    return IRESULT_NOERROR;
}

// The model influences only the printer type, the fallback of the printer port and the buzzer
// rule. No model selection is acceptable: SectionProfileOf then supplies a profile without printer
// choice and without fixed buzzer.
bool CheckMiscSetup(const VK_MODELSELECTION* pModelSelection, VK_MISCSETUP* p)
{
    const SectionProfile& profile = SectionProfileOf(pModelSelection);
    bool f = Force(p->dwSize, sizeof(*p));

    VK_PRINTSETUP& print = p->PrintSetup;
    if (profile.fStdPrinter) {
        f |= ResetAbove(print.ePrinter, VK_PRINTER_PCPR201, VK_PRINTER_DPU414);
    } else {
        f |= Force(print.ePrinter, VK_PRINTER_DPU414);
    }
    // The widths form a set, not a range, so a value in between is not rounded to its neighbour:
    // 100 becomes 80, and so does 130.
    if (print.sWidth != 40 && print.sWidth != 80 && print.sWidth != 136)
        f |= Force(print.sWidth, 80);
    if (print.sLines != -1 && print.sLines != 66)
        f |= Force(print.sLines, -1);
    // The limit is the same for all models and only the fallback differs: a port above AUX becomes
    // AUX with a fixed buzzer and CENTRO otherwise.
    f |= ResetAbove(print.ePort, VK_PRINTPORT_AUX, profile.fFixedBuzzer ? VK_PRINTPORT_AUX : VK_PRINTPORT_CENTRO);
    f |= ResetAbove(print.fAddEofFlag, 1, 1);

    VK_AUXSETUP& aux = p->AuxSetup;
    f |= ResetAbove(aux.eSpeed, VK_AUXSPEED_230400, VK_AUXSPEED_115200);
    f |= ResetAbove(aux.eDataBit, VK_AUXDATABIT_8, VK_AUXDATABIT_8);
    f |= ResetAbove(aux.eParity, VK_AUXPARITY_EVEN, VK_AUXPARITY_NONE);
    f |= ResetAbove(aux.eStopBit, VK_AUXSTOPBIT_2, VK_AUXSTOPBIT_1);
    f |= ResetAbove(aux.fXControl, 1, 0);

    f |= CheckAutoRunTime(&p->AutoRun, false);
    f |= CheckAutoRunTime(&p->AutoStop, true);

    // With a fixed buzzer the key click is a free choice; without one it has no setting of its own
    // and follows the buzzer.
    if (profile.fFixedBuzzer) {
        f |= Force(p->fBuzzerSw, 1);
        f |= ResetAbove(p->fKeyClickSw, 1, 1);
    } else {
        // The buzzer switch must be repaired before it is copied, otherwise an invalid value would
        // spread to the key click. A stored 7 first becomes 1, then the key click becomes 1 as
        // well.
        f |= ResetAbove(p->fBuzzerSw, 1, 1);
        f |= Force(p->fKeyClickSw, p->fBuzzerSw);
    }
    f |= ResetAbove(p->bBacklightAutoOffTime, 60, 0);
    f |= ResetAbove(p->fBatteryWarningSw, 1, 1);
    // The page is not kept from the record: whatever was stored, it comes out as 1.
    f |= Force(p->lPrintOutPage, 1);
    f |= ResetAbove(p->eAutoRunMode, VK_AUTORUNMODE_HOURLY, VK_AUTORUNMODE_MONTHLY);
    f |= ResetAbove(p->fRunKeyCheck, 1, 0);
    f |= ResetAbove(p->bAutoPowerOffTime, 60, 0);
    f |= ResetAbove(p->fPowerOnRun, 1, 0);
    // The lock leads and the switch follows: OFF gives 0, every other lock value gives 1. Clearing
    // the switch alone therefore has no lasting effect; code that turns the warning off must set
    // the lock to OFF.
    if (p->eBatteryWarningLock == VK_BWARNINGLOCK_OFF) {
        f |= Force(p->fBatteryWarningSw, 0);
    } else {
        f |= ResetAbove(p->eBatteryWarningLock, VK_BWARNINGLOCK_STOP, VK_BWARNINGLOCK_ON);
        f |= Force(p->fBatteryWarningSw, 1);
    }
    return f;
}

#if VKPC_LEGACY_LAYOUT
// This single monitor record belongs to the legacy layout; the other branch has separate digital
// and analogue records instead, so only one set of functions exists in a build.
void InitializeWaveMonSetup(VK_WAVEMONSETUP* p)
{
    InitializeRecord(p);
    p->eClock = VK_DWAVEMONCLOCK_50us;
    p->eTrgPos = VK_DWAVEMONTRGPOS_CENTER;
    p->mwWordTrgPattern.wMask = 1;
    p->mwWordTrgPattern.wPattern = 0;
    p->eEdgeTrgPolarity = VK_DWAVEMONTRGEDGE_FALLING;
    p->eEdgeTrgLine = VK_DWAVEMONLINE_SD;
}

IRESULT ReadWaveMonSetup(VK_WAVEMONSETUP* p, const BYTE* pBuffer, DWORD dwSize) { return ReadLeaf(p, pBuffer, dwSize); }

bool CheckWaveMonSetup(VK_WAVEMONSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fEnable, 1, 0);
    f |= ResetAbove(p->eClock, VK_DWAVEMONCLOCK_10ns, VK_DWAVEMONCLOCK_50us);
    f |= ResetAbove(p->eTrgPos, VK_DWAVEMONTRGPOS_AFTER, VK_DWAVEMONTRGPOS_CENTER);
    // FALLING is both the highest valid value and the fallback, matching the initial setting.
    f |= ResetAbove(p->eEdgeTrgPolarity, VK_DWAVEMONTRGEDGE_FALLING, VK_DWAVEMONTRGEDGE_FALLING);
    f |= ResetAbove(p->eEdgeTrgLine, VK_DWAVEMONLINE_EX, VK_DWAVEMONLINE_SD);
    return f;
}
#else
// Beyond the legacy record this one has a trigger mode and a trigger type, which start as
// IMMEDIATE and WORD.
void InitializeDWaveMonSetup(VK_DWAVEMONSETUP* p)
{
    InitializeRecord(p);
    p->eClock = VK_DWAVEMONCLOCK_50us;
    p->eTrgPos = VK_DWAVEMONTRGPOS_CENTER;
    p->eTrgMode = VK_DWAVEMONTRGMODE_IMMEDIATE;
    p->mwWordTrgPattern.wMask = 1;
    p->mwWordTrgPattern.wPattern = 0;
    p->eEdgeTrgPolarity = VK_DWAVEMONTRGEDGE_FALLING;
    p->eEdgeTrgLine = VK_DWAVEMONLINE_SD;
    p->eTrgType = VK_DWAVEMONTRGTYPE_WORD;
}

IRESULT ReadDWaveMonSetup(VK_DWAVEMONSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckDWaveMonSetup(VK_DWAVEMONSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fEnable, 1, 0);
    f |= ResetAbove(p->eClock, VK_DWAVEMONCLOCK_10ns, VK_DWAVEMONCLOCK_50us);
    f |= ResetAbove(p->eTrgPos, VK_DWAVEMONTRGPOS_AFTER, VK_DWAVEMONTRGPOS_CENTER);
    f |= ResetAbove(p->eTrgMode, VK_DWAVEMONTRGMODE_FULL, VK_DWAVEMONTRGMODE_IMMEDIATE);
    f |= ResetAbove(p->eEdgeTrgPolarity, VK_DWAVEMONTRGEDGE_FALLING, VK_DWAVEMONTRGEDGE_FALLING);
    f |= ResetAbove(p->eEdgeTrgLine, VK_DWAVEMONLINE_EX, VK_DWAVEMONLINE_SD);
    // The count is signed, so the upper bound alone would let negative values through; together
    // the calls keep 0 to 9999.
    f |= AtLeast(p->sPassCount, 0);
    f |= AtMost(p->sPassCount, 9999);
    f |= ResetAbove(p->eTrgType, VK_DWAVEMONTRGTYPE_DATA, VK_DWAVEMONTRGTYPE_WORD);
    // NOF_VK_TRIGGER is a count, so the highest valid index is one less.
    f |= ResetAbove(p->eTriggerNo, NOF_VK_TRIGGER - 1, VK_TRIGGER_0);
    return f;
}

// The initial trigger level of 10 lies within the limits of both voltage ranges, so changing the
// range does not disturb it.
void InitializeAWaveMonSetup(VK_AWAVEMONSETUP* p)
{
    InitializeRecord(p);
    p->eRange = VK_AWAVEMONRANGE_6V;
    p->eClock = VK_AWAVEMONCLOCK_1us;
    p->eTrgChannel = VK_AWAVEMONCHANNEL_1;
    p->eTrgSlope = VK_AWAVEMONTRGSLOPE_RISING;
    p->sTrgLevel = 10;
    p->eTrgPos = VK_AWAVEMONTRGPOS_CENTER;
    p->eTrgMode = VK_AWAVEMONTRGMODE_IMMEDIATE;
    p->eTrgType = VK_AWAVEMONTRGTYPE_LEVEL;
}

IRESULT ReadAWaveMonSetup(VK_AWAVEMONSETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

bool CheckAWaveMonSetup(VK_AWAVEMONSETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fEnable, 1, 0);
    f |= ResetAbove(p->eRange, VK_AWAVEMONRANGE_12V, VK_AWAVEMONRANGE_6V);
    // The valid clocks are not one continuous run: those up to 1us are accepted, plus 25ns as a
    // single exception. A plain ResetAbove with 1us as its limit could not express that.
    if (UByte(p->eClock) > VK_AWAVEMONCLOCK_1us && p->eClock != VK_AWAVEMONCLOCK_25ns)
        f |= Force(p->eClock, VK_AWAVEMONCLOCK_1us);
    f |= ResetAbove(p->eTrgChannel, VK_AWAVEMONCHANNEL_2, VK_AWAVEMONCHANNEL_1);
    f |= ResetAbove(p->eTrgSlope, VK_AWAVEMONTRGSLOPE_FALLING, VK_AWAVEMONTRGSLOPE_RISING);
    // The limit depends on the range, so eRange must already be repaired at this point. A level of
    // 100 stays with the 12 V range but exceeds the limit of 60 with the 6 V range.
    const short int sLimit = p->eRange == VK_AWAVEMONRANGE_12V ? 120 : 60;
    f |= AtLeast(p->sTrgLevel, -sLimit);
    f |= AtMost(p->sTrgLevel, sLimit);
    f |= ResetAbove(p->eTrgPos, VK_AWAVEMONTRGPOS_AFTER, VK_AWAVEMONTRGPOS_CENTER);
    f |= ResetAbove(p->eTrgMode, VK_AWAVEMONTRGMODE_FULL, VK_AWAVEMONTRGMODE_IMMEDIATE);
    // Unlike the digital monitor, which keeps up to 9999, the analogue one always ends with a pass
    // count of 0.
    f |= Force(p->sPassCount, 0);
    f |= ResetAbove(p->eTrgType, VK_AWAVEMONTRGTYPE_DATA, VK_AWAVEMONTRGTYPE_LEVEL);
    f |= ResetAbove(p->eTriggerNo, NOF_VK_TRIGGER - 1, VK_TRIGGER_0);
    return f;
}
#endif

}  // namespace TALOREN
