// Port base class: what every transport shares (method table, send queue, time-out
// countdown, events raised to the I/O object, factory and option check).
#ifndef REMOTE_PORT_H
#define REMOTE_PORT_H

#include <pthread.h>
#include <stddef.h>

#include "VKRemote.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKMessagePipe.h"
#include "remote/port/RemoteFrame.h"

struct RemoteIo;
struct RemotePort;

// Events a port raises on its owner; every entry takes the owner first. Null entries are
// skipped.
typedef struct REMOTEPORT_EVENTS {
    void (*OnStateChanged)(struct RemoteIo* pOwner, int state);
    void (*OnTimeout)(struct RemoteIo* pOwner);
    void (*OnConnected)(struct RemoteIo* pOwner, VK_RESULT result);
    void (*OnDisconnected)(struct RemoteIo* pOwner, VK_RESULT result);
    // Received bytes (NOERROR), or a receive error (negative; no data).
    void (*OnReceived)(struct RemoteIo* pOwner, VK_RESULT result, const void* pData, size_t cbData);
    // A frame queued through SendFrame was transmitted (cbSent = its length) or failed
    // (cbSent = bytes sent before the failure).
    void (*OnFrameSent)(struct RemoteIo* pOwner, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);
    // The same for data handed to SendData.
    void (*OnDataSent)(struct RemoteIo* pOwner, VK_RESULT result, const void* pData, size_t cbSent);
} REMOTEPORT_EVENTS;

VK_STATIC_ASSERT(offsetof(REMOTEPORT_EVENTS, OnReceived) == 4 * sizeof(void*), "events slot 5");
VK_STATIC_ASSERT(offsetof(REMOTEPORT_EVENTS, OnDataSent) == 6 * sizeof(void*), "events slot 7");

// Operations of a port class in fixed slot order. Slots 14 to 16 exist only for the classes
// built on a TCP socket, 17 and 18 only for those built on an XPort device server; others
// leave them null.
typedef struct REMOTEPORT_METHODS {
    void (*Finalize)(struct RemotePort* pPort);                                                        // 0
    void (*Interval)(struct RemotePort* pPort, VK_INT32 elapsed);                                      // 1
    VK_RESULT (*Open)(struct RemotePort* pPort);                                                       // 2
    VK_RESULT (*Close)(struct RemotePort* pPort);                                                      // 3
    VK_RESULT (*Connect)(struct RemotePort* pPort);                                                    // 4
    VK_RESULT (*Disconnect)(struct RemotePort* pPort);                                                 // 5
    VK_RESULT (*SendFrame)(struct RemotePort* pPort, RemoteFrame* pFrame);                             // 6
    VK_RESULT (*SendData)(struct RemotePort* pPort, const void* pData, size_t cbData);                 // 7
    VK_RESULT (*GetNextFrame)(struct RemotePort* pPort);                                               // 8
    void (*OnTimeout)(struct RemotePort* pPort);                                                       // 9
    void (*OnConnected)(struct RemotePort* pPort, VK_RESULT result);                                   // 10
    void (*OnDisconnected)(struct RemotePort* pPort, VK_RESULT result);                                // 11
    void (*OnReceived)(struct RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData);  // 12
    void (*OnSent)(struct RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);    // 13
    void (*StartConnect)(struct RemotePort* pPort);                                                    // 14
    void (*StartDisconnect)(struct RemotePort* pPort);                                                 // 15
    VK_RESULT (*StartSend)(struct RemotePort* pPort);                                                  // 16
    VK_BOOL (*CheckXPortSetup)(struct RemotePort* pPort, const VK_BYTE* pReply, size_t cbReply);       // 17
    void (*ModifyXPortSetup)(struct RemotePort* pPort, VK_BYTE* pSetup, size_t cbSetup);               // 18
} REMOTEPORT_METHODS;

VK_STATIC_ASSERT(offsetof(REMOTEPORT_METHODS, OnSent) == 13 * sizeof(void*), "slot 13");
VK_STATIC_ASSERT(offsetof(REMOTEPORT_METHODS, StartSend) == 16 * sizeof(void*), "slot 16");
VK_STATIC_ASSERT(offsetof(REMOTEPORT_METHODS, ModifyXPortSetup) == 18 * sizeof(void*), "slot 18");

// Codes of the messages that wake the port thread.
#define REMOTEPORT_REQUEST_SEND 0u
#define REMOTEPORT_REQUEST_EXIT 1u
#define REMOTEPORT_REQUEST_CONNECT 2u
#define REMOTEPORT_REQUEST_DISCONNECT 3u

// Room for one received chunk. A stream port reads as much as this per system call: at
// gigabit rates small reads would cost two system calls per KiB.
#define REMOTEPORT_RECEIVE_BUFFER_SIZE 65536

// Base record; derived classes start with it and append their own fields.
typedef struct RemotePort {
    const REMOTEPORT_METHODS* pMethods;
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    struct RemoteIo* pOwner;
    const REMOTEPORT_EVENTS* pEvents;
    VK_INT32 nTimeout VK_GUARDED_BY(csQueue);  // timer units, 0 = no time-out running
    VK_BOOL8 fOpened;
    VK_BOOL8 fConnected;
    VK_MESSAGE_PIPE pipe;
    RemoteFrame* pCurrentFrame;  // owned by the port thread
    size_t cbSent;               // bytes of the current frame already transmitted
    RemoteFrame* pQueueHead VK_GUARDED_BY(csQueue);
    RemoteFrame* pQueueTail VK_GUARDED_BY(csQueue);
    VK_BYTE abReceive[REMOTEPORT_RECEIVE_BUFFER_SIZE];
    VKREMOTE_PORTOPTION option;   // private copy taken at creation
    VK_CRITICAL_SECTION csQueue;  // the queue, the time-out and the derived connection state
} RemotePort;

// One row of the port registry: a port kind, the connection methods it serves and its class
// functions. A new kind is one row in RemotePort.cpp and one source file.
typedef struct REMOTEPORT_KIND {
    const char* pszName;  // for diagnostics
    VK_DWORD dwMethods;   // REMOTEPORT_METHOD bits of the connection methods it creates and checks
    // Methods of the kind's family that are refused outright, whatever the kind's own check
    // would say: no port is created and the option check fails.
    VK_DWORD dwRefused;
    VK_RESULT (*pfnClassInitialize)(void);
    void (*pfnClassFinalize)(void);
    VK_RESULT(*pfnCreate)
    (struct RemotePort** ppPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
     const VKREMOTE_PORTOPTION* pOption);
    VK_RESULT (*pfnCheckPortOption)(const VKREMOTE_PORTOPTION* pOption);
} REMOTEPORT_KIND;

#define REMOTEPORT_METHOD(method) (1u << (method))

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePort_ClassInitialize(void);
VK_EXPORT void RemotePort_ClassFinalize(void);

// Factory: the class is chosen by option->ConnectionMethod. *ppPort is null on failure;
// VK_RESULT_UNSUPPORTED for a method without a port class.
VK_EXPORT VK_RESULT RemotePort_Create(RemotePort** ppPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption);
// Base part of every derived _Initialize: VK_RESULT_INVALIDARG without events or option.
VK_EXPORT VK_RESULT RemotePort_Initialize(RemotePort* pPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                          const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT void RemotePort_AddRef(RemotePort* pPort);
// The last release finalises the port through slot 0 and frees it.
VK_EXPORT void RemotePort_Release(RemotePort* pPort);

// VK_RESULT_INVALIDARG unless the record is complete and its method's rules hold.
VK_EXPORT VK_RESULT RemotePort_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

// Posts a wake-up message with the code and 20 zero bytes to the port's pipe.
VK_EXPORT VK_RESULT RemotePort_PostRequest(RemotePort* pPort, VK_DWORD dwCode);

// Calls through the method table.
VK_EXPORT void RemotePort_Finalize(RemotePort* pPort);
VK_EXPORT void RemotePort_Interval(RemotePort* pPort, VK_INT32 elapsed);
VK_EXPORT VK_RESULT RemotePort_Open(RemotePort* pPort);
VK_EXPORT VK_RESULT RemotePort_Close(RemotePort* pPort);
VK_EXPORT VK_RESULT RemotePort_Connect(RemotePort* pPort);
VK_EXPORT VK_RESULT RemotePort_Disconnect(RemotePort* pPort);
// Queues the frame (the port takes its own reference); VK_RESULT_INVALIDHANDLE when the port
// is not open. A failed call leaves nothing queued.
VK_EXPORT VK_RESULT RemotePort_SendFrame(RemotePort* pPort, RemoteFrame* pFrame);
// Sends the caller's bytes without copying them; they must stay valid until OnDataSent.
VK_EXPORT VK_RESULT RemotePort_SendData(RemotePort* pPort, const void* pData, size_t cbData);

VK_EXTERN_C_END

// Base implementations of the slots, for derived classes to inherit or call.
void RemotePort_Finalize_(RemotePort* pPort);
void RemotePort_Interval_(RemotePort* pPort, VK_INT32 elapsed);
VK_RESULT RemotePort_Open_(RemotePort* pPort);
VK_RESULT RemotePort_Close_(RemotePort* pPort);
VK_RESULT RemotePort_Connect_(RemotePort* pPort);
VK_RESULT RemotePort_Disconnect_(RemotePort* pPort);
VK_RESULT RemotePort_SendFrame_(RemotePort* pPort, RemoteFrame* pFrame);
VK_RESULT RemotePort_SendData_(RemotePort* pPort, const void* pData, size_t cbData);
VK_RESULT RemotePort_GetNextFrame_(RemotePort* pPort);
void RemotePort_OnTimeout_(RemotePort* pPort);
void RemotePort_OnConnected_(RemotePort* pPort, VK_RESULT result);
void RemotePort_OnDisconnected_(RemotePort* pPort, VK_RESULT result);
void RemotePort_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData);
void RemotePort_OnSent_(RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);

// The base class's table; derived classes copy it and replace their own slots.
inline constexpr REMOTEPORT_METHODS RemotePort_BaseMethods = {
    RemotePort_Finalize_,
    RemotePort_Interval_,
    RemotePort_Open_,
    RemotePort_Close_,
    RemotePort_Connect_,
    RemotePort_Disconnect_,
    RemotePort_SendFrame_,
    RemotePort_SendData_,
    RemotePort_GetNextFrame_,
    RemotePort_OnTimeout_,
    RemotePort_OnConnected_,
    RemotePort_OnDisconnected_,
    RemotePort_OnReceived_,
    RemotePort_OnSent_,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// The registry row that creates ports for the connection method, or null when no kind serves
// it (unknown or refused methods).
const REMOTEPORT_KIND* RemotePort_FindKind_(int method);

// Arms (units > 0) or disarms (0) the time-out countdown, under the queue lock.
void RemotePort_SetTimeout(RemotePort* pPort, VK_INT32 units);

// For a port thread that ends or a port that closes: completes every frame still waiting in
// the queue through OnSent with VK_RESULT_CANCELLED and nothing sent, in queue order, so that
// every frame accepted by SendFrame is reported exactly once.
void RemotePort_CancelQueue_(RemotePort* pPort);

// Shared part of every class's _Create: allocates cbObject zeroed bytes, runs pfnInitialize
// (which frees nothing; on its failure the memory is freed here), takes the first reference.
typedef VK_RESULT (*REMOTEPORT_INITIALIZE)(RemotePort* pPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                           const VKREMOTE_PORTOPTION* pOption);
VK_RESULT RemotePort_CreateObject_(RemotePort** ppPort, size_t cbObject, REMOTEPORT_INITIALIZE pfnInitialize,
                                   struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                   const VKREMOTE_PORTOPTION* pOption);

// Text-field checks shared by the classes' option checks: a field counts as set when it is
// not empty and NUL-terminated within its array.
bool RemotePort_IsTextSet_(const char* pszField, size_t cbField);
// Baudrate is one of the listed line speeds and Parity one of the three parity values.
bool RemotePort_IsLineSettingValid_(const VKREMOTE_PORTOPTION* pOption);

#endif
