#include "remote/port/RemotePortDraval.h"

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"

namespace {
bool g_fClassReady = false;
}

VK_RESULT RemotePortDraval_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortDraval");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortDraval");
    return VK_RESULT_NOERROR;
}

void RemotePortDraval_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortDraval");
}

VK_RESULT RemotePortDraval_Create(RemotePort** ppPort, RemoteIo*, const REMOTEPORT_EVENTS*, const VKREMOTE_PORTOPTION*)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    // This transport is not part of this build yet.
    return VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePortDraval_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePortXPort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    pPort->pMethods = &RemotePortDraval_Methods;
    RemoteLog_Printf(pPort, "Port object (DRAVA-L) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortDraval_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) ? VK_RESULT_NOERROR
                                                                               : VK_RESULT_INVALIDARG;
}

void RemotePortDraval_Finalize_(RemotePort* pPort)
{
    RemoteLog_Printf(pPort, "Port object (DRAVA-L) destroyed\n");
    RemotePortXPort_Finalize_(pPort);
}
