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

// Asks the port thread to close the socket. A connect that fails off the port thread (the
// time-out runs on the tick thread) hands the close over, so the descriptor is never closed
// while the port thread may still be waiting on it.
#define REMOTEPORTTCP_REQUEST_CLOSESOCKET 4u

// Time-out of a connect attempt, in timer units (4 s at the 5 ms tick).
#define REMOTEPORTTCP_CONNECT_TIMEOUT 8000

typedef struct RemotePortTcp {
    RemotePort base;
    VK_BOOL8 fThreadRunning;
    pthread_t thread;
    VK_INT32 state;  // REMOTEPORTTCP_STATE_*, under the queue lock
    int socket;      // -1 when none; opened and closed on the port thread only
    VK_DWORD cbAddress;
    struct sockaddr_in address;  // first address found by name resolution
    char szAddress[16];          // dotted-quad text of the address, empty when unknown
    VK_WORD wPort;               // host order
    VK_BOOL8 fReceiveEnded;      // the peer ended its side (or reading failed twice): stop reading
    VK_INT32 nReceiveErrors;     // consecutive failed receives
    VK_DWORD dwSocketSerial;     // changes whenever the socket is opened or closed
    VK_BOOL8 fExitRequested;     // set (atomically) when the thread is asked to end
    VK_BOOL8 fThreadIdKnown;     // threadId is valid (atomic)
    pthread_t threadId;          // recorded by the port thread itself at its start
    // atomic: from the thread's start until it has left the port's code. A thread that closed
    // its own port is detached (fThreadRunning clear) but alive until its event has returned.
    VK_BOOL8 fThreadAlive;
    // A disconnect asked for while frames were still queued waits for them (port thread only),
    // at most until this monotonic deadline in milliseconds.
    VK_BOOL8 fDisconnectDeferred;
    long long llDisconnectDeadlineMs;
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

// Resolves host and service for IPv4 and the given IP protocol (6 TCP, 17 UDP) and stores the
// first address in the port.
VK_EXPORT VK_RESULT RemotePortTcp_ResolveName(RemotePort* pPort, int protocol, const char* pszHost,
                                              const char* pszService);
// Result of getaddrinfo as VK_RESULT.
VK_EXPORT VK_RESULT RemotePortTcp_ConvertReturnCode(int code);
VK_EXPORT VK_RESULT RemotePortTcp_ToNonBlocking(int fd);
// Creates the port's socket (close-on-exec) of the given type and protocol, logs it and makes it
// the port's current socket; a failure is logged and returned, and nothing is left open.
VK_EXPORT VK_RESULT RemotePortTcp_CreateSocket(RemotePort* pPort, int type, int protocol);
// Closes the socket if open. Call on the port thread only.
VK_EXPORT void RemotePortTcp_CloseSocket(RemotePort* pPort);

VK_EXTERN_C_END

// Slots of this class, for derived classes to inherit or call.
void RemotePortTcp_Finalize_(RemotePort* pPort);
VK_RESULT RemotePortTcp_Open_(RemotePort* pPort);
VK_RESULT RemotePortTcp_Close_(RemotePort* pPort);
void RemotePortTcp_OnTimeout_(RemotePort* pPort);
void RemotePortTcp_OnConnected_(RemotePort* pPort, VK_RESULT result);
void RemotePortTcp_OnDisconnected_(RemotePort* pPort, VK_RESULT result);
void RemotePortTcp_StartConnect_(RemotePort* pPort);
void RemotePortTcp_StartDisconnect_(RemotePort* pPort);
VK_RESULT RemotePortTcp_StartSend_(RemotePort* pPort);

// Whether the caller runs on the port's own thread.
bool RemotePortTcp_IsPortThread_(const RemotePort* pPort);

constexpr REMOTEPORT_METHODS RemotePortTcp_MakeMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Finalize = RemotePortTcp_Finalize_;
    m.Open = RemotePortTcp_Open_;
    m.Close = RemotePortTcp_Close_;
    m.OnTimeout = RemotePortTcp_OnTimeout_;
    m.OnConnected = RemotePortTcp_OnConnected_;
    m.OnDisconnected = RemotePortTcp_OnDisconnected_;
    m.StartConnect = RemotePortTcp_StartConnect_;
    m.StartDisconnect = RemotePortTcp_StartDisconnect_;
    m.StartSend = RemotePortTcp_StartSend_;
    return m;
}
inline constexpr REMOTEPORT_METHODS RemotePortTcp_Methods = RemotePortTcp_MakeMethods();

#ifdef __cplusplus
#include <cstring>
// Copies a text field of the port option so that it is terminated even if the stored record
// is not.
template <size_t N>
inline void RemotePortTcp_CopyOptionText(char (&dst)[N + 1], const char (&src)[N])
{
    std::memcpy(dst, src, N);
    dst[N] = '\0';
}
#endif

#endif
