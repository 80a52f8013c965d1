// Disconnecting: the V1 quit, the V2 disconnection or return to normal mode, the wait for
// running commands, the port taken down, and the end of the connection when the link is lost.
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKErrors.h"

namespace {

void SendDisconnection(RemoteControl* p) VK_REQUIRES(p->csControl)
{
    const VK_BYTE frame[4] = {REMOTEIO_TYPE_REQUEST, 0x00, RemoteControl_NewOwnFrameId_(p), REMOTEIO_OP_DISCONNECT};
    RemoteControl_SendV2_(p, frame, sizeof frame);
}

void CancelAll(RemoteControl* p) VK_REQUIRES(p->csControl)
{
    p->nPhase = p->nPhase == RC_PHASE_CONNECTEDV1 ? RC_PHASE_V1WAITCOMMANDS : RC_PHASE_V2WAITCOMMANDS;
    RemoteControlCommandSnapshot commands(p);
    for (int i = 0; i < commands.nCount; ++i)
        RemoteCommand_Cancel(commands.apCommand[i]);
}

}  // namespace

// The connection is down: phase 1 and NOCONNECT first, so that the application may connect
// again from inside the completion it is then given. Then the request that was pending ends
// with the result, or, without one, the application is told that a connection it did not ask
// to end has gone. Which of the two is decided before the state callback runs, since that
// callback may already submit the next request.
void RemoteControl_FinishDisconnection_(RemoteControl* p, VK_RESULT result)
{
    // Closed from inside a callback on the way here: the connection is already gone.
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    RemoteRequest* pPending = p->pPendingRequest;
    RemoteControl_DisarmStep_(p);
    p->nPhase = RC_PHASE_IDLE;
    RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    if (p->nPhase == RC_PHASE_CLOSED)
        return;
    if (pPending == nullptr)
        p->callbacks.OnConnectionAborted(p->callbackParam, result);
    else if (p->pPendingRequest == pPending)
        RemoteControl_RequestComplete(p, pPending, result);
}

void RemoteControl_PortDisconnect_(RemoteControl* p)
{
    RemoteControl_DisarmStep_(p);
    p->nPhase = RC_PHASE_PORTDISCONNECT;
    const VK_RESULT result = RemoteIo_Disconnect(p->pIo);
    if (VK_FAILED(result)) {
        if (p->vkDisconnectResult == VK_RESULT_NOERROR)
            p->vkDisconnectResult = result;
        RemoteControl_FinishDisconnection_(p, p->vkDisconnectResult);
    }
}

void RemoteControl_StartV2Disconnection_(RemoteControl* p, VK_RESULT result)
{
    p->vkDisconnectResult = result;
    if (p->fFirmwareWriter) {
        RemoteIo_Reset(p->pIo, 0);
        p->nPhase = RC_PHASE_NORMALMODE;
        RemoteControl_SendText_(p, REMOTEIO_TYPE_LOADER, "VESKORA NORMAL", &RemoteControl_LoaderFrameTag_);
    } else {
        p->nPhase = RC_PHASE_V2DISCONNECT;
        SendDisconnection(p);
    }
    RemoteControl_ArmStep_(p, RC_STEP_UNITS);
}

void RemoteControl_StartV1Quit_(RemoteControl* p)
{
    p->nPhase = RC_PHASE_V1QUIT;
    RemoteControl_SendV1_(p, "Q");
    RemoteControl_ArmStep_(p, RC_STEP_UNITS);
}

// The link gave up (supervision) or lost its device: end everything and take the port down.
void RemoteControl_LinkLost_(RemoteControl* p, VK_RESULT result)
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
    RemoteControl_DisarmStep_(p);
    p->nPhase = RC_PHASE_PORTDISCONNECT;
    if (VK_FAILED(RemoteIo_Disconnect(p->pIo)))
        RemoteControl_FinishDisconnection_(p, result);
}

// Frames of the steps that disconnect; false for anything the current phase does not expect.
bool RemoteControl_DisconnectStepFrame_(RemoteControl* p, VK_DWORD dwCode, const VK_BYTE* pData, size_t cbData)
{
    switch (p->nPhase) {
    case RC_PHASE_V1QUIT:
        if (dwCode == REMOTEIO_CODE_V1ACK) {
            RemoteControl_PortDisconnect_(p);
        } else if (dwCode == REMOTEIO_CODE_V1NAK) {
            if (p->vkDisconnectResult == VK_RESULT_NOERROR)
                p->vkDisconnectResult = VK_RESULT_FAILED;
            RemoteControl_PortDisconnect_(p);
        } else if (dwCode == REMOTEIO_CODE_V1CAN) {
            RemoteControl_SendV1_(p, "Q");
        } else {
            return false;
        }
        return true;
    case RC_PHASE_V2DISCONNECT:
        if (!RemoteControl_IsAnswerTo_(p, dwCode, pData, cbData, REMOTEIO_OP_DISCONNECT))
            return false;
        if (dwCode == REMOTEIO_TYPE_ACCEPT)
            RemoteIo_Reset(p->pIo, 0);
        else
            RemoteIo_SendV2Reset(p->pIo, 0);
        RemoteControl_PortDisconnect_(p);
        return true;
    case RC_PHASE_NORMALMODE:
        if (dwCode != REMOTEIO_TYPE_LOADERANSWER || cbData < 1)
            return false;
        RemoteIo_Reset(p->pIo, 0);
        RemoteControl_PortDisconnect_(p);
        return true;
    default:
        return false;
    }
}

VK_RESULT RemoteControl_Disconnect_(RemoteControl* p, RemoteRequest* pRequest)
{
    VK_RESULT result = VK_RESULT_NOERROR;
    {
        VKCriticalSectionLock lock(&p->csControl);
        if (!RemoteControl_BecomePending_(p, pRequest)) {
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
                    RemoteControl_StartV1Quit_(p);
                } else {
                    RemoteControl_StartV2Disconnection_(p, VK_RESULT_NOERROR);
                }
                break;
            }
            default:
                result = VK_RESULT_BUSY;
                break;
            }
            if (VK_FAILED(result))
                RemoteControl_DropPending_(p, pRequest, result);
        }
        RemoteControl_LogProcessStart_(p, VKREMOTE_REQUEST_DISCONNECT, result);
    }
    return result;
}

void RemoteControl_NotifyAllCommandEnd(RemoteControl* p)
{
    if (p == nullptr)
        return;
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase == RC_PHASE_V1WAITCOMMANDS) {
        p->vkDisconnectResult = VK_RESULT_NOERROR;
        RemoteControl_StartV1Quit_(p);
    } else if (p->nPhase == RC_PHASE_V2WAITCOMMANDS) {
        RemoteControl_StartV2Disconnection_(p, VK_RESULT_NOERROR);
    }
}
