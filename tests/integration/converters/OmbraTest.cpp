// The OMBRA port against the simulated converter (or a bare loopback peer standing for one),
// and its packet reader fed directly with every header in several chunkings.
#include <thread>

#include "ConverterHarness.h"
#include "remote/port/RemotePortOmbra1.h"
#include "vksim/SimOmbra.h"

using namespace conv;

namespace {

// The Windows socket error 10053 (0x2745, connection aborted) in HRESULT form. One test below also
// uses it in its table as a mark for "some failure", where the exact code is left open.
constexpr VK_RESULT kConnAborted = static_cast<VK_RESULT>(0x80072745u);

// Builds a packet as it stands on the wire: type, payload length with the high byte first, status,
// payload. A payload of 300 bytes gives the length bytes 0x01 0x2C. The length has 16 bits, so a
// payload must stay below 65536 bytes.
Bytes Packet(std::uint8_t type, std::uint8_t status, const Bytes& payload)
{
    Bytes p{type, static_cast<std::uint8_t>(payload.size() >> 8), static_cast<std::uint8_t>(payload.size()), status};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

// The port argument is the TCP port of the converter, passed as decimal text in SerialService. The
// serial channel is a different field, o.Port, which stays 0 unless a test sets it.
VKREMOTE_PORTOPTION OmbraOption(std::uint16_t port, int baud = 115200, int parity = VKREMOTE_NOPARITY,
                                VK_BOOL xcontrol = 0)
{
    VKREMOTE_PORTOPTION o = ConverterOption(VKREMOTE_CONNECTIONMETHOD_OMBRA1, baud, parity, xcontrol);
    std::snprintf(o.SerialService, sizeof o.SerialService, "%u", port);
    return o;
}

// An OMBRA port whose channel is open on a simulated converter without an analyzer behind it.
struct OpenRig {
    // Declared before the port, so that it is destroyed after it: the port closes while its
    // converter still exists.
    vksim::SimOmbra conv;
    std::unique_ptr<PortUnderTest> p;

    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure here is recorded
    // but the test goes on. Once this has run, the converter holds three packets (create, DTR,
    // RTS); the tests therefore wait for packet 4 to see their first write request.
    explicit OpenRig(vksim::OmbraOptions oo = {}) : conv(oo)
    {
        EXPECT_TRUE(conv.Start(nullptr));
        p = std::make_unique<PortUnderTest>(OmbraOption(conv.Port()));
        EXPECT_EQ(RemotePort_Connect(p->port), VK_RESULT_NOERROR);
        EXPECT_TRUE(p->events.WaitConnected());
        EXPECT_EQ(p->events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_NOERROR});
    }
    size_t Sent()
    {
        return p->events.Read([](Events& e) { return e.sent.size(); });
    }
};

// The three opening commands are still answered, so OpenRig connects as usual. A test then sends
// the write responses itself and decides when they come and what they say.
vksim::OmbraOptions WritesUnanswered()
{
    vksim::OmbraOptions oo;
    oo.answerWrites = false;
    return oo;
}

}  // namespace

TEST(OmbraPort, ChannelIsOpenedWithTheParameterBlockThenDtrAndRts)
{
    // In the block, byte 0 is the channel, byte 2 the parity (0 none, 1 odd, 2 even) and bytes 4
    // to 7 the baud rate with the high byte first: 00 01 C2 00 is 115200 and 00 00 25 80 is 9600.
    // The last byte is 0x83 with XControl and 0x80 without.
    struct Case {
        const char* name;
        int baud;
        int parity;
        VK_BOOL xcontrol;
        int channel;
        Bytes block;  // offsets 8 to 23 of the IRP_MJ_CREATE packet
    } cases[] = {
        {"115200 even, XControl, channel 1",
         115200,
         VKREMOTE_EVENPARITY,
         1,
         1,
         {1, 0, 2, 8, 0x00, 0x01, 0xC2, 0x00, 0, 0, 0, 8, 0, 0, 0, 0x83}},
        {"9600 odd, channel 0",
         9600,
         VKREMOTE_ODDPARITY,
         0,
         0,
         {0, 0, 1, 8, 0x00, 0x00, 0x25, 0x80, 0, 0, 0, 8, 0, 0, 0, 0x80}},
        {"230400 no parity",
         230400,
         VKREMOTE_NOPARITY,
         0,
         0,
         {0, 0, 0, 8, 0x00, 0x03, 0x84, 0x00, 0, 0, 0, 8, 0, 0, 0, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vksim::SimOmbra conv;
        ASSERT_TRUE(conv.Start(nullptr));
        VKREMOTE_PORTOPTION o = OmbraOption(conv.Port(), c.baud, c.parity, c.xcontrol);
        o.Port = c.channel;
        PortUnderTest p(o);
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        ASSERT_TRUE(p.events.WaitConnected());
        EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_NOERROR});
        // The length 0x14 is 20: four address bytes and the 16 of the block, which makes 24 bytes
        // with the header. The DTR (0x0A) and RTS (0x0C) commands follow as bare headers, so the
        // whole exchange is 32 bytes, and comparing them all fixes the order as well.
        Bytes expected{0x01, 0x00, 0x14, 0x00, 127, 0, 0, 1};  // the PC's address on the connection
        expected.insert(expected.end(), c.block.begin(), c.block.end());
        expected.insert(expected.end(), {0x0A, 0, 0, 0, 0x0C, 0, 0, 0});
        EXPECT_EQ(conv.ReceivedBytes(), expected);
        // The port itself reports no CONNECTED state; success is told through OnConnected.
        EXPECT_EQ(p.events.Read([](Events& e) { return e.states; }),
                  (std::vector<int>{VKREMOTE_CONNECTIONSTATE_RESOLVENAME, VKREMOTE_CONNECTIONSTATE_CONNECTHOST,
                                    VKREMOTE_CONNECTIONSTATE_CONFIGURATION}));
        std::vector<std::string> lines = LogLinesOf(p.port);
        for (const char* line : {"send IRP_MJ_CREATE command", "IRP_MJ_CREATE response received",
                                 "send IOCTL_SERIAL_SET_DTR command", "IOCTL_SERIAL_SET_DTR response received",
                                 "send IOCTL_SERIAL_SET_RTS command", "IOCTL_SERIAL_SET_RTS response received"})
            EXPECT_EQ(CountLines(lines, line), 1) << line;
    }
}

TEST(OmbraPort, RefusedChannelCommandEndsTheConnectWithFailed)
{
    struct Case {
        const char* name;
        // Status bytes the converter gives to the three commands. Any value but 0 is a refusal,
        // and 1 and 7 lead to the same VK_RESULT_FAILED.
        std::uint8_t create, dtr, rts;
        size_t packets;  // commands the PC sent before giving up
    } cases[] = {
        {"IRP_MJ_CREATE refused", 1, 0, 0, 1},
        {"SET_DTR refused", 0, 7, 0, 2},
        {"SET_RTS refused", 0, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vksim::OmbraOptions oo;
        oo.createStatus = c.create;
        oo.dtrStatus = c.dtr;
        oo.rtsStatus = c.rts;
        vksim::SimOmbra conv(oo);
        ASSERT_TRUE(conv.Start(nullptr));
        PortUnderTest p(OmbraOption(conv.Port()));
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        ASSERT_TRUE(p.events.WaitConnected());
        EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_FAILED});
        // The packet count shows where the port stopped: after a refused create neither DTR nor
        // RTS may follow, after a refused DTR no RTS.
        EXPECT_EQ(conv.Packets().size(), c.packets);
        EXPECT_FALSE(p.port->fConnected);
    }
}

TEST(OmbraPort, ChannelOpeningFaultsEndTheConnect)
{
    struct Case {
        const char* name;
        Bytes answer;  // what the converter sends after the IRP_MJ_CREATE packet; empty: nothing
        VK_RESULT result;
    } cases[] = {
        {"no answer within 5000 units", {}, VK_RESULT_TIMEOUT},
        {"IRP_MJ_CREATE response with a payload", Packet(1, 0, {0x00}), VK_RESULT_INVALIDDATA},
        {"converter closes the connection", {0xFF}, kConnAborted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A bare peer instead of the simulator, because the test writes the faulty answers itself.
        vktest::LoopbackPeer conv;
        PortUnderTest p(OmbraOption(conv.port));
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        ASSERT_TRUE(conv.Accept());
        // Header and 20 payload bytes. With the whole create packet read, the port is waiting for
        // the response, so the time advanced below counts against that wait and not against the
        // TCP connect.
        ASSERT_EQ(conv.ReadUpTo(24, kWait).size(), 24u);
        if (c.answer.empty()) {
            // 4990 units must not end the wait and 10 more must, which pins the limit to 5000
            // within this step. The sleep gives a report that comes too early the time to show up.
            p.Advance(4990);
            std::this_thread::sleep_for(Millis(20));
            EXPECT_TRUE(p.events.Read([](Events& e) { return e.connected.empty(); }));
            p.Advance(10);
        } else if (c.answer == Bytes{0xFF}) {
            // The single byte 0xFF in the table is a mark for this branch and is never sent.
            shutdown(conv.fd, SHUT_RDWR);
        } else {
            ASSERT_TRUE(conv.SendAll(c.answer));
        }
        ASSERT_TRUE(p.events.WaitConnected());
        VK_RESULT r = p.events.Read([](Events& e) { return e.connected[0]; });
        if (c.result == kConnAborted)
            EXPECT_TRUE(VK_FAILED(r)) << std::hex << r;  // the loss as the socket reports it
        else
            EXPECT_EQ(r, c.result);
        // A second report, for instance from the closing of the socket after the time-out, would
        // arrive in this pause; a connect may end just once.
        std::this_thread::sleep_for(Millis(20));
        EXPECT_EQ(p.events.Read([](Events& e) { return e.connected.size(); }), 1u);
    }
}

TEST(OmbraPort, LinkFrameGoesOutAsAWriteRequestAndIsReportedSentOnlyOnItsResponse)
{
    OpenRig rig(WritesUnanswered());
    // The opening commands are already recorded, so the comparison below starts behind them.
    const size_t before = rig.conv.ReceivedBytes().size();
    const Bytes frame{0x16, 1, 2, 3, 4, 5, 6, 7, 8, 0x16};
    RemoteFrame* first = rig.p->Queue(frame);
    RemoteFrame* second = rig.p->Queue({0x16, 'B', 0x16});
    ASSERT_TRUE(rig.conv.WaitForPackets(4, kWait));
    Bytes wire = rig.conv.ReceivedBytes();
    Bytes expected{0x02, 0x00, 0x0A, 0x00};
    expected.insert(expected.end(), frame.begin(), frame.end());
    // The header says type 2, length 0x000A for the ten bytes, status 0. As the comparison runs to
    // the end of what was received, it also shows that the second frame has not followed yet.
    EXPECT_EQ(Bytes(wire.begin() + static_cast<long>(before), wire.end()), expected);
    std::this_thread::sleep_for(Millis(50));
    EXPECT_EQ(rig.Sent(), 0u) << "not reported before the converter answers";
    EXPECT_EQ(rig.conv.Packets().size(), 4u) << "one packet outstanding at a time";

    // A write response carries the number of bytes written as two bytes, high byte first. 0x000A
    // becomes the size 10 reported for the frame, and the response releases the second frame as
    // packet 5.
    rig.conv.SendRaw(Packet(2, 0, {0x00, 0x0A}));
    ASSERT_TRUE(rig.conv.WaitForPackets(5, kWait));
    ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 1; }));
    Sent s = rig.p->events.Read([](Events& e) { return e.sent[0]; });
    EXPECT_EQ(s.result, VK_RESULT_NOERROR);
    EXPECT_EQ(s.frame, first);
    EXPECT_EQ(s.size, 10u);
    EXPECT_EQ(rig.conv.Packets()[4].payload, (Bytes{0x16, 'B', 0x16}));

    // The count is the converter's, and a failure status fails the frame.
    rig.conv.SendRaw(Packet(2, 3, {0x00, 0x02}));
    ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 2; }));
    s = rig.p->events.Read([](Events& e) { return e.sent[1]; });
    EXPECT_EQ(s.frame, second);
    EXPECT_EQ(s.result, VK_RESULT_FAILED);
    // The frame has three bytes, but the response counted two: the size is taken from the response
    // even when its status is a failure.
    EXPECT_EQ(s.size, 2u);
    // Queue keeps the reference from creating each frame, and it is dropped after the last
    // comparison of pointers: the address of a freed frame could be given to another one.
    rig.p->ReleaseFrames();
}

TEST(OmbraPort, DataPacketSplitOverChunksIsPassedUpPieceByPiece)
{
    OpenRig rig;
    // 300 bytes need both length bytes (0x01 0x2C). The filler i * 7, cut to a byte, does not
    // repeat within 256 bytes, so a piece that is lost, doubled or out of place shows up.
    Bytes payload(300);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 7);
    Bytes packet = Packet(17, 0, payload);
    // Header and 100 bytes, then 100, then 100: each chunk waits until the last was taken.
    const size_t cuts[] = {0, 104, 204, 304};
    for (int i = 0; i < 3; ++i) {
        rig.conv.SendRaw(
            Bytes(packet.begin() + static_cast<long>(cuts[i]), packet.begin() + static_cast<long>(cuts[i + 1])));
        ASSERT_TRUE(rig.p->events.WaitFor([&](Events& e) { return e.pieces.size() == static_cast<size_t>(i + 1); }));
    }
    EXPECT_EQ(rig.p->events.Received(), payload);
    auto pieces = rig.p->events.Read([](Events& e) { return e.pieces; });
    // The first chunk has 104 bytes, but its four header bytes are not passed up, which leaves
    // three pieces of 100.
    for (const Bytes& piece : pieces)
        EXPECT_EQ(piece.size(), 100u);
}

TEST(OmbraPort, PacketsJoinedInOneChunkAreAllHandled)
{
    OpenRig rig(WritesUnanswered());
    RemoteFrame* f = rig.p->Queue({0x16, 'A', 0x16});
    ASSERT_TRUE(rig.conv.WaitForPackets(4, kWait));
    Bytes joined = Packet(2, 0, {0x00, 0x03});
    // The unknown packet stands between two data packets on purpose: 'z' can arrive only if the
    // reader skips exactly the three payload bytes that the header of type 99 announces.
    for (const Bytes& p : {Packet(17, 0, {'x', 'y'}), Packet(99, 0, {1, 2, 3}), Packet(17, 0, {'z'})})
        joined.insert(joined.end(), p.begin(), p.end());
    rig.conv.SendRaw(joined);
    // One chunk causes both kinds of event, so the wait names them together before anything is
    // read.
    ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 1 && e.pieces.size() == 2; }));
    EXPECT_EQ(rig.p->events.Received(), (Bytes{'x', 'y', 'z'}));
    EXPECT_EQ(rig.p->events.Read([](Events& e) { return e.sent[0].frame; }), f);
    EXPECT_EQ(CountLines(LogLinesOf(rig.p->port), "Unknown packet (99) received"), 1);
    rig.p->ReleaseFrames();
}

TEST(OmbraPort, ProtocolFaultsAndAnUnansweredWriteEndTheConnection)
{
    struct Case {
        const char* name;
        Bytes answer;  // sent while a write request is outstanding; empty: time passes instead
        VK_RESULT frameResult;
    } cases[] = {
        {"write response without its count", Packet(2, 0, {}), VK_RESULT_INVALIDDATA},
        {"write response with one count byte", Packet(2, 0, {0x01}), VK_RESULT_INVALIDDATA},
        {"IRP_MJ_CREATE response with a payload", Packet(1, 0, {0, 0}), VK_RESULT_INVALIDDATA},
        {"SET_DTR response with a payload", Packet(10, 0, {9}), VK_RESULT_INVALIDDATA},
        {"no response within 5000 units", {}, VK_RESULT_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A rig for each case, since every one of these faults costs the connection.
        OpenRig rig(WritesUnanswered());
        RemoteFrame* f = rig.p->Queue({0x16, 'A', 0x16});
        ASSERT_TRUE(rig.conv.WaitForPackets(4, kWait));
        if (c.answer.empty()) {
            // The same boundary as for the channel opening, here for the response to a write:
            // nothing at 4990 units, the time-out at 5000.
            rig.p->Advance(4990);
            std::this_thread::sleep_for(Millis(20));
            EXPECT_EQ(rig.Sent(), 0u);
            rig.p->Advance(10);
        } else {
            rig.conv.SendRaw(c.answer);
        }
        ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 1; }));
        Sent s = rig.p->events.Read([](Events& e) { return e.sent[0]; });
        EXPECT_EQ(s.frame, f);
        // The frame is given the actual cause, while the receiving side is told of an aborted
        // connection whatever the cause was.
        EXPECT_EQ(s.result, c.frameResult);
        EXPECT_EQ(s.size, 0u);
        ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) {
            return std::find(e.receiveErrors.begin(), e.receiveErrors.end(), kConnAborted) != e.receiveErrors.end();
        })) << "the link hears of the lost connection";
        // Later frames fail at once instead of waiting for an answer that cannot come.
        rig.p->Queue({0x16, 'B', 0x16});
        ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 2; }));
        EXPECT_TRUE(VK_FAILED(rig.p->events.Read([](Events& e) { return e.sent[1].result; })));
        // Still the three opening packets and the first write: frame B failed without reaching the
        // wire.
        EXPECT_EQ(rig.conv.Packets().size(), 4u);
        rig.p->ReleaseFrames();
    }
}

TEST(OmbraPort, FrameTooBigForAWriteRequestIsRefusedBeforeAnythingIsSent)
{
    OpenRig rig;
    const size_t before = rig.conv.ReceivedBytes().size();
    // One byte more than a write request takes. The limit is 4100 payload bytes, or 4104 with the
    // header.
    Bytes big(4101, 0x55);
    RemoteFrame* f = rig.p->Queue(big);
    ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 1; }));
    Sent s = rig.p->events.Read([](Events& e) { return e.sent[0]; });
    EXPECT_EQ(s.frame, f);
    EXPECT_EQ(s.result, VK_RESULT_BUFFEROVERFLOW);
    EXPECT_EQ(s.size, 0u);
    EXPECT_EQ(rig.conv.ReceivedBytes().size(), before);

    // The largest that fits goes out whole, and the connection is still usable.
    Bytes largest(4100, 0x66);
    rig.p->Queue(largest);
    // The refused frame used up no packet, so the largest one is the fourth, at index 3. This rig
    // answers its writes, so the count of 4100 comes back without help from the test.
    ASSERT_TRUE(rig.conv.WaitForPackets(4, kWait));
    EXPECT_EQ(rig.conv.Packets()[3].payload, largest);
    ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return e.sent.size() == 2; }));
    EXPECT_EQ(rig.p->events.Read([](Events& e) { return e.sent[1].result; }), VK_RESULT_NOERROR);
    EXPECT_EQ(rig.p->events.Read([](Events& e) { return e.sent[1].size; }), 4100u);
    rig.p->ReleaseFrames();
}

TEST(OmbraPort, DisconnectShutsTheConnectionAndCompletesTheFrameWaitingForItsResponse)
{
    OpenRig rig(WritesUnanswered());
    RemoteFrame* f = rig.p->Queue({0x16, 'A', 0x16});
    ASSERT_TRUE(rig.conv.WaitForPackets(4, kWait));
    ASSERT_EQ(RemotePort_Disconnect(rig.p->port), VK_RESULT_NOERROR);
    // The two reports may come in either order, so both are awaited before either is read.
    ASSERT_TRUE(rig.p->events.WaitFor([](Events& e) { return !e.disconnected.empty() && e.sent.size() == 1; }));
    EXPECT_EQ(rig.p->events.Read([](Events& e) { return e.disconnected[0]; }), VK_RESULT_NOERROR);
    Sent s = rig.p->events.Read([](Events& e) { return e.sent[0]; });
    EXPECT_EQ(s.frame, f);
    // Which failure the abandoned frame gets is left open; what counts is that it is completed and
    // not reported as sent.
    EXPECT_TRUE(VK_FAILED(s.result));
    // A new connection opens the channel again from the start.
    ASSERT_EQ(RemotePort_Connect(rig.p->port), VK_RESULT_NOERROR);
    // The first entry is from the connect in OpenRig, the second belongs to the new connection.
    ASSERT_TRUE(rig.p->events.WaitConnected(2));
    EXPECT_EQ(rig.p->events.Read([](Events& e) { return e.connected[1]; }), VK_RESULT_NOERROR);
    EXPECT_EQ(rig.conv.Connections(), 2);
    // Packets are numbered across connections: indexes 0 to 3 are the old opening and the write,
    // so index 4 is the first packet of the new connection. Type 1 is the create command, so the
    // abandoned frame was not sent again ahead of it.
    EXPECT_EQ(rig.conv.Packets()[4].type, 1);
    rig.p->ReleaseFrames();
}

TEST(OmbraPort, TcpConnectTimeoutEndsTheConnect)
{
    vktest::FullListener stalled;
    PortUnderTest p(OmbraOption(stalled.port));
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    // Time may pass only once the connect has begun; units advanced earlier would not count
    // against it.
    ASSERT_TRUE(vktest::Eventually(
        [&] { return CountLines(LogLinesOf(p.port), "Begin of connect to 127.0.0.1:" + stalled.Service()) == 1; }));
    p.Advance(8000);
    ASSERT_TRUE(p.events.WaitConnected());
    EXPECT_EQ(p.events.Read([](Events& e) { return e.connected; }), std::vector<VK_RESULT>{VK_RESULT_TIMEOUT});
    // 0x80070102 is the HRESULT form of the Windows code 258, WAIT_TIMEOUT, so the log shows the
    // same result as the event.
    EXPECT_EQ(CountLines(LogLinesOf(p.port), "End of connect (Result=0x80070102)"), 1);
}

TEST(OmbraPort, EmptyServiceMeansTheConverterDefault)
{
    // ConverterOption clears the whole structure, so SerialService is an empty string here.
    PortUnderTest p(ConverterOption(VKREMOTE_CONNECTIONMETHOD_OMBRA1));
    ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
    // The resolve line is enough. Nothing has to listen on port 33333, so the outcome of the
    // connect is not looked at, and the destructor closes the port in whatever state it is.
    ASSERT_TRUE(
        vktest::Eventually([&] { return CountLines(LogLinesOf(p.port), "Start of resolve 127.0.0.1:33333") == 1; }));
}
