// Connecting: the probe that tells V1 from V2, the switch to V2, the firmware loader, the
// sense interval, identification and the notification registration, up to phase 11 or 12.
#include <cstring>

#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteModelInfo.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKErrors.h"

// Drives the connecting handshake as a state machine: nPhase says which answer is awaited, and
// RemoteControl_ConnectStepFrame_ checks each received frame against it, sends the next question
// and arms the step countdown again. A V2 peer passes through the optional loader step, sense
// interval, model and registration. A V1 peer is first asked to switch and, if it refuses, is
// identified by a V1 text instead. RemoteControl_Connect_ starts the sequence with a pending
// request, which Connected completes at the end. The steps run inside the controller lock, and
// callbacks made from them can change the phase, so it is checked again afterwards.
int RemoteControl_LoaderFrameTag_;

namespace {

// A refusal counts as much as an acknowledgement: any of these three codes shows that the peer
// answers in V1.
bool IsV1Reply(VK_DWORD dwCode)
{
    return dwCode == REMOTEIO_CODE_V1ACK || dwCode == REMOTEIO_CODE_V1NAK || dwCode == REMOTEIO_CODE_V1CAN;
}

void SendLinkReset(RemoteControl* p) VK_REQUIRES(p->csControl)
{
    const VK_BYTE reset[2] = {REMOTEIO_TYPE_RESET, 0x00};
    RemoteControl_SendV2_(p, reset, sizeof reset);
}

void SendModelRequest(RemoteControl* p) VK_REQUIRES(p->csControl)
{
    // Four header bytes, then 15 item codes of two bytes each, low byte first, which makes 34
    // bytes.
    VK_BYTE frame[4 + 2 * 15];
    frame[0] = REMOTEIO_TYPE_REQUEST;
    frame[1] = 0x00;
    frame[2] = RemoteControl_NewOwnFrameId_(p);
    frame[3] = REMOTEIO_OP_ASK;
    for (int i = 0; i < 15; ++i) {
        frame[4 + 2 * i] = static_cast<VK_BYTE>(RemoteModelInfo_RequestItems[i] & 0xFF);
        frame[5 + 2 * i] = static_cast<VK_BYTE>(RemoteModelInfo_RequestItems[i] >> 8);
    }
    RemoteControl_SendV2_(p, frame, sizeof frame);
}

// The notifications wanted, by the remote-option flags.
size_t BuildRegistration(VK_DWORD dwFlags, VK_WORD* pItems)
{
    static const VK_WORD kDisplay[] = {0x0303, 0xF001, 0x0B01, 0x0C20};
    static const VK_WORD kMonitor[] = {0x8000, 0xE000, 0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00};
    size_t n = 0;
    pItems[n++] = 0x0201;
    // This flag wins over the two tested below: the list then holds 0x0201 alone.
    if ((dwFlags & VKREMOTE_REMOTEOPTION_FLAG_SYSTEMSTATEONLY) != 0)
        return n;
    for (VK_WORD w : kDisplay)
        pItems[n++] = w;
    if ((dwFlags & VKREMOTE_REMOTEOPTION_FLAG_NOREMOTEMONITOR) == 0) {
        for (VK_WORD w : kMonitor)
            pItems[n++] = w;
    }
    if ((dwFlags & VKREMOTE_REMOTEOPTION_FLAG_AUTOCONFIG) != 0)
        pItems[n++] = 0x8106;
    return n;
}

void SendRegistration(RemoteControl* p) VK_REQUIRES(p->csControl)
{
    // The longest list has 1 + 4 + 7 + 1 = 13 items, so 16 places are enough. Adding items to the
    // tables above must keep the sum within this array and the frame below.
    VK_WORD items[16];
    const size_t n = BuildRegistration(p->dwFlags, items);
    VK_BYTE frame[4 + 3 * 16];
    frame[0] = REMOTEIO_TYPE_REQUEST;
    frame[1] = 0x00;
    frame[2] = RemoteControl_NewOwnFrameId_(p);
    frame[3] = REMOTEIO_OP_REGISTER;
    for (size_t i = 0; i < n; ++i) {
        frame[4 + 3 * i] = static_cast<VK_BYTE>(items[i] & 0xFF);
        frame[5 + 3 * i] = static_cast<VK_BYTE>(items[i] >> 8);
        frame[6 + 3 * i] = 0x01;
    }
    // Just the filled part is sent: each item takes three bytes, so 13 items give 4 + 39 = 43
    // bytes and a single item gives 7.
    RemoteControl_SendV2_(p, frame, 4 + 3 * n);
}

// Entered from two sides, the echo of the probe and the V1 peer's agreement to switch. Both
// continue with the same reset, so the later steps need not know how V2 was reached.
void StartV2(RemoteControl* p) VK_REQUIRES(p->csControl)
{
    RemoteControl_DisarmStep_(p);
    SendLinkReset(p);
    RemoteIo_Reset(p->pIo, 0);
    // The loader step is inserted just for firmware writing. Without it fFirmwareWriter keeps the
    // false that RemoteControl_Connect_ stored.
    if ((p->dwFlags & VKREMOTE_REMOTEOPTION_FLAG_FORFIRMWRITE) != 0) {
        p->nPhase = RC_PHASE_LOADER;
        RemoteControl_SendText_(p, REMOTEIO_TYPE_LOADER, "VESKORA FW2LOADER", &RemoteControl_LoaderFrameTag_);
    } else {
        p->nPhase = RC_PHASE_SENSE;
        RemoteControl_SendSenseRequest_(p);
    }
    RemoteControl_ArmStep_(p, RC_STEP_UNITS);
}

// OnCheckModel decides; an accepted record is stored and reported.
bool AcceptModel(RemoteControl* p, const VKREMOTE_MODELINFO& info) VK_REQUIRES(p->csControl)
{
    // The candidate record is still the caller's local copy here, so a refusal leaves the stored
    // modelInfo as it was.
    if (!p->callbacks.OnCheckModel(p->callbackParam, &info))
        return false;
    std::memcpy(&p->modelInfo, &info, sizeof info);
    // Both callbacks run with the controller lock held. It is recursive, so the application can
    // call back into the controller on this thread and change the phase; callers must compare
    // nPhase again before going on.
    p->callbacks.OnModelChanged(p->callbackParam, &p->modelInfo);
    return true;
}

// Phases 11 and 12 reached. The state becomes CONNECTED before the request completes, so that
// the application may submit its next request from inside the completion.
void Connected(RemoteControl* p, bool fRegistered) VK_REQUIRES(p->csControl)
{
    // Remembered before the state callback, during which this request can end or be replaced. The
    // comparison at the end then keeps a different request from being completed by mistake.
    RemoteRequest* pPending = p->pPendingRequest;
    RemoteControl_DisarmStep_(p);
    p->nScreenCountdown = 0;
    p->iVramIntervalEffective = -1;
    RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_CONNECTED);
    // The application can close the controller from the state callback, and the I/O object exists
    // only while open, so nothing more may be started.
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    std::memset(p->abScreen, 0, sizeof p->abScreen);
    // False when the notification registration was skipped by option; no screen fetch is started
    // then. A V1 connection passes true although it sends no registration.
    if (fRegistered) {
        RemoteControl_ResetVramInterval_(p);
        RemoteControl_RequestGetVram_(p);
    }
    if (pPending != nullptr && p->pPendingRequest == pPending)
        RemoteControl_RequestComplete(p, pPending, VK_RESULT_NOERROR);
}

}  // namespace

VK_RESULT RemoteControl_SendV2_(RemoteControl* p, const VK_BYTE* pBytes, size_t cbBytes, void* pContext)
{
    return RemoteIo_SendV2Frame(p->pIo, pContext, pBytes, cbBytes);
}

// The text goes out without its terminating null after two header bytes, so it may have at most 30
// characters. The 17 characters of the loader text make a frame of 19 bytes.
void RemoteControl_SendText_(RemoteControl* p, VK_BYTE type, const char* pszText, void* pContext)
{
    VK_BYTE frame[32];
    const size_t cbText = std::strlen(pszText);
    frame[0] = type;
    frame[1] = 0x00;
    std::memcpy(frame + 2, pszText, cbText);
    RemoteControl_SendV2_(p, frame, 2 + cbText, pContext);
}

// Unlike the requests, the probe carries no frame id, so its echo is recognised by the frame code
// alone.
void RemoteControl_SendProbe_(RemoteControl* p)
{
    static const char kProbeText[] = "///%@@@\r\n###";
    static_assert(sizeof kProbeText - 1 == 12, "probe carries 12 characters");
    VK_BYTE frame[13];
    frame[0] = REMOTEIO_TYPE_ECHO;
    std::memcpy(frame + 1, kProbeText, 12);
    RemoteControl_SendV2_(p, frame, sizeof frame);
}

// Replaces the previous own id, so an answer to an earlier request of the controller no longer
// matches. Ids are 7 bits wide and wrap: after 0x7F the search continues at 0x00.
VK_BYTE RemoteControl_NewOwnFrameId_(RemoteControl* p)
{
    p->bOwnFrameId = RemoteControl_GenerateFrameId(p);
    return p->bOwnFrameId;
}

void RemoteControl_SendSenseRequest_(RemoteControl* p)
{
    const VK_BYTE id = RemoteControl_NewOwnFrameId_(p);
    const VK_BYTE frame[5] = {REMOTEIO_TYPE_REQUEST, 0x00, id, REMOTEIO_OP_SENSEINTERVAL,
                              static_cast<VK_BYTE>(p->iSenseInterval)};
    RemoteControl_SendV2_(p, frame, sizeof frame);
}

void RemoteControl_SendV1_(RemoteControl* p, const char* pszCommand)
{
    RemoteIo_SendV1Command(p->pIo, nullptr, pszCommand);
}

// Accepts and rejects both count as answers, and the caller tells them apart by dwCode. The length
// is tested before the id and operation bytes are read, so a true result also guarantees at least
// two bytes of data.
bool RemoteControl_IsAnswerTo_(const RemoteControl* p, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData, VK_BYTE op)
{
    return (dwCode == REMOTEIO_TYPE_ACCEPT || dwCode == REMOTEIO_TYPE_REJECT) && cbData >= 2 &&
           pData[0] == p->bOwnFrameId && pData[1] == op;
}

// Claims the single pending slot and takes a reference for it. A different request is marked busy,
// while one that is already pending keeps its result, since it is still running; both cases return
// false.
bool RemoteControl_BecomePending_(RemoteControl* p, RemoteRequest* pRequest)
{
    if (p->pPendingRequest != nullptr) {
        if (p->pPendingRequest != pRequest)
            pRequest->request.vkResult = VK_RESULT_BUSY;
        return false;
    }
    p->nSetBlockRunning = 0;
    RemoteRequest_AddRef(pRequest);
    pRequest->request.vkResult = VK_RESULT_INCOMPLETE;
    p->pPendingRequest = pRequest;
    return true;
}

// Undoes RemoteControl_BecomePending_ for a request that failed to start, without reporting a
// completion. The result is written before the release, which may drop the last reference.
void RemoteControl_DropPending_(RemoteControl* p, RemoteRequest* pRequest, VK_RESULT result)
{
    if (p->pPendingRequest != pRequest)
        return;
    p->pPendingRequest = nullptr;
    pRequest->request.vkResult = result;
    RemoteRequest_Release(pRequest);
}

// Frames of the steps that connect; false for anything the current phase does not expect.
bool RemoteControl_ConnectStepFrame_(RemoteControl* p, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
{
    switch (p->nPhase) {
    case RC_PHASE_PROBE:
        if (dwCode == REMOTEIO_TYPE_ECHOACK) {
            StartV2(p);
            return true;
        }
        if (IsV1Reply(dwCode)) {
            p->nPhase = RC_PHASE_V1SWITCH;
            RemoteControl_SendV1_(p, "@X");
            RemoteControl_ArmStep_(p, RC_STEP_UNITS);
            return true;
        }
        return false;
    case RC_PHASE_V1SWITCH:
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            StartV2(p);
        } else if (dwCode == REMOTEIO_CODE_V1NAK) {
            p->nPhase = RC_PHASE_V1MODEL;
            RemoteControl_SendV1_(p, "T0");
            RemoteControl_ArmStep_(p, RC_STEP_UNITS);
        } else if (dwCode == REMOTEIO_CODE_V1CAN) {
            // The command is repeated without arming the countdown again, so a peer that keeps
            // cancelling cannot stretch the step beyond its original time.
            RemoteControl_SendV1_(p, "@X");
        } else {
            return false;
        }
        return true;
    case RC_PHASE_LOADER:
        if (dwCode != REMOTEIO_TYPE_LOADERANSWER || cbData < 1)
            return false;
        p->fFirmwareWriter = pData[0] != 0;
        p->nPhase = RC_PHASE_SENSE;
        RemoteControl_SendSenseRequest_(p);
        RemoteControl_ArmStep_(p, RC_STEP_UNITS);
        return true;
    case RC_PHASE_SENSE: {
        if (!RemoteControl_IsAnswerTo_(p, dwCode, pData, cbData, REMOTEIO_OP_SENSEINTERVAL))
            return false;
        // A reject, or an accept without a third byte, gives interval 0 and connecting goes on. An
        // accept with data id, operation, 5 gives 5.
        const VK_BYTE interval = dwCode == REMOTEIO_TYPE_ACCEPT && cbData >= 3 ? pData[2] : 0;
        RemoteIo_SetSenseInterval(p->pIo, interval);
        p->nPhase = RC_PHASE_MODEL;
        SendModelRequest(p);
        RemoteControl_ArmStep_(p, RC_STEP_UNITS);
        return true;
    }
    case RC_PHASE_V1MODEL:
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            // The countdown armed for the model command keeps running, so the acknowledgement and
            // the text share one time limit.
            RemoteIo_ForceReceiveV1Text(p->pIo);
            p->nPhase = RC_PHASE_V1MODELTEXT;
        } else if (dwCode == REMOTEIO_CODE_V1CAN) {
            RemoteControl_SendV1_(p, "T0");
        } else {
            // Any other code ends the attempt, not just a refusal.
            p->vkDisconnectResult = VK_RESULT_UNSUPPORTEDMODEL;
            RemoteControl_StartV1Quit_(p);
        }
        return true;
    case RC_PHASE_V1MODELTEXT: {
        if (dwCode != REMOTEIO_CODE_V1TEXT)
            return false;
        // Stopped before the application's callbacks run, as the awaited text has arrived.
        RemoteControl_DisarmStep_(p);
        RemoteIo_SendV1Ack(p->pIo, nullptr);
        VKREMOTE_MODELINFO info;
        ParseV1ModelInfo(&info, reinterpret_cast<const char*>(pData), cbData);
        const bool fAccepted = AcceptModel(p, info);
        if (p->nPhase != RC_PHASE_V1MODELTEXT)
            return true;  // the application closed or changed the object from its callback
        if (fAccepted) {
            p->nPhase = RC_PHASE_CONNECTEDV1;
            Connected(p, true);
        } else {
            p->vkDisconnectResult = VK_RESULT_UNSUPPORTEDMODEL;
            RemoteControl_StartV1Quit_(p);
        }
        return true;
    }
    case RC_PHASE_MODEL: {
        if (!RemoteControl_IsAnswerTo_(p, dwCode, pData, cbData, REMOTEIO_OP_ASK))
            return false;
        bool fAccepted = false;
        if (dwCode == REMOTEIO_TYPE_ACCEPT) {
            VKREMOTE_MODELINFO info;
            int speed = 0;
            bool fHasSpeed = false;
            // Skips the id and operation bytes; the answer check above guarantees that the
            // subtraction cannot go below zero.
            ParseV2ModelInfo(&info, pData + 2, cbData - 2, &speed, &fHasSpeed);
            // An answer without a speed leaves the 115 kbit/s set when connecting began.
            if (fHasSpeed) {
                p->iRemoteSpeed = speed;
                RemoteControl_ResetVramInterval_(p);
            }
            fAccepted = AcceptModel(p, info);
            if (p->nPhase != RC_PHASE_MODEL)
                return true;
        }
        // Covers a rejected model question as well as a model the application refused, since
        // fAccepted starts as false.
        if (!fAccepted) {
            RemoteControl_StartV2Disconnection_(p, VK_RESULT_UNSUPPORTEDMODEL);
        } else if ((p->dwFlags & VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH) != 0) {
            p->nPhase = RC_PHASE_CONNECTEDV2;
            Connected(p, false);
        } else {
            p->nPhase = RC_PHASE_REGISTER;
            SendRegistration(p);
            RemoteControl_ArmStep_(p, RC_STEP_UNITS);
        }
        return true;
    }
    case RC_PHASE_REGISTER:
        if (!RemoteControl_IsAnswerTo_(p, dwCode, pData, cbData, REMOTEIO_OP_REGISTER))
            return false;
        if (dwCode == REMOTEIO_TYPE_ACCEPT) {
            p->nPhase = RC_PHASE_CONNECTEDV2;
            Connected(p, true);
        } else {
            RemoteControl_StartV2Disconnection_(p, VKResultFromRejectReason(pData, static_cast<VK_DWORD>(cbData)));
        }
        return true;
    default:
        return false;
    }
}

// Starts the attempt and returns; success here means that the port is connecting, and the request
// stays pending until the handshake ends.
VK_RESULT RemoteControl_Connect_(RemoteControl* p, RemoteRequest* pRequest)
{
    VK_RESULT result;
    {
        VKCriticalSectionLock lock(&p->csControl);
        if (!RemoteControl_BecomePending_(p, pRequest)) {
            result = VK_RESULT_BUSY;
        } else {
            if (p->nPhase == RC_PHASE_CLOSED) {
                result = VK_RESULT_INVALIDHANDLE;
            } else if (p->nPhase != RC_PHASE_IDLE) {
                result = VK_RESULT_BUSY;
            } else {
                p->vkDisconnectResult = VK_RESULT_NOERROR;
                result = RemoteIo_Connect(p->pIo);
                if (VK_SUCCEEDED(result)) {
                    p->fFirmwareWriter = false;
                    p->nPhase = RC_PHASE_PORTCONNECT;
                    RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_CONNECTING);
                }
            }
            p->iRemoteSpeed = 115;
            RemoteControl_ResetVramInterval_(p);
            // A failed start gives the slot back at once, so that a later request is not turned
            // away as busy.
            if (VK_FAILED(result))
                RemoteControl_DropPending_(p, pRequest, result);
        }
        // Inside the lock, so that the port's first state change is logged after it.
        RemoteControl_LogProcessStart_(p, VKREMOTE_REQUEST_CONNECT, result);
    }
    return result;
}
