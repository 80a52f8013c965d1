// The controller's connection state machine: connecting (probe, V1 or V2, identification,
// registration), disconnecting, the tick with its time-outs and the events of the I/O object.
#include <cstring>

#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteModelInfo.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKErrors.h"
#include "remote/port/RemoteFrame.h"

namespace {

constexpr int kStepUnits = 5000;
constexpr int kLoaderSentUnits = 3000;

// Context of the loader frames, so that only their transmission re-arms the step countdown.
// An int, so that its address is even and never a command's (odd) send context.
int g_loaderFrameTag;

bool IsV1Reply(VK_DWORD dwCode)
{
    return dwCode == REMOTEIO_CODE_V1ACK || dwCode == REMOTEIO_CODE_V1NAK || dwCode == REMOTEIO_CODE_V1CAN;
}

void Arm(RemoteControl* p, int units) { p->nStepCountdown = units; }

void Disarm(RemoteControl* p) { p->nStepCountdown = 0; }

VK_RESULT SendV2(RemoteControl* p, const VK_BYTE* pBytes, size_t cbBytes, void* pContext = nullptr)
{
    return RemoteIo_SendV2Frame(p->pIo, pContext, pBytes, cbBytes);
}

void SendLinkReset(RemoteControl* p)
{
    const VK_BYTE reset[2] = {REMOTEIO_TYPE_RESET, 0x00};
    SendV2(p, reset, sizeof reset);
}

void SendText(RemoteControl* p, VK_BYTE type, const char* pszText, void* pContext)
{
    VK_BYTE frame[32];
    const size_t cbText = std::strlen(pszText);
    frame[0] = type;
    frame[1] = 0x00;
    std::memcpy(frame + 2, pszText, cbText);
    SendV2(p, frame, 2 + cbText, pContext);
}

void SendProbe(RemoteControl* p)
{
    static const char kProbeText[] = "///%@@@\r\n###";
    static_assert(sizeof kProbeText - 1 == 12, "probe carries 12 characters");
    VK_BYTE frame[13];
    frame[0] = REMOTEIO_TYPE_ECHO;
    std::memcpy(frame + 1, kProbeText, 12);
    SendV2(p, frame, sizeof frame);
}

// Request frames carry a new own frame id.
VK_BYTE NewOwnFrameId(RemoteControl* p)
{
    p->bOwnFrameId = RemoteControl_GenerateFrameId(p);
    return p->bOwnFrameId;
}

void SendSenseRequest(RemoteControl* p)
{
    const VK_BYTE id = NewOwnFrameId(p);
    const VK_BYTE frame[5] = {REMOTEIO_TYPE_REQUEST, 0x00, id, REMOTEIO_OP_SENSEINTERVAL,
                              static_cast<VK_BYTE>(p->iSenseInterval)};
    SendV2(p, frame, sizeof frame);
}

void SendModelRequest(RemoteControl* p)
{
    VK_BYTE frame[4 + 2 * 15];
    frame[0] = REMOTEIO_TYPE_REQUEST;
    frame[1] = 0x00;
    frame[2] = NewOwnFrameId(p);
    frame[3] = REMOTEIO_OP_ASK;
    for (int i = 0; i < 15; ++i) {
        frame[4 + 2 * i] = static_cast<VK_BYTE>(RemoteModelInfo_RequestItems[i] & 0xFF);
        frame[5 + 2 * i] = static_cast<VK_BYTE>(RemoteModelInfo_RequestItems[i] >> 8);
    }
    SendV2(p, frame, sizeof frame);
}

// The notifications wanted, by the remote-option flags.
size_t BuildRegistration(VK_DWORD dwFlags, VK_WORD* pItems)
{
    static const VK_WORD kDisplay[] = {0x0303, 0xF001, 0x0B01, 0x0C20};
    static const VK_WORD kMonitor[] = {0x8000, 0xE000, 0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00};
    size_t n = 0;
    pItems[n++] = 0x0201;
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

void SendRegistration(RemoteControl* p)
{
    VK_WORD items[16];
    const size_t n = BuildRegistration(p->dwFlags, items);
    VK_BYTE frame[4 + 3 * 16];
    frame[0] = REMOTEIO_TYPE_REQUEST;
    frame[1] = 0x00;
    frame[2] = NewOwnFrameId(p);
    frame[3] = REMOTEIO_OP_REGISTER;
    for (size_t i = 0; i < n; ++i) {
        frame[4 + 3 * i] = static_cast<VK_BYTE>(items[i] & 0xFF);
        frame[5 + 3 * i] = static_cast<VK_BYTE>(items[i] >> 8);
        frame[6 + 3 * i] = 0x01;
    }
    SendV2(p, frame, 4 + 3 * n);
}

void SendDisconnection(RemoteControl* p)
{
    const VK_BYTE frame[4] = {REMOTEIO_TYPE_REQUEST, 0x00, NewOwnFrameId(p), REMOTEIO_OP_DISCONNECT};
    SendV2(p, frame, sizeof frame);
}

void SendV1(RemoteControl* p, const char* pszCommand) { RemoteIo_SendV1Command(p->pIo, nullptr, pszCommand); }

bool IsAnswerTo(const RemoteControl* p, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData, VK_BYTE op)
{
    return (dwCode == REMOTEIO_TYPE_ACCEPT || dwCode == REMOTEIO_TYPE_REJECT) && cbData >= 2 &&
           pData[0] == p->bOwnFrameId && pData[1] == op;
}

// The connection is down: phase 1 and NOCONNECT first, so that the application may connect
// again from inside the completion it is then given. Then the request that was pending ends
// with the result, or, without one, the application is told that a connection it did not ask
// to end has gone. Which of the two is decided before the state callback runs, since that
// callback may already submit the next request.
void FinishDisconnection(RemoteControl* p, VK_RESULT result)
{
    // Closed from inside a callback on the way here: the connection is already gone.
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    RemoteRequest* pPending = p->pPendingRequest;
    Disarm(p);
    p->nPhase = RC_PHASE_IDLE;
    RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    if (pPending == nullptr)
        p->callbacks.OnConnectionAborted(p->callbackParam, result);
    else if (p->pPendingRequest == pPending)
        RemoteControl_RequestComplete(p, pPending, result);
}

void PortDisconnect(RemoteControl* p)
{
    Disarm(p);
    p->nPhase = RC_PHASE_PORTDISCONNECT;
    const VK_RESULT result = RemoteIo_Disconnect(p->pIo);
    if (VK_FAILED(result)) {
        if (p->vkDisconnectResult == VK_RESULT_NOERROR)
            p->vkDisconnectResult = result;
        FinishDisconnection(p, p->vkDisconnectResult);
    }
}

void StartV2Disconnection(RemoteControl* p, VK_RESULT result)
{
    p->vkDisconnectResult = result;
    if (p->fFirmwareWriter) {
        RemoteIo_Reset(p->pIo, 0);
        p->nPhase = RC_PHASE_NORMALMODE;
        SendText(p, REMOTEIO_TYPE_LOADER, "VESKORA NORMAL", &g_loaderFrameTag);
    } else {
        p->nPhase = RC_PHASE_V2DISCONNECT;
        SendDisconnection(p);
    }
    Arm(p, kStepUnits);
}

void StartV1Quit(RemoteControl* p)
{
    p->nPhase = RC_PHASE_V1QUIT;
    SendV1(p, "Q");
    Arm(p, kStepUnits);
}

void StartV2(RemoteControl* p)
{
    Disarm(p);
    SendLinkReset(p);
    RemoteIo_Reset(p->pIo, 0);
    if ((p->dwFlags & VKREMOTE_REMOTEOPTION_FLAG_FORFIRMWRITE) != 0) {
        p->nPhase = RC_PHASE_LOADER;
        SendText(p, REMOTEIO_TYPE_LOADER, "VESKORA FW2LOADER", &g_loaderFrameTag);
    } else {
        p->nPhase = RC_PHASE_SENSE;
        SendSenseRequest(p);
    }
    Arm(p, kStepUnits);
}

// OnCheckModel decides; an accepted record is stored and reported.
bool AcceptModel(RemoteControl* p, const VKREMOTE_MODELINFO& info)
{
    if (!p->callbacks.OnCheckModel(p->callbackParam, &info))
        return false;
    std::memcpy(&p->modelInfo, &info, sizeof info);
    p->callbacks.OnModelChanged(p->callbackParam, &p->modelInfo);
    return true;
}

// Phases 11 and 12 reached. The state becomes CONNECTED before the request completes, so that
// the application may submit its next request from inside the completion.
void Connected(RemoteControl* p, bool fRegistered)
{
    RemoteRequest* pPending = p->pPendingRequest;
    Disarm(p);
    p->nScreenCountdown = 0;
    p->iVramIntervalEffective = -1;
    RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_CONNECTED);
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    std::memset(p->abScreen, 0, sizeof p->abScreen);
    if (fRegistered) {
        RemoteControl_ResetVramInterval_(p);
        RemoteControl_RequestGetVram_(p);
    }
    if (pPending != nullptr && p->pPendingRequest == pPending)
        RemoteControl_RequestComplete(p, pPending, VK_RESULT_NOERROR);
}

void CancelAll(RemoteControl* p)
{
    p->nPhase = p->nPhase == RC_PHASE_CONNECTEDV1 ? RC_PHASE_V1WAITCOMMANDS : RC_PHASE_V2WAITCOMMANDS;
    RemoteControlCommandSnapshot commands(p);
    for (int i = 0; i < commands.nCount; ++i)
        RemoteCommand_Cancel(commands.apCommand[i]);
}

// The link gave up (supervision) or lost its device: end everything and take the port down.
void LinkLost(RemoteControl* p, VK_RESULT result)
{
    if (p->nPhase <= RC_PHASE_IDLE || p->nPhase == RC_PHASE_PORTDISCONNECT)
        return;
    RemoteIo* const pIo = p->pIo;
    RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_DISCONNECTING);
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    RemoteControl_AbortAll_(p);
    // The completions may have closed (and even reopened) the object.
    if (p->nPhase == RC_PHASE_CLOSED || p->pIo != pIo)
        return;
    p->vkDisconnectResult = result;
    Disarm(p);
    p->nPhase = RC_PHASE_PORTDISCONNECT;
    if (VK_FAILED(RemoteIo_Disconnect(p->pIo)))
        FinishDisconnection(p, result);
}

void StepTimeout(RemoteControl* p)
{
    switch (p->nPhase) {
    case RC_PHASE_V2DISCONNECT:
    case RC_PHASE_NORMALMODE:
        RemoteIo_SendV2Reset(p->pIo, 0);
        [[fallthrough]];
    case RC_PHASE_PROBE:
    case RC_PHASE_V1QUIT:
        if (p->vkDisconnectResult == VK_RESULT_NOERROR)
            p->vkDisconnectResult = VK_RESULT_TIMEOUT;
        PortDisconnect(p);
        break;
    case RC_PHASE_V1SWITCH:
    case RC_PHASE_V1MODEL:
    case RC_PHASE_V1MODELTEXT:
        p->vkDisconnectResult = VK_RESULT_TIMEOUT;
        StartV1Quit(p);
        break;
    case RC_PHASE_LOADER:
        // No loader answered: the analyzer is taken to be in its loader already.
        p->fFirmwareWriter = true;
        p->nPhase = RC_PHASE_SENSE;
        SendSenseRequest(p);
        Arm(p, kStepUnits);
        break;
    case RC_PHASE_SENSE:
    case RC_PHASE_MODEL:
    case RC_PHASE_REGISTER:
        StartV2Disconnection(p, VK_RESULT_TIMEOUT);
        break;
    default:
        break;
    }
}

// Frames of the connection steps; false for anything the current phase does not expect.
bool StepFrame(RemoteControl* p, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
{
    switch (p->nPhase) {
    case RC_PHASE_PROBE:
        if (dwCode == REMOTEIO_TYPE_ECHOACK) {
            StartV2(p);
            return true;
        }
        if (IsV1Reply(dwCode)) {
            p->nPhase = RC_PHASE_V1SWITCH;
            SendV1(p, "@X");
            Arm(p, kStepUnits);
            return true;
        }
        return false;
    case RC_PHASE_V1SWITCH:
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            StartV2(p);
        } else if (dwCode == REMOTEIO_CODE_V1NAK) {
            p->nPhase = RC_PHASE_V1MODEL;
            SendV1(p, "T0");
            Arm(p, kStepUnits);
        } else if (dwCode == REMOTEIO_CODE_V1CAN) {
            SendV1(p, "@X");
        } else {
            return false;
        }
        return true;
    case RC_PHASE_LOADER:
        if (dwCode != REMOTEIO_TYPE_LOADERANSWER || cbData < 1)
            return false;
        p->fFirmwareWriter = pData[0] != 0;
        p->nPhase = RC_PHASE_SENSE;
        SendSenseRequest(p);
        Arm(p, kStepUnits);
        return true;
    case RC_PHASE_SENSE: {
        if (!IsAnswerTo(p, dwCode, pData, cbData, REMOTEIO_OP_SENSEINTERVAL))
            return false;
        const VK_BYTE interval = dwCode == REMOTEIO_TYPE_ACCEPT && cbData >= 3 ? pData[2] : 0;
        RemoteIo_SetSenseInterval(p->pIo, interval);
        p->nPhase = RC_PHASE_MODEL;
        SendModelRequest(p);
        Arm(p, kStepUnits);
        return true;
    }
    case RC_PHASE_V1MODEL:
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            RemoteIo_ForceReceiveV1Text(p->pIo);
            p->nPhase = RC_PHASE_V1MODELTEXT;
        } else if (dwCode == REMOTEIO_CODE_V1CAN) {
            SendV1(p, "T0");
        } else {
            p->vkDisconnectResult = VK_RESULT_UNSUPPORTEDMODEL;
            StartV1Quit(p);
        }
        return true;
    case RC_PHASE_V1MODELTEXT: {
        if (dwCode != REMOTEIO_CODE_V1TEXT)
            return false;
        Disarm(p);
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
            StartV1Quit(p);
        }
        return true;
    }
    case RC_PHASE_MODEL: {
        if (!IsAnswerTo(p, dwCode, pData, cbData, REMOTEIO_OP_ASK))
            return false;
        bool fAccepted = false;
        if (dwCode == REMOTEIO_TYPE_ACCEPT) {
            VKREMOTE_MODELINFO info;
            int speed = 0;
            bool fHasSpeed = false;
            ParseV2ModelInfo(&info, pData + 2, cbData - 2, &speed, &fHasSpeed);
            if (fHasSpeed) {
                p->iRemoteSpeed = speed;
                RemoteControl_ResetVramInterval_(p);
            }
            fAccepted = AcceptModel(p, info);
            if (p->nPhase != RC_PHASE_MODEL)
                return true;
        }
        if (!fAccepted) {
            StartV2Disconnection(p, VK_RESULT_UNSUPPORTEDMODEL);
        } else if ((p->dwFlags & VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH) != 0) {
            p->nPhase = RC_PHASE_CONNECTEDV2;
            Connected(p, false);
        } else {
            p->nPhase = RC_PHASE_REGISTER;
            SendRegistration(p);
            Arm(p, kStepUnits);
        }
        return true;
    }
    case RC_PHASE_REGISTER:
        if (!IsAnswerTo(p, dwCode, pData, cbData, REMOTEIO_OP_REGISTER))
            return false;
        if (dwCode == REMOTEIO_TYPE_ACCEPT) {
            p->nPhase = RC_PHASE_CONNECTEDV2;
            Connected(p, true);
        } else {
            StartV2Disconnection(p, VKResultFromRejectReason(pData, static_cast<VK_DWORD>(cbData)));
        }
        return true;
    case RC_PHASE_V1QUIT:
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            PortDisconnect(p);
        } else if (dwCode == REMOTEIO_CODE_V1NAK) {
            if (p->vkDisconnectResult == VK_RESULT_NOERROR)
                p->vkDisconnectResult = VK_RESULT_FAILED;
            PortDisconnect(p);
        } else if (dwCode == REMOTEIO_CODE_V1CAN) {
            SendV1(p, "Q");
        } else {
            return false;
        }
        return true;
    case RC_PHASE_V2DISCONNECT:
        if (!IsAnswerTo(p, dwCode, pData, cbData, REMOTEIO_OP_DISCONNECT))
            return false;
        if (dwCode == REMOTEIO_TYPE_ACCEPT)
            RemoteIo_Reset(p->pIo, 0);
        else
            RemoteIo_SendV2Reset(p->pIo, 0);
        PortDisconnect(p);
        return true;
    case RC_PHASE_NORMALMODE:
        if (dwCode != REMOTEIO_TYPE_LOADERANSWER || cbData < 1)
            return false;
        RemoteIo_Reset(p->pIo, 0);
        PortDisconnect(p);
        return true;
    default:
        return false;
    }
}

bool CommandFrame(RemoteControl* p, VK_DWORD dwCode, const void* pData, size_t cbData)
{
    const bool fAll = p->nPhase == RC_PHASE_CONNECTEDV2;
    if (!fAll && p->nPhase != RC_PHASE_CONNECTEDV1 && p->nPhase != RC_PHASE_V1WAITCOMMANDS &&
        p->nPhase != RC_PHASE_V2WAITCOMMANDS)
        return false;
    RemoteControlCommandSnapshot commands(p);
    const int n = fAll ? commands.nCount : (commands.nCount > 0 ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        if (RemoteCommand_OnFrameReceived(commands.apCommand[i], dwCode, pData, cbData))
            return true;
    }
    return false;
}

// The listed command whose current use sent a frame of this context; none for a frame that an
// earlier use of a recycled command object left queued.
RemoteCommand* ListedCommandOf(RemoteControl* p, const void* pContext)
{
    RemoteCommand* pHead = p->pCommands;
    if (pHead == nullptr || pContext == nullptr)
        return nullptr;
    RemoteCommand* pCommand = pHead;
    do {
        if (RemoteCommand_SendContext_(pCommand) == pContext)
            return pCommand;
        pCommand = pCommand->pNext;
    } while (pCommand != pHead);
    return nullptr;
}

void LogRequestStart(RemoteControl* p, int code, VK_RESULT result)
{
    if (code == VKREMOTE_REQUEST_CONNECT)
        RemoteLog_Printf(p, "Start of connection process (Result=0x%08x)\n", static_cast<unsigned>(result));
    else
        RemoteLog_Printf(p, "Start of disconnection process (Result=0x%08x)\n", static_cast<unsigned>(result));
}

// Step 1 of both procedures: refuse a second one, else make the request the pending one.
bool BecomePending(RemoteControl* p, RemoteRequest* pRequest)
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

// A refused procedure leaves no trace: not pending, its result stored, the reference gone.
void DropPending(RemoteControl* p, RemoteRequest* pRequest, VK_RESULT result)
{
    if (p->pPendingRequest != pRequest)
        return;
    p->pPendingRequest = nullptr;
    pRequest->request.vkResult = result;
    RemoteRequest_Release(pRequest);
}

}  // namespace

RemoteControlCommandSnapshot::RemoteControlCommandSnapshot(RemoteControl* pControl)
{
    RemoteCommand* pHead = pControl->pCommands;
    if (pHead == nullptr)
        return;
    RemoteCommand* pCommand = pHead;
    do {
        RemoteCommand_AddRef(pCommand);
        apCommand[nCount++] = pCommand;
        pCommand = pCommand->pNext;
    } while (pCommand != pHead && nCount < RC_MAX_COMMAND_VISIT);
}

RemoteControlCommandSnapshot::~RemoteControlCommandSnapshot()
{
    for (int i = 0; i < nCount; ++i)
        RemoteCommand_Release(apCommand[i]);
}

VK_RESULT RemoteControl_Connect_(RemoteControl* p, RemoteRequest* pRequest)
{
    VK_RESULT result;
    {
        VKCriticalSectionLock lock(&p->csControl);
        if (!BecomePending(p, pRequest)) {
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
            if (VK_FAILED(result))
                DropPending(p, pRequest, result);
        }
        // Inside the lock, so that the port's first state change is logged after it.
        LogRequestStart(p, VKREMOTE_REQUEST_CONNECT, result);
    }
    return result;
}

VK_RESULT RemoteControl_Disconnect_(RemoteControl* p, RemoteRequest* pRequest)
{
    VK_RESULT result = VK_RESULT_NOERROR;
    {
        VKCriticalSectionLock lock(&p->csControl);
        if (!BecomePending(p, pRequest)) {
            result = VK_RESULT_BUSY;
        } else {
            switch (p->nPhase) {
            case RC_PHASE_CLOSED:
            case RC_PHASE_IDLE:
                result = VK_RESULT_INVALIDHANDLE;
                break;
            case RC_PHASE_CONNECTEDV1:
            case RC_PHASE_CONNECTEDV2: {
                const bool fV1 = p->nPhase == RC_PHASE_CONNECTEDV1;
                RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_DISCONNECTING);
                if (p->nPhase != RC_PHASE_CONNECTEDV1 && p->nPhase != RC_PHASE_CONNECTEDV2)
                    break;  // the application closed the object from its callback
                if (p->pCommands != nullptr) {
                    CancelAll(p);
                } else if (fV1) {
                    p->vkDisconnectResult = VK_RESULT_NOERROR;
                    StartV1Quit(p);
                } else {
                    StartV2Disconnection(p, VK_RESULT_NOERROR);
                }
                break;
            }
            default:
                result = VK_RESULT_BUSY;
                break;
            }
            if (VK_FAILED(result))
                DropPending(p, pRequest, result);
        }
        LogRequestStart(p, VKREMOTE_REQUEST_DISCONNECT, result);
    }
    return result;
}

void RemoteControl_AbortCommands_(RemoteControl* p)
{
    RemoteControlCommandSnapshot commands(p);
    for (int i = 0; i < commands.nCount; ++i)
        RemoteCommand_Abort(commands.apCommand[i]);
}

void RemoteControl_AbortAll_(RemoteControl* p)
{
    RemoteControl_AbortCommands_(p);
    if (p->pPendingRequest != nullptr)
        RemoteControl_RequestComplete(p, p->pPendingRequest, VK_RESULT_ABORTED);
}

void RemoteControl_NotifyAllCommandEnd(RemoteControl* p)
{
    if (p == nullptr)
        return;
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase == RC_PHASE_V1WAITCOMMANDS) {
        p->vkDisconnectResult = VK_RESULT_NOERROR;
        StartV1Quit(p);
    } else if (p->nPhase == RC_PHASE_V2WAITCOMMANDS) {
        StartV2Disconnection(p, VK_RESULT_NOERROR);
    }
}

VK_BYTE RemoteControl_GenerateFrameId(RemoteControl* p)
{
    VKCriticalSectionLock lock(&p->csControl);
    VK_BYTE candidate = p->bLastFrameId;
    for (int tries = 0; tries < 128; ++tries) {
        candidate = static_cast<VK_BYTE>((candidate + 1) & 0x7F);
        bool fUsed = candidate == p->bOwnFrameId;
        if (!fUsed && p->pCommands != nullptr) {
            RemoteCommand* pCommand = p->pCommands;
            do {
                if (pCommand->bFrameId == candidate) {
                    fUsed = true;
                    break;
                }
                pCommand = pCommand->pNext;
            } while (pCommand != p->pCommands);
        }
        if (!fUsed) {
            p->bLastFrameId = candidate;
            return candidate;
        }
    }
    // Every id is taken: hand out the one after the last, as the generator would without
    // commands; an answer may then be matched to the older frame.
    p->bLastFrameId = static_cast<VK_BYTE>((p->bLastFrameId + 1) & 0x7F);
    return p->bLastFrameId;
}

void RemoteControl_Interval_(RemoteControl* p, VK_BOOL8 fStop, VK_INT32 elapsed)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (fStop) {
        // Closed and without connection before the commands end: the last of them must not
        // start a disconnection that a waiting DISCONNECT would otherwise send now, and a
        // request submitted from their completions must be refused, since no tick would
        // ever end it.
        Disarm(p);
        p->nPhase = RC_PHASE_CLOSED;
        if (p->nConnectionState != VKREMOTE_CONNECTIONSTATE_NOCONNECT)
            RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
        RemoteControl_AbortAll_(p);
        return;
    }
    // One tick may still come in after the stop returned; a closed controller ignores it.
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    RemoteIo_Interval(p->pIo, elapsed);
    if (p->nStepCountdown > 0) {
        p->nStepCountdown -= elapsed;
        if (p->nStepCountdown <= 0) {
            p->nStepCountdown = 0;
            StepTimeout(p);
        }
    }
    if (p->nConnectionState == VKREMOTE_CONNECTIONSTATE_CONNECTED && p->nScreenCountdown > 0) {
        p->nScreenCountdown -= elapsed;
        if (p->nScreenCountdown <= 0) {
            p->nScreenCountdown = 0;
            if (p->nPhase == RC_PHASE_CONNECTEDV1 || (p->nPhase == RC_PHASE_CONNECTEDV2 && p->fScreenModified))
                RemoteControl_RequestGetVram_(p);
        }
    }
    RemoteControlCommandSnapshot commands(p);
    for (int i = 0; i < commands.nCount; ++i)
        RemoteCommand_OnInterval(commands.apCommand[i], elapsed);
}

void RemoteControl_ChangeState_(RemoteControl* p, int state)
{
    RemoteLog_Printf(p, "State change [%s]=>[%s]\n", RemoteLog_ConnectionStateText(p->nConnectionState),
                     RemoteLog_ConnectionStateText(state));
    p->nConnectionState = state;
    if (state != VKREMOTE_CONNECTIONSTATE_CONNECTED && p->dwSystemState != 0) {
        p->dwSystemState = 0;
        p->callbacks.OnAnalyzerStateChanged(p->callbackParam, 0);
    }
    p->callbacks.OnConnectionStateChanged(p->callbackParam, state);
}

void RemoteControl_OnReset(RemoteControl* p, int kind)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (kind == 0)
        p->fScreenCompressed = true;
    if (kind == 0 || kind == 2)
        RemoteControl_AbortCommands_(p);
}

void RemoteControl_OnStateChanged(RemoteControl* p, int state)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    RemoteControl_ChangeState_(p, state);
}

void RemoteControl_OnTimeout(RemoteControl* p)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    Disarm(p);
    StepTimeout(p);
}

void RemoteControl_OnNoSense(RemoteControl* p)
{
    VKCriticalSectionLock lock(&p->csControl);
    LinkLost(p, VK_RESULT_CONABORTED);
}

void RemoteControl_OnDeviceRemoved(RemoteControl* p, VK_RESULT result)
{
    VKCriticalSectionLock lock(&p->csControl);
    LinkLost(p, result);
}

void RemoteControl_OnConnected(RemoteControl* p, VK_RESULT result)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase != RC_PHASE_PORTCONNECT)
        return;
    if (VK_FAILED(result)) {
        FinishDisconnection(p, result);
        return;
    }
    p->nPhase = RC_PHASE_PROBE;
    SendProbe(p);
    Arm(p, kStepUnits);
}

void RemoteControl_OnDisconnected(RemoteControl* p, VK_RESULT result)
{
    VKCriticalSectionLock lock(&p->csControl);
    const int phase = p->nPhase;
    if (phase == RC_PHASE_CLOSED || phase == RC_PHASE_IDLE)
        return;
    VK_RESULT final = p->vkDisconnectResult != VK_RESULT_NOERROR ? p->vkDisconnectResult : result;
    // The port went down without being asked: that is never a success.
    if (phase != RC_PHASE_PORTDISCONNECT && final == VK_RESULT_NOERROR)
        final = VK_RESULT_CONABORTED;
    p->vkDisconnectResult = final;
    // Commands of a connection that is gone can no longer be answered.
    RemoteControl_AbortCommands_(p);
    FinishDisconnection(p, final);
}

VK_BOOL8 RemoteControl_OnFrameReceived(RemoteControl* p, VK_DWORD dwCode, const void* pData, size_t cbData)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase == RC_PHASE_CLOSED)
        return VK_FALSE;
    const auto* pBytes = static_cast<const VK_BYTE*>(pData);
    if (pBytes == nullptr)
        cbData = 0;
    if (StepFrame(p, dwCode, pBytes, cbData))
        return VK_TRUE;
    if (CommandFrame(p, dwCode, pData, cbData))
        return VK_TRUE;
    return RemoteControl_GeneralFrame_(p, dwCode, pBytes, cbData) ? VK_TRUE : VK_FALSE;
}

void RemoteControl_OnFrameSent(RemoteControl* p, VK_RESULT result, RemoteFrame* pFrame, size_t)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (VK_FAILED(result) || pFrame == nullptr)
        return;
    if ((p->nPhase == RC_PHASE_LOADER || p->nPhase == RC_PHASE_NORMALMODE) && pFrame->pContext == &g_loaderFrameTag) {
        Arm(p, kLoaderSentUnits);
        return;
    }
    if (p->nPhase < RC_PHASE_CONNECTEDV1 || p->nPhase > RC_PHASE_V2WAITCOMMANDS)
        return;
    RemoteCommand* pCommand = ListedCommandOf(p, pFrame->pContext);
    if (pCommand != nullptr)
        RemoteCommand_OnFrameSent(pCommand, pFrame);
}

bool RemoteControl_GeneralFrame_(RemoteControl* p, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
{
    switch (dwCode) {
    case REMOTEIO_TYPE_DEBUG:
        RemoteLog_Printf(p, "Debug frame received (Size=%lu)\n", static_cast<unsigned long>(cbData));
        return cbData >= 1 && p->callbacks.OnDebugFrameReceived(p->callbackParam, pData + 1, cbData - 1);
    case REMOTEIO_TYPE_DIAG:
        RemoteLog_Printf(p, "Diag frame received (Size=%lu)\n", static_cast<unsigned long>(cbData));
        return cbData >= 1 && p->callbacks.OnDiagFrameReceived(p->callbackParam, pData + 1, cbData - 1);
    case REMOTEIO_TYPE_NOTIFY:
        return RemoteControl_OnNotification_(p, pData, cbData);
    default:
        return false;
    }
}

const REMOTEIO_EVENTS RemoteControl_IoEvents = {
    RemoteControl_OnReset,        RemoteControl_OnStateChanged,  RemoteControl_OnTimeout,
    RemoteControl_OnNoSense,      RemoteControl_OnDeviceRemoved, RemoteControl_OnConnected,
    RemoteControl_OnDisconnected, RemoteControl_OnFrameReceived, RemoteControl_OnFrameSent,
};
