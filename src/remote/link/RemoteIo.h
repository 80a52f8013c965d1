// The I/O object between the controller and a port: it owns the port, frames and unframes the
// link protocol and keeps the link alive.
#ifndef REMOTE_IO_H
#define REMOTE_IO_H

#include <pthread.h>
#include <stddef.h>

#include "VKRemote.h"
#include "remote/port/RemotePort.h"

struct RemoteControl;

// Events the I/O object raises on the controller; every entry takes the owner first. Null
// entries are skipped.
typedef struct REMOTEIO_EVENTS {
    void (*OnReset)(struct RemoteControl* pOwner, int kind);
    void (*OnStateChanged)(struct RemoteControl* pOwner, int state);
    void (*OnTimeout)(struct RemoteControl* pOwner);
    void (*OnNoSense)(struct RemoteControl* pOwner);
    void (*OnDeviceRemoved)(struct RemoteControl* pOwner, VK_RESULT result);
    void (*OnConnected)(struct RemoteControl* pOwner, VK_RESULT result);
    void (*OnDisconnected)(struct RemoteControl* pOwner, VK_RESULT result);
    // A complete frame or V1 message; data is valid only during the call. True when handled.
    VK_BOOL8 (*OnFrameReceived)(struct RemoteControl* pOwner, VK_DWORD dwCode, const void* pData, size_t cbData);
    void (*OnFrameSent)(struct RemoteControl* pOwner, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);
} REMOTEIO_EVENTS;

#define REMOTEIO_RECEIVE_BUFFER_SIZE 4096

typedef struct RemoteIo {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    RemotePort* pPort;                 // none while closed
    struct RemoteControl* pOwner;
    const REMOTEIO_EVENTS* pEvents;
    VK_BYTE bTxSequence;               // for the next data frame sent
    VK_BYTE bRxSequence;               // expected in the next data frame received
    VK_BYTE bSenseInterval;            // 0 = supervision off
    VK_INT32 nSupervisionReload;       // timer units
    VK_INT32 nSupervisionCountdown;
    VK_INT32 nKeepAliveReload;
    VK_INT32 nKeepAliveCountdown;
    VK_INT32 nReceiveState;
    size_t cbReceive;
    VK_BYTE abReceive[REMOTEIO_RECEIVE_BUFFER_SIZE];
    VKREMOTE_PORTOPTION option;        // handed to the port at open
    pthread_mutex_t mutexLink;         // sequence numbers, countdowns, sense interval
} RemoteIo;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemoteIo_ClassInitialize(void);
VK_EXPORT void RemoteIo_ClassFinalize(void);

// *ppIo is null on failure; VK_RESULT_INVALIDARG without events or option.
VK_EXPORT VK_RESULT RemoteIo_Create(RemoteIo** ppIo, struct RemoteControl* pOwner, const REMOTEIO_EVENTS* pEvents,
                                    const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemoteIo_Initialize(RemoteIo* pIo, struct RemoteControl* pOwner, const REMOTEIO_EVENTS* pEvents,
                                        const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT void RemoteIo_AddRef(RemoteIo* pIo);
VK_EXPORT void RemoteIo_Release(RemoteIo* pIo);
VK_EXPORT void RemoteIo_Finalize(RemoteIo* pIo);

// Closes and releases the port; VK_RESULT_INVALIDPOINTER without one.
VK_EXPORT VK_RESULT RemoteIo_Close(RemoteIo* pIo);

VK_EXPORT VK_RESULT RemoteIo_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

#endif
