/*
 * Drives a running simulator as the PC side would and compares its answers with exact bytes.
 * Client sends frames over loopback and collects the replies in a buffer from which whole frames
 * or plain bytes are taken, while the simulator's log shows what it received. Most tests share a
 * fixture that starts a fresh simulator; the V1 tests start their own with another protocol, and
 * the descriptor tests hand over a socket pair or a pseudo terminal instead of connecting. Where a
 * test inspects the log or a counter, it first waits for an answer or event, since the simulator
 * works alongside the test.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/Sockets.h"
#include "vksim/Simulator.h"

using vksim::Bytes;
using vksim::Millis;
using vksim::RecordedFrame;
using Clock = std::chrono::steady_clock;

namespace {

// A bare loopback client standing in for the PC side.
class Client {
public:
    // ok_ is computed from fd_, which works because fd_ is declared first and members are
    // initialised in declaration order.
    explicit Client(std::uint16_t port) : fd_(vktest::ConnectLoopback(port)), ok_(fd_ >= 0) {}
    ~Client()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return ok_; }

    void Send(const Bytes& b)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a
        // SIGPIPE that would end the test program.
        ASSERT_EQ(send(fd_, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    void SendControl(std::uint8_t type, const Bytes& payload) { Send(vksim::EncodeV2Control(type, payload)); }
    void SendData(std::uint8_t type, std::uint8_t seq, const Bytes& payload)
    {
        Send(vksim::EncodeV2Data(type, seq, payload));
    }

    // Reads until n bytes arrived, the peer closed, or the time ran out.
    Bytes ReadBytes(std::size_t n, Millis timeout)
    {
        auto deadline = Clock::now() + timeout;
        // The deadline is fixed once, so bytes that trickle in do not extend the wait. A short
        // result means time-out or end of stream; surplus bytes stay in buf_ for the next call.
        while (buf_.size() < n && !eof_) {
            if (!Fill(deadline))
                break;
        }
        std::size_t take = std::min(n, buf_.size());
        Bytes out(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(take));
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(take));
        return out;
    }

    // Next intact V2 frame as its wire bytes, or empty on time-out.
    Bytes ReadFrame(Millis timeout)
    {
        auto deadline = Clock::now() + timeout;
        // Searches the buffer before receiving, so a frame already buffered is returned even after
        // the peer has closed. The FCS is not checked here, which lets a test fetch a deliberately
        // corrupted frame.
        for (;;) {
            // A frame here starts at a flag and ends at the next flag.
            auto start = std::find(buf_.begin(), buf_.end(), 0x16);
            if (start != buf_.end()) {
                auto end = std::find(start + 1, buf_.end(), 0x16);
                if (end != buf_.end()) {
                    if (end == start + 1) {  // flag run
                        // Drops just the first of two adjacent flags; the second may open a frame.
                        // With 16 16 28 in the buffer, the search resumes at 16 28.
                        buf_.erase(buf_.begin(), start + 1);
                        continue;
                    }
                    // Copied before the erase, which invalidates both iterators. The closing flag
                    // goes as well, so the next frame needs an opening flag of its own, as encoded
                    // frames have.
                    Bytes f(start, end + 1);
                    buf_.erase(buf_.begin(), end + 1);
                    return f;
                }
            }
            if (eof_ || !Fill(deadline))
                return {};
        }
    }

    // Data that arrives during the wait is kept in buf_. Fill returns false for a time-out and for
    // the end alike, so eof_ decides the result.
    bool WaitEof(Millis timeout)
    {
        auto deadline = Clock::now() + timeout;
        while (!eof_)
            if (!Fill(deadline))
                break;
        return eof_;
    }

private:
    // One poll and at most one recv per call. A receive error counts as end of stream, and a
    // deadline already passed returns at once, so poll is not given a negative, unlimited time.
    bool Fill(Clock::time_point deadline)
    {
        auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return false;
        std::uint8_t tmp[4096];
        ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buf_.insert(buf_.end(), tmp, tmp + n);
        return true;
    }

    int fd_ = -1;
    bool ok_ = false;
    bool eof_ = false;
    Bytes buf_;
};

vksim::V2Frame Decode(const Bytes& wire)
{
    vksim::V2Frame f;
    EXPECT_GE(wire.size(), 2u);
    // A timed-out ReadFrame gives no bytes, and size() - 2 would then wrap around. The default
    // frame is returned instead and the caller's comparisons go on. EXPECT is used because ASSERT
    // cannot stand in a function that returns a value.
    if (wire.size() >= 2) {
        EXPECT_EQ(vksim::DecodeV2Body(wire.data() + 1, wire.size() - 2, &f), vksim::DecodeStatus::Ok);
    }
    return f;
}

// Limit for things that should happen, where a wait ends as soon as they do. Checks that nothing
// arrives use shorter times, since they run to their full length when they pass.
const Millis kWait(2000);

// Google Test builds a new fixture for each test, so log, counters and fault switches do not carry
// over. The simulator outlives a Client declared in the test body.
class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()); }
    vksim::Simulator sim;
};

}  // namespace

TEST_F(SimulatorTest, AnswersLinkFramesWithTheExactBytes)
{
    struct Case {
        const char* name;
        Bytes sent;  // wire bytes the PC sends
        Bytes want;  // wire bytes the analyzer answers
    };
    // Each case runs on a fresh connection so the analyzer's sequence numbers start at 0.
    const std::vector<Case> cases = {
        {"echo", vksim::EncodeV2Control(0x28, {0x16, 0x01}), vksim::EncodeV2Control(0x29, {0x16, 0x01})},
        {"sense interval 1 is raised to 3",
         vksim::EncodeV2Data(0x40, 0, {0x07, '1', 0x01}),
         {0x16, 0x41, 0x00, 0x07, 0x31, 0x03, 0xF5, 0x14, 0x16}},
        {"unknown operation is refused as unsupported",
         vksim::EncodeV2Data(0x40, 0, {0x07, '9'}),
         {0x16, 0x42, 0x00, 0x07, 0x39, 0x02, 0x00, 0x29, 0x83, 0x16}},
        {"wrong sequence names the expected one", vksim::EncodeV2Data(0x40, 5, {0x07, '3'}),
         vksim::EncodeV2Control(0x3F, {0x00})},
        {"registration is accepted", vksim::EncodeV2Data(0x40, 0, {0x11, '3', 0x01, 0x02, 0x01}),
         vksim::EncodeV2Data(0x41, 0, {0x11, '3'})},
        {"loader frame", vksim::EncodeV2Control(0x18, {0x00, 'X'}), vksim::EncodeV2Control(0x19, {0x00})},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client cl(sim.Port());
        ASSERT_TRUE(cl.ok());
        // The count covers connections since the start, not those open now, so it has to rise by
        // one per case even though the previous client is gone.
        ASSERT_TRUE(sim.WaitForConnections(++n, kWait));
        cl.Send(c.sent);
        EXPECT_EQ(cl.ReadFrame(kWait), c.want);
    }
}

TEST_F(SimulatorTest, ExpectsSequenceNumbersInOrderAndWrapsAfter255)
{
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    // The counter passes 255: i = 256 is sent as 0 and i = 257 as 1, which leaves 2 as the next
    // number. The answers run in step because each request gets one answer.
    for (int i = 0; i < 258; ++i) {
        cl.SendData(0x40, static_cast<std::uint8_t>(i), {static_cast<std::uint8_t>(i & 0x7F), '0'});
        auto f = Decode(cl.ReadFrame(kWait));
        ASSERT_EQ(f.type, 0x41) << i;
        ASSERT_EQ(f.seq, static_cast<std::uint8_t>(i)) << i;
    }
    // One more in order, then a gap: the answer names the expected 3 and the frame is not taken.
    cl.SendData(0x40, 2, {0x01, '0'});
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).type, 0x41);
    cl.SendData(0x40, 4, {0x01, '0'});
    EXPECT_EQ(cl.ReadFrame(kWait), vksim::EncodeV2Control(0x3F, {0x03}));
    // Number 3 is still accepted after 4 was refused, so the refusal did not advance the expected
    // number. In the log the refused frame comes just before this one.
    cl.SendData(0x40, 3, {0x01, '0'});
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).type, 0x41);
    auto frames = sim.Frames();
    ASSERT_GE(frames.size(), 2u);
    EXPECT_FALSE(frames[frames.size() - 2].inSequence);
    EXPECT_TRUE(frames.back().inSequence);
}

TEST_F(SimulatorTest, ResetFrameRestartsTheSequenceNumbers)
{
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    for (std::uint8_t i = 0; i < 3; ++i) {
        cl.SendData(0x40, i, {i, '0'});
        ASSERT_EQ(Decode(cl.ReadFrame(kWait)).seq, i);
    }
    // The reset gets no reply of its own: the next frame read answers the request after it. Both
    // directions restart, as request 0 is accepted and its answer carries 0, where 3 would have
    // followed.
    cl.SendControl(0x30, {0x01});
    cl.SendData(0x40, 0, {0x09, '0'});
    auto f = Decode(cl.ReadFrame(kWait));
    EXPECT_EQ(f.type, 0x41);
    EXPECT_EQ(f.seq, 0);
    EXPECT_EQ(f.payload, (Bytes{0x09, '0'}));
}

TEST_F(SimulatorTest, SendsKeepAliveWhileAnIntervalIsGrantedAndStopsWhenTold)
{
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    const Bytes keepAlive = vksim::EncodeV2Control(0x31, {10});
    // Taken before the request, and the elapsed time after Sync, so that the span covers the whole
    // period in which keep-alives could be sent. A shorter span would make the limit below too
    // strict.
    const auto t0 = Clock::now();
    cl.SendData(0x40, 0, {0x01, '1', 10});  // 10 x 10 units = 50 ms
    ASSERT_EQ(Decode(cl.ReadFrame(kWait)).payload, (Bytes{0x01, '1', 10}));
    EXPECT_EQ(cl.ReadFrame(kWait), keepAlive);
    sim.SetStopSending(true);
    ASSERT_TRUE(sim.Sync(kWait));
    const auto granted = Clock::now() - t0;
    // What was sent before the stop is already on its way, however late this thread got to
    // read it; it is at most one keep-alive per interval.
    int sent = 1;
    // Waits 60 ms, longer than the 50 ms interval, so a gap means that the backlog is used up. The
    // limit of 100 ends the loop if the keep-alives do not stop.
    for (Bytes f = cl.ReadFrame(Millis(60)); !f.empty() && sent < 100; f = cl.ReadFrame(Millis(60))) {
        EXPECT_EQ(f, keepAlive);
        ++sent;
    }
    // Counts intervals of 40 ms instead of 50 to leave room for timer jitter. With 100 ms elapsed,
    // the whole-number division gives 2, so 3 keep-alives are allowed.
    EXPECT_LE(sent, granted / Millis(40) + 1) << "keep-alives come faster than the granted interval";
    EXPECT_TRUE(cl.ReadFrame(Millis(300)).empty()) << "a keep-alive after the stop";
}

TEST_F(SimulatorTest, FaultSwitchesChangeWhatTheAnalyzerSends)
{
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    std::uint8_t seq = 0;
    // Each call uses up one sequence number, so the four requests carry 0 to 3. Every fault is
    // switched off before the next, so that one acts at a time.
    auto request = [&] { cl.SendData(0x40, seq++, {0x05, '0'}); };

    sim.SetCorruptFcs(true);
    request();
    Bytes bad = cl.ReadFrame(kWait);
    ASSERT_FALSE(bad.empty());
    vksim::V2Frame f;
    EXPECT_EQ(vksim::DecodeV2Body(bad.data() + 1, bad.size() - 2, &f), vksim::DecodeStatus::BadFcs);
    sim.SetCorruptFcs(false);

    sim.SetOutOfSequence(true);
    request();
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).seq, 2);  // 1 is the right number
    sim.SetOutOfSequence(false);

    sim.SetAnswerDelay(Millis(150));
    auto t0 = Clock::now();
    request();
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).type, 0x41);
    EXPECT_GE(Clock::now() - t0, Millis(150));
    sim.SetAnswerDelay(Millis(0));

    sim.SetSilent(true);
    request();
    EXPECT_TRUE(cl.ReadFrame(Millis(200)).empty());
    // Silence alone could also mean that the request was lost. Finding number 3 in the log proves
    // that it arrived and was left unanswered; a result of 0 or more is taken as found.
    EXPECT_GE(
        sim.WaitForFrame([&](const RecordedFrame& r) { return r.kind == RecordedFrame::V2Data && r.seq == 3; }, kWait),
        0);
    sim.SetSilent(false);

    sim.CloseConnection();
    EXPECT_TRUE(cl.WaitEof(kWait));
    // The simulator closed the connection itself, so it must not count this as a close by the
    // peer.
    EXPECT_EQ(sim.PeerCloses(), 0);
}

TEST_F(SimulatorTest, RecordsBytesAndFramesWhateverTheChunking)
{
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    Bytes stream{0x16, 0x16};
    Bytes echo = vksim::EncodeV2Control(0x28, {0x10, 0x11, 0x13, 0x16});
    Bytes broken = vksim::EncodeV2Control(0x28, {0x01});
    // Changes the payload byte 0x01 to 0x21 and leaves the FCS as it was. 0x21 is not a reserved
    // byte, so the frame keeps its boundaries and fails on the FCS alone.
    broken[2] ^= 0x20;
    stream.insert(stream.end(), echo.begin(), echo.end());
    stream.insert(stream.end(), broken.begin(), broken.end());
    for (std::uint8_t b : stream) {
        // Sends single bytes with a short pause, so that the simulator tends to receive the frames
        // in fragments.
        cl.Send({b});
        usleep(200);
    }
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).payload, (Bytes{0x10, 0x11, 0x13, 0x16}));
    ASSERT_TRUE(sim.WaitForReceived(stream.size(), kWait));
    EXPECT_EQ(sim.Received(), stream);
    ASSERT_GE(sim.WaitForFrame([](const RecordedFrame& r) { return r.kind == RecordedFrame::V2Bad; }, kWait), 0);
    auto frames = sim.Frames();
    // The raw record holds the two leading flags, but they make no frame, so the log has just the
    // echo and the damaged frame.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, RecordedFrame::V2Control);
    EXPECT_EQ(frames[0].payload, (Bytes{0x10, 0x11, 0x13, 0x16}));
    EXPECT_EQ(frames[1].status, vksim::DecodeStatus::BadFcs);
    EXPECT_TRUE(cl.ReadFrame(Millis(100)).empty());  // nothing answers a damaged frame
}

TEST_F(SimulatorTest, HandlerTableAndRefusalsReplaceTheBuiltInAnswers)
{
    // The bytes given to Accept follow the first two request bytes, which the answer repeats: 21
    // '5' and then AB CD.
    sim.SetRequestHandler('5', [](vksim::Session& s, const RecordedFrame& r) { s.Accept(r, {0xAB, 0xCD}); });
    sim.RejectOperation('3', 5);
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    cl.SendData(0x40, 0, {0x21, '5', 0x00});
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).payload, (Bytes{0x21, '5', 0xAB, 0xCD}));
    cl.SendData(0x40, 1, {0x22, '3', 0x01, 0x02, 0x01});
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).payload, (Bytes{0x22, '3', 0x05, 0x00}));
    // Reason 0 lifts the refusal, so the built-in answer to '3' returns. Reason 5 came back above
    // as two bytes, low byte first: 05 00.
    sim.RejectOperation('3', 0);
    cl.SendData(0x40, 2, {0x23, '3', 0x01, 0x02, 0x01});
    EXPECT_EQ(Decode(cl.ReadFrame(kWait)).payload, (Bytes{0x23, '3'}));
}

TEST_F(SimulatorTest, ModelRequestIsAnsweredWithTheRequestedItems)
{
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    // Asks for items 0x0001, 0x0003 and 0x0999, low byte first. The answer gives each known item
    // as its number, a length byte and that many value bytes; 0x0999 is left out and does not make
    // the whole request fail.
    cl.SendData(0x40, 0, {0x02, '4', 0x01, 0x00, 0x03, 0x00, 0x99, 0x09});
    auto f = Decode(cl.ReadFrame(kWait));
    EXPECT_EQ(f.payload, (Bytes{0x02, '4', 0x01, 0x00, 4, 0x01, 0x01, 0x02, 0x00, 0x03, 0x00, 2, 0x00, 0x02}));
}

TEST(SimulatorV1, AnswersTheConnectionDialogue)
{
    struct Case {
        const char* name;
        vksim::Protocol protocol;
        Bytes sent;
        Bytes want;
    };
    // The probe the PC sends as an echo request reads as cancels and a command "@@@" in V1.
    Bytes probe = vksim::EncodeV2Control(0x28, {'/', '/', '/', '%', '@', '@', '@', '\r', '\n', '#', '#', '#'});
    const std::vector<Case> cases = {
        {"probe", vksim::Protocol::V1, probe, {'?'}},
        {"@X refused", vksim::Protocol::V1, vksim::EncodeV1Command("@X"), {'?'}},
        {"T0 gives the model line",
         vksim::Protocol::V1,
         vksim::EncodeV1Command("T0"),
         {'*', 'V', 'K', '-', 'O', 'S', 'K', 'C', ' ', '1', '.', '2', '0', '\r'}},
        {"Q", vksim::Protocol::V1, vksim::EncodeV1Command("Q"), {'*'}},
        {"binary block with a good checksum", vksim::Protocol::V1, vksim::EncodeV1BinaryFromPc({1, 2}), {'*'}},
        {"binary block with a bad checksum", vksim::Protocol::V1, {'&', 2, 0, 1, 2, 0xFD}, {'?'}},
        {"@X accepted", vksim::Protocol::V1Switchable, vksim::EncodeV1Command("@X"), {'*'}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The protocol is fixed by the options at construction, so each case gets its own
        // simulator. This also keeps an accepted "@X" from affecting a later case.
        vksim::SimOptions o;
        o.protocol = c.protocol;
        vksim::Simulator sim(o);
        ASSERT_TRUE(sim.Start());
        Client cl(sim.Port());
        ASSERT_TRUE(cl.ok());
        cl.Send(c.sent);
        EXPECT_EQ(cl.ReadBytes(c.want.size(), kWait), c.want);
        // Reads on briefly after the expected bytes, because an answer that merely begins
        // correctly would otherwise pass.
        EXPECT_TRUE(cl.ReadBytes(1, Millis(50)).empty());
    }
}

TEST(SimulatorV1, SwitchesToV2AfterAcceptingTheSwitch)
{
    vksim::SimOptions o;
    o.protocol = vksim::Protocol::V1Switchable;
    vksim::Simulator sim(o);
    ASSERT_TRUE(sim.Start());
    Client cl(sim.Port());
    ASSERT_TRUE(cl.ok());
    Bytes both = vksim::EncodeV1Command("@X");
    Bytes echo = vksim::EncodeV2Control(0x28, {'*'});
    both.insert(both.end(), echo.begin(), echo.end());
    cl.Send(both);  // one chunk: the bytes after the switch already belong to V2
    // Takes the V1 answer alone. Anything of the V2 answer that came with it stays in the client's
    // buffer, where ReadFrame finds it.
    EXPECT_EQ(cl.ReadBytes(1, kWait), Bytes{'*'});
    EXPECT_EQ(cl.ReadFrame(kWait), vksim::EncodeV2Control(0x29, {'*'}));
    auto frames = sim.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].kind, RecordedFrame::V1Command);
    EXPECT_EQ(frames[1].kind, RecordedFrame::V2Control);
}

// The simulator is given one end of a socket pair and counts as connected at once, with no accept
// to wait for. The test closes just its own end, sv[1]; that must raise the peer-close count and
// end the connected state.
TEST(SimulatorDescriptor, ServesAnAdoptedDescriptorAndReportsItsEnd)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    vksim::Simulator sim;
    ASSERT_TRUE(sim.StartOnDescriptor(sv[0]));
    EXPECT_TRUE(sim.Connected());
    Bytes echo = vksim::EncodeV2Control(0x28, {0x13});
    ASSERT_EQ(write(sv[1], echo.data(), echo.size()), static_cast<ssize_t>(echo.size()));
    Bytes want = vksim::EncodeV2Control(0x29, {0x13});
    Bytes got(want.size());
    size_t have = 0;
    while (have < got.size()) {
        pollfd p{sv[1], POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 2000), 0);
        ssize_t n = read(sv[1], got.data() + have, got.size() - have);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, want);
    close(sv[1]);
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kWait));
    EXPECT_FALSE(sim.Connected());
}

TEST(SimulatorDescriptor, ServesAPseudoTerminalLikeASerialLine)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    // Raw mode must be set before data flows. By default the terminal would echo the simulator's
    // output back to it as input, hold input until a line is complete and translate carriage
    // returns and line feeds.
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);

    vksim::SimOptions o;
    o.protocol = vksim::Protocol::V1;
    vksim::Simulator sim(o);
    ASSERT_TRUE(sim.StartOnDescriptor(master));
    Bytes cmd = vksim::EncodeV1Command("Q");
    ASSERT_EQ(write(slave, cmd.data(), cmd.size()), static_cast<ssize_t>(cmd.size()));
    pollfd p{slave, POLLIN, 0};
    // Bounds the wait, since the read below would block without limit if no answer came.
    ASSERT_GT(poll(&p, 1, 2000), 0);
    std::uint8_t c = 0;
    ASSERT_EQ(read(slave, &c, 1), 1);
    EXPECT_EQ(c, '*');
    ASSERT_GE(sim.WaitForFrame(
                  [](const RecordedFrame& r) { return r.kind == RecordedFrame::V1Command && r.text == "Q"; }, kWait),
              0);
    // Closing the last slave descriptor is how the line ends. On Linux a read on the master then
    // fails with EIO instead of returning 0, and the simulator has to count that as a peer close
    // too.
    close(slave);
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kWait));
}
