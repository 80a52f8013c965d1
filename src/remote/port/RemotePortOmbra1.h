// Port through an OMBRA-1/2 LAN converter: link frames wrapped in the converter's
// command packets over TCP.
#ifndef REMOTE_PORT_OMBRA1_H
#define REMOTE_PORT_OMBRA1_H

#include "remote/port/RemotePortTcp.h"

typedef struct RemotePortOmbra1 {
    RemotePortTcp tcp;
} RemotePortOmbra1;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortOmbra1_ClassInitialize(void);
VK_EXPORT void RemotePortOmbra1_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortOmbra1_Create(RemotePort** ppPort, struct RemoteIo* pOwner,
                                            const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortOmbra1_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                                const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// HostName set, a listed Baudrate and a valid Parity.
VK_EXPORT VK_RESULT RemotePortOmbra1_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slot 0: the class's own frames are released, the destroyed line, the TCP Finalize.
void RemotePortOmbra1_Finalize_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortOmbra1_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePortTcp_Methods;
    m.Finalize = RemotePortOmbra1_Finalize_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortOmbra1_Methods = RemotePortOmbra1_MakeMethods();

#endif
