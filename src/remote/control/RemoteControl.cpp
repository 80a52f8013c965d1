#include "remote/control/RemoteControl.h"

#include <cstring>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteRequest.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemoteObject.h"
#include "remote/port/RemotePort.h"

namespace {

void DefaultOnRequestComplete(VK_INTPTR, VKREMOTE_REQUEST*) {}
void DefaultOnProgressChanged(VK_INTPTR, VKREMOTE_REQUEST*, VK_DWORD, VK_DWORD) {}
void DefaultOnConnectionStateChanged(VK_INTPTR, int) {}
void DefaultOnConnectionAborted(VK_INTPTR, VK_RESULT) {}
VK_BOOL DefaultOnCheckModel(VK_INTPTR, const VKREMOTE_MODELINFO*) { return VK_TRUE; }
void DefaultOnModelChanged(VK_INTPTR, const VKREMOTE_MODELINFO*) {}
void DefaultOnAnalyzerStateChanged(VK_INTPTR, VK_DWORD) {}
void DefaultOnKeyin(VK_INTPTR, VK_DWORD) {}
void DefaultOnScreenUpdated(VK_INTPTR) {}
void DefaultOnMonHeaderReceived(VK_INTPTR, size_t, const void*, size_t) {}
void DefaultOnMonDataReceived(VK_INTPTR, VK_WORD, const void*, size_t) {}
void DefaultOnMonTimeReceived(VK_INTPTR, const void*, size_t) {}
VK_RESULT DefaultOnGetBlock(VK_INTPTR, VKREMOTE_REQUEST*, size_t, const void*, size_t*) { return VK_RESULT_FAILED; }
VK_RESULT DefaultOnSetBlock(VK_INTPTR, VKREMOTE_REQUEST*, size_t, void*, size_t*) { return VK_RESULT_FAILED; }
VK_BOOL DefaultOnIntFrameReceived(VK_INTPTR, VK_DWORD, const void*, size_t) { return VK_FALSE; }
VK_BOOL DefaultOnDebugFrameReceived(VK_INTPTR, const void*, size_t) { return VK_FALSE; }
VK_BOOL DefaultOnDiagFrameReceived(VK_INTPTR, const void*, size_t) { return VK_FALSE; }

void TimerAddRef(void* pContext)
{
    RemoteControl_AddRef(static_cast<RemoteControl*>(pContext));
}

void TimerRelease(void* pContext)
{
    RemoteControl_Release(static_cast<RemoteControl*>(pContext));
}

void TimerInterval(void*, VK_BOOL8, VK_INT32)
{
}

const VK_TIMER_CALLBACKS TimerThreadCallback = {TimerAddRef, TimerRelease, TimerInterval};

struct StackClass {
    VK_RESULT (*pfnClassInitialize)(void);
    void (*pfnClassFinalize)(void);
};

// Initialisation order of the classes below the API; finalisation runs backwards.
constexpr StackClass kStackClasses[] = {
    {RemoteFrame_ClassInitialize, RemoteFrame_ClassFinalize},
    {RemotePort_ClassInitialize, RemotePort_ClassFinalize},
    {RemoteIo_ClassInitialize, RemoteIo_ClassFinalize},
    {RemoteCommand_ClassInitialize, RemoteCommand_ClassFinalize},
    {RemoteRequest_ClassInitialize, RemoteRequest_ClassFinalize},
};
constexpr int kStackClassCount = static_cast<int>(sizeof(kStackClasses) / sizeof(kStackClasses[0]));

}  // namespace

const VKREMOTE_CALLBACK_FUNCTIONS RemoteControl_DefaultCallbacks = {
    DefaultOnRequestComplete,   DefaultOnProgressChanged,   DefaultOnConnectionStateChanged,
    DefaultOnConnectionAborted, DefaultOnCheckModel,        DefaultOnModelChanged,
    DefaultOnAnalyzerStateChanged, DefaultOnKeyin,          DefaultOnScreenUpdated,
    DefaultOnMonHeaderReceived, DefaultOnMonDataReceived,   DefaultOnMonTimeReceived,
    DefaultOnGetBlock,          DefaultOnSetBlock,          DefaultOnIntFrameReceived,
    DefaultOnDebugFrameReceived, DefaultOnDiagFrameReceived,
};

VK_RESULT RemoteControl_ClassInitialize(void)
{
    for (int i = 0; i < kStackClassCount; ++i) {
        VK_RESULT result = kStackClasses[i].pfnClassInitialize();
        if (VK_FAILED(result)) {
            while (--i >= 0)
                kStackClasses[i].pfnClassFinalize();
            return result;
        }
    }
    return VK_RESULT_NOERROR;
}

void RemoteControl_ClassFinalize(void)
{
    for (int i = kStackClassCount - 1; i >= 0; --i)
        kStackClasses[i].pfnClassFinalize();
}

VK_RESULT RemoteControl_Create(RemoteControl** ppControl)
{
    if (ppControl == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppControl = nullptr;
    auto* pControl = static_cast<RemoteControl*>(VKAlloc(sizeof(RemoteControl)));
    if (pControl == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    VK_RESULT result = RemoteControl_Initialize(pControl);
    if (VK_FAILED(result)) {
        VKFree(pControl);
        return result;
    }
    RemoteControl_AddRef(pControl);
    *ppControl = pControl;
    return VK_RESULT_NOERROR;
}

VK_RESULT RemoteControl_Initialize(RemoteControl* pControl)
{
    VK_RESULT result = VKInitializeCriticalSection(&pControl->csControl);
    if (VK_FAILED(result))
        return result;
    result = RemoteObject_InitRef(&pControl->nRefCount, &pControl->mutexRef);
    if (VK_FAILED(result)) {
        VKDeleteCriticalSection(&pControl->csControl);
        return result;
    }
    pControl->nPhase = 0;
    pControl->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
    pControl->nStepCountdown = 0;
    pControl->pIo = nullptr;
    pControl->pCommands = nullptr;
    pControl->pPendingRequest = nullptr;
    pControl->pScreenRequest = nullptr;
    pControl->fFirmwareWriter = false;
    pControl->dwSystemState = 0;
    pControl->callbackParam = 0;
    pControl->callbacks = RemoteControl_DefaultCallbacks;
    pControl->timer.fRunning = 0;
    pControl->timer.pCallbacks = &TimerThreadCallback;
    pControl->timer.pContext = pControl;
    pControl->dwFlags = 0;
    pControl->iSenseInterval = 100;
    pControl->fScreenModified = false;
    pControl->fScreenCompressed = true;
    pControl->nScreenCountdown = 0;
    pControl->iVramIntervalEffective = -1;
    pControl->iVramIntervalRequested = -1;
    pControl->nSetBlockRunning = 0;
    pControl->bLastFrameId = 0;
    pControl->bOwnFrameId = 0;
    pControl->vkDisconnectResult = VK_RESULT_NOERROR;
    pControl->iRemoteSpeed = 115;
    pControl->modelInfo.cbSize = sizeof(pControl->modelInfo);
    RemoteLog_Printf(pControl, "Control object created\n");
    return VK_RESULT_NOERROR;
}

void RemoteControl_AddRef(RemoteControl* pControl)
{
    if (pControl != nullptr)
        RemoteObject_IncRef(&pControl->nRefCount, &pControl->mutexRef);
}

void RemoteControl_Release(RemoteControl* pControl)
{
    if (pControl == nullptr)
        return;
    if (RemoteObject_DecRef(&pControl->nRefCount, &pControl->mutexRef) != 0)
        return;
    RemoteControl_Finalize(pControl);
    VKFree(pControl);
}

void RemoteControl_Finalize(RemoteControl* pControl)
{
    // An application that releases without closing still gets its port closed.
    RemoteIo* pIo = pControl->pIo;
    pControl->pIo = nullptr;
    if (pIo != nullptr) {
        RemoteIo_Close(pIo);
        RemoteIo_Release(pIo);
    }
    RemoteObject_DestroyRef(&pControl->mutexRef);
    VKDeleteCriticalSection(&pControl->csControl);
    RemoteLog_Printf(pControl, "Control object destroyed\n");
}

VK_RESULT RemoteControl_GetIoObject(RemoteControl* pControl, RemoteIo** ppIo)
{
    if (ppIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppIo = nullptr;
    if (pControl == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKCriticalSectionLock lock(&pControl->csControl);
    if (pControl->pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    RemoteIo_AddRef(pControl->pIo);
    *ppIo = pControl->pIo;
    return VK_RESULT_NOERROR;
}
