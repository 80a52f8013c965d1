// Port to an analyzer on a serial line: a terminal device in raw 8-bit mode with RTS/CTS
// flow control. The line has no connection set-up of its own; connect and disconnect
// requests are answered at once by the port thread.
#ifndef REMOTE_PORT_SERIAL_H
#define REMOTE_PORT_SERIAL_H

#include <termios.h>

#include "remote/port/RemotePort.h"
#include "remote/port/RemotePortThread.h"

typedef struct RemotePortSerial {
    RemotePort base;
    REMOTEPORT_THREAD thread;  // running flag and handle: application threads (Open, Close)
    // The open terminal device, -1 when none. Opened and closed by Open and Close on an
    // application thread; read and written only by the port thread in between.
    int fd;
    VK_BOOL8 fSavedValid;  // saved holds the settings found at open
    struct termios saved;  // restored at close
    VK_BOOL8 fDeviceLost;  // port thread: the line hung up or failed; it is not waited on
    VK_INT32 nReadErrors;  // port thread: consecutive failed reads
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

// The terminal attributes the port applies for the option's speed, parity and XControl.
void RemotePortSerial_BuildAttributes_(const VKREMOTE_PORTOPTION* pOption, struct termios* pAttributes);

// Slots of this class.
void RemotePortSerial_Finalize_(RemotePort* pPort);
VK_RESULT RemotePortSerial_Open_(RemotePort* pPort);
VK_RESULT RemotePortSerial_Close_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortSerial_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Finalize = RemotePortSerial_Finalize_;
    m.Open = RemotePortSerial_Open_;
    m.Close = RemotePortSerial_Close_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortSerial_Methods = RemotePortSerial_MakeMethods();

#endif
