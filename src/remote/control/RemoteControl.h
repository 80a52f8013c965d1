// The controller behind a VKREMOTE handle: owns the I/O object while open, runs the
// connection state machine and the requests.
#ifndef REMOTE_CONTROL_H
#define REMOTE_CONTROL_H

#include <pthread.h>
#include <stddef.h>

#include "VKRemote.h"
#include "remote/link/RemoteIo.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKTimerThread.h"

struct RemoteCommand;
struct RemoteRequest;

#define REMOTECONTROL_SCREEN_BUFFER_SIZE 1152056

typedef struct RemoteControl {
    VK_INT32 nRefCount;
    pthread_mutex_t mutexRef;
    int nPhase;
    int nConnectionState;              // VKREMOTE_CONNECTIONSTATE_*
    int nStepCountdown;                // timer units, 0 = not running
    RemoteIo* pIo;                     // exists while open
    struct RemoteCommand* pCommands;   // circular, doubly linked, new ones at the tail
    struct RemoteRequest* pPendingRequest;
    struct RemoteRequest* pScreenRequest;
    bool fFirmwareWriter;
    VK_DWORD dwSystemState;
    VK_INTPTR callbackParam;
    VKREMOTE_CALLBACK_FUNCTIONS callbacks;
    VK_TIMER_THREAD timer;
    VK_DWORD dwFlags;
    int iSenseInterval;
    bool fScreenModified;
    bool fScreenCompressed;
    int nScreenCountdown;
    int iVramIntervalEffective;
    int iVramIntervalRequested;
    int nSetBlockRunning;
    VK_BYTE bLastFrameId;
    VK_BYTE bOwnFrameId;
    VK_RESULT vkDisconnectResult;
    int iRemoteSpeed;                  // kbit/s
    VK_CRITICAL_SECTION csControl;     // the controller lock, recursive
    VKREMOTE_PORTOPTION portOption;
    VKREMOTE_MODELINFO modelInfo;
    VK_BYTE abScreen[REMOTECONTROL_SCREEN_BUFFER_SIZE];
    VK_BYTE abScreenCompressed[REMOTECONTROL_SCREEN_BUFFER_SIZE];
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

VK_EXTERN_C_END

// The slot values a remote object uses where the application gave none.
extern const VKREMOTE_CALLBACK_FUNCTIONS RemoteControl_DefaultCallbacks;

#endif
