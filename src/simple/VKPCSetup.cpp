// The measurement setup functions of the simple API (capture buffer, recording, BSC
// translation, line interface), the model and board predicates, and the setup transfers they
// share.
#include <algorithm>
#include <cstring>

#include "simple/VKPCSetupAccess.h"

namespace VKSIMPLE {

namespace {

DWORD ReadDWordAt(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}

// The standard reader leaves the MODBUS and PROFIBUS configurations zero, so a setup sent
// back after any edit would wipe what the analyzer holds there. Their contents are copied
// from the received block when its configuration element walks cleanly up to them; otherwise
// they stay zero. Their size words stay as the reader left them; a stored size word of 0 (as
// this library itself sends them) counts as the local size.
void RestoreUnreadConfigs(TALOREN::VK_STDSETUPSECTION& s, const BYTE* block, DWORD cbBlock)
{
    if (block == nullptr || cbBlock < 16)
        return;
    DWORD pos = 12;  // section header, body size, then the mode setup element
    const DWORD cbMode = ReadDWordAt(block + pos);
    if (cbMode < 4 || cbMode > cbBlock - pos || cbBlock - pos - cbMode < 8)
        return;
    pos += cbMode;
    const DWORD cbConfig = ReadDWordAt(block + pos);
    if (cbConfig < 8 || cbConfig > cbBlock - pos || block[pos + 7] < TALOREN::NOF_VK_CONFIGS)
        return;
    const DWORD end = pos + cbConfig;
    pos += 8;
    for (int i = 0; i < 8; ++i) {  // Async to Spi, each read by the reader
        if (end - pos < 4)
            return;
        const DWORD cb = ReadDWordAt(block + pos);
        if (cb < 4 || cb > end - pos)
            return;
        pos += cb;
    }
    struct Unread {
        BYTE* local;
        DWORD cbLocal;
    };
    const Unread unread[] = {
        {reinterpret_cast<BYTE*>(&s.Body.Config.Modbus), sizeof s.Body.Config.Modbus},
        {reinterpret_cast<BYTE*>(&s.Body.Config.Profibus), sizeof s.Body.Config.Profibus},
    };
    for (const Unread& u : unread) {
        if (end - pos < 4)
            return;
        DWORD cb = ReadDWordAt(block + pos);
        if (cb == 0)
            cb = u.cbLocal;
        if (cb < 4 || cb > end - pos)
            return;
        std::memcpy(u.local + 4, block + pos + 4, std::min(cb, u.cbLocal) - 4);
        pos += cb;
    }
}

bool KnownSetupId(DWORD dwId) { return dwId == FILESECTIONID_SETUPV1 || dwId == FILESECTIONID_SETUPV2; }

}  // namespace

const BoardSetup& ConnectedBoard()
{
    return BoardSetupOf(global_this_pointer != nullptr ? global_this_pointer->m_ModelSelection.dwExboard
                                                       : VK_EXBOARD_UNKNOWN);
}

DWORD ConnectedModel()
{
    return global_this_pointer != nullptr ? global_this_pointer->m_ModelSelection.dwModel : VK_MODEL_UNKNOWN;
}

bool ReadSetup(const BoardSetup& board, SetupImage& s)
{
    CVKRemote* w = global_this_pointer;
    std::memset(&s, 0, sizeof s);
    if (w == nullptr)
        return false;
    if (board.eKind == SetupKind::Standard)
        return ReadStdSetup(s.Std);
#if VKPC_LEGACY_LAYOUT
    // The edits reach an XB9R setup through the standard view, whose earlier revision here places
    // the trigger set and everything after it elsewhere than the board does: refused, not
    // written to the wrong places.
    if (board.eKind == SetupKind::SerialBoard)
        return false;
#endif
    if (w->GetSetup2(s.b) != VK_RESULT_NOERROR)
        return false;
    // The exchangeable boards' reader takes any block; a block that does not call itself a
    // setup is not this board's layout and is not edited as if it were.
    return w->m_buffer != nullptr && w->m_buffer_max >= 4 && KnownSetupId(ReadDWordAt(w->m_buffer));
}

bool ReadStdSetup(TALOREN::VK_STDSETUPSECTION& s)
{
    CVKRemote* w = global_this_pointer;
    if (w == nullptr || w->GetSetup(&s) != VK_RESULT_NOERROR)
        return false;
    RestoreUnreadConfigs(s, w->m_buffer, w->m_buffer_max);
    return true;
}

bool WriteSetup(const BoardSetup& board, SetupImage& s)
{
    CVKRemote* w = global_this_pointer;
    if (w == nullptr)
        return false;
    if (board.eKind == SetupKind::Standard)
        return w->SetSetup(&s.Std) == VK_RESULT_NOERROR;
    return w->SetSetup2(s.b) == VK_RESULT_NOERROR;
}

}  // namespace VKSIMPLE

using namespace VKSIMPLE;

namespace {

// The standard view of the setup; valid for the boards that are not LAN boards, whose
// fields used here lie at the standard places (except the BSC translation).
TALOREN::VK_STDSETUP& Std(SetupImage& s) { return s.Std.Body; }

}  // namespace

BOOL IsLanBoard(void) { return IsLanBoardId(ConnectedBoard().dwExboard) ? TRUE : FALSE; }

BOOL ModelFuncCheck(char eFunction) { return ModelFuncAllowed(ConnectedModel(), eFunction) ? TRUE : FALSE; }

int VKSetCaptureBuf(bool8_t eCaptureBuf)
{
    // Changing the buffer under a running measurement is refused before anything is sent.
    BOOL fRunning = TRUE;
    if (global_this_pointer == nullptr || global_this_pointer->GetMeasuringState(&fRunning) != VK_RESULT_NOERROR ||
        fRunning)
        return VK_FAIL;
    return EditSetup(true, [&](const BoardSetup& board, SetupImage& s) {
        s.b[board.offCaptureBuf] = eCaptureBuf;
        return true;
    });
}

int VKGetCaptureBuf(bool8_t* eCaptureBuf)
{
    if (eCaptureBuf == nullptr)
        return VK_FAIL;
    return WithSetup(true, [&](const BoardSetup& board, SetupImage& s) {
        *eCaptureBuf = s.b[board.offCaptureBuf];
        return VK_SUCCESS;
    });
}

int VKSetIdleTimeRec(VK_IDLETIMEREC eIdleTimeRec)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        Std(s).RecordControl.eIdleTimeRec = eIdleTimeRec;
        return true;
    });
}

int VKGetIdleTimeRec(VK_IDLETIMEREC* eIdleTimeRec)
{
    if (eIdleTimeRec == nullptr)
        return VK_FAIL;
    return WithSetup(false, [&](const BoardSetup&, SetupImage& s) {
        *eIdleTimeRec = Std(s).RecordControl.eIdleTimeRec;
        return VK_SUCCESS;
    });
}

int VKSetTimeStampRec(VK_TIMESTAMPREC eTimeStampRec)
{
    return EditSetup(true, [&](const BoardSetup& board, SetupImage& s) {
        StoreTimeStampRec(s, board, eTimeStampRec);
        return true;
    });
}

int VKGetTimeStampRec(VK_TIMESTAMPREC* eTimeStampRec)
{
    if (eTimeStampRec == nullptr)
        return VK_FAIL;
    return WithSetup(true, [&](const BoardSetup& board, SetupImage& s) {
        *eTimeStampRec = LoadTimeStampRec(s, board);
        // The XB6F board expects its setup back after it was read.
        if (board.dwExboard == VK_EXBOARD_XB6F)
            return WriteSetup(board, s) ? VK_SUCCESS : VK_FAIL;
        return VK_SUCCESS;
    });
}

int VKSetLineRec(char fLineStateRec)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        Std(s).RecordControl.fLineStateRec = static_cast<BOOL8>(fLineStateRec);
        return true;
    });
}

int VKGetLineRec(char* fLineStateRec)
{
    if (fLineStateRec == nullptr)
        return VK_FAIL;
    return WithSetup(false, [&](const BoardSetup&, SetupImage& s) {
        *fLineStateRec = static_cast<char>(Std(s).RecordControl.fLineStateRec);
        return VK_SUCCESS;
    });
}

int VKSetBscTranslate(char fBscTranslate)
{
    return EditSetup(false, [&](const BoardSetup& board, SetupImage& s) {
        s.b[board.offBscTranslate] = static_cast<BYTE>(fBscTranslate);
        return true;
    });
}

int VKGetBscTranslate(char* fBscTranslate)
{
    if (fBscTranslate == nullptr)
        return VK_FAIL;
    return WithSetup(false, [&](const BoardSetup& board, SetupImage& s) {
        *fBscTranslate = static_cast<char>(s.b[board.offBscTranslate]);
        return VK_SUCCESS;
    });
}

int VKGetInterfaceMode(VK_IFPORT* ePort, VK_IFMODE* eMode, VK_IFPOLARITY* ePolarity, char* fV35Select,
                       VK_IFDRVCTRL* eDrvCtrl)
{
    if (ePort == nullptr || eMode == nullptr || ePolarity == nullptr || fV35Select == nullptr || eDrvCtrl == nullptr)
        return VK_FAIL;
    return WithSetup(false, [&](const BoardSetup&, SetupImage& s) {
        const TALOREN::VK_INTERFACESETUP& is = Std(s).InterfaceSetup;
        const TALOREN::VK_IFOPTION& io = Std(s).InterfaceOption;
        *ePort = is.ePort;
        if (is.ePort == VK_IFPORT_MAIN) {
            *eMode = io.Rs232.eMode;
            *ePolarity = io.Rs232.ePolarity;
            *fV35Select = 0;
            *eDrvCtrl = 0;
        } else if (is.ePort == VK_IFPORT_SUB && is.ePortEx == 2) {
            *ePort = 2;  // the TTL probe
            *ePolarity = io.Probe.ePolarity;
            *eMode = 0;
            *fV35Select = 0;
            *eDrvCtrl = 0;
        } else if (is.ePort == VK_IFPORT_SUB) {
            *eMode = io.Rs530.eMode;
            *ePolarity = io.Rs530.ePolarity;
            *fV35Select = static_cast<char>(io.Rs530.fV35Select);
            *eDrvCtrl = io.Rs530.eDrvCtrl;
        }
        return VK_SUCCESS;
    });
}

int VKInterfaceRS232C(VK_IFMODE eMode, VK_IFPOLARITY ePolarity)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        Std(s).InterfaceSetup.ePort = VK_IFPORT_MAIN;
        Std(s).InterfaceSetup.ePortEx = 0;
        Std(s).InterfaceOption.Rs232.eMode = eMode;
        Std(s).InterfaceOption.Rs232.ePolarity = ePolarity;
        return true;
    });
}

int VKInterfaceRS530(VK_IFMODE eMode, VK_IFPOLARITY ePolarity, char fV35Select, VK_IFDRVCTRL eDrvCtrl)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        Std(s).InterfaceSetup.ePort = VK_IFPORT_SUB;
        Std(s).InterfaceSetup.ePortEx = 1;
        TALOREN::VK_IFOPTION_RS530& o = Std(s).InterfaceOption.Rs530;
        o.eMode = eMode;
        o.ePolarity = ePolarity;
        o.fV35Select = static_cast<BOOL8>(fV35Select);
        o.eDrvCtrl = eDrvCtrl;
        return true;
    });
}

int VKInterfaceTTL(VK_IFLEVELEX eLevelEx, VK_IFPOLARITY ePolarity, VK_IFPOLARITY eClockPolarity, VK_IFOUTTYPE eOutType)
{
    const BoardSetup& board = ConnectedBoard();
    if (board.eKind == SetupKind::LanBoard)
        return VK_FAIL;
    if (board.eKind != SetupKind::SerialBoard) {
        // Only the R and XR models of the extended variant have the probe.
        const DWORD dwModel = ConnectedModel();
        const DWORD group = dwModel & 0x000FF000u;
        if ((group != 0x00014000u && group != 0x00016000u) || (dwModel & 0xFFu) != VK_MODEL_TORRAXR_STDX)
            return VK_FAIL;
    }
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        Std(s).InterfaceSetup.ePort = VK_IFPORT_SUB;
        Std(s).InterfaceSetup.ePortEx = 2;
        TALOREN::VK_IFOPTION_PROBE& o = Std(s).InterfaceOption.Probe;
        o.eLevel = 0;      // 5 V
        o.eExtSelect = 2;  // above the named selections; the analyzer expects it so
        o.ePolarity = ePolarity;
        o.eClockPolarity = eClockPolarity;
        o.eLevelEx = eLevelEx;
        o.eOutType = eOutType;
        return true;
    });
}

int VKInterfaceLineControlOff(void)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        Std(s).InterfaceSetup.fAutoLineCtrl = 0;
        return true;
    });
}

int VKInterfaceLineControlDTE(uint16_t usDelayRsOn, uint16_t usDelaySd, uint16_t usDelayRsOff, char fErSw)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        TALOREN::VK_INTERFACESETUP& is = Std(s).InterfaceSetup;
        is.fAutoLineCtrl = 1;
        is.usDelayRsOn = usDelayRsOn;
        is.usDelaySd = usDelaySd;
        is.usDelayRsOff = usDelayRsOff;
        is.fErSw = static_cast<BOOL8>(fErSw);
        return true;
    });
}

int VKInterfaceLineControlDCE(uint16_t usDelayCsOn, uint16_t usDelayCsOff, uint16_t usDelayCdOn, uint16_t usDelayRd,
                              uint16_t usDelayCdOff)
{
    return EditSetup(false, [&](const BoardSetup&, SetupImage& s) {
        TALOREN::VK_INTERFACESETUP& is = Std(s).InterfaceSetup;
        is.fAutoLineCtrl = 1;
        is.usDelayCsOn = usDelayCsOn;
        is.usDelayCsOff = usDelayCsOff;
        is.usDelayCdOn = usDelayCdOn;
        is.usDelayRd = usDelayRd;
        is.usDelayCdOff = usDelayCdOff;
        return true;
    });
}
