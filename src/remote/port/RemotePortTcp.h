// Port to an analyzer that speaks the link protocol over a TCP connection; also the base of
// the LAN converter ports.
#ifndef REMOTE_PORT_TCP_H
#define REMOTE_PORT_TCP_H

#include <netinet/in.h>
#include <pthread.h>

#include "remote/port/RemotePort.h"

// Connection states of a TCP-based port.
#define REMOTEPORTTCP_STATE_IDLE 0
#define REMOTEPORTTCP_STATE_CONNECTING 1
#define REMOTEPORTTCP_STATE_CONNECTED 2
#define REMOTEPORTTCP_STATE_SHUTDOWN 3

typedef struct RemotePortTcp {
    RemotePort base;
    VK_BOOL8 fThreadRunning;
    pthread_t thread;
    VK_INT32 state;               // REMOTEPORTTCP_STATE_*, under the queue lock
    int socket;                   // -1 when none
    VK_DWORD cbAddress;
    struct sockaddr_in address;   // first address found by name resolution
    char szAddress[16];           // dotted-quad text of the address, empty when unknown
    VK_WORD wPort;                // host order
} RemotePortTcp;

VK_EXTERN_C_BEGIN

VK_EXPORT VK_RESULT RemotePortTcp_ClassInitialize(void);
VK_EXPORT void RemotePortTcp_ClassFinalize(void);
VK_EXPORT VK_RESULT RemotePortTcp_Create(RemotePort** ppPort, struct RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                         const VKREMOTE_PORTOPTION* pOption);
VK_EXPORT VK_RESULT RemotePortTcp_Initialize(RemotePort* pPort, struct RemoteIo* pOwner,
                                             const REMOTEPORT_EVENTS* pEvents, const VKREMOTE_PORTOPTION* pOption);
// HostName and SerialService set.
VK_EXPORT VK_RESULT RemotePortTcp_CheckPortOption(const VKREMOTE_PORTOPTION* pOption);

VK_EXTERN_C_END

// Slot 0: Close, the destroyed line, the base Finalize.
void RemotePortTcp_Finalize_(RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortTcp_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Finalize = RemotePortTcp_Finalize_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortTcp_Methods = RemotePortTcp_MakeMethods();

#endif
