#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKTimerThread.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Records every callback so the tests can check calls and arguments.
struct Recorder {
    std::atomic<int> addRefs{0};
    std::atomic<int> releases{0};
    std::atomic<int> ticks{0};
    std::atomic<int> stops{0};
    std::atomic<int> badArguments{0};
    std::atomic<int> inCallback{0};
    std::atomic<bool> tickAfterStop{false};
    std::atomic<int> slowTicks{0};         // how many of the first ticks sleep
    std::chrono::milliseconds slowFor{0};  // and for how long
    std::atomic<bool> slowTickFinished{false};
    VK_TIMER_THREAD* selfStop = nullptr;  // stop the timer from inside the first tick
    std::atomic<VK_RESULT> selfStopResult{1};
    std::atomic<bool> releaseOnTickThread{false};
    std::thread::id tickThread;
    std::mutex m;
};

void OnAddRef(void* c) { static_cast<Recorder*>(c)->addRefs++; }

void OnRelease(void* c)
{
    auto* r = static_cast<Recorder*>(c);
    {
        std::lock_guard<std::mutex> g(r->m);
        if (std::this_thread::get_id() == r->tickThread)
            r->releaseOnTickThread = true;
    }
    r->releases++;
}

void OnInterval(void* c, VK_BOOL8 fStop, VK_INT32 elapsed)
{
    auto* r = static_cast<Recorder*>(c);
    if (fStop) {
        if (elapsed != 0)
            r->badArguments++;
        r->stops++;
        return;
    }
    if (elapsed != 10)
        r->badArguments++;
    if (r->stops.load() > 0)
        r->tickAfterStop = true;
    {
        std::lock_guard<std::mutex> g(r->m);
        r->tickThread = std::this_thread::get_id();
    }
    r->inCallback++;
    const int n = r->ticks++;
    if (n < r->slowTicks.load()) {
        std::this_thread::sleep_for(r->slowFor);
        r->slowTickFinished = true;
    }
    if (n == 0 && r->selfStop != nullptr)
        r->selfStopResult = VKTimerThread_Stop(r->selfStop);
    r->inCallback--;
}

const VK_TIMER_CALLBACKS kCallbacks = {OnAddRef, OnRelease, OnInterval};

VK_TIMER_THREAD MakeTimer(Recorder* r)
{
    VK_TIMER_THREAD t{};
    t.pCallbacks = &kCallbacks;
    t.pContext = r;
    return t;
}

TEST(TimerThread, StartStartStopStop)
{
    Recorder r;
    VK_TIMER_THREAD t = MakeTimer(&r);
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    EXPECT_TRUE(t.fRunning);
    EXPECT_EQ(r.addRefs.load(), 1);
    const pthread_t first = t.thread;

    EXPECT_EQ(VKTimerThread_Start(&t), VK_RESULT_BUSY);
    EXPECT_TRUE(t.fRunning);
    EXPECT_TRUE(pthread_equal(t.thread, first)) << "the running thread must be left alone";
    EXPECT_EQ(r.addRefs.load(), 1);

    // The first thread still ticks.
    const int before = r.ticks.load();
    const auto deadline = Clock::now() + 2s;
    while (r.ticks.load() < before + 3 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(r.ticks.load(), before + 3);

    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);
    EXPECT_FALSE(t.fRunning);
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_EQ(r.releases.load(), 1);
    const int ticksAtStop = r.ticks.load();

    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_EQ(r.releases.load(), 1);
    EXPECT_EQ(r.addRefs.load(), 1);

    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.ticks.load(), ticksAtStop) << "ticks after the thread was stopped";
    EXPECT_EQ(r.badArguments.load(), 0);

    // A stopped timer starts again, with one more AddRef/Release pair.
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);
    EXPECT_EQ(r.addRefs.load(), 2);
    EXPECT_EQ(r.releases.load(), 2);
}

TEST(TimerThread, StopNeverEndsThreadInsideCallback)
{
    Recorder r;
    r.slowTicks = 1;
    r.slowFor = 150ms;
    VK_TIMER_THREAD t = MakeTimer(&r);
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    const auto deadline = Clock::now() + 2s;
    while (r.inCallback.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(100us);
    ASSERT_EQ(r.inCallback.load(), 1);

    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);
    // The slow callback ran to its end before the thread ended, and Release came after it.
    EXPECT_TRUE(r.slowTickFinished.load());
    EXPECT_EQ(r.inCallback.load(), 0);
    EXPECT_EQ(r.releases.load(), 1);
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_FALSE(r.tickAfterStop.load()) << "no tick may start after the stop was requested";
}

// The owner's lock, which Interval takes on every tick as the controller does.
struct Locked {
    std::mutex lock;
    std::atomic<int> ticks{0};
    std::atomic<int> releases{0};
    std::atomic<bool> releasedOnTickThread{false};
    std::atomic<bool> waitingForLock{false};
    std::thread::id stopper;
};

void LockedAddRef(void*) {}

void LockedRelease(void* c)
{
    auto* r = static_cast<Locked*>(c);
    if (std::this_thread::get_id() != r->stopper)
        r->releasedOnTickThread = true;
    r->releases++;
}

void LockedInterval(void* c, VK_BOOL8 fStop, VK_INT32)
{
    auto* r = static_cast<Locked*>(c);
    if (fStop)
        return;  // called by the stopper, which already holds the lock
    r->waitingForLock = true;
    std::lock_guard<std::mutex> g(r->lock);
    r->waitingForLock = false;
    r->ticks++;
}

TEST(TimerThread, StopWhileHoldingTheCallbacksLockDoesNotDeadlock)
{
    static const VK_TIMER_CALLBACKS callbacks = {LockedAddRef, LockedRelease, LockedInterval};
    Locked r;
    r.stopper = std::this_thread::get_id();
    VK_TIMER_THREAD t{};
    t.pCallbacks = &callbacks;
    t.pContext = &r;
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);

    std::unique_lock<std::mutex> held(r.lock);
    const auto deadline = Clock::now() + 2s;
    while (!r.waitingForLock.load() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(r.waitingForLock.load()) << "the tick never came to the lock";

    // The tick thread waits for our lock: the stop must come back anyway.
    const auto before = Clock::now();
    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);
    EXPECT_LT(Clock::now() - before, 5s);
    EXPECT_FALSE(t.fRunning);
    EXPECT_EQ(r.releases.load(), 0) << "released while the thread still runs";
    const int ticks = r.ticks.load();

    // A restart meanwhile gets a thread of its own; the old one still ends.
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    held.unlock();
    const auto until = Clock::now() + 2s;
    while (r.releases.load() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.releases.load(), 1);
    EXPECT_TRUE(r.releasedOnTickThread.load());
    EXPECT_GE(r.ticks.load(), ticks + 1) << "the tick that was waiting completes";

    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);
    EXPECT_EQ(r.releases.load(), 2);
    const int after = r.ticks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.ticks.load(), after) << "a thread kept ticking after its stop";
}

// Tick times, taken at the start of each Interval(FALSE) call.
struct TickTimes {
    std::mutex m;
    std::vector<Clock::time_point> at;
    std::chrono::milliseconds firstTickSleep{0};
};

void OnTickTimes(void* c, VK_BOOL8 fStop, VK_INT32)
{
    auto* r = static_cast<TickTimes*>(c);
    if (fStop)
        return;
    bool first;
    {
        std::lock_guard<std::mutex> g(r->m);
        first = r->at.empty();
        r->at.push_back(Clock::now());
    }
    if (first)
        std::this_thread::sleep_for(r->firstTickSleep);
}

void NoRef(void*) {}

TEST(TimerThread, AbsoluteDeadlinesCatchUpAfterSlowCallback)
{
    static const VK_TIMER_CALLBACKS callbacks = {NoRef, NoRef, OnTickTimes};
    TickTimes r;
    r.firstTickSleep = 100ms;
    VK_TIMER_THREAD t{};
    t.pCallbacks = &callbacks;
    t.pContext = &r;
    const auto start = Clock::now();
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    const auto deadline = start + 5s;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(r.m);
            if (r.at.size() >= 60 || Clock::now() > deadline)
                break;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);

    std::lock_guard<std::mutex> g(r.m);
    ASSERT_GE(r.at.size(), 60u);
    // Never early: tick k comes no sooner than k * 5 ms after the start.
    for (std::size_t k = 0; k < r.at.size(); ++k)
        EXPECT_GE(r.at[k] - start, std::chrono::microseconds(5000 * static_cast<long>(k + 1) - 200)) << "tick " << k;
    // The ticks missed while the first callback slept (about 19) follow it back to back
    // instead of every 5 ms, so the schedule does not drift.
    int backToBack = 0;
    for (std::size_t k = 1; k < 25; ++k)
        if (r.at[k + 1] - r.at[k] < 1ms)
            ++backToBack;
    EXPECT_GE(backToBack, 12);
}

TEST(TimerThread, StopFromInsideOwnCallback)
{
    Recorder r;
    VK_TIMER_THREAD t = MakeTimer(&r);
    r.selfStop = &t;
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    const auto deadline = Clock::now() + 2s;
    while (r.releases.load() == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.selfStopResult.load(), VK_RESULT_NOERROR);
    EXPECT_EQ(r.releases.load(), 1);
    EXPECT_TRUE(r.releaseOnTickThread.load()) << "Release must wait until the tick thread is done";
    EXPECT_EQ(r.stops.load(), 1);
    EXPECT_FALSE(t.fRunning);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(r.ticks.load(), 1);
    EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(r.addRefs.load(), 1);
    EXPECT_EQ(r.releases.load(), 1);
}

// The owner's critical section, as the controller's tick takes it.
struct Critical {
    VK_CRITICAL_SECTION cs;
    std::atomic<int> waiting{0};
    std::atomic<int> ticks{0};
    std::atomic<int> releases{0};
};

void CriticalInterval(void* c, VK_BOOL8 fStop, VK_INT32)
{
    auto* r = static_cast<Critical*>(c);
    if (fStop)
        return;
    r->waiting++;
    VKCriticalSectionLock lock(&r->cs);
    r->waiting--;
    r->ticks++;
}

void CriticalRelease(void* c) { static_cast<Critical*>(c)->releases++; }

// A stop made while holding the critical section the tick waits for (a close from inside a
// callback of another thread) comes back without waiting out the bound it gives a thread that
// is merely busy; the thread still ends, and is released once, when the lock is let go.
TEST(TimerThread, StopHoldingTheCriticalSectionTheTickWaitsForReturnsAtOnce)
{
    static const VK_TIMER_CALLBACKS callbacks = {NoRef, CriticalRelease, CriticalInterval};
    Critical r;
    ASSERT_EQ(VKInitializeCriticalSection(&r.cs), VK_RESULT_NOERROR);
    VK_TIMER_THREAD t{};
    t.pCallbacks = &callbacks;
    t.pContext = &r;
    ASSERT_EQ(VKTimerThread_Start(&t), VK_RESULT_NOERROR);
    {
        VKCriticalSectionLock held(&r.cs);
        const auto deadline = Clock::now() + 2s;
        while (r.waiting.load() == 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(r.waiting.load(), 1) << "the tick never came to the lock";
        const auto before = Clock::now();
        EXPECT_EQ(VKTimerThread_Stop(&t), VK_RESULT_NOERROR);
        // Far below the half second a stop gives a thread busy in its callback.
        EXPECT_LT(Clock::now() - before, 250ms);
        EXPECT_FALSE(t.fRunning);
        EXPECT_EQ(r.releases.load(), 0) << "released while the thread still runs";
    }
    const auto until = Clock::now() + 2s;
    while (r.releases.load() == 0 && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(r.releases.load(), 1);
    const int ticks = r.ticks.load();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.ticks.load(), ticks) << "the thread kept ticking after its stop";
    VKDeleteCriticalSection(&r.cs);
}

}  // namespace
