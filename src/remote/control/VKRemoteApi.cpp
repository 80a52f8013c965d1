// The exported VKRemote_* functions: argument checks in front of the controller.
#include <mutex>

#include "VKRemote.h"
#include "remote/control/RemoteControl.h"
#include "remote/control/RemoteRequest.h"
#include "remote/platform/PCSysDep.h"
#include "remote/platform/RemoteLog.h"

namespace {
// Held for the whole of initialization and finalization, so a second caller waits until the first
// has finished and then sees its outcome.
std::mutex g_initLock;
// True only after both initialization steps have succeeded; read and written under g_initLock.
bool g_initialized = false;
}  // namespace

VK_EXTERN_C VK_EXPORT VK_DWORD VKRemote_GetAPIVersion(void) { return 0x00010301; }

// Brings up the platform layer before the controller class. Successful calls are not counted: a
// repeated call returns VK_RESULT_ALREADYINITIALIZED, and one VKRemote_Finalize undoes the
// initialization.
VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_Initialize(void)
{
    std::lock_guard<std::mutex> guard(g_initLock);
    if (g_initialized)
        return VK_RESULT_ALREADYINITIALIZED;
    VK_RESULT result = PCSysDep_Initialize();
    if (VK_FAILED(result))
        return result;
    result = RemoteControl_ClassInitialize();
    if (VK_FAILED(result)) {
        // Undoes the first step, and g_initialized stays false, so the caller can try again and
        // owes no finalize call.
        PCSysDep_Finalize();
        return result;
    }
    g_initialized = true;
    return VK_RESULT_NOERROR;
}

// Tears down in the reverse order of initialization. Without a successful initialization before
// it, the call does nothing.
VK_EXTERN_C VK_EXPORT void VKRemote_Finalize(void)
{
    std::lock_guard<std::mutex> guard(g_initLock);
    if (!g_initialized)
        return;
    g_initialized = false;
    RemoteControl_ClassFinalize();
    PCSysDep_Finalize();
    // The log closes last, so it stays available while the two layers above shut down.
    RemoteLog_Close();
}

namespace {
// The public handle is the controller's own address, so this only reverses the cast in
// VKRemote_Create. A null handle passes through as null.
RemoteControl* Control(VKREMOTE* pRemote) { return reinterpret_cast<RemoteControl*>(pRemote); }
}  // namespace

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_Create(VKREMOTE** ppRemote)
{
    if (ppRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppRemote = nullptr;
    // The controller is created into a local pointer, so the caller's handle stays null unless
    // creation succeeds.
    RemoteControl* pControl = nullptr;
    VK_RESULT result = RemoteControl_Create(&pControl);
    if (VK_FAILED(result))
        return result;
    *ppRemote = reinterpret_cast<VKREMOTE*>(pControl);
    return VK_RESULT_NOERROR;
}

VK_EXTERN_C VK_EXPORT void VKRemote_AddRef(VKREMOTE* pRemote) { RemoteControl_AddRef(Control(pRemote)); }

// Gives back a reference to the controller; the counting itself is done there.
VK_EXTERN_C VK_EXPORT void VKRemote_Release(VKREMOTE* pRemote) { RemoteControl_Release(Control(pRemote)); }

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_GetRemoteOption(VKREMOTE* pRemote, VKREMOTE_REMOTEOPTION* pOption)
{
    return RemoteControl_GetRemoteOption(Control(pRemote), pOption);
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_SetRemoteOption(VKREMOTE* pRemote, const VKREMOTE_REMOTEOPTION* pOption)
{
    return RemoteControl_SetRemoteOption(Control(pRemote), pOption);
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_GetPortOption(VKREMOTE* pRemote, VKREMOTE_PORTOPTION* pOption)
{
    return RemoteControl_GetPortOption(Control(pRemote), pOption);
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_SetPortOption(VKREMOTE* pRemote, const VKREMOTE_PORTOPTION* pOption)
{
    return RemoteControl_SetPortOption(Control(pRemote), pOption);
}

// The function table, its size and param go on unchanged, in the caller's order.
VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_AttachCallback(VKREMOTE* pRemote,
                                                        const VKREMOTE_CALLBACK_FUNCTIONS* pFunctions,
                                                        size_t cbFunctions, VK_INTPTR param)
{
    return RemoteControl_AttachCallback(Control(pRemote), pFunctions, cbFunctions, param);
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_Open(VKREMOTE* pRemote) { return RemoteControl_Open(Control(pRemote)); }

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_Close(VKREMOTE* pRemote) { return RemoteControl_Close(Control(pRemote)); }

// Here ppRequest goes straight to the controller; unlike in VKRemote_Create, nothing is cleared at
// this level.
VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_CreateRequest(VKREMOTE* pRemote, VKREMOTE_REQUEST** ppRequest)
{
    return RemoteControl_CreateRequest(Control(pRemote), ppRequest);
}

// Request pointers are converted by RemoteRequest_FromPublic, not by a plain cast as for the
// controller; keep to that function wherever a public request enters.
VK_EXTERN_C VK_EXPORT void VKRemote_AddRefRequest(VKREMOTE_REQUEST* pRequest)
{
    RemoteRequest_AddRef(RemoteRequest_FromPublic(pRequest));
}

VK_EXTERN_C VK_EXPORT void VKRemote_ReleaseRequest(VKREMOTE_REQUEST* pRequest)
{
    RemoteRequest_Release(RemoteRequest_FromPublic(pRequest));
}

// Both handles are converted to their internal types before the call, and the controller's result
// is returned unchanged.
VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_Request(VKREMOTE* pRemote, VKREMOTE_REQUEST* pRequest)
{
    return RemoteControl_Request(Control(pRemote), RemoteRequest_FromPublic(pRequest));
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_Cancel(VKREMOTE* pRemote, VKREMOTE_REQUEST* pRequest)
{
    return RemoteControl_Cancel(Control(pRemote), RemoteRequest_FromPublic(pRequest));
}

// Buffer and size travel together unchanged, so cbBuffer must describe the memory at pBuffer.
VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_GetVram(VKREMOTE* pRemote, void* pBuffer, size_t cbBuffer)
{
    return RemoteControl_GetVram(Control(pRemote), pBuffer, cbBuffer);
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_GetRemoteSpeed(VKREMOTE* pRemote, int* piSpeed)
{
    return RemoteControl_GetRemoteSpeed(Control(pRemote), piSpeed);
}

VK_EXTERN_C VK_EXPORT VK_RESULT VKRemote_SetVramInterval(VKREMOTE* pRemote, int iInterval)
{
    return RemoteControl_SetVramInterval(Control(pRemote), iInterval);
}
