#include "remote/port/RemotePortUsb.h"

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"

namespace {
bool g_fClassReady = false;
}

VK_RESULT RemotePortUsb_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortUsb");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortUsb");
    return VK_RESULT_NOERROR;
}

void RemotePortUsb_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortUsb");
}

VK_RESULT RemotePortUsb_Create(RemotePort** ppPort, RemoteIo*, const REMOTEPORT_EVENTS*, const VKREMOTE_PORTOPTION*)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    // This transport is not part of this build yet.
    return VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePortUsb_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                   const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    auto* pUsb = reinterpret_cast<RemotePortUsb*>(pPort);
    pUsb->fThreadRunning = 0;
    pUsb->fd = -1;
    pPort->pMethods = &RemotePortUsb_Methods;
    RemoteLog_Printf(pPort, "Port object (USB) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortUsb_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->SerialNumber, sizeof(pOption->SerialNumber)) ? VK_RESULT_NOERROR
                                                                                       : VK_RESULT_INVALIDARG;
}

void RemotePortUsb_Finalize_(RemotePort* pPort)
{
    pPort->pMethods->Close(pPort);
    RemoteLog_Printf(pPort, "Port object (USB) destroyed\n");
    RemotePort_Finalize_(pPort);
}
