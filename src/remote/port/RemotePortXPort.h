// Port through an XPort-based LAN converter: the converter is configured over UDP, then
// the link runs over TCP.
#ifndef REMOTE_PORT_XPORT_H
#define REMOTE_PORT_XPORT_H

#include "remote/port/RemotePortTcp.h"

typedef struct RemotePortXPort {
    RemotePortTcp tcp;
} RemotePortXPort;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortXPort_ClassInitialize(void);
VK_EXPORT void RemotePortXPort_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortXPort_Create(RemotePort** ppPort, struct RemoteIo* pOwner,
                                           const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortXPort_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                               const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// HostName set, a listed Baudrate and a valid Parity.
VK_EXPORT VK_RESULT RemotePortXPort_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slot 0: the class's own frames are released, the destroyed line, the TCP Finalize.
void RemotePortXPort_Finalize_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortXPort_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePortTcp_Methods;
    m.Finalize = RemotePortXPort_Finalize_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortXPort_Methods = RemotePortXPort_MakeMethods();

#endif
