// Command object: executes one request on the analyzer, possibly over many frames.
#ifndef REMOTE_COMMAND_H
#define REMOTE_COMMAND_H

#include <pthread.h>
#include <stddef.h>

#include "VK_new_common_header.h"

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
    struct RemoteCommand* pNext;       // controller's list; the free-list link while pooled
    struct RemoteCommand* pPrev;
    struct RemoteIo* pIo;              // a reference taken at creation
    struct RemoteRequest* pRequest;    // a reference on the request being executed
    int nStep;
    int nCountdown;                    // timer units, 0 = not running
    size_t position;
    size_t total;
    VK_BYTE bFlags;                    // REMOTECOMMAND_FLAG_*
    VK_BYTE bFrameId;                  // REMOTECOMMAND_NO_FRAMEID when none is pending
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

VK_EXTERN_C_END

size_t RemoteCommand_PoolSize_();

#endif
