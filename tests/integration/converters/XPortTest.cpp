// The XPort and DRAVA-L ports against the simulated device server on loopback UDP, with a plain
// loopback listener standing for the analyzer on TCP.
#include <thread>

#include "ConverterHarness.h"
#include "remote/port/RemotePortDraval.h"
#include "remote/port/RemotePortOmbra1.h"
#include "remote/port/RemotePortXPort.h"
#include "vksim/SimXPort.h"

using namespace conv;

namespace {

// The Windows socket error 10061 (0x274D, connection refused) in HRESULT form.
constexpr VK_RESULT kConnRefused = static_cast<VK_RESULT>(0x8007274Du);

// A set-up reply built from the stored layout: filler everywhere (so that a copy shows), the
// serial channel at 20 to 22, the channel's TCP port at 24 and 25, 0xC0 and 0 at 32 and 33.
Bytes SetupReply(std::uint16_t tcpPort, std::uint8_t mode, std::uint8_t speed, std::uint8_t flow)
{
    // 124 bytes is the full length of a set-up; the port ignores a reply that is shorter.
    Bytes s(124);
    // The filler runs from 0x41 to 0x72 and is never 0, so a byte that the port clears or fails to
    // copy differs from it.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::uint8_t>(0x41 + i % 50);
    // Three zeros and then a code at offset 3 head each message of this exchange: 0xF8 asks for
    // the set-up, 0xF9 is the reply, 0xFA writes a set-up and 0xFB acknowledges the write.
    s[0] = s[1] = s[2] = 0;
    s[3] = 0xF9;
    s[20] = mode;
    s[21] = speed;
    s[22] = flow;
    // The TCP port is stored with the low byte first: 10001 is 0x2711, so offset 24 holds 0x11 and
    // offset 25 holds 0x27.
    s[24] = static_cast<std::uint8_t>(tcpPort & 0xFF);
    s[25] = static_cast<std::uint8_t>(tcpPort >> 8);
    // These two already have the values the port asks for, so whether a reply matches an XPort
    // option depends on mode, speed and flow alone.
    s[32] = 0xC0;
    s[33] = 0;
    return s;
}

// What an option of 115200 bit/s, no parity, XControl 0 needs.
Bytes MatchingReply(std::uint16_t tcpPort) { return SetupReply(tcpPort, 0x4C, 8, 2); }

// Compares the whole line, unlike CountLines, which accepts a prefix. Waiting for "Reboot" is
// therefore not satisfied by "Rebooted" or "Reboot timeout".
bool HasLine(RemotePort* port, const std::string& text)
{
    for (const std::string& l : LogLinesOf(port))
        if (l == text)
            return true;
    return false;
}

// Every try reads the log file again, as the port writes its lines from another thread.
bool WaitLine(RemotePort* port, const std::string& text)
{
    return vktest::Eventually([&] { return HasLine(port, text); });
}

struct Rig {
    vksim::SimXPort conv;
    vktest::LoopbackPeer analyzer;
    VKREMOTE_PORTOPTION option;

    // Starts the device server and points ConfigService at its UDP port. SerialService stays
    // empty, so unless a test fills it in, the TCP port has to come from the set-up reply.
    explicit Rig(vksim::XPortOptions xo = {}, int method = VKREMOTE_CONNECTIONMETHOD_XPORT, int baud = 115200,
                 int parity = VKREMOTE_NOPARITY, VK_BOOL xcontrol = 0)
        : conv(xo)
    {
        EXPECT_TRUE(conv.Start());
        option = ConverterOption(method, baud, parity, xcontrol);
        std::snprintf(option.ConfigService, sizeof option.ConfigService, "%u", conv.Port());
    }
};

// With no reboot delay the server answers again at once after a write, so that one poll is enough
// to find it back.
vksim::XPortOptions Answering(const Bytes& setup)
{
    vksim::XPortOptions xo;
    xo.setup = setup;
    xo.rebootDelay = Millis(0);
    return xo;
}

// Queries are still counted but get no reply, so the port stays in its configuration step until
// the test sends a datagram with SendToPeer or lets the time run out.
vksim::XPortOptions Silent()
{
    vksim::XPortOptions xo;
    xo.answerQueries = false;
    return xo;
}

}  // namespace

TEST(XPortPort, MatchingSetupIsNotWrittenAndTheServiceComesFromTheReply)
{
    vktest::LoopbackPeer analyzer;
    Rig rig(Answering(MatchingReply(analyzer.port)));
    PortUnderTest p(rig.option);  // SerialService empty: the reply names the TCP port
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitConnected());
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_NOERROR});
    // The system completes a connection to a listening socket before it is accepted, so accepting
    // after the connected event is in time.
    EXPECT_TRUE(analyzer.Accept());
    EXPECT_TRUE(rig.conv.Writes().empty());
    EXPECT_EQ(rig.conv.Queries(), 1);
    ASSERT_FALSE(rig.conv.Datagrams().empty());
    // The query is these four bytes and nothing else.
    EXPECT_EQ(rig.conv.Datagrams()[0], (Bytes{0, 0, 0, 0xF8}));
    // RESOLVENAME appears twice because two services are looked up, first the UDP one for the
    // configuration and then the TCP one named by the reply.
    EXPECT_EQ(p.events.Read([](Events& e) { return e.states; }),
              (std::vector<int>{VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONFIGURATION,
                                VKREMOTE_CONNECTIONSTATE_CONNECTHOST, VKREMOTE_CONNECTIONSTATE_RESOLVENAME,
                                VKREMOTE_CONNECTIONSTATE_CONNECTHOST}));
    EXPECT_TRUE(HasLine(p.port, "Start of resolve 127.0.0.1:" + std::to_string(rig.conv.Port())));
    EXPECT_TRUE(HasLine(p.port, "Start of resolve 127.0.0.1:" + analyzer.Service()));
}

TEST(XPortPort, ServiceIsTakenFromTheReplyOnlyWhenTheOptionHasNone)
{
    vktest::LoopbackPeer analyzer;
    // Built with port 0 and then given the bytes 0x11 and 0x27, which read low byte first are
    // 0x2711, or 10001. Both cases get this reply, so in the second one the option has to win
    // against it.
    Bytes reply = MatchingReply(0);
    reply[24] = 0x11;
    reply[25] = 0x27;
    struct Case {
        const char* name;
        std::string service;
        std::string resolved;
    } cases[] = {
        {"empty service: the reply's 0x2711", "", "10001"},
        {"given service wins", analyzer.Service(), analyzer.Service()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(Answering(reply));
        std::snprintf(rig.option.SerialService, sizeof rig.option.SerialService, "%s", c.service.c_str());
        PortUnderTest p(rig.option);
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        // The resolve line already shows the choice; whether something listens on port 10001 does
        // not matter here.
        ASSERT_TRUE(WaitLine(p.port, "Start of resolve 127.0.0.1:" + c.resolved));
        RemotePort_Close(p.port);  // the port thread has ended: its option copy may be read
        EXPECT_EQ(std::string(p.port->option.SerialService), c.resolved);
    }
}

TEST(XPortPort, EachConnectTakesTheServiceFromItsOwnReply)
{
    // Both listeners exist at the same time, so their ports are sure to differ.
    vktest::LoopbackPeer first, second;
    Rig rig(Answering(MatchingReply(first.port)));
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitConnected(1));
    EXPECT_TRUE(first.Accept());
    ASSERT_EQ(RemotePort_Disconnect(p.port), VK_RESULT_NOERROR);
    // The first connection has to be over before the reply changes and the next connect starts.
    ASSERT_TRUE(p.events.WaitFor([](Events& e) { return e.disconnected.size() == 1; }));
    rig.conv.SetSetup(MatchingReply(second.port));  // the channel moved to another TCP port
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitConnected(2));
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }),
              (std::vector<VK_RESULT>{VK_RESULT_NOERROR, VK_RESULT_NOERROR}));
    // The port writes the service it took from a reply into its own option, as the test before
    // this one shows. It must not mistake that text for a given service at the next connect, or it
    // would go back to the first listener.
    EXPECT_TRUE(second.Accept());
}

TEST(XPortPort, WrittenSetupCarriesTheRequiredFieldsAndKeepsTheRest)
{
    // Offset 20 holds the line mode (0x4C no parity, 0x5C odd, 0x7C even), 21 a speed code that
    // does not follow the order of the rates (0 is 38400, 1 is 19200, 2 is 9600, 8 is 115200), and
    // 22 is 1 with XControl and 2 without. The DRAVA-L case asks for 19200 odd with XControl, yet
    // expects 0x4C, 0x0C and 2.
    struct Case {
        const char* name;
        int method;
        int baud;
        int parity;
        VK_BOOL xcontrol;
        std::vector<std::pair<int, int>> fields;  // offset, value
    } cases[] = {
        {"19200 odd, no flow control",
         VKREMOTE_CONNECTIONMETHOD_XPORT,
         19200,
         VKREMOTE_ODDPARITY,
         0,
         {{20, 0x5C}, {21, 1}, {22, 2}, {32, 0xC0}, {33, 0}}},
        {"9600 even, XControl",
         VKREMOTE_CONNECTIONMETHOD_XPORT,
         9600,
         VKREMOTE_EVENPARITY,
         1,
         {{20, 0x7C}, {21, 2}, {22, 1}, {32, 0xC0}, {33, 0}}},
        {"38400 none",
         VKREMOTE_CONNECTIONMETHOD_XPORT,
         38400,
         VKREMOTE_NOPARITY,
         0,
         {{20, 0x4C}, {21, 0}, {22, 2}, {32, 0xC0}, {33, 0}}},
        {"57600",
         VKREMOTE_CONNECTIONMETHOD_XPORT,
         57600,
         VKREMOTE_NOPARITY,
         0,
         {{20, 0x4C}, {21, 9}, {22, 2}, {32, 0xC0}, {33, 0}}},
        {"115200",
         VKREMOTE_CONNECTIONMETHOD_XPORT,
         115200,
         VKREMOTE_NOPARITY,
         0,
         {{20, 0x4C}, {21, 8}, {22, 2}, {32, 0xC0}, {33, 0}}},
        {"230400",
         VKREMOTE_CONNECTIONMETHOD_XPORT,
         230400,
         VKREMOTE_NOPARITY,
         0,
         {{20, 0x4C}, {21, 10}, {22, 2}, {32, 0xC0}, {33, 0}}},
        {"DRAVA-L ignores the line settings",
         VKREMOTE_CONNECTIONMETHOD_DRAVAL,
         19200,
         VKREMOTE_ODDPARITY,
         1,
         {{20, 0x4C},
          {21, 0x0C},
          {22, 2},
          {26, 0},
          {28, 0},
          {29, 0},
          {30, 0},
          {31, 0},
          {32, 0xC0},
          {33, 0},
          {34, 0},
          {35, 0},
          {36, 0x16},
          {37, 0x16},
          {38, 0xF0},
          {39, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vktest::LoopbackPeer analyzer;
        // A channel that matches none of the cases: every case must write.
        const Bytes original = SetupReply(analyzer.port, 0x00, 0x03, 0x00);
        Rig rig(Answering(original), c.method, c.baud, c.parity, c.xcontrol);
        PortUnderTest p(rig.option);
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        // The reply did not match, so the port answers it with a write; the test goes on when the
        // server has recorded exactly one.
        ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Writes().size() == 1; }));
        Bytes written = rig.conv.Writes()[0];
        ASSERT_EQ(written.size(), 124u);
        Bytes expected = original;
        // The written set-up is the reply sent back, with the code at offset 3 changed from 0xF9
        // to 0xFA and the required fields put in.
        expected[3] = 0xFA;
        for (auto [offset, value] : c.fields)
            expected[offset] = static_cast<std::uint8_t>(value);
        for (size_t i = 0; i < expected.size(); ++i) {
            // The code byte changes in every write, so it counts as listed although the table does
            // not name it.
            bool listed = i == 3;
            for (auto [offset, value] : c.fields)
                listed = listed || static_cast<size_t>(offset) == i;
            if (!listed) {
                // Among the bytes kept are 24 and 25, the TCP port of the channel: if they
                // changed, the server would listen elsewhere after its reboot.
                EXPECT_EQ(written[i], original[i]) << "byte " << i << " of the reply is kept";
            }
        }
        for (auto [offset, value] : c.fields)
            EXPECT_EQ(written[offset], value) << "offset " << offset;
        EXPECT_EQ(written[3], 0xFA);

        // Acknowledged: the server reboots; after 6000 units the port polls until it answers.
        ASSERT_TRUE(WaitLine(p.port, "Reboot"));
        // The acknowledge alone does not finish the connect.
        EXPECT_TRUE(p.events.Read([](Events& e) { return e.connected.empty(); }));
        // Read before the time passes, so that the difference below counts the polls after the
        // reboot and not the query that came before the write.
        const int queriesBefore = rig.conv.Queries();
        p.Advance(5990);
        p.Advance(10);
        ASSERT_TRUE(p.events.WaitConnected());
        EXPECT_EQ(p.events.Read([](Events& e) { return e.connected[0]; }), VK_RESULT_NOERROR);
        // One poll is enough here, since Answering sets the reboot delay to 0.
        EXPECT_EQ(rig.conv.Queries(), queriesBefore + 1);
        EXPECT_TRUE(HasLine(p.port, "Rebooted"));
        EXPECT_TRUE(analyzer.Accept());
    }
}

TEST(XPortPort, ConfigurationFailuresEndTheConnectWithTheirOwnResultAndNoTcpConnect)
{
    enum Kind { NoAnswer, NeverAcknowledged, NeverBackFromReboot, AnswerFromElsewhere, NobodyListening };
    struct Case {
        const char* name;
        Kind kind;
        VK_RESULT result;
        const char* line;
    } cases[] = {
        {"no answer to the query", NoAnswer, VK_RESULT_TIMEOUT, "Get configuration timeout"},
        {"three writes unacknowledged", NeverAcknowledged, VK_RESULT_TIMEOUT, "Set configuration timeout"},
        {"ten polls after the reboot unanswered", NeverBackFromReboot, VK_RESULT_TIMEOUT, "Reboot timeout"},
        {"answers from another address", AnswerFromElsewhere, VK_RESULT_TIMEOUT, "Get configuration timeout"},
        {"no service on the UDP port", NobodyListening, kConnRefused, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vktest::LoopbackPeer analyzer;
        vksim::XPortOptions xo;
        // The two cases that are about writing need a reply that does not match, or the port would
        // go straight to TCP. The others get a matching one, so a connect would succeed if the
        // answer were wrongly accepted.
        xo.setup = c.kind == NeverAcknowledged || c.kind == NeverBackFromReboot ? SetupReply(analyzer.port, 0, 3, 0)
                                                                                : MatchingReply(analyzer.port);
        xo.answerQueries = c.kind != NoAnswer;
        xo.acknowledgeWrites = c.kind != NeverAcknowledged;
        xo.replyFromOtherPort = c.kind == AnswerFromElsewhere;
        // An hour, far longer than the test runs: a server that reboots does not come back within
        // it.
        xo.rebootDelay = Millis(3600 * 1000);
        Rig rig(xo);
        if (c.kind == NobodyListening) {
            rig.conv.Stop();  // the port is free again, and nothing answers on it
        }
        PortUnderTest p(rig.option);
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        switch (c.kind) {
        case NoAnswer:
        case AnswerFromElsewhere:
            // The query has to be out before time is advanced, so that the 8000 units count
            // against its answer.
            ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 1; }));
            // The answer from elsewhere had its time to arrive and be dropped.
            std::this_thread::sleep_for(Millis(100));
            EXPECT_TRUE(p.events.Read([](Events& e) { return e.connected.empty(); }));
            p.Advance(8000);
            break;
        case NeverAcknowledged:
            // Each write must have reached the server before its 8000 units pass. The wait for
            // exactly n writes also shows that a time-out leads to the next attempt, up to the
            // third.
            for (size_t n = 1; n <= 3; ++n) {
                ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Writes().size() == n; })) << n;
                p.Advance(8000);
            }
            break;
        case NeverBackFromReboot:
            ASSERT_TRUE(WaitLine(p.port, "Reboot"));
            // 6000 units of waiting for the reboot, then ten polls of 1000 units each. The query
            // before the write is counted too, so poll n brings the total to 1 + n.
            p.Advance(6000);
            for (int n = 1; n <= 10; ++n) {
                ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 1 + n; })) << n;
                p.Advance(1000);
            }
            break;
        case NobodyListening:
            // No time is advanced: on loopback the system reports the closed UDP port to the
            // sender, and the connect ends by that error.
            break;
        }
        ASSERT_TRUE(p.events.WaitConnected());
        std::this_thread::sleep_for(Millis(50));
        // Comparing the whole list shows that the connect was reported once, and the pause before
        // it leaves room for a second report to appear.
        EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{c.result});
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(p.port, c.line));
        }
        EXPECT_FALSE(analyzer.Accept(Millis(100))) << "no fall-back to a direct TCP connect";
        if (c.kind == NeverAcknowledged) {
            EXPECT_EQ(rig.conv.Writes().size(), 3u);
        }
        if (c.kind == NeverBackFromReboot) {
            // The first query and ten polls; an eleventh poll would make it 12.
            EXPECT_EQ(rig.conv.Queries(), 11);
        }
    }
}

TEST(XPortPort, ReplyAfterTheQueryTimeoutIsIgnored)
{
    vktest::LoopbackPeer analyzer;
    Rig rig(Silent());
    rig.conv.SetSetup(MatchingReply(analyzer.port));
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    // Without this wait the time could pass before the query is out and would not count against
    // it.
    ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 1; }));
    p.Advance(8000);
    ASSERT_TRUE(p.events.WaitConnected());
    // The reply is complete and matching, so it would lead to a TCP connect if the port still took
    // it. The listener is watched for 200 ms to see that none comes.
    rig.conv.SendToPeer(MatchingReply(analyzer.port));
    EXPECT_FALSE(analyzer.Accept(Millis(200)));
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_TIMEOUT});
    EXPECT_TRUE(rig.conv.Writes().empty());
}

TEST(XPortPort, DatagramsOfEveryLengthAreJudgedWithoutReadingPastThem)
{
    vktest::LoopbackPeer analyzer;
    Rig rig(Silent());
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 1; }));
    // While the port waits for a reply: short replies, and datagrams of every length that are
    // no reply at all, change nothing. Each is sent in a buffer of exactly its length.
    int shortReplies = 0;
    int logged = 0;  // datagrams with bytes, each logged once as received
    for (size_t len = 0; len <= 200; ++len) {
        // Paced, so that the socket's receive queue never overflows and drops the reply below.
        if (len % 10 == 0) {
            // Ten lengths with five codes make up to 50 datagrams between two of these waits. The
            // log is the measure of what the port has taken from its socket.
            ASSERT_TRUE(vktest::Eventually([&] { return CountLines(LogLinesOf(p.port), "<- ") == logged; }));
        }
        for (std::uint8_t code : {0xF9, 0xF8, 0xFA, 0xFB, 0x00}) {
            // From 124 bytes on, the code 0xF9 makes a valid reply, which would end the wait that
            // this loop needs to keep up.
            if (code == 0xF9 && len >= 124)
                continue;
            Bytes d(len, 0x5A);
            // Datagrams of up to three bytes have no code byte at all, so the port has to check
            // the length before it looks at offset 3.
            if (len > 3)
                d[3] = code;
            // Short replies are those with the code 0xF9 and a length from 4 to 123, which makes
            // 120 of them. An empty datagram is sent as well but leaves no receive line, so it is
            // not counted in logged.
            shortReplies += code == 0xF9 && len > 3 ? 1 : 0;
            logged += len > 0 ? 1 : 0;
            rig.conv.SendToPeer(d);
        }
    }
    // The connect succeeds only if none of the datagrams before has ended the exchange or moved it
    // on.
    rig.conv.SendToPeer(MatchingReply(analyzer.port));
    ASSERT_TRUE(p.events.WaitConnected());
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_NOERROR});
    EXPECT_TRUE(rig.conv.Writes().empty());
    EXPECT_TRUE(analyzer.Accept());
    EXPECT_EQ(CountLines(LogLinesOf(p.port), "Short set-up reply ignored"), shortReplies);

    // Replies longer than the set-up are accepted by their first 124 bytes.
    for (size_t len = 124; len <= 200; ++len) {
        SCOPED_TRACE(len);
        // A new port and server for every length, because an accepted reply ends the configuration
        // step.
        Rig one(Silent());
        PortUnderTest q(one.option);
        ASSERT_EQ(RemotePort_Connect(q.port), VK_RESULT_NOERROR);
        ASSERT_TRUE(vktest::Eventually([&] { return one.conv.Queries() == 1; }));
        Bytes reply = MatchingReply(analyzer.port);
        // At 124 nothing is added, at 200 there are 76 extra bytes. They must neither spoil the
        // match nor cause a write.
        reply.resize(len, 0xEE);
        one.conv.SendToPeer(reply);
        ASSERT_TRUE(q.events.WaitConnected());
        EXPECT_EQ(q.events.Read([](Events& e) { return e.connected[0]; }), VK_RESULT_NOERROR);
        // All 77 connections go to the same listener; taking each one at once keeps its queue from
        // filling up.
        EXPECT_TRUE(analyzer.Accept());
    }
}

TEST(XPortPort, LinkFramesQueuedDuringConfigurationGoOutInOrderOnceTcpIsUp)
{
    vktest::LoopbackPeer analyzer;
    Rig rig(Silent());
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 1; }));
    // Queued while the port has no TCP connection yet. The frames differ in content, so a change
    // of order shows on the wire as well as in the reports.
    RemoteFrame* a = p.Queue({0x16, 'A', 0x16});
    RemoteFrame* b = p.Queue({0x16, 'B', 'B', 0x16});
    RemoteFrame* c = p.Queue({0x16, 'C', 0x16});
    std::this_thread::sleep_for(Millis(50));
    EXPECT_TRUE(p.events.Read([](Events& e) { return e.sent.empty(); })) << "held back during the set-up";
    rig.conv.SendToPeer(MatchingReply(analyzer.port));
    ASSERT_TRUE(analyzer.Accept());
    // 3 + 4 + 3 bytes, one frame after the other: unlike the OMBRA port, this one puts no packet
    // header in front of them.
    EXPECT_EQ(analyzer.ReadUpTo(10, kWait), (Bytes{0x16, 'A', 0x16, 0x16, 'B', 'B', 0x16, 0x16, 'C', 0x16}));
    ASSERT_TRUE(p.events.WaitFor([](Events& e) { return e.sent.size() == 3; }));
    auto sent = p.events.Read([](Events& e) { return e.sent; });
    EXPECT_EQ(sent[0].frame, a);
    EXPECT_EQ(sent[1].frame, b);
    EXPECT_EQ(sent[2].frame, c);
    for (const Sent& s : sent)
        EXPECT_EQ(s.result, VK_RESULT_NOERROR);
    p.ReleaseFrames();
}

TEST(XPortPort, DisconnectDuringConfigurationAbandonsTheExchange)
{
    vktest::LoopbackPeer analyzer;
    Rig rig(Silent());
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 1; }));
    ASSERT_EQ(RemotePort_Disconnect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitFor([](Events& e) { return !e.disconnected.empty(); }));
    // There is no TCP connection to shut down yet, and the port reports that as an invalid handle.
    // The connect that was cut short gets no report of its own, as the check of the empty list
    // below shows.
    EXPECT_EQ(p.events.Read([](Events& e) { return e.disconnected[0]; }), VK_RESULT_INVALIDHANDLE);
    // Both things that could still move the old exchange are tried, a matching reply and the
    // passing of its time; neither may lead to a connect or a report.
    rig.conv.SendToPeer(MatchingReply(analyzer.port));
    p.Advance(8000);
    EXPECT_FALSE(analyzer.Accept(Millis(200)));
    EXPECT_TRUE(p.events.Read([](Events& e) { return e.connected.empty(); }));
    // A new connect starts the exchange afresh.
    rig.conv.SetAnswerQueries(true);
    rig.conv.SetSetup(MatchingReply(analyzer.port));
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitConnected());
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected[0]; }), VK_RESULT_NOERROR);
    EXPECT_TRUE(analyzer.Accept());
}

TEST(XPortPort, TcpConnectIsTriedThreeTimesAndTheLastFailureReported)
{
    vktest::ClosedPort closed;
    Rig rig(Answering(MatchingReply(closed.port)));
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(p.events.WaitConnected());
    std::this_thread::sleep_for(Millis(50));
    // Three attempts but one report: the first two failures are not passed up.
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{kConnRefused});
    // A refused connect fails at once, so the retries follow without any time being advanced.
    EXPECT_EQ(CountLines(LogLinesOf(p.port), "Begin of connect to 127.0.0.1:" + closed.Service()), 3);
}

TEST(ConverterFactory, EachConverterMethodGetsItsClassAndOmbra2IsRefused)
{
    Events events;
    struct Case {
        int method;
        const REMOTEPORT_METHODS* methods;
    } cases[] = {
        {VKREMOTE_CONNECTIONMETHOD_XPORT, &RemotePortXPort_Methods},
        {VKREMOTE_CONNECTIONMETHOD_DRAVAL, &RemotePortDraval_Methods},
        {VKREMOTE_CONNECTIONMETHOD_OMBRA1, &RemotePortOmbra1_Methods},
        {VKREMOTE_CONNECTIONMETHOD_OMBRA2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        VKREMOTE_PORTOPTION o = ConverterOption(c.method);
        // Starts as a pointer that is not null, so that the null expected after a refusal must
        // have been written by RemotePort_Create.
        RemotePort* port = reinterpret_cast<RemotePort*>(0x1);
        VK_RESULT r = RemotePort_Create(&port, events.Owner(), events.Table(), &o);
        if (c.methods == nullptr) {
            EXPECT_EQ(r, VK_RESULT_UNSUPPORTED);
            EXPECT_EQ(port, nullptr);
            continue;
        }
        ASSERT_EQ(r, VK_RESULT_NOERROR);
        // The address of the method table tells which class the factory chose.
        EXPECT_EQ(port->pMethods, c.methods);
        // The port was never opened, so it is released without a close.
        RemotePort_Release(port);
    }
}

TEST(XPortPort, TcpConnectTimingOutIsTriedAgainFromTheTickAndEndsWithTimeout)
{
    vktest::FullListener stalled;  // accepts nothing more: every connect stays in progress
    Rig rig(Answering(MatchingReply(stalled.port)));
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    const std::string begin = "Begin of connect to 127.0.0.1:" + stalled.Service();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The count must have reached this attempt before the time is advanced, or the 8000 units
        // would not count against the new connect.
        ASSERT_TRUE(vktest::Eventually([&] { return CountLines(LogLinesOf(p.port), begin) == attempt; })) << attempt;
        // A time-out of the first or second attempt stays inside the port; the result is reported
        // after the third.
        EXPECT_TRUE(p.events.Read([](Events& e) { return e.connected.empty(); }));
        p.Advance(8000);  // off the port thread, as the tick is: the retry is handed over to it
    }
    ASSERT_TRUE(p.events.WaitConnected());
    std::this_thread::sleep_for(Millis(50));
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_TIMEOUT});
    EXPECT_EQ(CountLines(LogLinesOf(p.port), begin), 3);
}

TEST(XPortPort, AcknowledgeAfterTheWriteTimeoutIsOnlyLogged)
{
    vktest::LoopbackPeer analyzer;
    // Speed code 3 with mode and flow 0 does not match the option, so the port has to write.
    vksim::XPortOptions xo = Answering(SetupReply(analyzer.port, 0, 3, 0));
    xo.acknowledgeWrites = false;
    Rig rig(xo);
    PortUnderTest p(rig.option);
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Writes().size() == 1; }));
    // Switched off before the time-out, so that the query sent after it stays open and the late
    // acknowledge meets a port that is waiting for a set-up reply.
    rig.conv.SetAnswerQueries(false);
    p.Advance(8000);  // the write timed out: the port queries afresh
    // The query before the write and the one after its time-out.
    ASSERT_TRUE(vktest::Eventually([&] { return rig.conv.Queries() == 2; }));
    rig.conv.SendToPeer({0, 0, 0, 0xFB});
    // The line shows that the port has taken the datagram; only then does the missing "Reboot"
    // line mean that it was not acted on.
    ASSERT_TRUE(vktest::Eventually([&] { return CountLines(LogLinesOf(p.port), "<- 00 00 00 FB") == 1; }));
    EXPECT_FALSE(HasLine(p.port, "Reboot"));
    // This time the open query runs out, and unlike a write it is not tried again: the connect
    // ends.
    p.Advance(8000);
    ASSERT_TRUE(p.events.WaitConnected());
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_TIMEOUT});
    EXPECT_TRUE(HasLine(p.port, "Get configuration timeout"));
    EXPECT_FALSE(analyzer.Accept(Millis(100)));
}
