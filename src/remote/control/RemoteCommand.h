// Command object: executes one request on the analyzer, possibly over many frames.
#ifndef REMOTE_COMMAND_H
#define REMOTE_COMMAND_H

#include <pthread.h>
#include <stddef.h>

#include "VK_new_common_header.h"
#include "remote/control/RemoteControl.h"

struct RemoteControl;
struct RemoteIo;
struct RemoteRequest;

#define REMOTECOMMAND_FLAG_END 0x01u
#define REMOTECOMMAND_FLAG_CANCELLED 0x80u
#define REMOTECOMMAND_NO_FRAMEID 0xFFu

typedef struct RemoteCommand {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    struct RemoteControl* pOwner;
    struct RemoteCommand* pNext;  // controller's list; the free-list link while pooled
    struct RemoteCommand* pPrev;
    struct RemoteIo* pIo;            // a reference taken at creation
    struct RemoteRequest* pRequest;  // a reference on the request being executed
    int nStep VK_GUARDED_BY(pOwner->csControl);
    int nCountdown VK_GUARDED_BY(pOwner->csControl);  // timer units, 0 = not running
    size_t position VK_GUARDED_BY(pOwner->csControl);
    size_t total VK_GUARDED_BY(pOwner->csControl);
    VK_BYTE bFlags VK_GUARDED_BY(pOwner->csControl);    // REMOTECOMMAND_FLAG_*
    VK_BYTE bFrameId VK_GUARDED_BY(pOwner->csControl);  // REMOTECOMMAND_NO_FRAMEID when none is pending
    // Context of the frames sent in this use of the (pooled) object, new for every use, so
    // that a frame still queued from an earlier use is not taken for one of this use.
    void* pSendContext;
} RemoteCommand;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemoteCommand_ClassInitialize(void);
VK_EXPORT void RemoteCommand_ClassFinalize(void);
// A command for the request, appended to the controller's list. VK_RESULT_INVALIDPOINTER when
// the controller is not open.
VK_EXPORT VK_RESULT RemoteCommand_Create(RemoteCommand** ppCommand, struct RemoteControl* pOwner,
                                         struct RemoteRequest* pRequest);
VK_EXPORT VK_RESULT RemoteCommand_Initialize(RemoteCommand* pCommand, struct RemoteControl* pOwner,
                                             struct RemoteRequest* pRequest);
VK_EXPORT void RemoteCommand_AddRef(RemoteCommand* pCommand);
// The last release unlinks the command from its controller's list.
VK_EXPORT void RemoteCommand_Release(RemoteCommand* pCommand);
VK_EXPORT void RemoteCommand_Finalize(RemoteCommand* pCommand);

// Sends the first frame of the request; on success the command holds a reference on itself
// until it completes.
VK_EXPORT VK_RESULT RemoteCommand_Start(RemoteCommand* pCommand);
// What the controller asks of a command (inside the controller lock). A frame is the
// command's when OnFrameReceived returns true.
VK_EXPORT VK_BOOL8 RemoteCommand_OnFrameReceived(RemoteCommand* pCommand, VK_DWORD dwCode, const void* pData,
                                                 size_t cbData);
VK_EXPORT void RemoteCommand_OnFrameSent(RemoteCommand* pCommand, struct RemoteFrame* pFrame);
VK_EXPORT void RemoteCommand_OnInterval(RemoteCommand* pCommand, VK_INT32 elapsed);
// Only block transfers react to a cancel; an abort ends any command that has not finished.
VK_EXPORT VK_RESULT RemoteCommand_Cancel(RemoteCommand* pCommand);
VK_EXPORT void RemoteCommand_Abort(RemoteCommand* pCommand);

VK_EXTERN_C_END

size_t RemoteCommand_PoolSize_();

// The context the command's frames carry; never the address of an object.
inline void* RemoteCommand_SendContext_(const RemoteCommand* pCommand) { return pCommand->pSendContext; }

// Ends the command: step and countdown 0, the request completed with the result, the
// started command's own reference dropped.
void RemoteCommand_Complete_(RemoteCommand* pCommand, VK_RESULT result);

#endif
