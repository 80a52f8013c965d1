// The tick thread that drives every countdown of a remote object.
#ifndef VK_TIMER_THREAD_H
#define VK_TIMER_THREAD_H

#include <pthread.h>

#include "VK_new_common_header.h"

// Every countdown of the remote stack is held in timer units. The thread ticks every 5 ms
// and reports 10 units per tick, so N units last N/2 ms.
#define VK_TIMERTHREAD_INTERVAL_NS 5000000L
#define VK_TIMERUNITS_PER_TICK 10
#define VK_TIMERUNITS_PER_MS 2

// Slots in this order. AddRef runs once before the thread is created; Release once after it
// has ended (or after a failed creation). Interval runs on the tick thread with (FALSE, 10)
// every tick, and once with (TRUE, 0) on the thread that stops the timer; the two may
// overlap, so Interval must take the owner's own lock.
typedef struct VK_TIMER_CALLBACKS {
    void (*AddRef)(void* pContext);
    void (*Release)(void* pContext);
    void (*Interval)(void* pContext, VK_BOOL8 fStop, VK_INT32 elapsed);
} VK_TIMER_CALLBACKS;

// The owner sets pCallbacks and pContext before the first start; fRunning is set while the
// timer is started. dwState belongs to the start and stop functions and the thread (a start
// generation and the stop hand-over between stopper and thread).
typedef struct VK_TIMER_THREAD {
    VK_BOOL8 fRunning;
    VK_DWORD dwState;
    void* pLockAwaited;  // the critical section the tick thread waits to enter, or null
    pthread_t thread;
    const VK_TIMER_CALLBACKS* pCallbacks;
    void* pContext;
} VK_TIMER_THREAD;

VK_EXTERN_C_BEGIN

// VK_RESULT_BUSY when already running (the running thread is left alone), otherwise
// AddRef, create the thread; a creation failure calls Release and returns the mapped error.
VK_EXPORT VK_RESULT VKTimerThread_Start(VK_TIMER_THREAD* pTimer);

// VK_RESULT_INVALIDHANDLE when not running. Otherwise asks the thread to end (it ends only
// at its sleep, never inside a callback), calls Interval(TRUE, 0), waits for the thread and
// calls Release. If the thread's callback waits for a critical section the caller holds, or
// is still inside a callback after a bounded wait, the stop returns without it: the
// thread then ends when its callback returns and calls Release itself, and the reference it
// holds keeps the owner alive until then. Called from inside Interval on the tick thread,
// the stop works the same way without waiting.
VK_EXPORT VK_RESULT VKTimerThread_Stop(VK_TIMER_THREAD* pTimer);

VK_EXTERN_C_END

#endif
