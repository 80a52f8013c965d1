// Port to an analyzer attached by USB.
#ifndef REMOTE_PORT_USB_H
#define REMOTE_PORT_USB_H

#include <pthread.h>

#include "remote/port/RemotePort.h"

typedef struct RemotePortUsb {
    RemotePort base;
    VK_BOOL8 fThreadRunning;
    pthread_t thread;
    int fd;  // USB device file, -1 when closed
} RemotePortUsb;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortUsb_ClassInitialize(void);
VK_EXPORT void RemotePortUsb_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortUsb_Create(RemotePort** ppPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                         const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortUsb_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                             const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// SerialNumber set.
VK_EXPORT VK_RESULT RemotePortUsb_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slot 0: Close, the destroyed line, the base Finalize.
void RemotePortUsb_Finalize_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortUsb_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Finalize = RemotePortUsb_Finalize_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortUsb_Methods = RemotePortUsb_MakeMethods();

#endif
