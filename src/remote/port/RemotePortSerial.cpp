#include "remote/port/RemotePortSerial.h"

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"

namespace {
bool g_fClassReady = false;
}

VK_RESULT RemotePortSerial_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortSerial");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortSerial");
    return VK_RESULT_NOERROR;
}

void RemotePortSerial_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortSerial");
}

VK_RESULT RemotePortSerial_Create(RemotePort** ppPort, RemoteIo*, const REMOTEPORT_EVENTS*, const VKREMOTE_PORTOPTION*)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    // This transport is not part of this build yet.
    return VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePortSerial_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    auto* pSerial = reinterpret_cast<RemotePortSerial*>(pPort);
    pSerial->fThreadRunning = 0;
    pSerial->fd = -1;
    pPort->pMethods = &RemotePortSerial_Methods;
    RemoteLog_Printf(pPort, "Port object (serial) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortSerial_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->ComPortName, sizeof(pOption->ComPortName)) &&
                   RemotePort_IsLineSettingValid_(pOption)
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortSerial_Finalize_(RemotePort* pPort)
{
    pPort->pMethods->Close(pPort);
    RemoteLog_Printf(pPort, "Port object (serial) destroyed\n");
    RemotePort_Finalize_(pPort);
}
