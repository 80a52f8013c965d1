// The TCP port against the analyzer simulator and plain listeners, all on 127.0.0.1.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "PortHarness.h"
#include "remote/platform/PCSysDep.h"
#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteObject.h"
#include "vksim/Simulator.h"

using namespace tcptest;
using Clock = std::chrono::steady_clock;

namespace {

// Exercises a TCP port over real loopback connections: connect results, byte order, partial sends,
// loss of the peer, and closing or reopening around the port's own events. Environment opens the
// log and initialises the platform and frame layers once, before the tests run; tests then
// remember the log's size and examine only what was added after it. Most tests use OpenPort, which
// joins a port to its recorder and tick thread, while those that close the port from a callback
// use OpenTowards and release it themselves. Requests are merely queued by the calling thread and
// their outcome arrives as an event, so checks wait with a deadline before they read.
const Millis kWait(3000);

// Empty until Environment::SetUp has made the directory; ReadLog and TearDown depend on it.
std::string g_logPath;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp replaces the six X characters in place, so this must be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/vk_tcp_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        g_logPath = std::string(dir) + "/comm.log";
        RemoteLog_Open(g_logPath.c_str());
        ASSERT_EQ(PCSysDep_Initialize(), VK_RESULT_NOERROR);
        ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
    }
    void TearDown() override
    {
        RemoteFrame_ClassFinalize();
        RemoteLog_Close();
        // Cuts the file name off again: /tmp/vk_tcp_ab12cd/comm.log becomes /tmp/vk_tcp_ab12cd.
        // The log has to be unlinked first, because rmdir removes only an empty directory.
        std::string dir = g_logPath.substr(0, g_logPath.rfind('/'));
        unlink(g_logPath.c_str());
        rmdir(dir.c_str());
    }
};
// Registration happens during static initialisation, before the tests are run, and covers every
// test linked into the program. GoogleTest owns the object and deletes it, so nothing here may.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

std::string ReadLog()
{
    std::ifstream in(g_logPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Log lines written since the mark.
std::string LogSince(size_t mark)
{
    std::string all = ReadLog();
    // A mark at or past the end gives an empty string; substr would throw for one past the end.
    return mark < all.size() ? all.substr(mark) : std::string();
}

// Thread number in the header of the first log line holding text, or empty.
std::string LineThread(const std::string& log, const std::string& text)
{
    // Finds the text, goes back to the start of its line and takes what stands in the first
    // parentheses there. In a line such as "x (77) Socket closed" the result is "77".
    size_t at = log.find(text);
    if (at == std::string::npos)
        return {};
    size_t begin = log.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t open = log.find('(', begin), close = log.find(')', begin);
    // A closing parenthesis after the match belongs to the searched text or to something later, as
    // with "(Port:network)", and is not taken for the header.
    if (open == std::string::npos || close == std::string::npos || close > at)
        return {};
    return log.substr(open + 1, close - open - 1);
}

// A port created through the factory and opened, with its events recorded and its
// countdown on a real tick thread.
class OpenPort {
public:
    explicit OpenPort(const VKREMOTE_PORTOPTION& option)
    {
        EXPECT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        if (port == nullptr)
            return;
        EXPECT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
        // The tick thread starts once the port exists and is opened; without it a connect that is
        // never answered would not time out.
        ticker = new Ticker(port);
    }
    ~OpenPort()
    {
        // Ticks are stopped first, since they call into the port that is closed and released next.
        delete ticker;
        if (port != nullptr) {
            RemotePort_Close(port);
            RemotePort_Release(port);
        }
    }
    // Suited to the first connect of a port. Results stay in the log, so on a later call an old
    // one would end the wait at once; tests that reconnect wait for a given number of results
    // instead.
    bool Connect(Millis timeout = kWait)
    {
        if (RemotePort_Connect(port) != VK_RESULT_NOERROR)
            return false;
        return events.WaitFor([](PortEvents& e) { return !e.connected.empty(); }, timeout) &&
               events.Read([](PortEvents& e) { return e.connected.back(); }) == VK_RESULT_NOERROR;
    }
    size_t SentCount()
    {
        return events.Read([](PortEvents& e) { return e.sent.size(); });
    }

    PortEvents events;
    RemotePort* port = nullptr;
    Ticker* ticker = nullptr;
};

std::string PortText(std::uint16_t port) { return std::to_string(port); }

Bytes Pattern(size_t n)
{
    Bytes b(n);
    // The first term alone repeats every 256 bytes; the second adds 1 for each further 512 bytes,
    // so that lost or moved blocks show up. Index 1 gives 131, index 2 gives 262 & 255 = 6, and
    // index 512 gives 0 + 1 = 1. The whole pattern repeats after 128 KiB.
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<unsigned char>((i * 131u + (i >> 9)) & 0xFF);
    return b;
}

// Measures processor time used by the thread, not time passed, so a thread blocked in a wait adds
// almost nothing. Returns -1 if the thread has no readable clock.
double ThreadCpuMs(pthread_t thread)
{
    clockid_t id;
    if (pthread_getcpuclockid(thread, &id) != 0)
        return -1;
    timespec ts{};
    clock_gettime(id, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

}  // namespace

TEST(TcpPort, ConnectFailuresEndWithTheMappedResult)
{
    // Both listeners live through all the cases, so the refused port and the full backlog stay as
    // they are while the table is worked through.
    ClosedPort closed;
    FullListener full;
    struct Case {
        const char* name;
        const char* host;
        std::string service;
        VK_RESULT result;
        // A single state means the attempt ended while resolving; the checks below use the length
        // to decide whether a socket is to be expected.
        std::vector<int> states;
        // Also sets the upper bound, which is 2500 ms more. The unanswered case must take from
        // 3900 to under 6400 ms, the lower figure leaving 100 ms of slack below the nominal 4 s.
        Millis atLeast;
        const char* logLine;
    };
    const std::vector<Case> cases = {
        // A name with characters no host name may contain is refused by the resolver itself,
        // before any query could leave the machine.
        {"unresolvable name",
         "no such host!",
         "10001",
         VK_RESULT_HOSTNOTFOUND,
         {VKREMOTE_CONNECTIONSTATE_RESOLVENAME},
         Millis(0),
         "End of resolve (Result=0x80072af9)\n"},
        {"unknown service",
         "127.0.0.1",
         "no-such-service-name",
         static_cast<VK_RESULT>(0x8007277Cu),
         {VKREMOTE_CONNECTIONSTATE_RESOLVENAME},
         Millis(0),
         "End of resolve (Result=0x8007277c)\n"},
        {"refused",
         "127.0.0.1",
         PortText(closed.port),
         static_cast<VK_RESULT>(0x8007274Du),
         {VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONNECTHOST},
         Millis(0),
         "End of connect (Result=0x8007274d)\n"},
        // 8000 timer units on the 5 ms tick are 4 s.
        {"never answered",
         "127.0.0.1",
         PortText(full.port),
         VK_RESULT_TIMEOUT,
         {VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONNECTHOST},
         Millis(3900),
         "End of connect (Result=0x80070102)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before the port exists and compared while it is still open, so the attempt
        // itself must have closed its socket, not the port's destruction.
        int socketsBefore = CountSockets();
        size_t mark = ReadLog().size();
        OpenPort p(TcpOption(c.host, c.service));
        auto t0 = Clock::now();
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        // The deadline lies above the largest permitted duration of 6400 ms, so a slow attempt
        // fails at the time check with its figures and not here.
        ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.connected.empty(); }, Millis(10000)));
        auto elapsed = Clock::now() - t0;
        EXPECT_GE(elapsed, c.atLeast);
        EXPECT_LT(elapsed, c.atLeast + Millis(2500));
        p.events.Read([&](PortEvents& e) {
            // Comparing the whole vector also rejects a second connect result.
            EXPECT_EQ(e.connected, std::vector<VK_RESULT>{c.result});
            EXPECT_EQ(e.states, c.states);
            return 0;
        });
        // The socket is gone (closed by the port thread even when the time-out ended it).
        ASSERT_TRUE(Eventually([&] { return CountSockets() == socketsBefore; }, kWait));
        // The port thread writes its line after it closed the socket, so the line may follow a
        // moment after the descriptor is gone.
        if (c.states.size() > 1) {
            ASSERT_TRUE(Eventually([&] { return LogSince(mark).find("Socket closed\n") != std::string::npos; }, kWait))
                << LogSince(mark);
        }
        EXPECT_FALSE(p.port->fConnected);
        std::string log = LogSince(mark);
        EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        // When resolving fails, the attempt must end before a socket is made.
        if (c.states.size() == 1) {
            EXPECT_EQ(log.find("Socket created\n"), std::string::npos) << log;
        }
        if (c.result == VK_RESULT_TIMEOUT) {
            // The time-out ends the attempt on the tick thread; the socket is closed on the port
            // thread, which may have been waiting on it.
            std::string portThread = LineThread(log, "-- Begin of thread (Port:network)\n");
            // An empty name would make the next two checks meaningless, as a missing thread number
            // would differ from any real one.
            ASSERT_FALSE(portThread.empty()) << log;
            EXPECT_NE(LineThread(log, c.logLine), portThread) << log;
            EXPECT_EQ(LineThread(log, "Socket closed\n"), portThread) << log;
        }
    }
}

TEST(TcpPort, ConnectsExchangesFramesInOrderAndDisconnects)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    size_t mark = ReadLog().size();
    OpenPort p(TcpOption("localhost", PortText(sim.Port())));
    // The simulator and the port are already running, so this is the level to return to once both
    // ends of the connection are closed.
    int socketsIdle = CountSockets();
    ASSERT_TRUE(p.Connect());
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.states; }),
              (std::vector<int>{VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONNECTHOST}));

    // Three echo requests, queued at once, leave in order and are reported once each.
    int ctx[3];
    Bytes expectWire, expectAnswers;
    for (int i = 0; i < 3; ++i) {
        Bytes wire = vksim::EncodeV2Control(0x28, {static_cast<unsigned char>('A' + i), 0x16});
        Bytes answer = vksim::EncodeV2Control(0x29, {static_cast<unsigned char>('A' + i), 0x16});
        expectWire.insert(expectWire.end(), wire.begin(), wire.end());
        expectAnswers.insert(expectAnswers.end(), answer.begin(), answer.end());
        // Only the address of ctx[i] matters: it is a tag that tells the three frames apart in the
        // sent events.
        RemoteFrame* f = MakeFrame(wire, &ctx[i]);
        ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
        RemoteFrame_Release(f);
    }
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.sent.size() == 3; }, kWait));
    p.events.Read([&](PortEvents& e) {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(e.sent[i].result, VK_RESULT_NOERROR);
            EXPECT_EQ(e.sent[i].context, &ctx[i]);
            // The three encoded requests have equal length, so each is a third of the total.
            EXPECT_EQ(e.sent[i].size, expectWire.size() / 3);
        }
        return 0;
    });
    ASSERT_TRUE(sim.WaitForReceived(expectWire.size(), kWait));
    // The simulator's record is one continuous stream, so equality proves both the content and the
    // order of the three frames.
    EXPECT_EQ(sim.Received(), expectWire);
    ASSERT_TRUE(p.events.WaitFor([&](PortEvents& e) { return e.received.size() >= expectAnswers.size(); }, kWait));
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.received; }), expectAnswers);

    // Disconnect: SHUTDOWN, then the report, the socket closed, the analyzer sees the end.
    ASSERT_EQ(RemotePort_Disconnect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.disconnected.empty(); }, kWait));
    p.events.Read([](PortEvents& e) {
        // The shutdown state has to be the last one recorded by the time the disconnect is
        // reported.
        EXPECT_EQ(e.states.back(), VKREMOTE_CONNECTIONSTATE_SHUTDOWN);
        EXPECT_EQ(e.disconnected, std::vector<VK_RESULT>{VK_RESULT_NOERROR});
        return 0;
    });
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kWait));
    EXPECT_TRUE(Eventually([&] { return CountSockets() == socketsIdle; }, kWait));

    // A second disconnect has nothing to end.
    ASSERT_EQ(RemotePort_Disconnect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.disconnected.size() == 2; }, kWait));
    // The request itself is accepted; that there was no connection is told through the event.
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.disconnected[1]; }), VK_RESULT_INVALIDHANDLE);

    std::string log = LogSince(mark);
    // Each line is searched for on its own, so the loop checks presence and not order. The resolve
    // line also shows that localhost became 127.0.0.1.
    for (const char* line :
         {"Open network port (Result=0x00000000)\n", "-- Begin of thread (Port:network)\n",
          "Start of resolve localhost:", "End of resolve (Result=0x00000000) 127.0.0.1:", "Socket created\n",
          "Begin of connect to 127.0.0.1:", "End of connect (Result=0x00000000)\n", "Socket closed\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(TcpPort, ReconnectsAfterDisconnectAndRefusesAConnectWhileConnected)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    OpenPort p(TcpOption("127.0.0.1", PortText(sim.Port())));
    ASSERT_TRUE(p.Connect());

    // A redundant connect request is refused without harming the running connection.
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.connected.size() == 2; }, kWait));
    // The refusal arrives as a second connect event, after the first success at index 0, while the
    // call that queued the request returned without error.
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.connected[1]; }), VK_RESULT_ALREADYCONNECT);
    EXPECT_TRUE(p.port->fConnected);
    Bytes echo = vksim::EncodeV2Control(0x28, {0x01});
    RemoteFrame* f = MakeFrame(echo, nullptr);
    ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
    RemoteFrame_Release(f);
    Bytes answer = vksim::EncodeV2Control(0x29, {0x01});
    // The answer proves that the connection still carries data both ways after the refused
    // request.
    ASSERT_TRUE(p.events.WaitFor([&](PortEvents& e) { return e.received.size() >= answer.size(); }, kWait));

    ASSERT_EQ(RemotePort_Disconnect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.disconnected.size() == 1; }, kWait));
    ASSERT_TRUE(sim.WaitForPeerCloses(1, kWait));

    // A frame queued without a connection fails at once instead of waiting for the next one.
    f = MakeFrame(echo, nullptr);
    ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
    RemoteFrame_Release(f);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.sent.size() == 2; }, kWait));
    // Index 0 is the echo sent while connected; index 1 is the frame queued after the disconnect.
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.sent[1].result; }), VK_RESULT_DEVNOTCONNECTED);

    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.connected.size() == 3; }, kWait));
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.connected[2]; }), VK_RESULT_NOERROR);
    // Waits until the simulator has counted the new connection before its record is cleared, so
    // that what it receives afterwards can only be the frame sent below.
    ASSERT_TRUE(sim.WaitForConnections(2, kWait));
    sim.ClearRecord();
    f = MakeFrame(echo, nullptr);
    ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
    RemoteFrame_Release(f);
    ASSERT_TRUE(sim.WaitForReceived(echo.size(), kWait));
    EXPECT_EQ(sim.Received(), echo);
}

TEST(TcpPort, OpenTwiceIsRefusedAndLeavesTheFirstOpen)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    OpenPort p(TcpOption("127.0.0.1", PortText(sim.Port())));
    // The port must stay usable after the refusal, which the connect below confirms.
    EXPECT_EQ(RemotePort_Open(p.port), VK_RESULT_ALREADYOPEN);
    EXPECT_TRUE(p.port->fOpened);
    EXPECT_TRUE(p.Connect());
    EXPECT_EQ(RemotePort_Close(p.port), VK_RESULT_NOERROR);
    // A closed port refuses calls through their return value. This differs from an open port
    // without a connection, which accepts the frame and reports the failure in its sent event.
    EXPECT_EQ(RemotePort_Close(p.port), VK_RESULT_INVALIDHANDLE);
    RemoteFrame* f = MakeFrame({0x01}, nullptr);
    EXPECT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(RemotePort_Connect(p.port), VK_RESULT_INVALIDHANDLE);
    RemoteFrame_Release(f);
}

TEST(TcpPort, FrameLargerThanTheSendSpaceGoesOutInPartsAndIsReportedOnce)
{
    vksim::SimOptions options;
    // Keeps the receiving side small, so that the frame cannot disappear into kernel buffers while
    // the simulator is stalled.
    options.receiveBufferBytes = 64 * 1024;
    vksim::Simulator sim(options);
    ASSERT_TRUE(sim.Start());
    OpenPort p(TcpOption("127.0.0.1", PortText(sim.Port())));
    ASSERT_TRUE(p.Connect());
    // The stall must be in place before the frame is queued; otherwise the simulator could drain
    // the data and the send might finish without ever waiting for room.
    sim.SetStallReceive(true);
    ASSERT_TRUE(sim.Sync(kWait));

    // Far more than the kernel buffers of both ends together can hold.
    const Bytes big = Pattern(8 * 1024 * 1024);
    const Bytes small = vksim::EncodeV2Control(0x28, {0x42});
    int ctxBig = 0, ctxSmall = 0;
    // The frame refers to the vector's memory and does not copy it, so big has to live until its
    // sent event.
    RemoteFrame* fBig = MakeFrame({}, &ctxBig, &big);
    RemoteFrame* fSmall = MakeFrame(small, &ctxSmall);
    ASSERT_EQ(RemotePort_SendFrame(p.port, fBig), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_SendFrame(p.port, fSmall), VK_RESULT_NOERROR);
    RemoteFrame_Release(fBig);
    RemoteFrame_Release(fSmall);

    // Part of it is out, the rest waits for room; nothing is reported yet.
    ASSERT_TRUE(Eventually([&] { return UnsentBytes(AsTcp(p.port)->socket) > 0; }, kWait));
    std::this_thread::sleep_for(Millis(200));
    // The kernel has accepted part of the big frame by now, but a frame counts as sent only when
    // its last byte has been accepted, and the small one has to wait behind it.
    EXPECT_EQ(p.SentCount(), 0u);

    sim.SetStallReceive(false);
    // A longer deadline than elsewhere, because more than 8 MiB have to pass through the small
    // receive buffer.
    ASSERT_TRUE(sim.WaitForReceived(big.size() + small.size(), Millis(20000)));
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.sent.size() == 2; }, kWait));
    p.events.Read([&](PortEvents& e) {
        EXPECT_EQ(e.sent[0].context, &ctxBig);
        EXPECT_EQ(e.sent[0].result, VK_RESULT_NOERROR);
        EXPECT_EQ(e.sent[0].size, big.size());
        EXPECT_EQ(e.sent[1].context, &ctxSmall);
        EXPECT_EQ(e.sent[1].size, small.size());
        return 0;
    });
    Bytes got = sim.Received();
    ASSERT_EQ(got.size(), big.size() + small.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), got.begin()));
    // The small frame starts exactly at offset big.size(), so no byte of it was slipped between
    // the parts of the big one.
    EXPECT_TRUE(std::equal(small.begin(), small.end(), got.begin() + static_cast<std::ptrdiff_t>(big.size())));
    // Leaves time for a wrongly repeated report to arrive, which would raise the count above 2.
    std::this_thread::sleep_for(Millis(100));
    EXPECT_EQ(p.SentCount(), 2u);
}

TEST(TcpPort, CloseWithAFrameHalfSentCancelsItAndTheQueueOnce)
{
    vksim::SimOptions options;
    options.receiveBufferBytes = 64 * 1024;
    vksim::Simulator sim(options);
    ASSERT_TRUE(sim.Start());
    OpenPort p(TcpOption("127.0.0.1", PortText(sim.Port())));
    ASSERT_TRUE(p.Connect());
    sim.SetStallReceive(true);
    ASSERT_TRUE(sim.Sync(kWait));
    const Bytes big = Pattern(8 * 1024 * 1024);
    int ctxBig = 0, ctxNext = 0;
    RemoteFrame* fBig = MakeFrame({}, &ctxBig, &big);
    RemoteFrame* fNext = MakeFrame({0x16, 0x28, 0x01, 0x16}, &ctxNext);
    ASSERT_EQ(RemotePort_SendFrame(p.port, fBig), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_SendFrame(p.port, fNext), VK_RESULT_NOERROR);
    RemoteFrame_Release(fBig);
    RemoteFrame_Release(fNext);
    // Makes sure the close below meets a frame that has begun to go out, not one still untouched
    // in the queue.
    ASSERT_TRUE(Eventually([&] { return UnsentBytes(AsTcp(p.port)->socket) > 0; }, kWait));
    std::this_thread::sleep_for(Millis(100));

    // The test has already dropped its references, so the two frames now live through the port
    // alone. This is why the count must fall by exactly 2.
    int framesBefore = RemoteFrame_GetObjectCount();
    EXPECT_EQ(RemotePort_Close(p.port), VK_RESULT_NOERROR);
    // No wait is needed: Close called from this thread returns after the port thread has ended and
    // its last event has returned.
    p.events.Read([&](PortEvents& e) {
        EXPECT_EQ(e.sent.size(), 2u);
        if (e.sent.size() == 2) {
            EXPECT_EQ(e.sent[0].context, &ctxBig);
            EXPECT_EQ(e.sent[0].result, VK_RESULT_CANCELLED);
            // A cancelled frame reports how much of it had gone out, here more than nothing and
            // less than everything. The frame behind it never started and reports 0.
            EXPECT_GT(e.sent[0].size, 0u);
            EXPECT_LT(e.sent[0].size, big.size());
            EXPECT_EQ(e.sent[1].context, &ctxNext);
            EXPECT_EQ(e.sent[1].result, VK_RESULT_CANCELLED);
            EXPECT_EQ(e.sent[1].size, 0u);
        }
        return 0;
    });
    // Both frames went back to the pool.
    EXPECT_EQ(RemoteFrame_GetObjectCount(), framesBefore - 2);
    EXPECT_EQ(AsTcp(p.port)->socket, -1);
}

TEST(TcpPort, AnalyzerClosingIsReportedOnceAsLossAndTheThreadStaysIdle)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    OpenPort p(TcpOption("127.0.0.1", PortText(sim.Port())));
    int socketsIdle = CountSockets();
    ASSERT_TRUE(p.Connect());
    ASSERT_TRUE(sim.WaitForConnections(1, kWait));
    sim.CloseConnection();
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.receiveErrors.empty(); }, kWait));
    // At the end of the stream a socket stays readable, so a thread that kept polling it for input
    // would wake without pause. The processor time used over the next 500 ms reveals that.
    double cpu0 = ThreadCpuMs(AsTcp(p.port)->thread);
    std::this_thread::sleep_for(Millis(500));
    double cpu1 = ThreadCpuMs(AsTcp(p.port)->thread);
    // ENOTCONN: the link treats it as the loss of the connection.
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.receiveErrors; }),
              std::vector<VK_RESULT>{static_cast<VK_RESULT>(0x80072749u)});
    // Without this check two failed readings would give -1 - (-1) = 0 and pass as an idle thread.
    ASSERT_GE(cpu0, 0);
    EXPECT_LT(cpu1 - cpu0, 50.0) << "the port thread spins after the peer closed";

    // The link then disconnects as usual.
    ASSERT_EQ(RemotePort_Disconnect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.disconnected.empty(); }, kWait));
    // The peer's closing does not end the connection on the port's side: it stays in place until
    // the owner disconnects, and that still succeeds.
    EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.disconnected[0]; }), VK_RESULT_NOERROR);
    EXPECT_TRUE(Eventually([&] { return CountSockets() == socketsIdle; }, kWait));
}

TEST(TcpPort, NameResolutionCodesMapToTheirResults)
{
    struct Case {
        int code;
        VK_RESULT result;
    };
    // The last three codes have no result of their own and fall back to VK_RESULT_FAILED, as -100
    // shows for an arbitrary number.
    const Case cases[] = {
        {0, VK_RESULT_NOERROR},
        {EAI_BADFLAGS, static_cast<VK_RESULT>(0x80072726u)},
        {EAI_NONAME, VK_RESULT_HOSTNOTFOUND},
        {EAI_AGAIN, static_cast<VK_RESULT>(0x80072AFAu)},
        {EAI_FAIL, static_cast<VK_RESULT>(0x80072AFBu)},
        {EAI_FAMILY, static_cast<VK_RESULT>(0x8007273Fu)},
        {EAI_SOCKTYPE, static_cast<VK_RESULT>(0x8007273Cu)},
        {EAI_SERVICE, static_cast<VK_RESULT>(0x8007277Cu)},
        {EAI_MEMORY, static_cast<VK_RESULT>(0x80070008u)},
        {EAI_NODATA, VK_RESULT_FAILED},
        {EAI_ADDRFAMILY, VK_RESULT_FAILED},
        {-100, VK_RESULT_FAILED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RemotePortTcp_ConvertReturnCode(c.code), c.result) << c.code;
    // A system failure carries the error number of the moment.
    errno = ECONNREFUSED;
    // The error number is read from errno during the call, so nothing that may change errno can
    // stand between the assignment and this line. The result equals the one a refused connect
    // reports.
    EXPECT_EQ(RemotePortTcp_ConvertReturnCode(EAI_SYSTEM), static_cast<VK_RESULT>(0x8007274Du));
}

TEST(TcpPort, FramesFromManyThreadsArriveWholeInEachSendersOrder)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    OpenPort p(TcpOption("127.0.0.1", PortText(sim.Port())));
    ASSERT_TRUE(p.Connect());
    constexpr int kThreads = 4, kFrames = 200;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        // The sender's number is captured by value because the loop goes on changing t. The rest
        // is captured by reference and outlives the threads, which are joined below.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Echo requests the simulator records: [sender, number low, number high].
                Bytes wire =
                    vksim::EncodeV2Control(0x2E, {static_cast<unsigned char>(t), static_cast<unsigned char>(i & 0xFF),
                                                  static_cast<unsigned char>(i >> 8)});
                RemoteFrame* f = MakeFrame(wire, nullptr);
                EXPECT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
                RemoteFrame_Release(f);
            }
        });
    }
    for (auto& s : senders)
        s.join();
    // There must be one report for each frame, 4 * 200 = 800 in all.
    ASSERT_TRUE(p.events.WaitFor([&](PortEvents& e) { return e.sent.size() == kThreads * kFrames; }, Millis(10000)));
    // The last frame recorded sits at index kThreads * kFrames - 1.
    ASSERT_GE(sim.WaitForFrame([](const vksim::RecordedFrame&) { return true; }, Millis(10000), kThreads * kFrames - 1),
              0);
    // Holds the number expected next from each sender. Frames of different senders may mix freely,
    // but those of one sender must arrive as 0, 1, 2 and so on.
    int next[kThreads] = {};
    for (const auto& f : sim.Frames()) {
        ASSERT_EQ(f.kind, vksim::RecordedFrame::V2Control);
        ASSERT_EQ(f.payload.size(), 3u);
        int t = f.payload[0];
        ASSERT_LT(t, kThreads);
        // Joins the two payload bytes again, low byte first: 199 was sent as 199 and 0, and 199 |
        // (0 << 8) gives 199. A lost, repeated or swapped frame breaks the sequence here.
        EXPECT_EQ(f.payload[1] | (f.payload[2] << 8), next[t]++);
    }
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(next[t], kFrames);
    p.events.Read([](PortEvents& e) {
        for (const auto& s : e.sent)
            EXPECT_EQ(s.result, VK_RESULT_NOERROR);
        return 0;
    });
}

// Starts the simulator and opens a port towards it, for tests whose events close the port
// themselves; the caller releases it.
static void OpenTowards(vksim::Simulator& sim, PortEvents& events, RemotePort** port)
{
    // A failed ASSERT leaves only this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(sim.Start());
    VKREMOTE_PORTOPTION option = TcpOption("127.0.0.1", PortText(sim.Port()));
    ASSERT_EQ(RemotePort_Create(port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Open(*port), VK_RESULT_NOERROR);
}

TEST(TcpPort, CloseFromInsideItsOwnEventReportsEverythingBeforeItReturns)
{
    vksim::Simulator sim;
    PortEvents events;
    RemotePort* port = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTowards(sim, events, &port));
    // Both values are written on the port thread and read on the test thread, hence the atomics.
    // The failing start value shows if the hook never ran.
    std::atomic<VK_RESULT> closeResult{VK_RESULT_FAILED};
    std::atomic<size_t> eventsAtReturn{0};
    events.onConnected = [&](VK_RESULT) {
        // A frame waits in the queue; closing here must report it before Close returns.
        RemoteFrame* f = MakeFrame(vksim::EncodeV2Control(0x28, {0x01}), nullptr);
        // The hook occupies the port thread, so the frame cannot be taken from the queue before
        // the close that follows.
        EXPECT_EQ(RemotePort_SendFrame(port, f), VK_RESULT_NOERROR);
        RemoteFrame_Release(f);
        closeResult = RemotePort_Close(port);
        // A snapshot at the moment Close returns. It is compared with the final total below, so
        // any event raised later makes the two differ.
        eventsAtReturn = events.Read([](PortEvents& e) { return e.Total(); });
    };
    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    // The thread ends on its own and drops its reference; ours is then the only one left.
    ASSERT_TRUE(Eventually([&] { return RemoteObject_GetRef(&port->nRefCount, &port->mutexRef) == 1; }, kWait));
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kWait));
    EXPECT_EQ(closeResult.load(), VK_RESULT_NOERROR);
    events.Read([&](PortEvents& e) {
        // The result of the connect was recorded before the hook ran, so closing from the hook
        // neither removes nor repeats it.
        EXPECT_EQ(e.connected, std::vector<VK_RESULT>{VK_RESULT_NOERROR});
        EXPECT_EQ(e.sent.size(), 1u);
        if (!e.sent.empty()) {
            EXPECT_EQ(e.sent[0].result, VK_RESULT_CANCELLED);
        }
        EXPECT_EQ(e.Total(), eventsAtReturn.load());
        return 0;
    });
    RemotePort_Release(port);
}

// A port closed from inside its own event has a thread still on its way out. Opening the
// port again meanwhile must not start a second thread beside it: the open is refused as busy
// until that thread has ended, and then works.
TEST(TcpPort, OpenWhileTheClosedThreadIsStillInItsEventIsBusy)
{
    vksim::Simulator sim;
    PortEvents events;
    RemotePort* port = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenTowards(sim, events, &port));
    // Not atomic, but written before fDone is set and read only after fDone was seen, which orders
    // the two accesses.
    VK_RESULT reopenInside = VK_RESULT_FAILED;
    // Only the first connection acts; the test waits for the end of that event, not its start.
    std::atomic<bool> fActed{false}, fDone{false};
    events.onConnected = [&](VK_RESULT) {
        // The reopened port connects again and runs this hook a second time; exchange lets only
        // the first call through, or the second would close the port once more.
        if (fActed.exchange(true))
            return;
        EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
        // From another thread, as an application would; this event has not returned yet.
        auto reopen = std::async(std::launch::async, [&] { return RemotePort_Open(port); });
        // The deadline turns an open that blocks into a reported failure; get is called only when
        // the result is ready.
        if (reopen.wait_for(kWait) == std::future_status::ready)
            reopenInside = reopen.get();
        else
            ADD_FAILURE() << "the open waits for the event it was called beside";
        fDone = true;
    };
    ASSERT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    ASSERT_TRUE(Eventually([&] { return fDone.load(); }, kWait));
    // Starts as busy, so the value means something only once a call has returned.
    VK_RESULT reopenAfter = VK_RESULT_BUSY;
    EXPECT_TRUE(Eventually(
        [&] {
            // Each try is a real open, and the first answer other than busy ends the polling, so
            // the port is not opened again after a success.
            reopenAfter = RemotePort_Open(port);
            return reopenAfter != VK_RESULT_BUSY;
        },
        kWait));
    EXPECT_EQ(reopenInside, VK_RESULT_BUSY);
    EXPECT_EQ(reopenAfter, VK_RESULT_NOERROR);
    // The reopened port has its thread: it answers a connect.
    EXPECT_EQ(RemotePort_Connect(port), VK_RESULT_NOERROR);
    // The first result comes from the connection closed inside its event, the second from the
    // reopened port.
    EXPECT_TRUE(events.WaitFor([](PortEvents& e) { return e.connected.size() == 2; }, kWait));
    EXPECT_EQ(RemotePort_Close(port), VK_RESULT_NOERROR);
    // No thread ran on beside the new one: after the close only our reference is left.
    EXPECT_TRUE(Eventually([&] { return RemoteObject_GetRef(&port->nRefCount, &port->mutexRef) == 1; }, kWait));
    RemotePort_Release(port);
}
