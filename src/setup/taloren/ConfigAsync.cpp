// Character-oriented configurations: asynchronous, synchronous and burst.
#include "VKSetupmTaloren.h"
#include "setup/taloren/ConfigRules.h"

namespace TALOREN {

using namespace configrules;
using VKSETUP::AtLeast;
using VKSETUP::AtMost;

// Gives defaults to the asynchronous, synchronous and burst records, loads them and repairs them
// in place. The asynchronous and burst records hold the frame-end character twice, as a masked
// pair and as a count with a single character. Loading fills the pair from the single character
// when the pair is empty, and checking then derives the single character from the pair. The checks
// run in a fixed order because the data code limits the data bits, and in the synchronous record
// the bits limit the parity.
void InitializeConfigAsync(VK_CONFIG_ASYNC* p)
{
    VKSETUP::InitializeRecord(p);
    p->lSpeedSd = VKSTDANA_SPEED_DEFAULT;
    p->lSpeedRd = VKSTDANA_SPEED_DEFAULT;
    p->eDataCode = VK_DATACODE_ASCII;
    p->eDataBit = VK_DATABIT_8;
    p->eParity = VK_PARITY_NONE;
    p->eStopBit = VK_STOPBIT_1;
    p->eDataFormat = VK_DATAFORMAT_NRZ;
    p->cFrmEndTime = 5;
    InitializeCharacterFraming(p);
    SetNoData(&p->mbFrmEndChar[0]);
    SetNoData(&p->mbFrmEndChar[1]);
}

IRESULT ReadConfigAsync(VK_CONFIG_ASYNC* p, const BYTE* pBuffer, DWORD dwSize)
{
    // Preset before ReadLeaf so that entries the stored record does not supply still count as no
    // data, the state ConvertOlderFrmEndChar looks for before it takes over the single character.
    SetNoData(&p->mbFrmEndChar[0]);
    SetNoData(&p->mbFrmEndChar[1]);
    const IRESULT iResult = VKSETUP::ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // The signedness of plain char depends on the platform, so the cast fixes it: a stored 0xC8 is
    // read as -56 and becomes 100, as do 0 and 101.
    const int t = static_cast<signed char>(p->cFrmEndTime);
    if (t <= 0 || t > 100)
        p->cFrmEndTime = 100;
    // Needs the stored count and character, so it follows the read. A count of 1 with character
    // 0x03 turns an empty first entry into mask 0xFF, pattern 0x03.
    ConvertOlderFrmEndChar(p->mbFrmEndChar, p->bFrmEndCharCount, p->cFrmEndChar);
    return IRESULT_NOERROR;
}

// Accepts a null model selection, because MaxSpeedOf then asks for the limit of the unknown model.
bool CheckConfigAsync(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_ASYNC* p)
{
    const int32_t lMax = MaxSpeedOf(pModelSelection);
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_ASYNC));
    fChanged |= ClampSpeed(p->lSpeedSd, VKSTDANA_SPEED_MINIMUM, lMax);
    fChanged |= ClampSpeed(p->lSpeedRd, VKSTDANA_SPEED_MINIMUM, lMax);
    // Repairs the code first and then the bits it allows: JIS7 with 8 bits ends with 7, and a code
    // above BAUDOT ends as HEX with 8.
    fChanged |= CheckDataCodeAndBits(p->eDataCode, p->eDataBit);
    fChanged |= ResetAbove(p->eParity, VK_PARITY_MP, VK_PARITY_NONE);
    fChanged |= ResetAbove(p->eStopBit, VK_STOPBIT_2, VK_STOPBIT_1);
    fChanged |= Force(p->eDataFormat, VK_DATAFORMAT_NRZ);
    // The masked pair is the master. Mask 0xFF with pattern 0x0D gives count 1 and character 0x0D,
    // while another mask gives 0 and 0, so a change made only to the single character is lost
    // here.
    fChanged |= DeriveFrmEndChar(p->mbFrmEndChar, p->bFrmEndCharCount, p->cFrmEndChar);
    // Differs from the read, which turns 0 into 100: here 0 or less becomes 1.
    fChanged |= CheckFrmEndTime(p->cFrmEndTime);
    fChanged |= CheckCharacterFraming(p);
    return fChanged;
}

void InitializeConfigSync(VK_CONFIG_SYNC* p)
{
    VKSETUP::InitializeRecord(p);
    p->lSpeedSd = VKSTDANA_SPEED_DEFAULT;
    p->lSpeedRd = VKSTDANA_SPEED_DEFAULT;
    p->eDataCode = VK_DATACODE_ASCII;
    p->eDataBit = VK_DATABIT_8;
    p->eParity = VK_PARITY_NONE;
    p->eClock = VK_CLOCK_ST2;
    p->eDataFormat = VK_DATAFORMAT_NRZ;
    p->bSynCharCount = 2;
    p->cSynChar[0] = 0x16;
    p->cSynChar[1] = 0x16;
    p->cRstChar[0] = static_cast<char>(0xFF);
    p->bRstRepeat = 2;
    InitializeCharacterFraming(p);
}

IRESULT ReadConfigSync(VK_CONFIG_SYNC* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

bool CheckConfigSync(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_SYNC* p)
{
    const int32_t lMax = MaxSpeedOf(pModelSelection);
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_SYNC));
    fChanged |= ClampSpeed(p->lSpeedSd, VKSTDANA_SPEED_MINIMUM, lMax);
    fChanged |= ClampSpeed(p->lSpeedRd, VKSTDANA_SPEED_MINIMUM, lMax);
    // Has to run before the parity rule, which uses the bits left here: TRANSCODE forces 6 bits,
    // and the record therefore ends without parity.
    fChanged |= CheckDataCodeAndBits(p->eDataCode, p->eDataBit);
    // Parity follows the (repaired) character length: none with 6 or 8 bits, a real parity
    // bit with 5 or 7.
    if (p->eDataBit == VK_DATABIT_6 || p->eDataBit == VK_DATABIT_8) {
        fChanged |= Force(p->eParity, VK_PARITY_NONE);
    } else {
        // Values from ODD to SPACE are kept and others become SPACE.
        const unsigned parity = UByte(p->eParity);
        if (parity < VK_PARITY_ODD || parity > VK_PARITY_SPACE)
            fChanged |= Force(p->eParity, VK_PARITY_SPACE);
    }
    fChanged |= ResetAbove(p->eClock, VK_CLOCK_AR, VK_CLOCK_ST2);
    fChanged |= ResetAbove(p->eDataFormat, VK_DATAFORMAT_NRZI, VK_DATAFORMAT_NRZ);
    // A count of 3 becomes 1 and the first character is cleared, while the second is left alone.
    fChanged |= CheckCharCount12(p->bSynCharCount, p->cSynChar);
    fChanged |= AtLeast(p->bRstRepeat, 1);
    fChanged |= AtMost(p->bRstRepeat, 99);
    fChanged |= ResetAbove(p->bSuppressCharCount, 1, 0);
    fChanged |= CheckCharacterFraming(p);
    return fChanged;
}

void InitializeConfigBurst(VK_CONFIG_BURST* p)
{
    VKSETUP::InitializeRecord(p);
    // CheckConfigBurst forces both dummy speeds back to this same number, so the default passes
    // the check unchanged.
    p->lSpeedDummy1 = 10000000;
    p->lSpeedDummy2 = 10000000;
    p->eDataCode = VK_DATACODE_HEX;
    p->eDataBit = VK_DATABIT_8;
    p->eParity = VK_PARITY_NONE;
    p->cFrmEndTime = 5;
    p->eSequence = VK_DATASEQUENCE_LSBFIRST;
    SetNoData(&p->mbFrmEndChar[0]);
    SetNoData(&p->mbFrmEndChar[1]);
}

IRESULT ReadConfigBurst(VK_CONFIG_BURST* p, const BYTE* pBuffer, DWORD dwSize)
{
    SetNoData(&p->mbFrmEndChar[0]);
    SetNoData(&p->mbFrmEndChar[1]);
    const IRESULT iResult = VKSETUP::ReadLeaf(p, pBuffer, dwSize);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // A count above 1 is dropped before the conversion below, which would otherwise turn its
    // character into an exact masked entry.
    if (p->bFrmEndCharCount > 1) {
        p->bFrmEndCharCount = 0;
        p->cFrmEndChar[0] = 0;
    }
    // Same signed test as in the asynchronous record but with another fallback: 0, -1 and 101
    // become 10 here, not 100.
    const int t = static_cast<signed char>(p->cFrmEndTime);
    if (t <= 0 || t > 100)
        p->cFrmEndTime = 10;
    ConvertOlderFrmEndChar(p->mbFrmEndChar, p->bFrmEndCharCount, p->cFrmEndChar);
    return IRESULT_NOERROR;
}

bool CheckConfigBurst(VK_CONFIG_BURST* p)
{
    bool fChanged = Force(p->dwSize, sizeof(VK_CONFIG_BURST));
    fChanged |= Force(p->lSpeedDummy1, 10000000);
    fChanged |= Force(p->lSpeedDummy2, 10000000);
    switch (p->eDataCode) {
    case VK_DATACODE_ASCII:
    case VK_DATACODE_HEX:
        break;
    case VK_DATACODE_EBCDIC:
    case VK_DATACODE_EBCDIK:
    case VK_DATACODE_JIS8:
        fChanged |= Force(p->eDataBit, VK_DATABIT_8);
        break;
    default:
        // The data bits are not forced here; the HEX rule below still keeps them valid, so
        // one pass leaves a consistent record.
        fChanged |= Force(p->eDataCode, VK_DATACODE_HEX);
        break;
    }
    // Placed after the switch so that it also covers a code just reset to HEX: an unknown code
    // with 6 bits ends as HEX with 8, and one with 7 bits keeps 7.
    if ((p->eDataCode == VK_DATACODE_ASCII || p->eDataCode == VK_DATACODE_HEX) && p->eDataBit != VK_DATABIT_7 &&
        p->eDataBit != VK_DATABIT_8)
        fChanged |= Force(p->eDataBit, VK_DATABIT_8);
    fChanged |= ResetAbove(p->eParity, VK_PARITY_MP, VK_PARITY_NONE);
    fChanged |= DeriveFrmEndChar(p->mbFrmEndChar, p->bFrmEndCharCount, p->cFrmEndChar);
    fChanged |= CheckFrmEndTime(p->cFrmEndTime);
    fChanged |= ResetAbove(p->eSequence, VK_DATASEQUENCE_MSBFIRST, VK_DATASEQUENCE_LSBFIRST);
    return fChanged;
}

}  // namespace TALOREN
