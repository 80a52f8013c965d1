// The TCP port's fast paths: frames queued without a wake-up of their own, frames sent before
// waiting for room, and receives repeated before waiting again. A plain loopback peer reads and
// writes raw bytes, so every byte the port moves can be checked. The program's environment
// (in TcpPortTest.cpp) initialises the frame pool and the platform layer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "PortHarness.h"
#include "remote/platform/VKErrors.h"
#include "remote/object/RemoteObject.h"

using namespace tcptest;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kRecordSize = 8;

// Records [sender, number low, number high, filler...]: whole frames that the peer can cut
// apart again however the stream was split.
Bytes Record(int sender, int number)
{
    Bytes b(kRecordSize, 0xA5);
    b[0] = static_cast<unsigned char>(sender);
    b[1] = static_cast<unsigned char>(number & 0xFF);
    b[2] = static_cast<unsigned char>(number >> 8);
    return b;
}

// Events of one port, with hooks that run on the reporting thread outside the lock.
class Recorder : public vktest::EventLog<Recorder> {
public:
    Recorder()
    {
        table_.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](Recorder* e) { e->connected.push_back(r); });
        };
        table_.OnReceived = [](RemoteIo* o, VK_RESULT r, const void* p, size_t n) {
            Recorder* self = Self(o);
            self->Add([&](Recorder* e) {
                ++e->receiveEvents;
                e->largestChunk = std::max(e->largestChunk, n);
                if (VK_FAILED(r))
                    e->receiveErrors.push_back(r);
                else
                    e->received.insert(e->received.end(), static_cast<const unsigned char*>(p),
                                       static_cast<const unsigned char*>(p) + n);
            });
            if (self->onReceived)
                self->onReceived();
        };
        table_.OnFrameSent = [](RemoteIo* o, VK_RESULT r, RemoteFrame* f, size_t n) {
            Recorder* self = Self(o);
            const VK_BYTE* bytes = RemoteFrame_Bytes(f);
            Bytes copy(bytes, bytes + RemoteFrame_Length(f));
            self->Add([&](Recorder* e) {
                if (r != VK_RESULT_NOERROR || n != copy.size())
                    ++e->sendFailures;
                e->sent.push_back(copy);
                e->sentResults.push_back({r, n});
            });
            if (self->onFrameSent)
                self->onFrameSent(copy);
        };
    }

    const REMOTEPORT_EVENTS* Table() const { return &table_; }
    RemoteIo* Owner() { return reinterpret_cast<RemoteIo*>(this); }

    std::vector<VK_RESULT> connected;
    std::vector<Bytes> sent;
    std::vector<std::pair<VK_RESULT, size_t>> sentResults;  // result and bytes sent of each report
    int sendFailures = 0;
    Bytes received;
    std::vector<VK_RESULT> receiveErrors;
    size_t receiveEvents = 0;
    size_t largestChunk = 0;
    std::function<void(const Bytes&)> onFrameSent;
    std::function<void()> onReceived;

private:
    static Recorder* Self(RemoteIo* o) { return reinterpret_cast<Recorder*>(o); }
    REMOTEPORT_EVENTS table_{};
};

// A TCP port connected to a loopback peer.
class Connection {
public:
    Connection()
    {
        VKREMOTE_PORTOPTION option = TcpOption("127.0.0.1", std::to_string(peer.port));
        EXPECT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        if (port == nullptr)
            return;
        EXPECT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
        EXPECT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
        ok = peer.Accept(Millis(3000)) &&
             events.WaitFor([](Recorder& e) { return !e.connected.empty(); }, Millis(3000)) &&
             events.Read([](Recorder& e) { return e.connected[0]; }) == VK_RESULT_NOERROR;
    }
    ~Connection()
    {
        if (port != nullptr) {
            RemotePort_Close(port);
            RemotePort_Release(port);
        }
    }
    bool Send(const Bytes& bytes, const Bytes* external = nullptr)
    {
        RemoteFrame* f = MakeFrame(bytes, nullptr, external);
        if (f == nullptr)
            return false;
        VK_RESULT r = RemotePort_SendFrame(port, f);
        RemoteFrame_Release(f);
        return r == VK_RESULT_NOERROR;
    }

    LoopbackPeer peer{1};
    Recorder events;
    RemotePort* port = nullptr;
    bool ok = false;
};

// Checks a stream of records: whole, each sender's numbers 0, 1, 2, ... without gap or
// repeat, and counts[s] records from sender s.
void ExpectRecordsInOrder(const Bytes& stream, const std::vector<int>& counts)
{
    ASSERT_EQ(stream.size() % kRecordSize, 0u);
    std::vector<int> next(counts.size(), 0);
    for (size_t at = 0; at < stream.size(); at += kRecordSize) {
        int sender = stream[at];
        ASSERT_LT(sender, static_cast<int>(counts.size()));
        int number = stream[at + 1] | (stream[at + 2] << 8);
        ASSERT_EQ(number, next[sender]) << "sender " << sender;
        ++next[sender];
    }
    EXPECT_EQ(next, counts);
}

Bytes Concatenate(const std::vector<Bytes>& frames)
{
    Bytes all;
    for (const Bytes& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

TEST(TcpPortFastPath, FramesQueuedByManyThreadsWhileThePortThreadIsBusyGoOutOnceInOrder)
{
    Connection c;
    ASSERT_TRUE(c.ok);
    constexpr int kSenders = 4, kFrames = 400;
    std::mutex gateMutex;
    std::condition_variable gateCv;
    bool released = false;
    // The first frame's event holds the port thread until every sender has queued all its
    // frames, so they pile up behind it with the thread unable to take any.
    c.events.onFrameSent = [&](const Bytes& frame) {
        if (frame[0] != kSenders)
            return;
        std::unique_lock<std::mutex> g(gateMutex);
        gateCv.wait_for(g, std::chrono::seconds(10), [&] { return released; });
    };
    ASSERT_TRUE(c.Send(Record(kSenders, 0)));
    std::vector<std::thread> senders;
    std::atomic<int> refused{0};
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i)
                if (!c.Send(Record(t, i)))
                    ++refused;
        });
    }
    for (auto& s : senders)
        s.join();
    {
        std::lock_guard<std::mutex> g(gateMutex);
        released = true;
    }
    gateCv.notify_all();
    EXPECT_EQ(refused.load(), 0);

    const size_t total = kSenders * kFrames + 1;
    Bytes wire = c.peer.ReadUpTo(total * kRecordSize, Millis(10000));
    ExpectRecordsInOrder(wire, {kFrames, kFrames, kFrames, kFrames, 1});
    ASSERT_TRUE(c.events.WaitFor([&](Recorder& e) { return e.sent.size() >= total; }, Millis(10000)));
    // A frame reported twice would show up as a second report once the others are in.
    usleep(50 * 1000);
    c.events.Read([&](Recorder& e) {
        EXPECT_EQ(e.sendFailures, 0);
        EXPECT_EQ(e.sent.size(), total);
        EXPECT_EQ(Concatenate(e.sent), wire) << "reports come in the order the bytes went out";
        return 0;
    });
}

TEST(TcpPortFastPath, FramesQueuedFromThePortThreadsOwnEventsGoOutWithoutDelay)
{
    Connection c;
    ASSERT_TRUE(c.ok);
    // Each frame's event queues the next one on the port thread; such a frame has no wake-up
    // of its own, so a thread that did not come back to its queue would leave it waiting for
    // its periodic wake (a second per frame).
    constexpr int kChain = 300;
    c.events.onFrameSent = [&](const Bytes& frame) {
        int number = frame[1] | (frame[2] << 8);
        if (number + 1 < kChain) {
            EXPECT_TRUE(c.Send(Record(0, number + 1)));
        }
    };
    const auto start = Clock::now();
    ASSERT_TRUE(c.Send(Record(0, 0)));
    Bytes wire = c.peer.ReadUpTo(kChain * kRecordSize, Millis(10000));
    const auto elapsed = Clock::now() - start;
    ExpectRecordsInOrder(wire, {kChain});
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    ASSERT_TRUE(c.events.WaitFor([&](Recorder& e) { return e.sent.size() == kChain; }, Millis(3000)));
    EXPECT_EQ(c.events.Read([](Recorder& e) { return e.sendFailures; }), 0);
}

TEST(TcpPortFastPath, BurstsAgainstAnIdlePortThreadAreNeverLeftWaiting)
{
    Connection c;
    ASSERT_TRUE(c.ok);
    // The thread goes idle between bursts, so each burst races the thread's last look at its
    // queue. A frame left without a wake-up would wait for the thread's periodic wake (a
    // second), far beyond the time a burst takes.
    constexpr int kRounds = 150, kSenders = 3, kFrames = 4;
    int number[kSenders] = {};
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> go{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < kSenders; ++t) {
            senders.emplace_back([&, t, first = number[t]] {
                while (go.load() == 0) {}
                for (int i = 0; i < kFrames; ++i)
                    EXPECT_TRUE(c.Send(Record(t, first + i)));
            });
        }
        go = 1;
        for (auto& s : senders)
            s.join();
        for (int& n : number)
            n += kFrames;
        const size_t want = static_cast<size_t>((round + 1) * kSenders * kFrames);
        ASSERT_TRUE(c.events.WaitFor([&](Recorder& e) { return e.sent.size() >= want; }, Millis(600)))
            << "round " << round;
    }
    Bytes wire = c.peer.ReadUpTo(kRounds * kSenders * kFrames * kRecordSize, Millis(5000));
    ExpectRecordsInOrder(wire, std::vector<int>(kSenders, kRounds * kFrames));
    EXPECT_EQ(c.events.Read([](Recorder& e) { return e.sendFailures; }), 0);
}

TEST(TcpPortFastPath, ALargeBurstFromThePeerArrivesWholeBeforeItsCloseIsReportedOnce)
{
    Connection c;
    ASSERT_TRUE(c.ok);
    Bytes block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>((i * 7u) ^ (i >> 11));
    ASSERT_TRUE(c.peer.SendAll(block));
    shutdown(c.peer.fd, SHUT_WR);
    ASSERT_TRUE(c.events.WaitFor([](Recorder& e) { return !e.receiveErrors.empty(); }, Millis(10000)));
    usleep(50 * 1000);
    c.events.Read([&](Recorder& e) {
        EXPECT_TRUE(e.received == block) << "received " << e.received.size() << " bytes";
        EXPECT_EQ(e.receiveErrors, std::vector<VK_RESULT>{VKResultFromErrNo(ENOTCONN)});
        EXPECT_LE(e.largestChunk, static_cast<size_t>(REMOTEPORT_RECEIVE_BUFFER_SIZE));
        return 0;
    });
}

TEST(TcpPortFastPath, CloseFromInsideAReceiveEventEndsReadingAtOnce)
{
    Connection c;
    ASSERT_TRUE(c.ok);
    std::atomic<int> closes{0};
    std::atomic<VK_RESULT> closeResult{VK_RESULT_FAILED};
    std::atomic<size_t> eventsAtClose{0};
    c.events.onReceived = [&] {
        if (closes++ != 0)
            return;
        closeResult = RemotePort_Close(c.port);
        eventsAtClose = c.events.Read([](Recorder& e) { return e.receiveEvents; });
    };
    // Far more than one receive buffer is waiting when the first event closes the port.
    Bytes block(256 * 1024, 0x5A);
    ASSERT_TRUE(c.peer.SendAll(block));
    ASSERT_TRUE(Eventually([&] { return closes.load() > 0; }, Millis(3000)));
    ASSERT_TRUE(
        Eventually([&] { return RemoteObject_GetRef(&c.port->nRefCount, &c.port->mutexRef) == 1; }, Millis(3000)));
    EXPECT_EQ(closeResult.load(), VK_RESULT_NOERROR);
    EXPECT_EQ(closes.load(), 1);
    c.events.Read([&](Recorder& e) {
        EXPECT_EQ(e.receiveEvents, eventsAtClose.load());
        EXPECT_TRUE(e.receiveErrors.empty());
        return 0;
    });
}

TEST(TcpPortFastPath, AFrameHalfSentWhenItsConnectionEndsFailsAndNeverReachesTheNextConnection)
{
    Connection c;
    ASSERT_TRUE(c.ok);
    // The peer reads nothing, so a large frame stays half sent.
    Bytes big(8 * 1024 * 1024, 0xEE);
    ASSERT_TRUE(c.Send({}, &big));
    ASSERT_TRUE(Eventually([&] { return UnsentBytes(AsTcp(c.port)->socket) > 0; }, Millis(3000)));
    ASSERT_EQ(RemotePort_Disconnect(c.port), VK_RESULT_NOERROR);
    // The disconnect waits a bounded time for the frame, then ends the connection.
    ASSERT_TRUE(c.events.WaitFor([](Recorder& e) { return !e.sentResults.empty(); }, Millis(5000)));
    c.events.Read([&](Recorder& e) {
        EXPECT_EQ(e.sentResults.size(), 1u);
        EXPECT_EQ(e.sentResults[0].first, VK_RESULT_DEVNOTCONNECTED);
        EXPECT_GT(e.sentResults[0].second, 0u);
        EXPECT_LT(e.sentResults[0].second, big.size());
        return 0;
    });

    ASSERT_EQ(RemotePort_Connect(c.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(c.peer.Accept(Millis(3000)));
    ASSERT_TRUE(c.events.WaitFor([](Recorder& e) { return e.connected.size() == 2; }, Millis(3000)));
    ASSERT_EQ(c.events.Read([](Recorder& e) { return e.connected[1]; }), VK_RESULT_NOERROR);
    ASSERT_TRUE(c.Send(Record(1, 0)));
    EXPECT_EQ(c.peer.ReadUpTo(kRecordSize, Millis(3000)), Record(1, 0));
    ASSERT_TRUE(c.events.WaitFor([](Recorder& e) { return e.sentResults.size() == 2; }, Millis(3000)));
    usleep(50 * 1000);
    EXPECT_EQ(c.events.Read([](Recorder& e) { return e.sentResults.size(); }), 2u);
}

}  // namespace
