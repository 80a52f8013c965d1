// The option boards' setup layouts as data, and the model and board predicates.
#include <array>

#include "NemoraSetup.h"
#include "XB7E_Setup.h"
#include "XB7G_Setup.h"
#include "setup/taloren/ModeSetupModels.h"
#include "simple/ExboardSetup.h"
#include "simple/VKPCSetupEdit.h"

namespace VKSIMPLE {

namespace {

// These offsets count from the start of the section, header included, so they index SetupImage::b
// directly. They fill the last row of kBoards and serve as the reference for the assertions below.
constexpr DWORD kStdCaptureBuf = offsetof(TALOREN::VK_STDSETUPSECTION, Body.CaptureSet.eCaptureBuf);
constexpr DWORD kStdTimeStampRec = offsetof(TALOREN::VK_STDSETUPSECTION, Body.RecordControl.eTimeStampRec);
constexpr DWORD kStdBscTranslate = offsetof(TALOREN::VK_STDSETUPSECTION, Body.DisplayControl.fBscTranslate);

// The compiler takes size and offsets from the section type itself, so a changed header cannot
// leave a stale number here. The closing 0 says the layout offers no fBscTranslate place.
template <class Section>
constexpr BoardSetup LanLayout(DWORD dwExboard)
{
    return {dwExboard,
            SetupKind::LanBoard,
            sizeof(Section),
            offsetof(Section, Body.CaptureSet.eCaptureBuf),
            offsetof(Section, Body.RecordControl.eTimeStampRec),
            0};
}

constexpr BoardSetup SerialBoardLayout()
{
    using Section = ZEN1RT::VK_ANASETUPSECTION;
    return {VK_EXBOARD_XB9R,
            SetupKind::SerialBoard,
            sizeof(Section),
            offsetof(Section, Body.CaptureSet.eCaptureBuf),
            offsetof(Section, Body.RecordControl.eTimeStampRec),
            offsetof(Section, Body.DisplayControl.fBscTranslate)};
}

// The fallback row has to stay last, because BoardSetupOf leaves it out of the search and returns
// it through back(). The array size must match the number of rows: with a larger size the tail
// would be zeroed rows, and back() would return one with cbSection 0.
constexpr std::array<BoardSetup, 9> kBoards = {{
    LanLayout<NEMORA::VK_NEMORASETUPSECTION>(VK_EXBOARD_XB7),
    LanLayout<XB7G::VK_ANASETUPSECTION>(VK_EXBOARD_XB7G),
    LanLayout<XB7E::VK_ANASETUPSECTION>(VK_EXBOARD_XB7E),
    LanLayout<ZEN1::VK_ANASETUPSECTION>(VK_EXBOARD_XB8G),
    LanLayout<XB9X::VK_ANASETUPSECTION>(VK_EXBOARD_XB9XE),
    LanLayout<XB5T::VK_ANASETUPSECTION>(VK_EXBOARD_XB5T),
    LanLayout<XB6F::VK_ANASETUPSECTION>(VK_EXBOARD_XB6F),
    SerialBoardLayout(),
    {VK_EXBOARD_UNKNOWN, SetupKind::Standard, sizeof(TALOREN::VK_STDSETUPSECTION), kStdCaptureBuf, kStdTimeStampRec,
     kStdBscTranslate},
}};

#if VKPC_LEGACY_LAYOUT
// The earlier revision's trigger set is 552 bytes shorter; the serial board keeps its own places.
static_assert(kStdCaptureBuf == 1632 && kStdTimeStampRec == 1653 && kStdBscTranslate == 1671, "standard field places");
static_assert(SerialBoardLayout().offCaptureBuf == 2184 && SerialBoardLayout().offTimeStampRec == 2205 &&
                  SerialBoardLayout().offBscTranslate == 2227,
              "serial board field places");
#else
// The serial board's recording control is 4 bytes longer, which moves the display control,
// and only that, by 4; everything else this API edits lies where the standard layout has it.
static_assert(SerialBoardLayout().offCaptureBuf == kStdCaptureBuf &&
                  SerialBoardLayout().offTimeStampRec == kStdTimeStampRec &&
                  SerialBoardLayout().offBscTranslate == kStdBscTranslate + 4,
              "serial board field places");
// StoreTimeStampRec and LoadTimeStampRec reach this flag through the Std view even for the serial
// board, so both layouts must agree on its place.
static_assert(offsetof(ZEN1RT::VK_ANASETUPSECTION, Body.RecordControl.fTimeStampExtend) ==
                  offsetof(TALOREN::VK_STDSETUPSECTION, Body.RecordControl.fTimeStampExtend),
              "time-stamp extension where the standard layout has it");
static_assert(kStdCaptureBuf == 2184 && kStdTimeStampRec == 2205 && kStdBscTranslate == 2223, "standard field places");
#endif

// Compares the complete model id, unlike the masked comparisons in ModelFuncAllowed, which is why
// the R variants are listed separately.
bool IsLumo(DWORD dwModel)
{
    return dwModel == VK_MODEL_LUMO1 || dwModel == VK_MODEL_LUMO2 || dwModel == VK_MODEL_LUMO1R ||
           dwModel == VK_MODEL_LUMO2R;
}

}  // namespace

// The lookup cannot fail: an id without a row of its own gets the standard layout.
const BoardSetup& BoardSetupOf(DWORD dwExboard)
{
    // The bound i + 1 < size() stops before the fallback row.
    for (std::size_t i = 0; i + 1 < kBoards.size(); ++i) {
        if (kBoards[i].dwExboard == dwExboard)
            return kBoards[i];
    }
    return kBoards.back();
}

bool IsLanBoardId(DWORD dwExboard) { return BoardSetupOf(dwExboard).eKind == SetupKind::LanBoard; }

// Functions without a case are allowed on every model. The TORRA comparisons use the id reduced by
// VK_MODEL_BASEMASK, so ids that differ only in the masked-out bits are treated alike.
bool ModelFuncAllowed(DWORD dwModel, char eFunction)
{
    const DWORD base = dwModel & VK_MODEL_BASEMASK;
    switch (eFunction) {
    case VK_FUNCTION_DELAY:
    case VK_FUNCTION_TREND:
    case VK_FUNCTION_BERT:
    case VK_FUNCTION_FLOW:
    case VK_FUNCTION_ECHO:
        return !IsLumo(dwModel);
    case VK_FUNCTION_BUFSIM:
    case VK_FUNCTION_PROGRAM:
        return !IsLumo(dwModel) && base != VK_MODEL_TORRA1XR && base != VK_MODEL_TORRA2R && base != VK_MODEL_TORRA2XR;
    case VK_FUNCTION_POLLING:
        return !IsLumo(dwModel) && base != VK_MODEL_TORRA1XR;
    default:
        return true;
    }
}

// Compares exact model ids, without the base mask; the two fieldbus protocols are decided by
// StoresFieldbusProtocol, and unlisted protocols are allowed.
bool ModelProtocolAllowed(DWORD dwModel, char eProtocol)
{
    switch (eProtocol) {
    case VK_PROTOCOL_SYNC:
    case VK_PROTOCOL_HDLC:
    case VK_PROTOCOL_IRDA:
    case VK_PROTOCOL_I2C:
    case VK_PROTOCOL_BURST:
    case VK_PROTOCOL_SPI:
        return dwModel != VK_MODEL_LUMO1 && dwModel != VK_MODEL_DUNA1;
    case VK_PROTOCOL_MODBUS:
    case VK_PROTOCOL_PROFIBUS:
        return TALOREN::models::StoresFieldbusProtocol(dwModel, eProtocol);
    default:
        return true;
    }
}

void StoreTimeStampRec(SetupImage& s, const BoardSetup& board, char v)
{
    if (board.eKind == SetupKind::SerialBoard) {
        // The analyzer keeps the extension as a flag of its own beside the 5-bit value.
        const char low = static_cast<char>(v & 0x1F);
        s.Std.Body.RecordControl.eTimeStampRec = low;
        // The flag follows the low five bits, not bit 0x20 of v: 0x25 is stored as 5 with the flag
        // set, and 0x20 as 0 with the flag clear.
        s.Std.Body.RecordControl.fTimeStampExtend = low != 0 ? 1 : 0;
        return;
    }
    s.b[board.offTimeStampRec] = static_cast<BYTE>(v);
}

char LoadTimeStampRec(const SetupImage& s, const BoardSetup& board)
{
    char v = static_cast<char>(s.b[board.offTimeStampRec]);
    // Folds the flag back in as bit 0x20, so a stored 5 with the flag set reads as 0x25.
    if (board.eKind == SetupKind::SerialBoard && s.Std.Body.RecordControl.fTimeStampExtend)
        v = static_cast<char>(v | 0x20);
    return v;
}

ScreenKind ScreenKindOf(DWORD dwModel)
{
    // Drops the low 12 bits so that a whole model group shares one case: 0x00015123 becomes
    // 0x00015000 and yields Bitmap. Groups not listed count as Monochrome.
    switch (dwModel & 0xFFFFF000u) {
    case 0x00011000u:
    case 0x00013000u:
        return ScreenKind::None;
    case 0x00015000u:
    case 0x00016000u:
    case 0x00020000u:
    case 0x00030000u:
        return ScreenKind::Bitmap;
    default:
        return ScreenKind::Monochrome;
    }
}

}  // namespace VKSIMPLE
