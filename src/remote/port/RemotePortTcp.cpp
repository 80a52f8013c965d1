#include "remote/port/RemotePortTcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKErrors.h"
#include "remote/object/RemoteClassSeam.h"

namespace {

bool g_fClassReady = false;

// The port thread wakes at least this often even without events, so that an exit request
// whose message could not be posted is still seen.
constexpr int kSafetyWakeMs = 1000;

// Frames sent one after another without waiting for the pipe or the socket in between.
constexpr int kSendsWithoutWait = 16;

RemotePortTcp* Tcp(RemotePort* pPort) { return reinterpret_cast<RemotePortTcp*>(pPort); }

VK_INT32 GetState(RemotePortTcp* pTcp)
{
    VKCriticalSectionLock lock(&pTcp->base.csQueue);
    return pTcp->state;
}

void RaiseStateChanged(RemotePort* pPort, int state)
{
    if (pPort->pEvents->OnStateChanged != nullptr)
        pPort->pEvents->OnStateChanged(pPort->pOwner, state);
}

// What the port thread leaves behind when it ends: the frame in transmission and those still
// queued are completed as cancelled, the socket is closed.
void EndThreadWork(RemotePortTcp* pTcp)
{
    RemotePort* pPort = &pTcp->base;
    if (pPort->pCurrentFrame != nullptr)
        pPort->pMethods->OnSent(pPort, VK_RESULT_CANCELLED, pPort->pCurrentFrame, pPort->cbSent);
    RemotePort_CancelQueue_(pPort);
    RemotePortTcp_CloseSocket(pPort);
    VKCriticalSectionLock lock(&pPort->csQueue);
    pTcp->state = REMOTEPORTTCP_STATE_IDLE;
    pPort->nTimeout = 0;
}

void StopThread(RemotePortTcp* pTcp)
{
    RemotePort* pPort = &pTcp->base;
    if (pTcp->fThreadRunning) {
        const bool fFirstStop = __atomic_exchange_n(&pTcp->fExitRequested, 1, __ATOMIC_SEQ_CST) == 0;
        if (RemotePortTcp_IsPortThread_(pPort) && !fFirstStop) {
            // Closed again from an event of the end work that another thread's Close is
            // waiting for: that Close joins this thread and closes the pipe after it.
            return;
        }
        if (RemotePortTcp_IsPortThread_(pPort)) {
            // Closed from inside one of its own events: the thread cannot wait for itself. Its
            // remaining work is done here, so that nothing reaches the owner after Close has
            // returned; the thread ends when the event returns, holding its own reference.
            // The flag goes first: an event raised by that work may close again.
            pTcp->fThreadRunning = 0;
            pthread_detach(pTcp->thread);
            EndThreadWork(pTcp);
        } else {
            // A failed post is covered by the thread's periodic check of the exit flag.
            (void)RemotePort_PostRequest(pPort, REMOTEPORT_REQUEST_EXIT);
            pthread_join(pTcp->thread, nullptr);
        }
        pTcp->fThreadRunning = 0;
    }
    VKMessage_Close(&pPort->pipe);
}

// Hands the close of the socket to the port thread. Only while the port is open, under the
// queue lock, so that the post never meets the pipe that Close is closing; a port that is
// closing ends its thread, which closes the socket anyway.
void PostCloseSocket(RemotePort* pPort)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    if (pPort->fOpened)
        (void)RemotePort_PostRequest(pPort, REMOTEPORTTCP_REQUEST_CLOSESOCKET);
}

void CompleteConnect(RemotePortTcp* pTcp)
{
    RemotePort* pPort = &pTcp->base;
    int error = 0;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        // The time-out may have ended the attempt meanwhile.
        if (pTcp->state != REMOTEPORTTCP_STATE_CONNECTING)
            return;
        pPort->nTimeout = 0;
        socklen_t cb = sizeof(error);
        if (getsockopt(pTcp->socket, SOL_SOCKET, SO_ERROR, &error, &cb) != 0)
            error = errno;
        pTcp->state = error == 0 ? REMOTEPORTTCP_STATE_CONNECTED : REMOTEPORTTCP_STATE_IDLE;
    }
    VK_RESULT result = VKResultFromErrNo(error);
    RemoteLog_Printf(pPort, "End of connect (Result=0x%08x)\n", static_cast<unsigned>(result));
    pPort->pMethods->OnConnected(pPort, result);
}

bool IsDatagramSocket(int fd)
{
    int type = 0;
    socklen_t cb = sizeof(type);
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &cb) == 0 && type == SOCK_DGRAM;
}

// One read; true when it filled the whole buffer, so that more is likely waiting.
bool ReceiveOnce(RemotePortTcp* pTcp)
{
    RemotePort* pPort = &pTcp->base;
    ssize_t n = recv(pTcp->socket, pPort->abReceive, sizeof(pPort->abReceive), 0);
    if (n > 0) {
        pTcp->nReceiveErrors = 0;
        pPort->pMethods->OnReceived(pPort, VK_RESULT_NOERROR, pPort->abReceive, static_cast<size_t>(n));
        return static_cast<size_t>(n) == sizeof(pPort->abReceive);
    }
    int error = n == 0 ? 0 : errno;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return false;
    // Derived classes read datagrams through this thread too: an empty datagram is no end of
    // anything, and their errors belong to single datagrams, so they never end reading.
    if (IsDatagramSocket(pTcp->socket)) {
        if (n < 0)
            pPort->pMethods->OnReceived(pPort, VKResultFromErrNo(error), nullptr, 0);
        return false;
    }
    if (n < 0 && ++pTcp->nReceiveErrors < 2) {
        pPort->pMethods->OnReceived(pPort, VKResultFromErrNo(error), nullptr, 0);
        return false;
    }
    // The analyzer closed its side (or the socket keeps failing): the socket will never be
    // readable again, so it leaves the wait set and the loss goes up once as "not connected".
    pTcp->fReceiveEnded = 1;
    pPort->pMethods->OnReceived(pPort, VKResultFromErrNo(ENOTCONN), nullptr, 0);
    return false;
}

// Most full buffers read in one wake-up before the thread looks at its pipe and its queue
// again, so that a long burst does not hold back requests and acknowledges.
constexpr int kReadsPerWake = 4;

// Reads while the buffer comes back full. Each chunk is reported before the next read; the
// reading stops as soon as an event has closed the port or the socket, or ended the link.
void Receive(RemotePortTcp* pTcp)
{
    const VK_DWORD dwSerial = pTcp->dwSocketSerial;
    for (int i = 0; i < kReadsPerWake; ++i) {
        if (!ReceiveOnce(pTcp))
            return;
        if (__atomic_load_n(&pTcp->fExitRequested, __ATOMIC_SEQ_CST) || pTcp->dwSocketSerial != dwSerial ||
            pTcp->socket < 0 || pTcp->fReceiveEnded || GetState(pTcp) == REMOTEPORTTCP_STATE_CONNECTING)
            return;
    }
}

constexpr long long kDeferredDisconnectMs = 1000;

long long MonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool HasFramesToSend(RemotePort* pPort)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    return pPort->pCurrentFrame != nullptr || pPort->pQueueHead != nullptr;
}

// Handles one request from the pipe; returns false when the thread is to end.
bool HandleRequest(RemotePortTcp* pTcp)
{
    RemotePort* pPort = &pTcp->base;
    VK_MESSAGE message;
    VK_RESULT result = VKMessage_Get(&pPort->pipe, &message);
    if (result == VK_RESULT_PENDING)
        return true;
    if (VK_FAILED(result))
        return false;  // the pipe is broken; staying would only spin on it
    switch (message.dwCode) {
    case REMOTEPORT_REQUEST_CONNECT:
        pPort->pMethods->StartConnect(pPort);
        break;
    case REMOTEPORT_REQUEST_DISCONNECT:
        // Frames queued before the request (a last reset, an acknowledge) go out first.
        if (GetState(pTcp) == REMOTEPORTTCP_STATE_CONNECTED && HasFramesToSend(pPort)) {
            pTcp->fDisconnectDeferred = 1;
            pTcp->llDisconnectDeadlineMs = MonotonicMs() + kDeferredDisconnectMs;
        } else {
            pPort->pMethods->StartDisconnect(pPort);
        }
        break;
    case REMOTEPORT_REQUEST_EXIT:
        return false;
    case REMOTEPORTTCP_REQUEST_CLOSESOCKET:
        RemotePortTcp_CloseSocket(pPort);
        break;
    default:
        break;
    }
    return true;
}

void ThreadLoop(RemotePortTcp* pTcp)
{
    RemotePort* pPort = &pTcp->base;
    int nSendsWithoutWait = 0;
    for (;;) {
        if (__atomic_load_n(&pTcp->fExitRequested, __ATOMIC_SEQ_CST))
            return;
        if (pTcp->fDisconnectDeferred && (!HasFramesToSend(pPort) || GetState(pTcp) != REMOTEPORTTCP_STATE_CONNECTED ||
                                          MonotonicMs() >= pTcp->llDisconnectDeadlineMs)) {
            pTcp->fDisconnectDeferred = 0;
            pPort->pMethods->StartDisconnect(pPort);
        }
        VK_INT32 state = GetState(pTcp);
        int fd = pTcp->socket;
        bool fLinkUp = fd >= 0 && state == REMOTEPORTTCP_STATE_CONNECTED;

        // A frame left half sent by a connection that ended must not go on: its tail would
        // open the byte stream of the next connection. It fails with the bytes sent so far.
        if (pPort->pCurrentFrame != nullptr && !fLinkUp) {
            pPort->pMethods->OnSent(pPort, VK_RESULT_DEVNOTCONNECTED, pPort->pCurrentFrame, pPort->cbSent);
            continue;
        }

        // Frames wait while a connect is in progress; without a connection they fail at once
        // instead of lingering until some later connection.
        if (pPort->pCurrentFrame == nullptr && state != REMOTEPORTTCP_STATE_CONNECTING &&
            pPort->pMethods->GetNextFrame(pPort) == VK_RESULT_NOERROR && pPort->pCurrentFrame != nullptr) {
            if (!fLinkUp) {
                pPort->pMethods->OnSent(pPort, VK_RESULT_DEVNOTCONNECTED, pPort->pCurrentFrame, 0);
                continue;
            }
            // A frame that has just become current goes out at once; the wait for room comes
            // only after the socket refused it. After a run of such sends the thread waits
            // once, so that requests and received bytes are not held up by a long queue.
            if (nSendsWithoutWait < kSendsWithoutWait) {
                ++nSendsWithoutWait;
                pPort->pMethods->StartSend(pPort);
                continue;
            }
        }

        short events = 0;
        if (fd >= 0 && state == REMOTEPORTTCP_STATE_CONNECTING) {
            events = POLLOUT;
        } else if (fd >= 0) {
            // Read in every other state: the converter ports exchange datagrams on this
            // socket before their TCP connection exists.
            if (!pTcp->fReceiveEnded)
                events |= POLLIN;
            if (fLinkUp && pPort->pCurrentFrame != nullptr)
                events |= POLLOUT;
        }
        // poll, not select: a descriptor at or above FD_SETSIZE must not overrun an fd_set.
        pollfd fds[2] = {{pPort->pipe.fdRead, POLLIN, 0}, {fd, events, 0}};
        VK_DWORD dwSerial = pTcp->dwSocketSerial;
        int n = poll(fds, events != 0 ? 2 : 1, kSafetyWakeMs);
        nSendsWithoutWait = 0;
        if (n < 0) {
            if (errno != EINTR) {
                struct timespec pause = {0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            continue;
        }
        if (n == 0)
            continue;
        bool fContinue = true;
        if (fds[0].revents != 0)
            fContinue = HandleRequest(pTcp);
        // The request may have closed or replaced the socket; its events are then stale.
        short revents = events != 0 && pTcp->dwSocketSerial == dwSerial ? fds[1].revents : 0;
        if (revents != 0) {
            if ((events & POLLIN) && (revents & (POLLIN | POLLERR | POLLHUP)) &&
                GetState(pTcp) != REMOTEPORTTCP_STATE_CONNECTING)
                Receive(pTcp);
            if ((events & POLLOUT) && (revents & (POLLOUT | POLLERR | POLLHUP)) && pTcp->dwSocketSerial == dwSerial) {
                if (state == REMOTEPORTTCP_STATE_CONNECTING)
                    CompleteConnect(pTcp);
                else if (pPort->pCurrentFrame != nullptr && GetState(pTcp) == REMOTEPORTTCP_STATE_CONNECTED)
                    pPort->pMethods->StartSend(pPort);
            }
        }
        if (!fContinue)
            return;
    }
}

void* ThreadMain(void* pArg)
{
    auto* pPort = static_cast<RemotePort*>(pArg);
    RemotePortTcp* pTcp = Tcp(pPort);
    pTcp->threadId = pthread_self();
    __atomic_store_n(&pTcp->fThreadIdKnown, 1, __ATOMIC_SEQ_CST);
    RemoteLog_Printf(pPort, "-- Begin of thread (Port:network)\n");
    ThreadLoop(pTcp);
    EndThreadWork(pTcp);
    RemoteLog_Printf(pPort, "-- End of thread (Port:network)\n");
    __atomic_store_n(&pTcp->fThreadIdKnown, 0, __ATOMIC_SEQ_CST);
    // From here on only the reference is dropped; a new thread may start.
    __atomic_store_n(&pTcp->fThreadAlive, 0, __ATOMIC_SEQ_CST);
    RemotePort_Release(pPort);
    return nullptr;
}

}  // namespace

VK_RESULT RemotePortTcp_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortTcp");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortTcp");
    return VK_RESULT_NOERROR;
}

void RemotePortTcp_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortTcp");
}

VK_RESULT RemotePortTcp_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                               const VKREMOTE_PORTOPTION* pOption)
{
    return RemotePort_CreateObject_(ppPort, sizeof(RemotePortTcp), RemotePortTcp_Initialize, pOwner, pEvents, pOption);
}

VK_RESULT RemotePortTcp_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                   const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    RemotePortTcp* pTcp = Tcp(pPort);
    pTcp->fThreadRunning = 0;
    pTcp->state = REMOTEPORTTCP_STATE_IDLE;
    pTcp->socket = -1;
    pTcp->cbAddress = 0;
    std::memset(&pTcp->address, 0, sizeof(pTcp->address));
    pTcp->szAddress[0] = '\0';
    pTcp->wPort = 0;
    pTcp->fReceiveEnded = 0;
    pTcp->nReceiveErrors = 0;
    pTcp->dwSocketSerial = 0;
    pTcp->fExitRequested = 0;
    pTcp->fThreadIdKnown = 0;
    pTcp->fThreadAlive = 0;
    pTcp->fDisconnectDeferred = 0;
    pTcp->llDisconnectDeadlineMs = 0;
    pPort->pMethods = &RemotePortTcp_Methods;
    RemoteLog_Printf(pPort, "Port object (network) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortTcp_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->HostName, sizeof(pOption->HostName)) &&
                   RemotePort_IsTextSet_(pOption->SerialService, sizeof(pOption->SerialService))
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortTcp_Finalize_(RemotePort* pPort)
{
    pPort->pMethods->Close(pPort);
    RemoteLog_Printf(pPort, "Port object (network) destroyed\n");
    RemotePort_Finalize_(pPort);
}

bool RemotePortTcp_IsPortThread_(const RemotePort* pPort)
{
    const auto* pTcp = reinterpret_cast<const RemotePortTcp*>(pPort);
    return __atomic_load_n(&pTcp->fThreadIdKnown, __ATOMIC_SEQ_CST) && pthread_equal(pthread_self(), pTcp->threadId);
}

VK_RESULT RemotePortTcp_ConvertReturnCode(int code)
{
    switch (code) {
    case 0:
        return VK_RESULT_NOERROR;
    case EAI_BADFLAGS:
        return static_cast<VK_RESULT>(0x80072726u);
    case EAI_NONAME:
        return VK_RESULT_HOSTNOTFOUND;
    case EAI_AGAIN:
        return static_cast<VK_RESULT>(0x80072AFAu);
    case EAI_FAIL:
        return static_cast<VK_RESULT>(0x80072AFBu);
    case EAI_FAMILY:
        return static_cast<VK_RESULT>(0x8007273Fu);
    case EAI_SOCKTYPE:
        return static_cast<VK_RESULT>(0x8007273Cu);
    case EAI_SERVICE:
        return static_cast<VK_RESULT>(0x8007277Cu);
    case EAI_MEMORY:
        return static_cast<VK_RESULT>(0x80070008u);
    case EAI_SYSTEM:
        return VKResultFromErrNo(errno);
    default:
        return VK_RESULT_FAILED;
    }
}

VK_RESULT RemotePortTcp_ResolveName(RemotePort* pPort, int protocol, const char* pszHost, const char* pszService)
{
    if (pPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pszHost == nullptr || pszService == nullptr)
        return VK_RESULT_INVALIDARG;
    RemotePortTcp* pTcp = Tcp(pPort);
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = protocol == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_protocol = protocol;
    RemoteLog_Printf(pPort, "Start of resolve %s:%s\n", pszHost, pszService);
    addrinfo* pList = nullptr;
    VK_RESULT result = RemotePortTcp_ConvertReturnCode(getaddrinfo(pszHost, pszService, &hints, &pList));
    if (VK_SUCCEEDED(result)) {
        if (pList == nullptr || pList->ai_addr == nullptr)
            result = VK_RESULT_HOSTNOTFOUND;
        else if (pList->ai_addrlen > sizeof(pTcp->address))
            result = VK_RESULT_FAILED;
    }
    if (VK_FAILED(result)) {
        RemoteLog_Printf(pPort, "End of resolve (Result=0x%08x)\n", static_cast<unsigned>(result));
        if (pList != nullptr)
            freeaddrinfo(pList);
        return result;
    }
    std::memset(&pTcp->address, 0, sizeof(pTcp->address));
    std::memcpy(&pTcp->address, pList->ai_addr, pList->ai_addrlen);
    pTcp->cbAddress = static_cast<VK_DWORD>(pList->ai_addrlen);
    if (inet_ntop(AF_INET, &pTcp->address.sin_addr, pTcp->szAddress, sizeof(pTcp->szAddress)) == nullptr)
        pTcp->szAddress[0] = '\0';
    pTcp->wPort = ntohs(pTcp->address.sin_port);
    freeaddrinfo(pList);
    RemoteLog_Printf(pPort, "End of resolve (Result=0x%08x) %s:%u\n", 0u, pTcp->szAddress,
                     static_cast<unsigned>(pTcp->wPort));
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortTcp_ToNonBlocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return VKResultFromErrNo(errno);
    return VK_RESULT_NOERROR;
}

void RemotePortTcp_CloseSocket(RemotePort* pPort)
{
    if (pPort == nullptr)
        return;
    RemotePortTcp* pTcp = Tcp(pPort);
    if (pTcp->socket < 0)
        return;
    int fd = pTcp->socket;
    pTcp->socket = -1;
    ++pTcp->dwSocketSerial;
    pTcp->fReceiveEnded = 0;
    pTcp->nReceiveErrors = 0;
    close(fd);
    RemoteLog_Printf(pPort, "Socket closed\n");
}

VK_RESULT RemotePortTcp_Open_(RemotePort* pPort)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    if (pPort->fOpened) {
        RemoteLog_Printf(pPort, "Open network port (Result=0x%08x)\n", static_cast<unsigned>(VK_RESULT_ALREADYOPEN));
        return VK_RESULT_ALREADYOPEN;
    }
    RemotePort_SetTimeout(pPort, 0);
    VK_RESULT result = VK_RESULT_BUSY;
    // A thread that closed its own port may still be in its event: a second one must not
    // start beside it, as the old one would then run on and never end.
    if (!pTcp->fThreadRunning && !__atomic_load_n(&pTcp->fThreadAlive, __ATOMIC_SEQ_CST)) {
        result = VKMessage_Open(&pPort->pipe);
        if (VK_SUCCEEDED(result)) {
            __atomic_store_n(&pTcp->fExitRequested, 0, __ATOMIC_SEQ_CST);
            // The thread's reference is taken for it here, so that it exists from the moment
            // Open returns: an owner that releases the port at once must not finalise it under
            // a thread that has not started yet. The thread drops it as it ends.
            RemotePort_AddRef(pPort);
            __atomic_store_n(&pTcp->fThreadAlive, 1, __ATOMIC_SEQ_CST);
            int error = pthread_create(&pTcp->thread, nullptr, ThreadMain, pPort);
            if (error != 0) {
                __atomic_store_n(&pTcp->fThreadAlive, 0, __ATOMIC_SEQ_CST);
                RemotePort_Release(pPort);
            }
            if (error == 0) {
                pTcp->fThreadRunning = 1;
                {
                    VKCriticalSectionLock lock(&pPort->csQueue);
                    pPort->fOpened = 1;
                }
                RemoteLog_Printf(pPort, "Open network port (Result=0x00000000)\n");
                return VK_RESULT_NOERROR;
            }
            result = VKResultFromErrNo(error);
        }
    }
    // A busy refusal leaves the pipe and the thread to the close that is ending them.
    if (result != VK_RESULT_BUSY) {
        StopThread(pTcp);
        pPort->pMethods->Close(pPort);
    }
    RemoteLog_Printf(pPort, "Open network port (Result=0x%08x)\n", static_cast<unsigned>(result));
    return result;
}

VK_RESULT RemotePortTcp_Close_(RemotePort* pPort)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    bool fWasOpen;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        fWasOpen = pPort->fOpened != 0;
        pPort->fOpened = 0;
    }
    StopThread(pTcp);
    if (!fWasOpen)
        return VK_RESULT_INVALIDHANDLE;
    RemoteLog_Printf(pPort, "Close network port (Result=0x%08x)\n", 0u);
    return VK_RESULT_NOERROR;
}

void RemotePortTcp_OnTimeout_(RemotePort* pPort)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pTcp->state != REMOTEPORTTCP_STATE_CONNECTING)
            return;
        pTcp->state = REMOTEPORTTCP_STATE_IDLE;
    }
    RemoteLog_Printf(pPort, "End of connect (Result=0x%08x)\n", static_cast<unsigned>(VK_RESULT_TIMEOUT));
    pPort->pMethods->OnConnected(pPort, VK_RESULT_TIMEOUT);
}

void RemotePortTcp_OnConnected_(RemotePort* pPort, VK_RESULT result)
{
    // A refused extra connect request (already connected or connecting) must leave the
    // socket of the running connection alone.
    if (VK_FAILED(result) && result != VK_RESULT_ALREADYCONNECT && result != VK_RESULT_BUSY) {
        if (RemotePortTcp_IsPortThread_(pPort))
            RemotePortTcp_CloseSocket(pPort);
        else
            PostCloseSocket(pPort);
    }
    RemotePort_OnConnected_(pPort, result);
}

void RemotePortTcp_OnDisconnected_(RemotePort* pPort, VK_RESULT result)
{
    RemotePort_OnDisconnected_(pPort, result);
    if (RemotePortTcp_IsPortThread_(pPort))
        RemotePortTcp_CloseSocket(pPort);
    else
        PostCloseSocket(pPort);
}

VK_RESULT RemotePortTcp_CreateSocket(RemotePort* pPort, int type, int protocol)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        const VK_RESULT result = VKResultFromErrNo(errno);
        RemoteLog_Printf(pPort, "Socket creation failed (Result=0x%08x)\n", static_cast<unsigned>(result));
        return result;
    }
    pTcp->socket = fd;
    ++pTcp->dwSocketSerial;
    pTcp->fReceiveEnded = 0;
    pTcp->nReceiveErrors = 0;
    RemoteLog_Printf(pPort, "Socket created\n");
    return VK_RESULT_NOERROR;
}

void RemotePortTcp_StartConnect_(RemotePort* pPort)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    if (pPort->fConnected) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_ALREADYCONNECT);
        return;
    }
    if (GetState(pTcp) == REMOTEPORTTCP_STATE_CONNECTING) {
        pPort->pMethods->OnConnected(pPort, VK_RESULT_BUSY);
        return;
    }
    RemotePortTcp_CloseSocket(pPort);  // what a shut-down connection may have left

    RaiseStateChanged(pPort, VKREMOTE_CONNECTIONSTATE_RESOLVENAME);
    char szHost[sizeof(pPort->option.HostName) + 1];
    char szService[sizeof(pPort->option.SerialService) + 1];
    RemotePortTcp_CopyOptionText(szHost, pPort->option.HostName);
    RemotePortTcp_CopyOptionText(szService, pPort->option.SerialService);
    VK_RESULT result = RemotePortTcp_ResolveName(pPort, IPPROTO_TCP, szHost, szService);
    if (VK_FAILED(result)) {
        pPort->pMethods->OnConnected(pPort, result);
        return;
    }

    RaiseStateChanged(pPort, VKREMOTE_CONNECTIONSTATE_CONNECTHOST);
    result = RemotePortTcp_CreateSocket(pPort, SOCK_STREAM, IPPROTO_TCP);
    if (VK_FAILED(result)) {
        pPort->pMethods->OnConnected(pPort, result);
        return;
    }
    const int fd = pTcp->socket;
    result = RemotePortTcp_ToNonBlocking(fd);
    if (VK_FAILED(result)) {
        pPort->pMethods->OnConnected(pPort, result);
        return;
    }
    // Request and answer frames are small; waiting to coalesce them only adds latency.
    int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    RemoteLog_Printf(pPort, "Begin of connect to %s:%u\n", pTcp->szAddress, static_cast<unsigned>(pTcp->wPort));
    bool fFailed = false;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        pPort->nTimeout = REMOTEPORTTCP_CONNECT_TIMEOUT;
        pTcp->state = REMOTEPORTTCP_STATE_CONNECTING;
        int rc = connect(fd, reinterpret_cast<const sockaddr*>(&pTcp->address), pTcp->cbAddress);
        int error = rc == 0 ? 0 : errno;
        if (rc != 0 && error == EINPROGRESS)
            return;  // completed by the thread when the socket becomes writable
        pPort->nTimeout = 0;
        if (rc != 0) {
            pTcp->state = REMOTEPORTTCP_STATE_IDLE;
            result = VKResultFromErrNo(error);
            fFailed = true;
        } else {
            pTcp->state = REMOTEPORTTCP_STATE_CONNECTED;
            result = VK_RESULT_NOERROR;
        }
    }
    if (fFailed)
        RemotePortTcp_CloseSocket(pPort);
    RemoteLog_Printf(pPort, "End of connect (Result=0x%08x)\n", static_cast<unsigned>(result));
    pPort->pMethods->OnConnected(pPort, result);
}

void RemotePortTcp_StartDisconnect_(RemotePort* pPort)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    if (!pPort->fConnected) {
        // A connect still in progress is abandoned (its socket is closed below), so that
        // neither its time-out nor a late completion reports a connection nobody waits for,
        // and the next connect request is not refused as busy with it.
        {
            VKCriticalSectionLock lock(&pPort->csQueue);
            if (pTcp->state == REMOTEPORTTCP_STATE_CONNECTING) {
                pPort->nTimeout = 0;
                pTcp->state = REMOTEPORTTCP_STATE_SHUTDOWN;
            }
        }
        pPort->pMethods->OnDisconnected(pPort, VK_RESULT_INVALIDHANDLE);
        return;
    }
    RaiseStateChanged(pPort, VKREMOTE_CONNECTIONSTATE_SHUTDOWN);
    bool fReport = false;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        switch (pTcp->state) {
        case REMOTEPORTTCP_STATE_CONNECTED:
            pTcp->state = REMOTEPORTTCP_STATE_SHUTDOWN;
            if (pTcp->socket >= 0)
                shutdown(pTcp->socket, SHUT_WR);
            fReport = true;
            break;
        case REMOTEPORTTCP_STATE_CONNECTING:
            pPort->nTimeout = 0;
            pTcp->state = REMOTEPORTTCP_STATE_SHUTDOWN;
            break;
        default:
            break;
        }
    }
    if (fReport)
        pPort->pMethods->OnDisconnected(pPort, VK_RESULT_NOERROR);
}

VK_RESULT RemotePortTcp_StartSend_(RemotePort* pPort)
{
    RemotePortTcp* pTcp = Tcp(pPort);
    RemoteFrame* pFrame = pPort->pCurrentFrame;
    if (pFrame == nullptr)
        return VK_RESULT_NOERROR;
    size_t cbLength = RemoteFrame_Length(pFrame);
    const VK_BYTE* pBytes = RemoteFrame_Bytes(pFrame);
    if (pPort->cbSent < cbLength) {
        // MSG_NOSIGNAL: a closed connection must give EPIPE even if the application has put
        // SIGPIPE back to its default, which would end the process.
        ssize_t n = send(pTcp->socket, pBytes + pPort->cbSent, cbLength - pPort->cbSent, MSG_NOSIGNAL);
        if (n < 0) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                return VK_RESULT_NOERROR;  // no room after all; the frame stays current
            VK_RESULT result = VKResultFromErrNo(error);
            pPort->pMethods->OnSent(pPort, result, pFrame, pPort->cbSent);
            return result;
        }
        pPort->cbSent += static_cast<size_t>(n);
        if (pPort->cbSent < cbLength)
            return VK_RESULT_NOERROR;
    }
    pPort->pMethods->OnSent(pPort, VK_RESULT_NOERROR, pFrame, cbLength);
    return VK_RESULT_NOERROR;
}
