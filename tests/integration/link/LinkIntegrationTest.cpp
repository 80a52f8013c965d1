// The I/O object over a real TCP port against the analyzer simulator on loopback, with the
// real tick thread driving supervision.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/link/RemoteIo.h"
#include "remote/platform/VKTimerThread.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "vksim/Simulator.h"
#include "support/Loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<VK_BYTE>;
using std::chrono::milliseconds;

// Sets up the frame and port classes once before the first test of the program and takes them down
// after the last, in reverse order. Tests in other files of the same program rely on it.
class ClassEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
        ASSERT_EQ(RemotePort_ClassInitialize(), VK_RESULT_NOERROR);
    }
    void TearDown() override
    {
        RemotePort_ClassFinalize();
        RemoteFrame_ClassFinalize();
    }
};

// Registered during static initialization, before the tests are run. GoogleTest owns the object
// and deletes it, so nothing here may do so; the variable exists only to have the call made.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new ClassEnvironment);

// One callback of the link. What value holds depends on kind: the reset kind, the state, a result
// or the frame code. Only frames fill data.
struct Event {
    std::string kind;
    long value = 0;
    Bytes data;
    Clock::time_point when;
};

// Plays the controller: records every event and can wait for one with a deadline.
class Controller {
public:
    // Called on the thread that delivers the frame, without the mutex held, so it may call into
    // the link. Assign it before sending anything that leads to a frame it should answer. Its
    // result goes back to the link; without a handler that is 0.
    std::function<VK_BOOL8(VK_DWORD, const Bytes&)> onFrame;

    void Add(const std::string& kind, long value, const void* p = nullptr, size_t n = 0)
    {
        // The time is taken before the lock, so waiting for another thread does not shift it.
        Event e{kind, value, {}, Clock::now()};
        // The bytes are copied because the event is read long after the callback has returned.
        // With a null pointer data stays empty.
        if (p != nullptr)
            e.data.assign(static_cast<const VK_BYTE*>(p), static_cast<const VK_BYTE*>(p) + n);
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(e));
        cv_.notify_all();
    }

    // Index of the first event from `from` on that matches, or -1 after the time-out.
    long Wait(const std::function<bool(const Event&)>& pred, milliseconds timeout, size_t from = 0)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        long found = -1;
        // The predicate is checked before the first wait and the list is searched again after each
        // wake-up, so events recorded earlier count as well. That is why a time-out of 1 ms is
        // enough to ask about something that must already have happened.
        cv_.wait_for(lock, timeout, [&] {
            for (size_t i = from; i < events_.size(); ++i)
                if (pred(events_[i])) {
                    found = static_cast<long>(i);
                    return true;
                }
            return false;
        });
        // The index remains good after the lock is gone, since events are only ever appended.
        return found;
    }

    // Returns a copy, so a test can walk through it while callbacks add more. Its size also serves
    // as a mark: passed to Wait as the start, it leaves out everything recorded before.
    std::vector<Event> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// The link treats the pointer as its RemoteControl and only passes it on, so a Controller can
// stand in its place.
Controller* Ctl(RemoteControl* p) { return reinterpret_cast<Controller*>(p); }

const REMOTEIO_EVENTS kEvents = {
    [](RemoteControl* o, int kind) { Ctl(o)->Add("reset", kind); },
    [](RemoteControl* o, int state) { Ctl(o)->Add("state", state); },
    [](RemoteControl* o) { Ctl(o)->Add("timeout", 0); },
    [](RemoteControl* o) { Ctl(o)->Add("nosense", 0); },
    [](RemoteControl* o, VK_RESULT r) { Ctl(o)->Add("removed", r); },
    [](RemoteControl* o, VK_RESULT r) { Ctl(o)->Add("connected", r); },
    [](RemoteControl* o, VK_RESULT r) { Ctl(o)->Add("disconnected", r); },
    [](RemoteControl* o, VK_DWORD code, const void* p, size_t n) -> VK_BOOL8 {
        Controller* c = Ctl(o);
        // Recorded before the handler is asked, so a frame shows up in the list whatever the
        // handler returns, and before anything the handler sets off.
        c->Add("frame", static_cast<long>(code), p, n);
        return c->onFrame
                   ? c->onFrame(code, n != 0 ? Bytes(static_cast<const VK_BYTE*>(p), static_cast<const VK_BYTE*>(p) + n)
                                             : Bytes{})
                   : VK_BOOL8{0};
    },
    [](RemoteControl* o, VK_RESULT r, RemoteFrame*, size_t) { Ctl(o)->Add("sent", r); },
};

auto IsFrame(long code, const Bytes& data)
{
    // Code and payload must both match exactly. They are captured by value because the arguments
    // are often temporaries, gone before the predicate is used.
    return [code, data](const Event& e) { return e.kind == "frame" && e.value == code && e.data == data; };
}

auto IsKind(const std::string& kind)
{
    return [kind](const Event& e) { return e.kind == kind; };
}

auto SimControl(std::uint8_t type, const Bytes& payload)
{
    // Matches what the simulator received, not what it sent. The kind is compared too, so a data
    // frame of the same type and payload does not pass.
    return [type, payload](const vksim::RecordedFrame& f) {
        return f.kind == vksim::RecordedFrame::V2Control && f.type == type && f.payload == payload;
    };
}

// One I/O object connected to a simulator, and a tick thread that can drive it.
class Link {
public:
    // The simulator has to listen first, as its port goes into the options. Returning only after
    // the connected event lets tests start on a working link. The checks are EXPECT because ASSERT
    // returns from the function, which a constructor does not allow.
    explicit Link(vksim::SimOptions options = {}) : sim(options)
    {
        EXPECT_TRUE(sim.Start(0));
        VKREMOTE_PORTOPTION opt = vktest::LoopbackOption(sim.Port());
        EXPECT_EQ(RemoteIo_Create(&io, reinterpret_cast<RemoteControl*>(&ctl), &kEvents, &opt), VK_RESULT_NOERROR);
        EXPECT_EQ(RemoteIo_Open(io), VK_RESULT_NOERROR);
        EXPECT_EQ(RemoteIo_Connect(io), VK_RESULT_NOERROR);
        EXPECT_GE(ctl.Wait(IsFrameOrConnected(), milliseconds(5000)), 0);
        // The timer is only prepared here. Until a test calls StartTicks no time passes for the
        // link, so supervision cannot disturb the tests that do without it.
        timer_.pCallbacks = &kTimerCallbacks;
        timer_.pContext = this;
    }
    ~Link()
    {
        // Ticks end before the I/O object they call is closed and released. The controller is a
        // member and so outlives this body, which means that events raised by Close still find it.
        StopTicks();
        RemoteIo_Close(io);
        RemoteIo_Release(io);
        sim.Stop();
    }

    void StartTicks() { ASSERT_EQ(VKTimerThread_Start(&timer_), VK_RESULT_NOERROR); }
    void StopTicks()
    {
        // The timer starts out zeroed, so for a test that never started it there is nothing to
        // stop.
        if (timer_.fRunning)
            VKTimerThread_Stop(&timer_);
    }

    vksim::Simulator sim;
    Controller ctl;
    RemoteIo* io = nullptr;

private:
    static std::function<bool(const Event&)> IsFrameOrConnected()
    {
        return [](const Event& e) { return e.kind == "connected"; };
    }

    static void Tick(void* p, VK_BOOL8 fStop, VK_INT32 elapsed)
    {
        auto* self = static_cast<Link*>(p);
        std::lock_guard<std::mutex> lock(self->tickMutex_);
        // The call that announces the stop brings no time to account for and must not reach the
        // link.
        if (!fStop)
            RemoteIo_Interval(self->io, elapsed);
    }

    static constexpr VK_TIMER_CALLBACKS kTimerCallbacks = {[](void*) {}, [](void*) {}, Tick};
    std::mutex tickMutex_;
    VK_TIMER_THREAD timer_{};
};

// Rounds down to whole milliseconds.
long Ms(Clock::duration d) { return static_cast<long>(std::chrono::duration_cast<milliseconds>(d).count()); }

TEST(LinkOverTcp, ConnectSendsResetAndEchoComesBack)
{
    Link link;
    // The constructor has already seen the connected event, and a reset that belongs before it
    // must be in the list too, so 1 ms will do.
    const long reset = link.ctl.Wait(IsKind("reset"), milliseconds(1));
    const long connected = link.ctl.Wait(IsKind("connected"), milliseconds(1));
    ASSERT_GE(reset, 0);
    EXPECT_LT(reset, connected) << "the reset of kind 0 is made before OnConnected";
    EXPECT_EQ(link.ctl.Events()[static_cast<size_t>(reset)].value, 0);
    EXPECT_GE(link.sim.WaitForFrame(SimControl(0x30, {0x00}), milliseconds(2000)), 0);
    // The first byte is the frame code; the other four are the payload and have to come back
    // unchanged under 0x29, including 0x16 and 0x10.
    const Bytes echo = {0x28, 'h', 0x16, 0x10, 'o'};
    ASSERT_EQ(RemoteIo_SendV2Frame(link.io, nullptr, echo.data(), echo.size()), VK_RESULT_NOERROR);
    EXPECT_GE(link.ctl.Wait(IsFrame(0x29, {'h', 0x16, 0x10, 'o'}), milliseconds(2000)), 0);
}

TEST(LinkOverTcp, KeepAliveThenNoSenseOnTheTickThread)
{
    Link link;
    ASSERT_GE(link.sim.WaitForFrame(SimControl(0x30, {0x00}), milliseconds(2000)), 0);
    // From here on the link hears nothing from its peer, which is the condition for the no-sense
    // event.
    link.sim.SetStopSending(true);
    // Removes the reset frame sent on connecting. Otherwise the search for 0x30 further down would
    // find that one and count no keep-alives before it.
    link.sim.ClearRecord();
    const size_t from = link.ctl.Events().size();
    const auto t0 = Clock::now();
    RemoteIo_SetSenseInterval(link.io, 100);
    link.StartTicks();

    vksim::RecordedFrame keepAlive;
    // The keep-alive carries the sense interval as its payload, here 100, and is due after ten
    // times that many units.
    ASSERT_GE(link.sim.WaitForFrame(SimControl(0x31, {100}), milliseconds(3000), 0, &keepAlive), 0);
    const long keepAliveMs = Ms(keepAlive.when - t0);
    // One unit is half a millisecond, so 10 x 100 units give 500 ms. The lower bound leaves 10 ms
    // for rounding, the upper one allows for a busy machine.
    EXPECT_GE(keepAliveMs, 490) << "1,000 units are 500 ms";
    EXPECT_LE(keepAliveMs, 900);

    const long noSense = link.ctl.Wait(IsKind("nosense"), milliseconds(9000), from);
    ASSERT_GE(noSense, 0);
    const auto events = link.ctl.Events();
    const long noSenseMs = Ms(events[static_cast<size_t>(noSense)].when - t0);
    // A hundred times the interval: 100 x 100 units of half a millisecond are 5,000 ms.
    EXPECT_GE(noSenseMs, 4990) << "10,000 units are 5 s";
    EXPECT_LE(noSenseMs, 6500);
    // The local reset of kind 0 comes right before OnNoSense, and its frame reaches the peer
    // after the keep-alives. Sent events come from the port thread and may fall in between.
    long before = noSense - 1;
    while (before >= 0 && events[static_cast<size_t>(before)].kind == "sent")
        --before;
    // Makes sure there is an event left to look at before it is used as an index.
    ASSERT_GE(before, 0);
    EXPECT_EQ(events[static_cast<size_t>(before)].kind, "reset");
    EXPECT_EQ(events[static_cast<size_t>(before)].value, 0);
    const long resetAt = link.sim.WaitForFrame(SimControl(0x30, {0x00}), milliseconds(2000));
    ASSERT_GE(resetAt, 0);
    const auto frames = link.sim.Frames();
    int keepAlives = 0;
    for (long i = 0; i < resetAt; ++i)
        keepAlives += SimControl(0x31, {100})(frames[static_cast<size_t>(i)]) ? 1 : 0;
    // One every 500 ms gives ten in 5 s, the tenth falling due together with the no-sense event.
    // Late ticks may cost one or two.
    EXPECT_GE(keepAlives, 8);
    EXPECT_LE(keepAlives, 10);
    link.StopTicks();
}

TEST(LinkOverTcp, SequenceCorruptionAndSelfAnswers)
{
    Link link;
    // Claims only the codes 0x43 and 0x32. For others, such as the 0x40 request below, the link
    // gets 0 and answers by itself.
    link.ctl.onFrame = [](VK_DWORD code, const Bytes&) -> VK_BOOL8 { return code == 0x43 || code == 0x32; };
    ASSERT_GE(link.sim.WaitForFrame(SimControl(0x30, {0x00}), milliseconds(2000)), 0);
    size_t from = link.ctl.Events().size();

    link.sim.SendData(0x43, {1, 2});
    EXPECT_GE(link.ctl.Wait(IsFrame(0x43, {1, 2}), milliseconds(2000), from), 0);

    // The analyzer asks for a sense interval of 1: the link grants 3 itself.
    link.sim.SendData(0x40, {7, '1', 1});
    // The answer repeats the first two bytes of the request and replaces the 1 with 3. It must
    // also carry the right sequence number.
    EXPECT_GE(link.sim.WaitForFrame(
                  [](const vksim::RecordedFrame& f) {
                      return f.kind == vksim::RecordedFrame::V2Data && f.type == 0x41 && f.inSequence &&
                             f.payload == Bytes{7, '1', 3};
                  },
                  milliseconds(2000)),
              0);

    // A corrupt frame is dropped without answer; the next intact one arrives.
    link.sim.SetCorruptFcs(true);
    link.sim.SendControl(0x32, {5});
    // Comes between the send and the switch back, so that the setting still holds while the frame
    // goes out.
    ASSERT_TRUE(link.sim.Sync(milliseconds(2000)));
    link.sim.SetCorruptFcs(false);
    link.sim.SendControl(0x32, {6});
    from = link.ctl.Events().size();
    // Searches from the start of the list, because the frame may have arrived before the line
    // above took its mark.
    ASSERT_GE(link.ctl.Wait(IsFrame(0x32, {6}), milliseconds(2000)), 0);
    // Frame 5 was sent before frame 6, which has arrived, so there is no need to wait any longer
    // for it.
    EXPECT_LT(link.ctl.Wait(IsFrame(0x32, {5}), milliseconds(1)), 0);

    // A data frame with the number after the expected one (2) is answered with 0x3F [2].
    link.sim.SetOutOfSequence(true);
    // The two data frames sent earlier in this test used the numbers 0 and 1, which makes 2 the
    // expected one; this frame goes out with 3.
    link.sim.SendData(0x43, {3});
    ASSERT_TRUE(link.sim.Sync(milliseconds(2000)));
    link.sim.SetOutOfSequence(false);
    EXPECT_GE(link.sim.WaitForFrame(SimControl(0x3F, {2}), milliseconds(2000)), 0);
    // That a frame does not arrive can only be shown by waiting for a while.
    EXPECT_LT(link.ctl.Wait(IsFrame(0x43, {3}), milliseconds(200)), 0);
}

TEST(LinkOverTcp, PeerCloseIsReportedOnce)
{
    Link link;
    ASSERT_GE(link.sim.WaitForFrame(SimControl(0x30, {0x00}), milliseconds(2000)), 0);
    link.sim.CloseConnection();
    ASSERT_GE(link.ctl.Wait(IsKind("removed"), milliseconds(3000)), 0);
    // Gives a second report time to arrive; counting at once would miss it.
    std::this_thread::sleep_for(milliseconds(300));
    int removed = 0;
    for (const auto& e : link.ctl.Events())
        removed += e.kind == "removed" ? 1 : 0;
    EXPECT_EQ(removed, 1);
}

TEST(LinkOverTcp, V1AnalyzerAnswersCommandsAndAModelLine)
{
    vksim::SimOptions opt;
    opt.protocol = vksim::Protocol::V1;
    Link link(opt);
    // A copy of the pointer, so that the handler needs no reference to the Link.
    RemoteIo* io = link.io;
    // The model line has to be asked for as text. Doing so inside the callback for the
    // acknowledgement means the request is in place before that callback returns.
    link.ctl.onFrame = [io](VK_DWORD code, const Bytes&) -> VK_BOOL8 {
        if (code == REMOTEIO_CODE_V1ACK)
            RemoteIo_ForceReceiveV1Text(io);
        return 1;
    };
    const size_t from = link.ctl.Events().size();
    ASSERT_EQ(RemoteIo_SendV1Command(link.io, nullptr, "T0"), VK_RESULT_NOERROR);
    const long ack = link.ctl.Wait(IsFrame(REMOTEIO_CODE_V1ACK, {}), milliseconds(2000), from);
    ASSERT_GE(ack, 0);
    const std::string model = opt.v1ModelLine;
    // The search starts at the acknowledgement, so a text delivered before it would not count.
    EXPECT_GE(link.ctl.Wait(IsFrame(REMOTEIO_CODE_V1TEXT, Bytes(model.begin(), model.end())), milliseconds(2000),
                            static_cast<size_t>(ack)),
              0);
    const auto frames = link.sim.Frames();
    bool sawCommand = false;
    for (const auto& f : frames)
        sawCommand = sawCommand || (f.kind == vksim::RecordedFrame::V1Command && f.text == "T0");
    // The acknowledgement alone does not show what was sent; the simulator's record proves that
    // the text arrived as "T0".
    EXPECT_TRUE(sawCommand);
}

}  // namespace
