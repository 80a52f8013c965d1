// The application closing its remote object from inside a callback while the controller is
// still in the middle of ending a connection, and closing while a disconnection waits.
#include "ControlHarness.h"
#include "support/Loopback.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using namespace control_test;
using vksim::RecordedFrame;
using vksim::Simulator;

// The connection is lost while CONNECT is pending; the application closes the object from
// inside the ABORTED completion. The controller must not carry on with the lost connection
// afterwards: the object stays closed, reports nothing more and can be opened again.
TEST(ControlCloseFromCallback, CloseFromTheCompletionOfALostConnectionLeavesTheObjectClosed)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    vksim::SilenceAt(sim, vksim::Step::Model);
    Remote remote(sim.Port());
    std::atomic<int> closeResult{1};
    remote.rec.onComplete = [&](VKREMOTE_REQUEST* r) {
        if (r->vkResult == VK_RESULT_ABORTED)
            closeResult = VKRemote_Close(remote.handle);
    };
    ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
    ASSERT_GE(sim.WaitForFrame([](const RecordedFrame& f) { return f.Operation() == '4'; }, kQuickWait), 0);
    sim.CloseConnection();
    ASSERT_TRUE(remote.rec.WaitCompletions(1));
    ASSERT_TRUE(remote.rec.WaitUntil([&] { return closeResult != 1; }, kQuickWait));
    EXPECT_EQ(closeResult, VK_RESULT_NOERROR);
    // Taking the controller lock here waits for the port thread to finish its event.
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_INVALIDHANDLE);
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        remote.rec.onComplete = nullptr;
        EXPECT_EQ(remote.rec.completions.size(), 1u);
        EXPECT_TRUE(remote.rec.aborts.empty()) << "no report after the application closed";
        EXPECT_EQ(remote.rec.states.back(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    }
    sim.SetRequestHandler('4', nullptr);
    ASSERT_EQ(VKRemote_Open(remote.handle), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

// A DISCONNECT waits for a request the analyzer never answers; Close aborts both and sends
// no disconnection to the analyzer.
TEST(ControlCloseFromCallback, CloseWhileADisconnectionWaitsSendsNoDisconnection)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    vksim::SilenceAt(sim, vksim::Step::Model);
    const size_t before = sim.Frames().size();
    VKREMOTE_REQUEST* get = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote.handle, &get), VK_RESULT_NOERROR);
    get->nCode = VKREMOTE_REQUEST_GETDWORD;
    get->DWordValue.dwItem = 0x0001;
    ASSERT_EQ(VKRemote_Request(remote.handle, get), VK_RESULT_NOERROR);
    ASSERT_GE(sim.WaitForFrame([](const RecordedFrame& f) { return f.Operation() == '4'; }, kQuickWait, before), 0);
    ASSERT_EQ(VKRemote_Request(remote.handle, remote.disconnect), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.disconnect->vkResult, VK_RESULT_INCOMPLETE);
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_NOERROR);
    ASSERT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        ASSERT_EQ(remote.rec.completions.size(), 3u);
        EXPECT_EQ(remote.rec.completions[1].code, VKREMOTE_REQUEST_GETDWORD);
        EXPECT_EQ(remote.rec.completions[1].result, VK_RESULT_ABORTED);
        EXPECT_EQ(remote.rec.completions[2].code, VKREMOTE_REQUEST_DISCONNECT);
        EXPECT_EQ(remote.rec.completions[2].result, VK_RESULT_ABORTED);
    }
    EXPECT_LT(vksim::FindRequest(sim.Frames(), '0', before), 0) << "Close sends no disconnection";
    VKRemote_ReleaseRequest(get);
}

// A request the analyzer never answers times out on the tick thread; the application closes
// the object from inside that completion, which stops the tick thread from itself.
TEST(ControlCloseFromCallback, CloseFromACompletionOnTheTickThread)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    vksim::SilenceAt(sim, vksim::Step::Model);
    std::atomic<int> closeResult{1};
    remote.rec.onComplete = [&](VKREMOTE_REQUEST* r) {
        if (r->nCode == VKREMOTE_REQUEST_GETDWORD)
            closeResult = VKRemote_Close(remote.handle);
    };
    VKREMOTE_REQUEST* get = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote.handle, &get), VK_RESULT_NOERROR);
    get->nCode = VKREMOTE_REQUEST_GETDWORD;
    get->DWordValue.dwItem = 0x0001;
    ASSERT_EQ(VKRemote_Request(remote.handle, get), VK_RESULT_NOERROR);
    ASSERT_TRUE(remote.rec.WaitUntil([&] { return closeResult != 1; }, kStepWait));
    EXPECT_EQ(closeResult, VK_RESULT_NOERROR);
    EXPECT_EQ(get->vkResult, VK_RESULT_TIMEOUT);
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_INVALIDHANDLE);
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        remote.rec.onComplete = nullptr;
        EXPECT_EQ(remote.rec.states.back(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    }
    VKRemote_ReleaseRequest(get);
    sim.SetRequestHandler('4', nullptr);
    ASSERT_EQ(VKRemote_Open(remote.handle), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
}

// The last step of a disconnection goes unanswered: a V1 analyzer silent after "Q" (5000
// units), a firmware loader silent after the normal-mode frame (3000 units once it is sent).
// The DISCONNECT ends with a time-out, the port goes down and the analyzer can be connected
// again.
struct SilentDisconnectCase {
    const char* name;
    bool v1;
    Millis atLeast;
    Millis below;
};

TEST(ControlCloseFromCallback, SilentLastDisconnectionStepTimesOut)
{
    const SilentDisconnectCase cases[] = {
        {"Q", true, Millis(2400), Millis(3400)},
        {"normal mode", false, Millis(1400), Millis(2400)},
    };
    for (const SilentDisconnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim(c.v1 ? vksim::V1OskcOptions() : vksim::SimOptions{});
        ASSERT_TRUE(sim.Start());
        if (c.v1)
            vksim::SilenceAt(sim, vksim::Step::V1Quit);
        else
            vksim::SetLoaderAnswers(sim, 1, -1);
        Remote remote(sim.Port(), c.v1 ? 0 : VKREMOTE_REMOTEOPTION_FLAG_FORFIRMWRITE);
        ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(remote.Disconnect(Millis(10000)), VK_RESULT_TIMEOUT);
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, c.atLeast);
        EXPECT_LT(waited, c.below);
        EXPECT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
        EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
        if (!c.v1) {
            // The link is reset after the silence, before the socket is shut.
            const std::vector<RecordedFrame> frames = sim.Frames();
            const auto normal = std::find_if(frames.begin(), frames.end(), [](const RecordedFrame& f) {
                return f.kind == RecordedFrame::V2Control && f.type == 0x18 && f.payload.size() == 15;
            });
            ASSERT_NE(normal, frames.end());
            EXPECT_TRUE(std::any_of(normal, frames.end(), [](const RecordedFrame& f) {
                return f.kind == RecordedFrame::V2Control && f.type == 0x30 && f.payload == vksim::Bytes{0x00};
            }));
        }
        {
            std::lock_guard<std::mutex> g(remote.rec.mu);
            EXPECT_TRUE(remote.rec.aborts.empty());
        }
        if (c.v1)
            sim.SetV1CommandHandler("Q", nullptr);
        else
            vksim::SetLoaderAnswers(sim, 1, 0);
        EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    }
}

// An application that submits its request again whenever it ends, also when Close aborts
// it: the new submission is refused, so nothing is left running on a closed object (where no
// tick would ever end it) and nothing is sent in the middle of the close.
TEST(ControlCloseFromCallback, RequestSubmittedFromAnAbortedCompletionDuringCloseIsRefused)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    sim.SetRequestHandler('5', [](vksim::Session&, const RecordedFrame&) {});
    VKREMOTE_REQUEST* measure = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote.handle, &measure), VK_RESULT_NOERROR);
    measure->nCode = VKREMOTE_REQUEST_MEASURE;
    measure->Measure.fRun = VK_TRUE;
    std::atomic<int> resubmitted{1};
    remote.rec.onComplete = [&](VKREMOTE_REQUEST* r) {
        if (r == measure && r->vkResult == VK_RESULT_ABORTED)
            resubmitted = VKRemote_Request(remote.handle, measure);
    };
    const size_t before = sim.Frames().size();
    ASSERT_EQ(VKRemote_Request(remote.handle, measure), VK_RESULT_NOERROR);
    ASSERT_GE(sim.WaitForFrame([](const RecordedFrame& f) { return f.Operation() == '5'; }, kQuickWait, before), 0);
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_NOERROR);
    EXPECT_EQ(resubmitted, VK_RESULT_INVALIDHANDLE) << "accepted on an object being closed";
    EXPECT_EQ(measure->vkResult, VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKRemote_Cancel(remote.handle, measure), VK_RESULT_FALSE) << "still running after Close";
    ASSERT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    const std::vector<RecordedFrame> frames = sim.Frames();
    EXPECT_EQ(std::count_if(frames.begin() + static_cast<long>(before), frames.end(),
                            [](const RecordedFrame& f) { return f.kind != RecordedFrame::V2Control; }),
              1)
        << "only the first request went out";
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        remote.rec.onComplete = nullptr;
        EXPECT_EQ(remote.rec.completions.size(), 2u);
        EXPECT_EQ(remote.rec.states.back(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    }
    VKRemote_ReleaseRequest(measure);
}

// Close at every moment of a connection attempt, from the application's own thread while the
// port and tick threads are busy: each CONNECT ends exactly once, the object ends closed and
// opens and connects again.
TEST(ControlCloseFromCallback, CloseAtAnyMomentOfAConnection)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const size_t before = remote.Completions();
        ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (i % 20)));
        ASSERT_EQ(VKRemote_Close(remote.handle), VK_RESULT_NOERROR);
        {
            std::lock_guard<std::mutex> g(remote.rec.mu);
            ASSERT_EQ(remote.rec.completions.size(), before + 1);
            const VK_RESULT r = remote.rec.completions.back().result;
            EXPECT_TRUE(r == VK_RESULT_ABORTED || r == VK_RESULT_NOERROR) << std::hex << r;
            EXPECT_EQ(remote.rec.states.back(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
        }
        EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_INVALIDHANDLE);
        ASSERT_EQ(VKRemote_Open(remote.handle), VK_RESULT_NOERROR);
    }
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
}

// Closes the object from inside the CONNECTED state callback on the port thread and stays
// in the callback a while, so that the I/O object closed behind it is still busy.
struct CloseAtConnect {
    VKREMOTE* handle = nullptr;
    std::atomic<bool> closed{false};
    std::atomic<bool> returned{false};
};

void CloseThenLinger(VK_INTPTR p, int state)
{
    auto* c = reinterpret_cast<CloseAtConnect*>(p);
    if (state != VKREMOTE_CONNECTIONSTATE_CONNECTED)
        return;
    EXPECT_EQ(VKRemote_Close(c->handle), VK_RESULT_NOERROR);
    c->closed = true;
    std::this_thread::sleep_for(Millis(300));
    c->returned = true;
}

// The application releases everything and finalises the library while that I/O object is
// still being closed: finalising waits for it instead of pulling the frame pool from under
// its port.
TEST(ControlCloseFromCallback, FinalizeWaitsForAnObjectClosedFromItsCallback)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    CloseAtConnect c;
    ASSERT_EQ(VKRemote_Create(&c.handle), VK_RESULT_NOERROR);
    VKREMOTE_PORTOPTION po = vktest::LoopbackOption(sim.Port());
    ASSERT_EQ(VKRemote_SetPortOption(c.handle, &po), VK_RESULT_NOERROR);
    const VKREMOTE_REMOTEOPTION ro{VKREMOTE_REMOTEOPTION_VALID_FLAGS, VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH, 0, 0};
    ASSERT_EQ(VKRemote_SetRemoteOption(c.handle, &ro), VK_RESULT_NOERROR);
    VKREMOTE_CALLBACK_FUNCTIONS t;
    std::memset(&t, 0, sizeof t);
    t.OnConnectionStateChanged = CloseThenLinger;
    ASSERT_EQ(VKRemote_AttachCallback(c.handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&c)), VK_RESULT_NOERROR);
    ASSERT_EQ(VKRemote_Open(c.handle), VK_RESULT_NOERROR);
    VKREMOTE_REQUEST* connect = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(c.handle, &connect), VK_RESULT_NOERROR);
    connect->nCode = VKREMOTE_REQUEST_CONNECT;
    ASSERT_EQ(VKRemote_Request(c.handle, connect), VK_RESULT_NOERROR);
    const auto deadline = std::chrono::steady_clock::now() + kStepWait;
    while (!c.closed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(Millis(1));
    ASSERT_TRUE(c.closed);
    VKRemote_ReleaseRequest(connect);
    VKRemote_Release(c.handle);
    VKRemote_Finalize();
    EXPECT_TRUE(c.returned) << "the library was finalised while a port of it was still open";
    ASSERT_EQ(VKRemote_Initialize(), VK_RESULT_NOERROR);
}

}  // namespace
