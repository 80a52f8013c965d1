// Port through a DRAVA-L LAN converter: an XPort device server whose serial channel has one
// fixed set-up, whatever the line settings of the option say.
#ifndef REMOTE_PORT_DRAVAL_H
#define REMOTE_PORT_DRAVAL_H

#include "remote/port/RemotePortXPort.h"

typedef struct RemotePortDraval {
    RemotePortXPort xport;
} RemotePortDraval;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortDraval_ClassInitialize(void);
VK_EXPORT void RemotePortDraval_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortDraval_Create(RemotePort** ppPort, struct RemoteIo* pOwner,
                                            const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortDraval_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                                const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// HostName set.
VK_EXPORT VK_RESULT RemotePortDraval_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slot 0: the destroyed line, the XPort Finalize.
void RemotePortDraval_Finalize_(RemotePort* pPort);
// Slots 17 and 18 with the converter's fixed serial set-up.
VK_BOOL RemotePortDraval_CheckXPortSetup_(RemotePort* pPort, const VK_BYTE* pReply, size_t cbReply);
void RemotePortDraval_ModifyXPortSetup_(RemotePort* pPort, VK_BYTE* pSetup, size_t cbSetup);

constexpr REMOTEPORT_METHODS RemotePortDraval_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePortXPort_Methods;
    m.Finalize = RemotePortDraval_Finalize_;
    m.CheckXPortSetup = RemotePortDraval_CheckXPortSetup_;
    m.ModifyXPortSetup = RemotePortDraval_ModifyXPortSetup_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortDraval_Methods = RemotePortDraval_MakeMethods();

#endif
