#include "remote/port/RemotePortOmbra1.h"

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"

namespace {
bool g_fClassReady = false;
}

VK_RESULT RemotePortOmbra1_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortOmbra1");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortOmbra1");
    return VK_RESULT_NOERROR;
}

void RemotePortOmbra1_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortOmbra1");
}

VK_RESULT RemotePortOmbra1_Create(RemotePort** ppPort, RemoteIo*, const REMOTEPORT_EVENTS*, const VKREMOTE_PORTOPTION*)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    // This transport is not part of this build yet.
    return VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePortOmbra1_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePortTcp_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    pPort->pMethods = &RemotePortOmbra1_Methods;
    RemoteLog_Printf(pPort, "Port object (OMBRA-1/2) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortOmbra1_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) &&
                   RemotePort_IsLineSettingValid_(pOption)
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortOmbra1_Finalize_(RemotePort* pPort)
{
    RemoteLog_Printf(pPort, "Port object (OMBRA-1/2) destroyed\n");
    RemotePortTcp_Finalize_(pPort);
}
