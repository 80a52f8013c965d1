#include "remote/port/RemotePortTcp.h"

#include "remote/platform/RemoteLog.h"
#include "remote/port/RemoteClassSeam.h"

namespace {
bool g_fClassReady = false;
}

VK_RESULT RemotePortTcp_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortTcp");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortTcp");
    return VK_RESULT_NOERROR;
}

void RemotePortTcp_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortTcp");
}

VK_RESULT RemotePortTcp_Create(RemotePort** ppPort, RemoteIo*, const REMOTEPORT_EVENTS*, const VKREMOTE_PORTOPTION*)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    // The network transport is not part of this build yet.
    return VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePortTcp_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                   const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    auto* pTcp = reinterpret_cast<RemotePortTcp*>(pPort);
    pTcp->fThreadRunning = 0;
    pTcp->state = REMOTEPORTTCP_STATE_IDLE;
    pTcp->socket = -1;
    pPort->pMethods = &RemotePortTcp_Methods;
    RemoteLog_Printf(pPort, "Port object (network) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortTcp_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) &&
                   RemotePort_IsTextSet_(pOption->SerialService, sizeof(pOption->SerialService))
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortTcp_Finalize_(RemotePort* pPort)
{
    pPort->pMethods->Close(pPort);
    RemoteLog_Printf(pPort, "Port object (network) destroyed\n");
    RemotePort_Finalize_(pPort);
}
