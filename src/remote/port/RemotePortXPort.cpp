#include "remote/port/RemotePortXPort.h"

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"

namespace {
bool g_fClassReady = false;
}

VK_RESULT RemotePortXPort_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortXPort");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortXPort");
    return VK_RESULT_NOERROR;
}

void RemotePortXPort_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortXPort");
}

VK_RESULT RemotePortXPort_Create(RemotePort** ppPort, RemoteIo*, const REMOTEPORT_EVENTS*, const VKREMOTE_PORTOPTION*)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    // This transport is not part of this build yet.
    return VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePortXPort_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                     const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePortTcp_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    pPort->pMethods = &RemotePortXPort_Methods;
    RemoteLog_Printf(pPort, "Port object (XPort) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortXPort_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) &&
                   RemotePort_IsLineSettingValid_(pOption)
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortXPort_Finalize_(RemotePort* pPort)
{
    RemoteLog_Printf(pPort, "Port object (XPort) destroyed\n");
    RemotePortTcp_Finalize_(pPort);
}
