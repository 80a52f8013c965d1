// Repairs shared by several protocol configurations.
#ifndef VK_SETUP_TALOREN_CONFIGRULES_H
#define VK_SETUP_TALOREN_CONFIGRULES_H

#include "VKSetupmTalorenConfig.h"

namespace TALOREN {
namespace configrules {

using VKSETUP::Force;
using VKSETUP::ResetAbove;
using VKSETUP::UByte;

inline int32_t MaxSpeedOf(const VK_MODELSELECTION* pModelSelection)
{
    return GetMaximumSpeedValue(pModelSelection != nullptr ? pModelSelection->dwModel : VK_MODEL_UNKNOWN, 0);
}

// Below lMin the speed becomes lMin, above lMax it becomes lMax.
inline bool ClampSpeed(int32_t& lSpeed, int32_t lMin, int32_t lMax)
{
    if (lSpeed < lMin)
        return Force(lSpeed, lMin);
    if (lSpeed > lMax)
        return Force(lSpeed, lMax);
    return false;
}

// Data code of the asynchronous and synchronous records, then the data bits it allows.
inline bool CheckDataCodeAndBits(VK_DATACODE& eDataCode, VK_DATABIT& eDataBit)
{
    bool fChanged = false;
    if (UByte(eDataCode) > VK_DATACODE_BAUDOT) {
        fChanged |= Force(eDataCode, VK_DATACODE_HEX);
        fChanged |= Force(eDataBit, VK_DATABIT_8);
    }
    const unsigned bits = UByte(eDataBit);
    switch (eDataCode) {
    case VK_DATACODE_ASCII:
        if (bits != VK_DATABIT_7 && bits != VK_DATABIT_8)
            fChanged |= Force(eDataBit, VK_DATABIT_7);
        break;
    case VK_DATACODE_EBCDIC:
    case VK_DATACODE_EBCDIK:
    case VK_DATACODE_JIS8:
        fChanged |= Force(eDataBit, VK_DATABIT_8);
        break;
    case VK_DATACODE_JIS7:
        fChanged |= Force(eDataBit, VK_DATABIT_7);
        break;
    case VK_DATACODE_HEX:
        fChanged |= ResetAbove(eDataBit, VK_DATABIT_8, VK_DATABIT_8);
        break;
    case VK_DATACODE_EBCD:
    case VK_DATACODE_TRANSCODE:
    case VK_DATACODE_IPARS:
        fChanged |= Force(eDataBit, VK_DATABIT_6);
        break;
    default:  // BAUDOT
        fChanged |= Force(eDataBit, VK_DATABIT_5);
        break;
    }
    return fChanged;
}

// A character count that must be 1 or 2; otherwise 1 with the first character cleared.
inline bool CheckCharCount12(BYTE& bCount, char* pChars)
{
    if (bCount == 1 || bCount == 2)
        return false;
    bool fChanged = Force(bCount, 1);
    fChanged |= Force(pChars[0], 0);
    return fChanged;
}

// The frame-end character count and character follow the first masked entry.
inline bool DeriveFrmEndChar(const VK_MBYTE (&mb)[2], BYTE& bCount, char (&cChar)[1])
{
    const bool fExact = mb[0].bMask == 0xFF;
    bool fChanged = Force(bCount, fExact ? 1 : 0);
    fChanged |= Force(cChar[0], fExact ? static_cast<char>(mb[0].bPattern) : 0);
    return fChanged;
}

// An older record kept its frame-end character only in the single-character field.
inline void ConvertOlderFrmEndChar(VK_MBYTE (&mb)[2], BYTE bCount, const char (&cChar)[1])
{
    if (IsNoData(mb[0]) && bCount != 0) {
        mb[0].bMask = 0xFF;
        mb[0].bPattern = static_cast<BYTE>(cChar[0]);
    }
}

// Signed one-byte time: 0 or less becomes 1, above 100 becomes 100.
inline bool CheckFrmEndTime(char& cTime)
{
    const int t = static_cast<signed char>(cTime);
    if (t <= 0)
        return Force(cTime, 1);
    if (t > 100)
        return Force(cTime, 100);
    return false;
}

// The block check and framing characters that the asynchronous and synchronous records share.
template <class T>
inline bool CheckCharacterFraming(T* p)
{
    bool fChanged = ResetAbove(p->eBcc, VK_BCC_CRC_12, VK_BCC_NONE);
    fChanged |= CheckCharCount12(p->bBeginCharCount, p->cBeginChar);
    fChanged |= CheckCharCount12(p->bEndCharCount, p->cEndChar);
    fChanged |= ResetAbove(p->bItbCharCount, 1, 0);
    fChanged |= ResetAbove(p->fTransparent, 1, 0);
    fChanged |= ResetAbove(p->eSequence, VK_DATASEQUENCE_MSBFIRST, VK_DATASEQUENCE_LSBFIRST);
    return fChanged;
}

// Defaults of the same fields.
template <class T>
inline void InitializeCharacterFraming(T* p)
{
    p->eBcc = VK_BCC_NONE;
    p->bBeginCharCount = 2;
    p->cBeginChar[0] = 0x01;
    p->cBeginChar[1] = 0x02;
    p->bEndCharCount = 2;
    p->cEndChar[0] = 0x03;
    p->cEndChar[1] = 0x17;
    p->bItbCharCount = 1;
    p->cItbChar[0] = 0x1F;
    p->fTransparent = 0;
    p->cDleChar[0] = 0x10;
    p->eSequence = VK_DATASEQUENCE_LSBFIRST;
}

}  // namespace configrules
}  // namespace TALOREN

#endif
