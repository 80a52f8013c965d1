#include "remote/platform/VKTimerThread.h"

#include <cerrno>
#include <csignal>
#include <time.h>

#include "remote/platform/VKErrors.h"

// The thread tests the stop request after each sleep and ends there, so a stop can never end
// it inside a callback (and leave a lock held there).

namespace {

// Set on the tick thread when the timer is stopped from inside its own Interval callback:
// the thread cannot be joined by itself, so it ends and calls Release on its own.
thread_local bool t_stoppedFromInside = false;

void AddNanoseconds(timespec* ts, long ns)
{
    ts->tv_nsec += ns;
    while (ts->tv_nsec >= 1000000000L) {
        ts->tv_nsec -= 1000000000L;
        ++ts->tv_sec;
    }
}

void* TimerThreadBody(void* arg)
{
    // The record is read again only while a stop from outside can still come, and such a
    // stop waits for this thread to end; after a stop from inside a callback it is not read.
    VK_TIMER_THREAD* pTimer = static_cast<VK_TIMER_THREAD*>(arg);
    const VK_TIMER_CALLBACKS* const pCallbacks = pTimer->pCallbacks;
    void* const pContext = pTimer->pContext;

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (;;) {
        AddNanoseconds(&deadline, VK_TIMERTHREAD_INTERVAL_NS);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
        if (__atomic_load_n(&pTimer->fStopRequested, __ATOMIC_ACQUIRE))
            return nullptr;

        pCallbacks->Interval(pContext, VK_FALSE, VK_TIMERUNITS_PER_TICK);

        if (t_stoppedFromInside) {
            pCallbacks->Release(pContext);
            return nullptr;
        }
    }
}

}

VK_RESULT VKTimerThread_Start(VK_TIMER_THREAD* pTimer)
{
    if (pTimer == nullptr || pTimer->pCallbacks == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pTimer->fRunning)
        return VK_RESULT_BUSY;
    pTimer->pCallbacks->AddRef(pTimer->pContext);

    // The tick thread takes no signals of the application's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pTimer->fRunning = VK_TRUE;
    __atomic_store_n(&pTimer->fStopRequested, VK_FALSE, __ATOMIC_RELEASE);
    const int err = pthread_create(&pTimer->thread, nullptr, TimerThreadBody, pTimer);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (err != 0) {
        pTimer->fRunning = VK_FALSE;
        pTimer->pCallbacks->Release(pTimer->pContext);
        return VKResultFromErrNo(err);
    }
    return VK_RESULT_NOERROR;
}

VK_RESULT VKTimerThread_Stop(VK_TIMER_THREAD* pTimer)
{
    if (pTimer == nullptr || pTimer->pCallbacks == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (!pTimer->fRunning)
        return VK_RESULT_INVALIDHANDLE;
    const VK_TIMER_CALLBACKS* const pCallbacks = pTimer->pCallbacks;
    void* const pContext = pTimer->pContext;
    const pthread_t thread = pTimer->thread;

    if (pthread_equal(thread, pthread_self())) {
        pCallbacks->Interval(pContext, VK_TRUE, 0);
        pTimer->fRunning = VK_FALSE;
        t_stoppedFromInside = true;
        pthread_detach(thread);
        return VK_RESULT_NOERROR;
    }

    __atomic_store_n(&pTimer->fStopRequested, VK_TRUE, __ATOMIC_RELEASE);
    pCallbacks->Interval(pContext, VK_TRUE, 0);
    pTimer->fRunning = VK_FALSE;
    pthread_join(thread, nullptr);
    pCallbacks->Release(pContext);
    return VK_RESULT_NOERROR;
}
