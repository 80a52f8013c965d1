// The controller's list of running commands: visiting it, aborting it and the frame ids that
// keep the commands' answers apart.
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/VKCriticalSection.h"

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
                RemoteCommand_OwnerLockHeld_(pCommand);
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
