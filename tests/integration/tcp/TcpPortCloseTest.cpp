// TCP port behaviours around events that close the port from the port thread itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VKRemote.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/port/RemoteFrame.h"
#include "remote/object/RemoteObject.h"
#include "remote/port/RemotePort.h"
#include "support/EventLog.h"
#include "support/Loopback.h"

namespace {

using vktest::Millis;
const Millis kDeadline(3000);

using vktest::Eventually;
using vktest::FullListener;
using vktest::TcpOption;

struct Sent {
    VK_RESULT result;
    size_t size;
};

// Records the events of one port; onSent runs on the port thread after a sent event was
// recorded, outside the recorder's lock.
class Recorder : public vktest::EventLog<Recorder> {
public:
    Recorder()
    {
        table_.OnStateChanged = [](RemoteIo* o, int st) {
            Self(o)->Add([&](Recorder* s) { s->states.push_back(st); });
        };
        table_.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](Recorder* s) { s->connected.push_back(r); });
        };
        table_.OnDisconnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](Recorder* s) { s->disconnected.push_back(r); });
        };
        table_.OnFrameSent = [](RemoteIo* o, VK_RESULT r, RemoteFrame*, size_t n) { Self(o)->OnSent(r, n); };
        table_.OnDataSent = [](RemoteIo* o, VK_RESULT r, const void*, size_t n) { Self(o)->OnSent(r, n); };
    }
    const REMOTEPORT_EVENTS* Table() const { return &table_; }
    RemoteIo* Owner() { return reinterpret_cast<RemoteIo*>(this); }
    std::vector<Sent> SentEvents()
    {
        return Read([](Recorder& r) { return r.sent; });
    }

    std::vector<int> states;
    std::vector<VK_RESULT> connected;
    std::vector<VK_RESULT> disconnected;
    std::vector<Sent> sent;
    std::function<void()> onSent;

private:
    static Recorder* Self(RemoteIo* o) { return reinterpret_cast<Recorder*>(o); }
    void OnSent(VK_RESULT r, size_t n)
    {
        Add([&](Recorder* s) { s->sent.push_back({r, n}); });
        if (onSent)
            onSent();
    }
    REMOTEPORT_EVENTS table_{};
};

}  // namespace

// The owner may close the port from inside the event that reports a frame as sent (a request
// completes, the application closes from its callback), and again from the events that Close
// itself raises for the frames still queued. Every frame must be reported once, and the port
// must drop exactly the one reference it took when the frame was queued.
TEST(TcpPortClose, CloseFromInsideASentEventReportsEveryFrameOnceAndReleasesItOnce)
{
    struct Case {
        const char* name;
        bool fExternal;  // the first frame is queued through SendData rather than SendFrame
        bool fSecond;    // a second frame waits behind the first
    };
    const Case cases[] = {{"frame", false, false}, {"data", true, false}, {"frame and a queued one", false, true}};
    static const VK_BYTE kBytes[] = {0x16, 0x28, 0x01, 0x16};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vktest::LoopbackPeer listener;
        Recorder events;
        VKREMOTE_PORTOPTION option = TcpOption("127.0.0.1", listener.Service());

        RemotePort* port = nullptr;
        ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
        ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
        ASSERT_TRUE(events.WaitFor([](Recorder& r) { return !r.connected.empty(); }));
        ASSERT_EQ(events.connected[0], VK_RESULT_NOERROR);
        ASSERT_TRUE(listener.Accept());

        std::mutex closeMutex;
        std::vector<VK_RESULT> closeResults;
        events.onSent = [&] {
            VK_RESULT r = RemotePort_Close(port);
            std::lock_guard<std::mutex> g(closeMutex);
            closeResults.push_back(r);
        };

        const int framesBefore = RemoteFrame_GetObjectCount();
        std::vector<RemoteFrame*> frames;
        auto makeFrame = [&] {
            RemoteFrame* f = nullptr;
            EXPECT_EQ(RemoteFrame_Create(&f), VK_RESULT_NOERROR);
            std::memcpy(f->abBuffer, kBytes, sizeof kBytes);
            f->cbLength = sizeof kBytes;
            frames.push_back(f);
            return f;
        };
        {
            // Holding the queue lock keeps the port thread from taking the first frame before
            // the second is behind it.
            VKCriticalSectionLock hold(&port->csQueue);
            if (c.fExternal) {
                ASSERT_EQ(RemotePort_SendData(port, kBytes, sizeof kBytes), VK_RESULT_NOERROR);
            } else {
                ASSERT_EQ(RemotePort_SendFrame(port, makeFrame()), VK_RESULT_NOERROR);
            }
            if (c.fSecond) {
                ASSERT_EQ(RemotePort_SendFrame(port, makeFrame()), VK_RESULT_NOERROR);
            }
        }
        // The thread ends by itself after the close and drops its reference.
        ASSERT_TRUE(Eventually([&] { return RemoteObject_GetRef(&port->nRefCount, &port->mutexRef) == 1; }));

        const std::vector<Sent> sent = events.SentEvents();
        ASSERT_EQ(sent.size(), c.fSecond ? 2u : 1u);
        EXPECT_EQ(sent[0].result, VK_RESULT_NOERROR);
        EXPECT_EQ(sent[0].size, sizeof kBytes);
        if (c.fSecond) {
            EXPECT_EQ(sent[1].result, VK_RESULT_CANCELLED);
            EXPECT_EQ(sent[1].size, 0u);
        }
        {
            std::lock_guard<std::mutex> g(closeMutex);
            // One close per event; the nested ones return first and find the port closed.
            ASSERT_EQ(closeResults.size(), sent.size());
            EXPECT_EQ(closeResults.back(), VK_RESULT_NOERROR);
            for (size_t i = 0; i + 1 < closeResults.size(); ++i)
                EXPECT_EQ(closeResults[i], VK_RESULT_INVALIDHANDLE);
        }
        for (RemoteFrame* f : frames) {
            // Only the reference of this test is left on the frame.
            EXPECT_EQ(RemoteObject_GetRef(&f->nRefCount, &f->mutexRef), 1);
            RemoteFrame_Release(f);
        }
        EXPECT_EQ(RemoteFrame_GetObjectCount(), framesBefore);
        RemotePort_Release(port);
    }
}

// Close on an application thread waits for the port thread, which completes the frame still in
// transmission as cancelled. If the owner closes again from inside that event, the nested
// close must leave the thread to the first one: Close may return only after the thread has
// ended and its last event has returned.
TEST(TcpPortClose, CloseFromTheCancelledEventOfAnotherCloseLeavesTheWaitToTheFirst)
{
    vktest::LoopbackPeer listener;  // accepts and never reads, so a large frame stays half sent
    Recorder events;
    VKREMOTE_PORTOPTION option = TcpOption("127.0.0.1", listener.Service());

    RemotePort* port = nullptr;
    ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    ASSERT_TRUE(events.WaitFor([](Recorder& r) { return !r.connected.empty(); }));
    ASSERT_EQ(events.connected[0], VK_RESULT_NOERROR);
    ASSERT_TRUE(listener.Accept());

    std::atomic<bool> fHandlerDone{false};
    std::atomic<VK_RESULT> nestedResult{VK_RESULT_FAILED};
    events.onSent = [&] {
        nestedResult = RemotePort_Close(port);
        // Long enough that a first close which stopped waiting would return meanwhile.
        usleep(100 * 1000);
        fHandlerDone = true;
    };

    const std::vector<VK_BYTE> big(8 * 1024 * 1024, 0x5A);
    ASSERT_EQ(RemotePort_SendData(port, big.data(), big.size()), VK_RESULT_NOERROR);
    usleep(100 * 1000);
    ASSERT_TRUE(events.SentEvents().empty());  // still in transmission

    EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
    EXPECT_TRUE(fHandlerDone.load());
    EXPECT_EQ(nestedResult.load(), VK_RESULT_INVALIDHANDLE);
    const std::vector<Sent> sent = events.SentEvents();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].result, VK_RESULT_CANCELLED);
    EXPECT_LT(sent[0].size, big.size());
    EXPECT_EQ(RemoteObject_GetRef(&port->nRefCount, &port->mutexRef), 1);
    RemotePort_Release(port);
}

// The port thread's reference exists as soon as Open has returned. Were it taken only once the
// thread runs, an owner releasing the opened port in between would finalise it under the
// starting thread, which would then release and finalise it a second time.
TEST(TcpPortClose, OpenCountsTheThreadsReferenceBeforeItReturns)
{
    VKREMOTE_PORTOPTION option = TcpOption("127.0.0.1", "1");
    Recorder events;
    int early = 0;
    for (int i = 0; i < 100; ++i) {
        RemotePort* port = nullptr;
        ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
        if (RemoteObject_GetRef(&port->nRefCount, &port->mutexRef) != 2)
            ++early;
        ASSERT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
        EXPECT_EQ(RemoteObject_GetRef(&port->nRefCount, &port->mutexRef), 1);
        RemotePort_Release(port);
    }
    EXPECT_EQ(early, 0) << "opens that returned before the thread's reference was counted";
}

// A disconnect while the connect is still in progress abandons the attempt: the port reports
// that it was not connected, and no late connect result follows; the next connect request
// starts a new attempt at once instead of being refused as busy with the abandoned one.
TEST(TcpPortClose, DisconnectWhileConnectingAbandonsTheAttempt)
{
    FullListener listener;
    Recorder events;
    VKREMOTE_PORTOPTION option = TcpOption("127.0.0.1", listener.Service());

    RemotePort* port = nullptr;
    ASSERT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    ASSERT_TRUE(events.WaitFor([](Recorder& r) { return r.states.size() == 2; }));
    ASSERT_TRUE(Eventually([&] {  // the attempt is in progress
        VKCriticalSectionLock lock(&port->csQueue);
        return port->nTimeout > 0;
    }));

    ASSERT_EQ(RemotePort_Disconnect(port), VK_RESULT_NOERROR);
    ASSERT_TRUE(events.WaitFor([](Recorder& r) { return !r.disconnected.empty(); }));
    EXPECT_EQ(events.Read([](Recorder& r) { return r.disconnected; }), std::vector<VK_RESULT>{VK_RESULT_INVALIDHANDLE});
    {
        VKCriticalSectionLock lock(&port->csQueue);
        EXPECT_EQ(port->nTimeout, 0);  // nothing is left to time out
    }

    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    EXPECT_TRUE(events.WaitFor([](Recorder& r) { return r.states.size() >= 4; }));
    EXPECT_TRUE(Eventually([&] {  // the new attempt is in progress
        VKCriticalSectionLock lock(&port->csQueue);
        return port->nTimeout > 0;
    }));
    events.Read([](Recorder& r) {
        // SHUTDOWN is not reported (there was no connection to shut down); the second request
        // resolves and connects again.
        EXPECT_EQ(r.states,
                  (std::vector<int>{VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONNECTHOST,
                                    VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONNECTHOST}));
        EXPECT_TRUE(r.connected.empty());
        return 0;
    });
    EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
    RemotePort_Release(port);
}
