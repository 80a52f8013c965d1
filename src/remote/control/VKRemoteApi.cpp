// The exported VKRemote_* functions: argument checks in front of the controller.
#include <mutex>

#include "VKRemote.h"
#include "remote/control/RemoteControl.h"
#include "remote/platform/PCSysDep.h"
#include "remote/platform/RemoteLog.h"

namespace {
std::mutex g_initLock;
bool g_initialized = false;
}

VK_EXTERN_C VK_EXPORT VK_DWORD VKRemote_GetAPIVersion(void)
{
    return 0x00010301;
}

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
        PCSysDep_Finalize();
        return result;
    }
    g_initialized = true;
    return VK_RESULT_NOERROR;
}

VK_EXTERN_C VK_EXPORT void VKRemote_Finalize(void)
{
    std::lock_guard<std::mutex> guard(g_initLock);
    if (!g_initialized)
        return;
    g_initialized = false;
    RemoteControl_ClassFinalize();
    PCSysDep_Finalize();
    RemoteLog_Close();
}
