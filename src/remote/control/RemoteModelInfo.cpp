/*
 * Turns an analyzer's identification into a VKREMOTE_MODELINFO. The V1 parser splits a text line
 * into model and version and derives the model code, board and facility bits from the name. The V2
 * parser walks binary records, each a two-byte item number, a length byte and the value, then
 * corrects the board and facility fields for certain models. Both clear the structure first, so
 * whatever is not reported stays zero, and both bring versions to one scale, on which 1.00 is
 * 0x00100000.
 */
#include "remote/control/RemoteModelInfo.h"

#include <cstring>

// Several fields are asked for under two numbers, such as 0x0001 and 0x0011 for the model.
// ParseV2ModelInfo writes both to the same field, so the later record in the answer stands.
const VK_WORD RemoteModelInfo_RequestItems[15] = {
    0x0001, 0x0002, 0x0011, 0x0012, 0x0280, 0x0281, 0x0003, 0x0013,
    0x0004, 0x0014, 0x0005, 0x0006, 0x0007, 0x0008, 0x0022,
};

namespace {

// Leaves room for the terminator in the 256-character text fields.
constexpr size_t kMaxText = 255;

void ClearInfo(VKREMOTE_MODELINFO* pInfo)
{
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->cbSize = sizeof *pInfo;
}

void CopyText(char (&dst)[256], const VK_BYTE* src, size_t n)
{
    if (n > kMaxText)
        n = kMaxText;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Expects a character that IsHexDigit accepted; whatever is not a decimal digit or lower-case
// letter is taken as A to F.
VK_DWORD HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<VK_DWORD>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<VK_DWORD>(c - 'a' + 10);
    return static_cast<VK_DWORD>(c - 'A' + 10);
}

// Reads hexadecimal digits from text[*pos]; returns the value (wrapping like a 32-bit number).
VK_DWORD ReadHex(const char* text, size_t* pos)
{
    VK_DWORD value = 0;
    // Stops at the first other character without consuming it. If there is no digit at *pos, the
    // result is 0 and *pos does not move.
    while (text[*pos] != '\0' && IsHexDigit(text[*pos])) {
        value = (value << 4) | HexValue(text[*pos]);
        ++*pos;
    }
    return value;
}

// Board numbers of early TORRA firmware and their current equivalents.
VK_DWORD RenumberEarlyBoard(VK_DWORD board)
{
    switch (board) {
    case 0x22:
        return 0x11;
    case 0x23:
        return 0x10;
    case 0x25:
        return 0x12;
    case 0x26:
        return 0x13;
    case 0x27:
        return 0x14;
    default:
        return board;
    }
}

void SetBoard(VKREMOTE_MODELINFO* pInfo, VK_DWORD board, const char* text)
{
    pInfo->dwExboard = board;
    // Zeroing the field first guarantees a terminator, since strncpy writes at most 255
    // characters.
    std::memset(pInfo->szExboard, 0, sizeof pInfo->szExboard);
    std::strncpy(pInfo->szExboard, text, kMaxText);
}

}  // namespace

VK_DWORD GetItemValue(const VK_BYTE* pValue, size_t cbValue)
{
    VK_DWORD value = 0;
    const size_t n = cbValue < 4 ? cbValue : 4;
    // The bytes 34 12 give 0x1234, and an empty value gives 0. The cast comes before the shift
    // because a byte of 0x80 or more shifted by 24 would not fit a signed int.
    for (size_t i = 0; i < n; ++i)
        value |= static_cast<VK_DWORD>(pValue[i]) << (8 * i);
    return value;
}

void ParseV1ModelInfo(VKREMOTE_MODELINFO* pInfo, const char* pText, size_t cbText)
{
    ClearInfo(pInfo);
    if (pText == nullptr)
        cbText = 0;

    size_t i = 0;
    while (i < cbText && pText[i] == ' ')
        ++i;
    size_t n = 0;
    while (i < cbText && pText[i] != ' ') {
        // Characters beyond 255 are skipped but still consumed, so the version is looked for after
        // the whole word. The terminator comes from ClearInfo.
        if (n < kMaxText)
            pInfo->szModel[n++] = pText[i];
        ++i;
    }
    while (i < cbText && pText[i] == ' ')
        ++i;
    n = 0;
    while (i < cbText && pText[i] != ' ') {
        if (n < kMaxText)
            pInfo->szVersion[n++] = pText[i];
        ++i;
    }

    size_t pos = 0;
    const VK_DWORD major = ReadHex(pInfo->szVersion, &pos);
    VK_DWORD minor = 0;
    if (pInfo->szVersion[pos] == '.') {
        ++pos;
        minor = ReadHex(pInfo->szVersion, &pos);
    }
    // The digits are read as hexadecimal, so "1.02" gives major 1 and minor 2, then 0x102 << 12 =
    // 0x00102000.
    pInfo->dwVersion = ((major << 8) | minor) << 12;

    // An unknown name keeps its text and version but leaves the model code, board and facility at
    // zero.
    if (std::strcmp(pInfo->szModel, "VK-OSKA") == 0) {
        pInfo->dwModel = VK_MODEL_OSKA;
        pInfo->dwExboard = VK_EXBOARD_NONE;
        pInfo->dwFacility[0] = 0x003B870F;
    } else if (std::strcmp(pInfo->szModel, "VK-OSKB") == 0) {
        pInfo->dwModel = VK_MODEL_OSKB;
        pInfo->dwExboard = VK_EXBOARD_NONE;
        pInfo->dwFacility[0] = 0x007F870F;
    } else if (std::strcmp(pInfo->szModel, "VK-OSKC") == 0) {
        pInfo->dwModel = VK_MODEL_OSKC;
        pInfo->dwExboard = 0;
        // The facility bits change from version 1.20 on, which is 0x00120000 on this scale.
        pInfo->dwFacility[0] = pInfo->dwVersion < 0x00120000 ? 0x00458707 : 0x00458717;
    }
}

size_t ParseV2ModelInfo(VKREMOTE_MODELINFO* pInfo, const VK_BYTE* pData, size_t cbData, int* pRemoteSpeed,
                        bool* pfHasRemoteSpeed)
{
    ClearInfo(pInfo);
    if (pfHasRemoteSpeed != nullptr)
        *pfHasRemoteSpeed = false;
    if (pData == nullptr)
        cbData = 0;

    size_t records = 0;
    size_t pos = 0;
    // pos never passes cbData, so the unsigned subtraction cannot wrap. Fewer than three bytes
    // left cannot hold a record header.
    while (cbData - pos >= 3) {
        const VK_WORD item = static_cast<VK_WORD>(pData[pos] | (pData[pos + 1] << 8));
        const size_t n = pData[pos + 2];
        // A record that claims more bytes than remain ends the walk, and the records before it
        // count. With 6 bytes in all and a length of 4, only 3 are left, so nothing is read.
        if (n > cbData - pos - 3)
            break;
        const VK_BYTE* value = pData + pos + 3;
        const VK_DWORD v = GetItemValue(value, n);
        switch (item) {
        case 0x0001:
            pInfo->dwModel = v;
            break;
        case 0x0011:
            // Under this item number the TORRA1 to TORRA3 codes are moved up by 0x10; under item
            // 0x0001 the code is stored as it comes.
            pInfo->dwModel = (v >= VK_MODEL_TORRA1 && v <= VK_MODEL_TORRA3) ? v + 0x10 : v;
            break;
        case 0x0002:
        case 0x0012:
            CopyText(pInfo->szModel, value, n);
            break;
        case 0x0003:
        case 0x0013:
            // The shift depends on the value's length: 0x10 in one byte, 0x0100 in two and 0x1000
            // in three all become 0x00100000.
            pInfo->dwVersion = n == 1 ? v << 16 : n == 2 ? v << 12 : n == 3 ? v << 8 : v;
            break;
        case 0x0004:
        case 0x0014:
            CopyText(pInfo->szVersion, value, n);
            break;
        case 0x0005:
        case 0x0006:
        case 0x0007:
        case 0x0008:
            // Items 0x0005 to 0x0008 fill dwFacility[0] to [3].
            pInfo->dwFacility[item - 0x0005] = v;
            break;
        case 0x0280:
            pInfo->dwExboard = v;
            break;
        case 0x0281:
            CopyText(pInfo->szExboard, value, n);
            break;
        case 0x0022:
            if (pRemoteSpeed != nullptr)
                *pRemoteSpeed = static_cast<int>(v);
            if (pfHasRemoteSpeed != nullptr)
                *pfHasRemoteSpeed = true;
            break;
        default:
            break;
        }
        // Unknown items count as records too.
        ++records;
        pos += 3 + n;
    }
    if (records == 0)
        return 0;

    const VK_DWORD model = pInfo->dwModel;
    // For these models the board follows from the model code and replaces whatever items 0x0280
    // and 0x0281 reported. The facility constants are only defaults: a reported non-zero value
    // stays.
    switch (model) {
    case VK_MODEL_OSKD:
        SetBoard(pInfo, VK_EXBOARD_NONE, "");
        if (pInfo->dwFacility[0] == 0)
            pInfo->dwFacility[0] = 0x001B8711;
        break;
    case VK_MODEL_OSKAA:
        SetBoard(pInfo, VK_EXBOARD_NONE, "");
        if (pInfo->dwFacility[0] == 0)
            pInfo->dwFacility[0] = 0x003B871F;
        break;
    case VK_MODEL_OSKBA:
        SetBoard(pInfo, VK_EXBOARD_NONE, "");
        if (pInfo->dwFacility[0] == 0)
            pInfo->dwFacility[0] = 0x007F871F;
        break;
    case VK_MODEL_DUNA2CAN:
    case VK_MODEL_DUNA3CAN:
    case VK_MODEL_DUNA4CAN:
        SetBoard(pInfo, VK_EXBOARD_OPXB5, "OP-XB5");
        break;
    case VK_MODEL_DUNA3HDLC:
    case VK_MODEL_DUNA4HDLC:
        SetBoard(pInfo, VK_EXBOARD_XB2, "XB2");
        break;
    case VK_MODEL_DUNA2CL:
    case VK_MODEL_DUNA3CL:
    case VK_MODEL_DUNA4CL:
        SetBoard(pInfo, VK_EXBOARD_OPXB6, "OP-XB6");
        break;
    default:
        break;
    }

    // Only versions up to 1.00 are renumbered: board 0x22 becomes 0x11 at 0x00100000 but stays
    // 0x22 at 0x00101000.
    if ((model == VK_MODEL_TORRA2 || model == VK_MODEL_TORRA3 || model == VK_MODEL_TORRA2_STD ||
         model == VK_MODEL_TORRA3_STD) &&
        pInfo->dwVersion <= 0x00100000)
        pInfo->dwExboard = RenumberEarlyBoard(pInfo->dwExboard);
    return records;
}
