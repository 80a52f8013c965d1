#include "remote/platform/VKTimerThread.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKErrors.h"

// The thread tests for a stop after each sleep and after each callback, and ends only there,
// so a stop can never end it inside a callback (and leave a lock held there).
//
// dwState holds the generation of the current start in its upper bits and the hand-over flags
// below. Exactly one side calls Release: the stopper after joining the thread, or the thread
// itself once the stopper has left it detached. A thread whose generation is no longer the
// record's was left detached by an earlier stop.

namespace {

constexpr VK_DWORD kStarted = 1;   // the thread has read its generation
constexpr VK_DWORD kStop = 2;      // a stop was requested
constexpr VK_DWORD kDetached = 4;  // the stopper did not wait: the thread releases
constexpr VK_DWORD kExiting = 8;   // the thread is ending: the stopper joins and releases
constexpr int kGenerationShift = 4;

// How long a stop waits for a thread that is still inside a callback.
constexpr long kStopWaitNs = 500L * 1000 * 1000;

VK_DWORD Load(const VK_TIMER_THREAD* t) { return __atomic_load_n(&t->dwState, __ATOMIC_ACQUIRE); }

bool Exchange(VK_TIMER_THREAD* t, VK_DWORD* expected, VK_DWORD desired)
{
    return __atomic_compare_exchange_n(&t->dwState, expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

VK_DWORD Generation(VK_DWORD state) { return state >> kGenerationShift; }

// Sets flags on the state of the given generation; false when the generation has moved on.
bool SetFlags(VK_TIMER_THREAD* t, VK_DWORD generation, VK_DWORD flags, VK_DWORD* now)
{
    VK_DWORD s = Load(t);
    for (;;) {
        if (Generation(s) != generation) {
            *now = s;
            return false;
        }
        if (Exchange(t, &s, s | flags)) {
            *now = s | flags;
            return true;
        }
    }
}

void AddNanoseconds(timespec* ts, long ns)
{
    ts->tv_nsec += ns;
    while (ts->tv_nsec >= 1000000000L) {
        ts->tv_nsec -= 1000000000L;
        ++ts->tv_sec;
    }
}

long long MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// True when the tick thread waits to enter a critical section that the caller holds: it cannot
// end before the caller lets go of it.
bool WaitsForCaller(const VK_TIMER_THREAD* t)
{
    void* const pLock = __atomic_load_n(&t->pLockAwaited, __ATOMIC_SEQ_CST);
    return pLock != nullptr && VKCriticalSectionHeldByCaller(static_cast<VK_CRITICAL_SECTION*>(pLock));
}

// Joins the thread if it ends within ns nanoseconds on the monotonic clock, and gives up at
// once when the thread waits for a lock the caller holds. Polls, because the joins that take a
// deadline use the wall clock or are unknown to the thread sanitizer.
bool JoinWithin(const VK_TIMER_THREAD* t, pthread_t thread, long ns)
{
    const long long deadline = MonotonicNs() + ns;
    for (;;) {
        if (pthread_tryjoin_np(thread, nullptr) == 0)
            return true;
        if (MonotonicNs() >= deadline || WaitsForCaller(t))
            return false;
        const timespec pause = {0, 200 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// True when this thread must end now.
bool StopRequested(const VK_TIMER_THREAD* t, VK_DWORD generation)
{
    const VK_DWORD s = Load(t);
    return Generation(s) != generation || (s & kStop) != 0;
}

void* TimerThreadBody(void* arg)
{
    VK_TIMER_THREAD* const pTimer = static_cast<VK_TIMER_THREAD*>(arg);
    const VK_TIMER_CALLBACKS* const pCallbacks = pTimer->pCallbacks;
    void* const pContext = pTimer->pContext;
    const VK_DWORD generation = Generation(Load(pTimer));
    VK_DWORD state;
    SetFlags(pTimer, generation, kStarted, &state);
    VKCriticalSectionShowWaitsIn(&pTimer->pLockAwaited);

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    for (;;) {
        AddNanoseconds(&deadline, VK_TIMERTHREAD_INTERVAL_NS);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {}
        if (StopRequested(pTimer, generation))
            break;
        pCallbacks->Interval(pContext, VK_FALSE, VK_TIMERUNITS_PER_TICK);
        if (StopRequested(pTimer, generation))
            break;
    }

    // Still this generation and not detached: announce the end; the stopper joins and
    // releases. Otherwise the stopper has gone and this thread releases.
    VK_DWORD s = Load(pTimer);
    for (;;) {
        if (Generation(s) != generation || (s & kDetached) != 0) {
            pCallbacks->Release(pContext);
            return nullptr;
        }
        if (Exchange(pTimer, &s, s | kExiting))
            return nullptr;
    }
}

}  // namespace

VK_RESULT VKTimerThread_Start(VK_TIMER_THREAD* pTimer)
{
    if (pTimer == nullptr || pTimer->pCallbacks == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pTimer->fRunning)
        return VK_RESULT_BUSY;
    pTimer->pCallbacks->AddRef(pTimer->pContext);

    const VK_DWORD generation = Generation(Load(pTimer)) + 1;
    __atomic_store_n(&pTimer->dwState, generation << kGenerationShift, __ATOMIC_RELEASE);

    // The tick thread takes no signals of the application's.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    pTimer->fRunning = VK_TRUE;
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
    const VK_DWORD generation = Generation(Load(pTimer));
    VK_DWORD state;

    if (pthread_equal(thread, pthread_self())) {
        // The thread cannot wait for itself: it ends after the callback it is in and
        // releases on its way out.
        SetFlags(pTimer, generation, kStop | kDetached, &state);
        pCallbacks->Interval(pContext, VK_TRUE, 0);
        pTimer->fRunning = VK_FALSE;
        pthread_detach(thread);
        return VK_RESULT_NOERROR;
    }

    SetFlags(pTimer, generation, kStop, &state);
    pCallbacks->Interval(pContext, VK_TRUE, 0);
    pTimer->fRunning = VK_FALSE;

    if (JoinWithin(pTimer, thread, kStopWaitNs)) {
        pCallbacks->Release(pContext);
        return VK_RESULT_NOERROR;
    }

    // A thread that has not even started holds nothing and ends at its first test; one that
    // is announcing its end is about to. Only a thread inside a callback is left behind.
    VK_DWORD s = Load(pTimer);
    for (;;) {
        if ((s & kStarted) == 0 || (s & kExiting) != 0) {
            pthread_join(thread, nullptr);
            pCallbacks->Release(pContext);
            return VK_RESULT_NOERROR;
        }
        if (Exchange(pTimer, &s, s | kDetached)) {
            pthread_detach(thread);
            return VK_RESULT_NOERROR;
        }
    }
}
