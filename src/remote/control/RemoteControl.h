// The controller behind a VKREMOTE handle: owns the I/O object while open, runs the
// connection state machine and the requests.
#ifndef REMOTE_CONTROL_H
#define REMOTE_CONTROL_H

#include <pthread.h>
#include <stddef.h>

#include "VKRemote.h"
#include "remote/control/RemoteScreen.h"
#include "remote/link/RemoteIo.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKTimerThread.h"

struct RemoteCommand;
struct RemoteRequest;

#define REMOTECONTROL_SCREEN_BUFFER_SIZE REMOTESCREEN_BUFFER_SIZE

typedef struct RemoteControl {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    int nPhase VK_GUARDED_BY(csControl);
    int nConnectionState VK_GUARDED_BY(csControl);             // VKREMOTE_CONNECTIONSTATE_*
    int nStepCountdown VK_GUARDED_BY(csControl);               // timer units, 0 = not running
    RemoteIo* pIo VK_GUARDED_BY(csControl);                    // exists while open
    struct RemoteCommand* pCommands VK_GUARDED_BY(csControl);  // circular, doubly linked, new ones at the tail
    struct RemoteRequest* pPendingRequest VK_GUARDED_BY(csControl);
    struct RemoteRequest* pScreenRequest VK_GUARDED_BY(csControl);
    bool fFirmwareWriter VK_GUARDED_BY(csControl);
    VK_DWORD dwSystemState VK_GUARDED_BY(csControl);
    VK_INTPTR callbackParam VK_GUARDED_BY(csControl);
    VKREMOTE_CALLBACK_FUNCTIONS callbacks VK_GUARDED_BY(csControl);
    VK_TIMER_THREAD timer;
    VK_DWORD dwFlags VK_GUARDED_BY(csControl);
    int iSenseInterval VK_GUARDED_BY(csControl);
    bool fScreenModified VK_GUARDED_BY(csControl);
    bool fScreenCompressed VK_GUARDED_BY(csControl);
    int nScreenCountdown VK_GUARDED_BY(csControl);
    int iVramIntervalEffective VK_GUARDED_BY(csControl);
    int iVramIntervalRequested VK_GUARDED_BY(csControl);
    int nSetBlockRunning VK_GUARDED_BY(csControl);
    VK_BYTE bLastFrameId VK_GUARDED_BY(csControl);
    VK_BYTE bOwnFrameId VK_GUARDED_BY(csControl);
    VK_RESULT vkDisconnectResult VK_GUARDED_BY(csControl);
    int iRemoteSpeed VK_GUARDED_BY(csControl);  // kbit/s
    VK_CRITICAL_SECTION csControl;              // the controller lock, recursive
    VKREMOTE_PORTOPTION portOption VK_GUARDED_BY(csControl);
    VKREMOTE_MODELINFO modelInfo VK_GUARDED_BY(csControl);
    bool fOpenClose;  // Open or Close is running outside the lock
    VK_BYTE abScreen[REMOTECONTROL_SCREEN_BUFFER_SIZE] VK_GUARDED_BY(csControl);
    VK_BYTE abScreenCompressed[REMOTECONTROL_SCREEN_BUFFER_SIZE] VK_GUARDED_BY(csControl);
} RemoteControl;

VK_EXTERN_C_BEGIN

// Initialises every class of the remote stack in order (frames, ports, I/O objects, commands,
// requests); on a failure the classes already initialised are finalised again.
VK_EXPORT VK_RESULT RemoteControl_ClassInitialize(void);
// Finalises them in reverse order.
VK_EXPORT void RemoteControl_ClassFinalize(void);

VK_EXPORT VK_RESULT RemoteControl_Create(RemoteControl** ppControl);
VK_EXPORT VK_RESULT RemoteControl_Initialize(RemoteControl* pControl);
// Accepts a null controller.
VK_EXPORT void RemoteControl_AddRef(RemoteControl* pControl);
VK_EXPORT void RemoteControl_Release(RemoteControl* pControl);
VK_EXPORT void RemoteControl_Finalize(RemoteControl* pControl);

// A new reference on the I/O object for the caller; VK_RESULT_INVALIDPOINTER while closed.
VK_EXPORT VK_RESULT RemoteControl_GetIoObject(RemoteControl* pControl, RemoteIo** ppIo);

// The operations behind the VKRemote_* functions; arguments are checked there.
VK_EXPORT VK_RESULT RemoteControl_GetRemoteOption(RemoteControl* pControl, VKREMOTE_REMOTEOPTION* pOption);
VK_EXPORT VK_RESULT RemoteControl_SetRemoteOption(RemoteControl* pControl, const VKREMOTE_REMOTEOPTION* pOption);
VK_EXPORT VK_RESULT RemoteControl_GetPortOption(RemoteControl* pControl, VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemoteControl_SetPortOption(RemoteControl* pControl, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemoteControl_AttachCallback(RemoteControl* pControl, const VKREMOTE_CALLBACK_FUNCTIONS* pFunctions,
                                                 size_t cbFunctions, VK_INTPTR param);
VK_EXPORT VK_RESULT RemoteControl_Open(RemoteControl* pControl);
VK_EXPORT VK_RESULT RemoteControl_Close(RemoteControl* pControl);
VK_EXPORT VK_RESULT RemoteControl_CreateRequest(RemoteControl* pControl, VKREMOTE_REQUEST** ppRequest);
VK_EXPORT VK_RESULT RemoteControl_Request(RemoteControl* pControl, struct RemoteRequest* pRequest);
VK_EXPORT VK_RESULT RemoteControl_Cancel(RemoteControl* pControl, struct RemoteRequest* pRequest);
VK_EXPORT VK_RESULT RemoteControl_GetVram(RemoteControl* pControl, void* pBuffer, size_t cbBuffer);
VK_EXPORT VK_RESULT RemoteControl_GetRemoteSpeed(RemoteControl* pControl, int* piSpeed);
VK_EXPORT VK_RESULT RemoteControl_SetVramInterval(RemoteControl* pControl, int iInterval);

// Next free 7-bit frame id: never the controller's own pending id nor that of a command.
VK_EXPORT VK_BYTE RemoteControl_GenerateFrameId(RemoteControl* pControl);
// Ends a request with the result and reports it; a null request is ignored.
VK_EXPORT void RemoteControl_RequestComplete(RemoteControl* pControl, struct RemoteRequest* pRequest, VK_RESULT result);
// The last command has left the list: a disconnection waiting for it goes on.
VK_EXPORT void RemoteControl_NotifyAllCommandEnd(RemoteControl* pControl);

// Handlers of the I/O object's events, in the slot order of REMOTEIO_EVENTS.
VK_EXPORT void RemoteControl_OnReset(RemoteControl* pControl, int kind);
VK_EXPORT void RemoteControl_OnStateChanged(RemoteControl* pControl, int state);
VK_EXPORT void RemoteControl_OnTimeout(RemoteControl* pControl);
VK_EXPORT void RemoteControl_OnNoSense(RemoteControl* pControl);
VK_EXPORT void RemoteControl_OnDeviceRemoved(RemoteControl* pControl, VK_RESULT result);
VK_EXPORT void RemoteControl_OnConnected(RemoteControl* pControl, VK_RESULT result);
VK_EXPORT void RemoteControl_OnDisconnected(RemoteControl* pControl, VK_RESULT result);
VK_EXPORT VK_BOOL8 RemoteControl_OnFrameReceived(RemoteControl* pControl, VK_DWORD dwCode, const void* pData,
                                                 size_t cbData);
VK_EXPORT void RemoteControl_OnFrameSent(RemoteControl* pControl, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent);

VK_EXTERN_C_END

// The table handed to RemoteIo_Create.
extern const REMOTEIO_EVENTS RemoteControl_IoEvents;

// Tick handler (slot Interval of the tick-thread callbacks).
void RemoteControl_Interval_(RemoteControl* pControl, VK_BOOL8 fStop, VK_INT32 elapsed);

// Connection state change with its log line and callbacks (inside the controller lock).
void RemoteControl_ChangeState_(RemoteControl* pControl, int state) VK_REQUIRES(pControl->csControl);

// Screen polling: re-plan after a change of the interval, the speed or the connection, and
// start a fetch (both inside the controller lock).
void RemoteControl_ResetVramInterval_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
void RemoteControl_RequestGetVram_(RemoteControl* pControl) VK_REQUIRES(pControl->csControl);
// Ends the screen request; returns whether a new uncompressed fetch is due.
void RemoteControl_ScreenRequestComplete_(RemoteControl* pControl, struct RemoteRequest* pRequest, VK_RESULT result)
    VK_REQUIRES(pControl->csControl);
// A notification frame (type 0x32); true when handled.
bool RemoteControl_OnNotification_(RemoteControl* pControl, const VK_BYTE* pData, size_t cbData)
    VK_REQUIRES(pControl->csControl);

// The slot values a remote object uses where the application gave none.
extern const VKREMOTE_CALLBACK_FUNCTIONS RemoteControl_DefaultCallbacks;

#endif
