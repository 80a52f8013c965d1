// Port to an analyzer on a serial line.
#ifndef REMOTE_PORT_SERIAL_H
#define REMOTE_PORT_SERIAL_H

#include <pthread.h>

#include "remote/port/RemotePort.h"

typedef struct RemotePortSerial {
    RemotePort base;
    VK_BOOL8 fThreadRunning;
    pthread_t thread;
    int fd;  // serial device, -1 when closed
} RemotePortSerial;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortSerial_ClassInitialize(void);
VK_EXPORT void RemotePortSerial_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortSerial_Create(RemotePort** ppPort, struct RemoteIo* pOwner,
                                            const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortSerial_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                                const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// ComPortName set, a listed Baudrate and a valid Parity.
VK_EXPORT VK_RESULT RemotePortSerial_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slot 0: Close, the destroyed line, the base Finalize.
void RemotePortSerial_Finalize_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortSerial_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Finalize = RemotePortSerial_Finalize_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortSerial_Methods = RemotePortSerial_MakeMethods();

#endif
