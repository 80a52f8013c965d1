// The events of the I/O object as the controller handles them, and the state changes it
// reports to the application.
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/port/RemoteFrame.h"

namespace {

// Offers a frame to the commands in list order and stops at the first that takes it. In
// CONNECTEDV2 each entry of the snapshot gets its turn; in the other three phases admitted here
// only the first one does. An empty list gives false.
bool CommandFrame(RemoteControl* p, VK_DWORD dwCode, const void* pData, size_t cbData) VK_REQUIRES(p->csControl)
{
    const bool fAll = p->nPhase == RC_PHASE_CONNECTEDV2;
    if (!fAll && p->nPhase != RC_PHASE_CONNECTEDV1 && p->nPhase != RC_PHASE_V1WAITCOMMANDS &&
        p->nPhase != RC_PHASE_V2WAITCOMMANDS)
        return false;
    // A command that takes the frame may finish and leave the list, so the loop runs over a
    // snapshot that holds its own references.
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
RemoteCommand* ListedCommandOf(RemoteControl* p, const void* pContext) VK_REQUIRES(p->csControl)
{
    RemoteCommand* pHead = p->pCommands;
    if (pHead == nullptr || pContext == nullptr)
        return nullptr;
    RemoteCommand* pCommand = pHead;
    // The list is a ring: the walk ends on coming back to the head, which with a single command is
    // already its next.
    do {
        if (RemoteCommand_SendContext_(pCommand) == pContext)
            return pCommand;
        pCommand = pCommand->pNext;
    } while (pCommand != pHead);
    return nullptr;
}

}  // namespace

// The new state is stored before either callback runs, so both find it in place. Any state but
// CONNECTED also clears a nonzero system state and reports that 0 first. The application may close
// the object from in here, so a caller that goes on afterwards must look at nPhase again.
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
    // Only the commands are aborted: a pending connect or disconnect request outlives the reset.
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
    // Disarmed before the handler runs, so that a countdown the handler arms for a further step is
    // not wiped out.
    RemoteControl_DisarmStep_(p);
    RemoteControl_StepTimeout_(p);
}

void RemoteControl_OnNoSense(RemoteControl* p)
{
    VKCriticalSectionLock lock(&p->csControl);
    // No phase test is needed first: LinkLost_ returns at once when the controller is closed, idle
    // or already taking the port down.
    RemoteControl_LinkLost_(p, VK_RESULT_CONABORTED);
}

void RemoteControl_OnDeviceRemoved(RemoteControl* p, VK_RESULT result)
{
    VKCriticalSectionLock lock(&p->csControl);
    RemoteControl_LinkLost_(p, result);
}

void RemoteControl_OnConnected(RemoteControl* p, VK_RESULT result)
{
    VKCriticalSectionLock lock(&p->csControl);
    // A late or repeated event finds another phase and must not start the probe again.
    if (p->nPhase != RC_PHASE_PORTCONNECT)
        return;
    if (VK_FAILED(result)) {
        // Nothing is connected yet, but the ending is the same: back to IDLE, and the pending
        // request completes with the failure.
        RemoteControl_FinishDisconnection_(p, result);
        return;
    }
    p->nPhase = RC_PHASE_PROBE;
    RemoteControl_SendProbe_(p);
    RemoteControl_ArmStep_(p, RC_STEP_UNITS);
}

void RemoteControl_OnDisconnected(RemoteControl* p, VK_RESULT result)
{
    VKCriticalSectionLock lock(&p->csControl);
    const int phase = p->nPhase;
    if (phase == RC_PHASE_CLOSED || phase == RC_PHASE_IDLE)
        return;
    // An earlier failure wins over the port's own result: after a V1NAK to the quit,
    // vkDisconnectResult is VK_RESULT_FAILED and stays so even if the port then goes down without
    // error.
    VK_RESULT final = p->vkDisconnectResult != VK_RESULT_NOERROR ? p->vkDisconnectResult : result;
    // The port went down without being asked: that is never a success.
    if (phase != RC_PHASE_PORTDISCONNECT && final == VK_RESULT_NOERROR)
        final = VK_RESULT_CONABORTED;
    p->vkDisconnectResult = final;
    // Commands of a connection that is gone can no longer be answered.
    RemoteControl_AbortCommands_(p);
    RemoteControl_FinishDisconnection_(p, final);
}

VK_BOOL8 RemoteControl_OnFrameReceived(RemoteControl* p, VK_DWORD dwCode, const void* pData, size_t cbData)
{
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nPhase == RC_PHASE_CLOSED)
        return VK_FALSE;
    const auto* pBytes = static_cast<const VK_BYTE*>(pData);
    // With the size forced to 0, length checks such as those in GeneralFrame_ turn the frame down
    // instead of reading through null.
    if (pBytes == nullptr)
        cbData = 0;
    // Connection steps look first, and decline what their phase does not expect; then come the
    // commands, and only what is left counts as a general frame.
    if (RemoteControl_ConnectStepFrame_(p, dwCode, pBytes, cbData) ||
        RemoteControl_DisconnectStepFrame_(p, dwCode, pBytes, cbData))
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
    if ((p->nPhase == RC_PHASE_LOADER || p->nPhase == RC_PHASE_NORMALMODE) &&
        pFrame->pContext == &RemoteControl_LoaderFrameTag_) {
        // Replaces the running countdown instead of adding to it: on the return to normal mode,
        // the 5000 units armed when the frame was queued become 3000 from its transmission.
        RemoteControl_ArmStep_(p, RC_LOADER_SENT_UNITS);
        return;
    }
    // Relies on the numeric order of the phases: 11 to 14 are the two connected ones and the two
    // that wait for commands.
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
        // The first byte is not passed on, so 5 bytes reach the callback as 4. Testing the size
        // first keeps cbData - 1 from wrapping on an empty frame, and the callback's answer
        // decides whether the frame counts as taken.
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

// The entries are matched by position, so their order must follow the fields of REMOTEIO_EVENTS.
const REMOTEIO_EVENTS RemoteControl_IoEvents = {
    RemoteControl_OnReset,        RemoteControl_OnStateChanged,  RemoteControl_OnTimeout,
    RemoteControl_OnNoSense,      RemoteControl_OnDeviceRemoved, RemoteControl_OnConnected,
    RemoteControl_OnDisconnected, RemoteControl_OnFrameReceived, RemoteControl_OnFrameSent,
};
