// Which thread runs a callback, what it holds while it runs, and what Close waits for.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ControlHarness.h"
#include "support/Loopback.h"

namespace {

using namespace control_test;
using vksim::RecordedFrame;
using vksim::Simulator;

// Pins down the threading rules of the callbacks by running real requests against the simulator.
// Completions note the thread they run on, and the first test compares that with its own thread
// for an answered request and for one that Close aborts. The second test holds a completion open
// for a while and checks that a call made meanwhile returns only after it. State shared with
// library threads is kept behind a mutex or in atomics.
bool Contains(const std::vector<int>& states, int state)
{
    return std::find(states.begin(), states.end(), state) != states.end();
}

// A MEASURE request the simulator answers, on a connected remote object.
struct Measuring {
    Simulator sim;
    std::unique_ptr<Remote> remote;
    VKREMOTE_REQUEST* measure = nullptr;

    Measuring()
    {
        // EXPECT is used because a fatal assertion returns from its function, which a constructor
        // does not allow.
        EXPECT_TRUE(sim.Start());
        remote = std::make_unique<Remote>(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH);
        EXPECT_EQ(remote->Connect(), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_CreateRequest(remote->handle, &measure), VK_RESULT_NOERROR);
        measure->nCode = VKREMOTE_REQUEST_MEASURE;
        measure->Measure.fRun = VK_TRUE;
    }
    // The flags a test's lambda refers to are declared after this object and are already gone
    // here, so the callback is cleared before destroying the remote can end a request. The request
    // is released last, when no remote can complete it any more.
    ~Measuring()
    {
        {
            std::lock_guard<std::mutex> g(remote->rec.mu);
            remote->rec.onComplete = nullptr;
        }
        remote.reset();
        VKRemote_ReleaseRequest(measure);
    }
};

// The state changes a call makes itself are reported before it returns; an answer ends its
// request on a thread of the library; Close ends a running request on the calling thread.
TEST(CallbackThreads, CallsReportOnTheCallingThreadAndAnswersOnTheLibrarysThread)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH);
    const pthread_t self = pthread_self();
    // The list of ends is filled on whichever thread completes a request and read by the test, so
    // it has a lock of its own.
    std::mutex mu;
    std::vector<std::pair<VK_RESULT, pthread_t>> ends;
    remote.rec.onComplete = [&](VKREMOTE_REQUEST* r) {
        std::lock_guard<std::mutex> g(mu);
        ends.emplace_back(r->vkResult, pthread_self());
    };

    ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        EXPECT_TRUE(Contains(remote.rec.states, VKREMOTE_CONNECTIONSTATE_CONNECTING))
            << "CONNECTING is reported by the call that starts the connection";
    }
    ASSERT_TRUE(remote.rec.WaitCompletions(1));
    {
        std::lock_guard<std::mutex> g(mu);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].first, VK_RESULT_NOERROR);
        EXPECT_FALSE(pthread_equal(ends[0].second, self)) << "the answer came on the application's thread";
    }

    sim.SetRequestHandler('5', [](vksim::Session&, const RecordedFrame&) {});  // never answered
    VKREMOTE_REQUEST* measure = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote.handle, &measure), VK_RESULT_NOERROR);
    measure->nCode = VKREMOTE_REQUEST_MEASURE;
    measure->Measure.fRun = VK_TRUE;
    // Counted before the request goes out, so that the wait below looks only at frames that follow
    // it.
    const size_t before = sim.Frames().size();
    ASSERT_EQ(VKRemote_Request(remote.handle, measure), VK_RESULT_NOERROR);
    ASSERT_GE(sim.WaitForFrame([](const RecordedFrame& f) { return f.Operation() == '5'; }, kQuickWait, before), 0);
    ASSERT_EQ(VKRemote_Close(remote.handle), VK_RESULT_NOERROR);
    {
        std::lock_guard<std::mutex> g(mu);
        // There is no wait between Close and this check: the second end must already be recorded
        // when Close returns.
        ASSERT_EQ(ends.size(), 2u) << "Close returned before the running request ended";
        EXPECT_EQ(ends[1].first, VK_RESULT_ABORTED);
        EXPECT_TRUE(pthread_equal(ends[1].second, self)) << "Close ends the running requests itself";
    }
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        // The lambda captures mu and ends, which are destroyed before remote, so it must not be
        // called during the teardown.
        remote.rec.onComplete = nullptr;
        EXPECT_EQ(remote.rec.states.back(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    }
    VKRemote_ReleaseRequest(measure);
}

// While a callback runs on the port thread it holds the object's lock: a call from another
// thread waits until it has returned, and so does Close.
TEST(CallbackThreads, OtherThreadsWaitForARunningCallbackAndCloseWaitsForIt)
{
    for (const bool fClose : {false, true}) {
        SCOPED_TRACE(fClose ? "Close" : "GetRemoteSpeed");
        Measuring m;
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
        {
            std::lock_guard<std::mutex> g(m.remote->rec.mu);
            m.remote->rec.onComplete = [&](VKREMOTE_REQUEST* r) {
                // Only the first completion of the measure request lingers. Once left is set,
                // later ones pass straight through.
                if (r != m.measure || left)
                    return;
                // Raised before the sleep, so that the test thread makes its call inside the 300
                // ms in which the callback is still running.
                entered = true;
                std::this_thread::sleep_for(Millis(300));
                left = true;
            };
        }
        ASSERT_EQ(VKRemote_Request(m.remote->handle, m.measure), VK_RESULT_NOERROR);
        // Without this wait the call could come before the callback starts, and finding left unset
        // would then prove nothing.
        ASSERT_TRUE(vktest::Eventually([&] { return entered.load(); }, kQuickWait));
        if (fClose) {
            EXPECT_EQ(VKRemote_Close(m.remote->handle), VK_RESULT_NOERROR);
            EXPECT_TRUE(left) << "Close returned while a callback was still running";
        } else {
            int speed = 0;
            EXPECT_EQ(VKRemote_GetRemoteSpeed(m.remote->handle, &speed), VK_RESULT_NOERROR);
            EXPECT_TRUE(left) << "the call did not wait for the callback holding the object's lock";
        }
    }
}

}  // namespace
