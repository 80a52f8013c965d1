// Submission of the requests that run as commands: the checks against the connection and the
// number of running commands, then the command's creation and start.
#include "remote/control/RemoteCommandPrivate.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/VKCriticalSection.h"

namespace {

// Walks the circular command list until it is back at the head. The count stops at
// RCMD_MAX_RUNNING, which is enough for the caller's comparison and bounds the walk.
int CountCommands(const RemoteControl* pControl) VK_REQUIRES(pControl->csControl)
{
    int n = 0;
    const RemoteCommand* pHead = pControl->pCommands;
    if (pHead == nullptr)
        return 0;
    const RemoteCommand* pCommand = pHead;
    do {
        ++n;
        pCommand = pCommand->pNext;
    } while (pCommand != pHead && n < RCMD_MAX_RUNNING);
    return n;
}

}  // namespace

static_assert(RCMD_MAX_RUNNING < RC_MAX_COMMAND_VISIT, "an abort must reach every running command");

VK_RESULT RemoteControl_SubmitCommand_(RemoteControl* pControl, RemoteRequest* pRequest)
{
    if (pControl == nullptr || pRequest == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VK_RESULT result;
    {
        // The tick gets here through RemoteControl_RequestGetVram_ with csControl already held, so
        // the lock must be one its owner can enter again.
        VKCriticalSectionLock lock(&pControl->csControl);
        VKREMOTE_REQUEST& r = pRequest->request;
        if (pControl->nConnectionState != VKREMOTE_CONNECTIONSTATE_CONNECTED) {
            result = VK_RESULT_INVALIDHANDLE;
        } else if (pControl->nPhase == RC_PHASE_CONNECTEDV1 && pControl->pCommands != nullptr) {
            result = VK_RESULT_BUSY;
        } else if (CountCommands(pControl) >= RCMD_MAX_RUNNING) {
            result = VK_RESULT_BUSY;
        } else {
            RemoteCommand* pCommand = nullptr;
            result = RemoteCommand_Create(&pCommand, pControl, pRequest);
            if (VK_SUCCEEDED(result)) {
                // Set before the start, so that a result stored while the command starts is not
                // overwritten.
                r.vkResult = VK_RESULT_INCOMPLETE;
                result = RemoteCommand_Start(pCommand);
                // Counted only once the start succeeded, because RemoteControl_SetBlockEnded_
                // takes one off per ended SETBLOCK and fetches wait for zero.
                if (VK_SUCCEEDED(result) && r.nCode == VKREMOTE_REQUEST_SETBLOCK)
                    ++pControl->nSetBlockRunning;
                RemoteCommand_Release(pCommand);
            }
        }
        if (VK_FAILED(result))
            r.vkResult = result;
    }
    // Refused requests are logged too, with the reason as their result.
    RemoteControl_LogRequestStart_(pRequest, result);
    return result;
}
