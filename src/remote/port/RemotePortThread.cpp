#include "remote/port/RemotePortThread.h"

#include <cerrno>
#include <ctime>

#include "remote/platform/VKErrors.h"

void RemotePortThread_Init(REMOTEPORT_THREAD* pThread)
{
    pThread->fRunning = 0;
    pThread->fExitRequested = 0;
    pThread->fIdKnown = 0;
    pThread->fAlive = 0;
}

VK_RESULT RemotePortThread_Start(REMOTEPORT_THREAD* pThread, RemotePort* pPort, void* (*pfnMain)(void*))
{
    __atomic_store_n(&pThread->fExitRequested, 0, __ATOMIC_SEQ_CST);
    // The reference is taken here, so that it exists from the moment Open returns: an owner
    // that releases the port at once must not finalise it under a thread not yet started.
    RemotePort_AddRef(pPort);
    __atomic_store_n(&pThread->fAlive, 1, __ATOMIC_SEQ_CST);
    int error = pthread_create(&pThread->thread, nullptr, pfnMain, pPort);
    if (error != 0) {
        __atomic_store_n(&pThread->fAlive, 0, __ATOMIC_SEQ_CST);
        RemotePort_Release(pPort);
        return VKResultFromErrNo(error);
    }
    pThread->fRunning = 1;
    return VK_RESULT_NOERROR;
}

void RemotePortThread_Enter(REMOTEPORT_THREAD* pThread)
{
    pThread->threadId = pthread_self();
    __atomic_store_n(&pThread->fIdKnown, 1, __ATOMIC_SEQ_CST);
}

void RemotePortThread_Leave(REMOTEPORT_THREAD* pThread, RemotePort* pPort)
{
    __atomic_store_n(&pThread->fIdKnown, 0, __ATOMIC_SEQ_CST);
    // From here on only the reference is dropped; a new thread may start.
    __atomic_store_n(&pThread->fAlive, 0, __ATOMIC_SEQ_CST);
    RemotePort_Release(pPort);
}

bool RemotePortThread_IsAlive(const REMOTEPORT_THREAD* pThread)
{
    return __atomic_load_n(&pThread->fAlive, __ATOMIC_SEQ_CST) != 0;
}

bool RemotePortThread_IsSelf(const REMOTEPORT_THREAD* pThread)
{
    return __atomic_load_n(&pThread->fIdKnown, __ATOMIC_SEQ_CST) && pthread_equal(pthread_self(), pThread->threadId);
}

bool RemotePortThread_ExitRequested(const REMOTEPORT_THREAD* pThread)
{
    return __atomic_load_n(&pThread->fExitRequested, __ATOMIC_SEQ_CST) != 0;
}

void RemotePortThread_Stop(REMOTEPORT_THREAD* pThread, RemotePort* pPort, void (*pfnEndWork)(RemotePort* pPort))
{
    if (pThread->fRunning) {
        const bool fFirstStop = __atomic_exchange_n(&pThread->fExitRequested, 1, __ATOMIC_SEQ_CST) == 0;
        const bool fSelf = RemotePortThread_IsSelf(pThread);
        if (fSelf && !fFirstStop) {
            // Closed again from an event of the end work that another thread's stop is
            // waiting for: that stop joins the thread and closes the pipe after it.
            return;
        }
        if (fSelf) {
            // The flag goes first: an event raised by the end work may close again.
            pThread->fRunning = 0;
            pthread_detach(pThread->thread);
            pfnEndWork(pPort);
        } else {
            // A failed post is covered by the thread's periodic check of the exit flag.
            (void)RemotePort_PostRequest(pPort, REMOTEPORT_REQUEST_EXIT);
            pthread_join(pThread->thread, nullptr);
        }
        pThread->fRunning = 0;
    }
    VKMessage_Close(&pPort->pipe);
}

bool RemotePortThread_GetRequest(RemotePort* pPort, VK_DWORD* pdwCode)
{
    VK_MESSAGE message;
    VK_RESULT result = VKMessage_Get(&pPort->pipe, &message);
    if (result == VK_RESULT_PENDING)
        return false;
    *pdwCode = VK_FAILED(result) ? REMOTEPORT_REQUEST_EXIT : message.dwCode;
    return true;
}

int RemotePortThread_Poll(struct pollfd* pFds, int nFds, int timeoutMs, int (*pfnPoll)(struct pollfd*, nfds_t, int))
{
    // poll, not select: a descriptor at or above FD_SETSIZE must not overrun an fd_set.
    int n = (pfnPoll != nullptr ? pfnPoll : poll)(pFds, static_cast<nfds_t>(nFds), timeoutMs);
    if (n >= 0)
        return n;
    if (errno != EINTR) {
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return 0;
}

bool RemotePortThread_AnswerRequest(RemotePort* pPort, bool fDeviceLost)
{
    VK_DWORD dwCode = 0;
    if (!RemotePortThread_GetRequest(pPort, &dwCode))
        return true;
    switch (dwCode) {
    case REMOTEPORT_REQUEST_CONNECT:
        // A line that has gone cannot carry a connection until the port is opened again.
        pPort->pMethods->OnConnected(pPort, fDeviceLost ? VK_RESULT_DEVICEREMOVED : VK_RESULT_NOERROR);
        break;
    case REMOTEPORT_REQUEST_DISCONNECT:
        pPort->pMethods->OnDisconnected(pPort, VK_RESULT_NOERROR);
        break;
    case REMOTEPORT_REQUEST_EXIT:
        return false;
    default:
        break;
    }
    return true;
}
