/*
 * Adapts the XPort device-server port to a converter whose serial set-up is a fixed table of
 * record positions and values. Creation runs the XPort initialisation and then installs a method
 * table that differs from XPort's in slots 0, 17 and 18. The check and modify slots read the same
 * table, so what is compared and what is written stay in step.
 */
#include "remote/port/RemotePortDraval.h"

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"

namespace {

// Set after the seam was entered and cleared on leaving, so a finalise after a failed initialise,
// or a second finalise, returns without calling Leave.
bool g_fClassReady = false;

// The converter's channel: 8 data bits without parity at its fixed speed, no flow control,
// and the packing and connect settings it needs.
constexpr REMOTEPORTXPORT_FIELDS kDravalFields = {
    16,
    {{20, 0x4C},
     {21, 0x0C},
     {22, 2},
     {26, 0},
     {28, 0},
     {29, 0},
     {30, 0},
     {31, 0},
     {32, 0xC0},
     {33, 0},
     {34, 0},
     {35, 0},
     {36, 0x16},
     {37, 0x16},
     {38, 0xF0},
     {39, 0x00}},
};

}  // namespace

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

VK_RESULT RemotePortDraval_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                  const VKREMOTE_PORTOPTION* pOption)
{
    return RemotePort_CreateObject_(ppPort, sizeof(RemotePortDraval), RemotePortDraval_Initialize, pOwner, pEvents,
                                    pOption);
}

VK_RESULT RemotePortDraval_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePortXPort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    // Installed after the XPort part has succeeded, so the Finalize of this class runs for a
    // completely initialised base.
    pPort->pMethods = &RemotePortDraval_Methods;
    RemoteLog_Printf(pPort, "Port object (DRAVA-L) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortDraval_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    // Baudrate and Parity are not examined, because the serial set-up comes from kDravalFields and
    // not from the option.
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) ? VK_RESULT_NOERROR
                                                                               : VK_RESULT_INVALIDARG;
}

void RemotePortDraval_Finalize_(RemotePort* pPort)
{
    RemoteLog_Printf(pPort, "Port object (DRAVA-L) destroyed\n");
    // Comes last because the log call above still uses the port.
    RemotePortXPort_Finalize_(pPort);
}

VK_BOOL RemotePortDraval_CheckXPortSetup_(RemotePort*, const VK_BYTE* pReply, size_t cbReply)
{
    return RemotePortXPort_FieldsMatch_(kDravalFields, pReply, cbReply) ? VK_TRUE : VK_FALSE;
}

void RemotePortDraval_ModifyXPortSetup_(RemotePort*, VK_BYTE* pSetup, size_t cbSetup)
{
    RemotePortXPort_ApplyFields_(kDravalFields, pSetup, cbSetup);
}
