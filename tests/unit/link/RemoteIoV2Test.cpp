/*
 * Exercises the V2 side of the link: framing with 0x16 flags, escapes and two check bytes,
 * sequence numbers for data frames, the link's own answers, supervision by timer, port events,
 * open and close, and logging. The tests drive a LinkHarness with sends, received bytes, timer
 * steps or port events, then collect bytes with Pump and callbacks with Events. Pump also reports
 * the queued frames as sent, which the keep-alive logic waits for. Both calls empty what they
 * return, so some of them are there just to clear earlier output. The frame class has to be set up
 * before the tests run.
 */
#include <atomic>
#include <thread>

#include "LinkFixture.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"

#include <cstdio>

namespace {

// Pairs set-up and release of the frame class around the whole run. A fatal failure in SetUp makes
// gtest skip the tests, so none runs without the class.
class FrameClassEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR); }
    void TearDown() override { RemoteFrame_ClassFinalize(); }
};

// Registration happens while globals are initialised, before the tests start. gtest takes
// ownership of the object, so it must not be deleted here.
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new FrameClassEnvironment);

// Works on a list already fetched, not on the harness, so that one Events result can be filtered
// for several kinds; a second Events call would find those events gone.
std::vector<LinkEvent> Only(const std::vector<LinkEvent>& ev, const std::string& kind)
{
    std::vector<LinkEvent> r;
    for (const auto& e : ev)
        if (e.kind == kind)
            r.push_back(e);
    return r;
}

TEST(RemoteIoSend, ExamplesGoOutByteForByte)
{
    struct Case {
        const char* name;
        Bytes bytes;  // as handed to RemoteIo_SendV2Frame
        Bytes wire;
    };
    // The link adds both flags and the two check bytes. A content byte of 0x16 is sent as 0x10
    // followed by 0x16 ^ 0x40 = 0x56, so 28 16 leaves as 16 28 10 56 03 97 16.
    const std::vector<Case> cases = {
        {"reset kind 0", B({0x30, 0x00}), B({0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16})},
        {"reset kind 1", B({0x30, 0x01}), B({0x16, 0x30, 0x01, 0x6C, 0xA8, 0x16})},
        {"keep-alive 100", B({0x31, 0x64}), B({0x16, 0x31, 0x64, 0x1F, 0x85, 0x16})},
        // The placeholder 0xAA is replaced by the transmit sequence number 0.
        {"data frame", B({0x40, 0xAA, 0x01, 0x31, 0x64}), B({0x16, 0x40, 0x00, 0x01, 0x31, 0x64, 0xD1, 0xDE, 0x16})},
        {"echo of 0x16", B({0x28, 0x16}), B({0x16, 0x28, 0x10, 0x56, 0x03, 0x97, 0x16})},
    };
    for (const auto& c : cases) {
        LinkHarness h;
        EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, c.bytes.data(), c.bytes.size()), VK_RESULT_NOERROR);
        const auto wire = h.Pump();
        ASSERT_EQ(wire.size(), 1u) << c.name;
        EXPECT_EQ(wire[0], c.wire) << c.name;
    }
}

TEST(RemoteIoSend, DataFrameGathersHeaderAndDataAndCountsSequence)
{
    LinkHarness h;
    // The header holds 0x16 and 0x10, so escaping has to work there as well as in the data. The
    // data covers every byte value: 7 is odd, so i * 7 takes each value once in every 256 steps.
    const Bytes header = B({1, 2, 3, 0x16, 5, 6, 7, 0x10});
    Bytes data(1014);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<VK_BYTE>(i * 7);
    int context = 0;
    ASSERT_EQ(RemoteIo_SendV2DataFrame(h.io(), &context, header.data(), data.data(), data.size()), VK_RESULT_NOERROR);
    ASSERT_EQ(RemoteIo_SendV2DataFrame(h.io(), nullptr, header.data(), nullptr, 0), VK_RESULT_NOERROR);
    const auto wire = h.Pump();
    ASSERT_EQ(wire.size(), 2u);
    Bytes expect = {0x44, 0x00};
    expect.insert(expect.end(), header.begin(), header.end());
    expect.insert(expect.end(), data.begin(), data.end());
    EXPECT_EQ(Content(wire[0]), expect);
    Bytes expect2 = {0x44, 0x01};
    expect2.insert(expect2.end(), header.begin(), header.end());
    EXPECT_EQ(Content(wire[1]), expect2);
    // The sender's context comes back with the sent event.
    const auto sent = Only(h.Events(), "sent");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].context, &context);
    EXPECT_EQ(sent[0].value, VK_RESULT_NOERROR);
}

TEST(RemoteIoSend, TransmitSequenceWrapsAfter255)
{
    LinkHarness h;
    const Bytes req = B({0x40, 0, 9, '0'});
    // 258 frames use the numbers 0 to 255, then 0 and 1, so the next data frame must carry 258 -
    // 256 = 2. Pumping after every 64th frame keeps the queue short, and the pump after the loop
    // takes the last two.
    for (int i = 0; i < 258; ++i) {
        ASSERT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size()), VK_RESULT_NOERROR);
        if (i % 64 == 63)
            h.Pump();
    }
    h.Pump();
    // Control frames take no sequence number.
    const Bytes ka = B({0x31, 0x64});
    ASSERT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, ka.data(), ka.size()), VK_RESULT_NOERROR);
    ASSERT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size()), VK_RESULT_NOERROR);
    const auto wire = h.Pump();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(Content(wire[1]), B({0x40, 2, 9, '0'}));
}

TEST(RemoteIoSend, RefusesBadArgumentsOversizeAndMissingMemory)
{
    LinkHarness h;
    const Bytes one = B({0x31});
    EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, one.data(), one.size()), VK_RESULT_INVALIDARG);
    EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, nullptr, 4), VK_RESULT_INVALIDARG);
    EXPECT_EQ(RemoteIo_SendV2DataFrame(h.io(), nullptr, nullptr, nullptr, 0), VK_RESULT_INVALIDARG);
    // 2,100 bytes that all need escaping do not fit 4,104 bytes; such a frame takes no
    // sequence number.
    Bytes big(2100, 0x16);
    // Type 0x40 makes this a data frame, so its second byte becomes the sequence number. The 2,098
    // bytes after it double to 4,196 and alone exceed the limit.
    big[0] = 0x40;
    EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, big.data(), big.size()), VK_RESULT_BUFFEROVERFLOW);
    // The same size without escapes fits.
    Bytes plain(2100, 0x41);
    EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, plain.data(), plain.size()), VK_RESULT_NOERROR);
    auto wire = h.Pump();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(Content(wire[0])[1], 0x00);
    // With the frame pool empty, a failing allocation refuses the frame and sends nothing.
    RemoteFrame_ClassFinalize();
    ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
    VKAlloc_FailNth(1);
    EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, plain.data(), 4), VK_RESULT_OUTOFMEMORY);
    VKAlloc_FailNth(0);
    EXPECT_TRUE(h.Pump().empty());
}

// Taking a number and joining the queue must be one step for each sender. If one thread took
// number 5 and another queued number 6 first, the wire would show 6 before 5 and the check by
// position would fail.
TEST(RemoteIoSend, ConcurrentSendersQueueInSequenceOrder)
{
    LinkHarness h;
    constexpr int kThreads = 8;
    constexpr int kEach = 200;  // 1,600 wake-ups stay within the pipe's capacity
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&h, &go, t] {
            // Holds the threads back until all of them have been created, so that their sends
            // overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                const Bytes req = B({0x40, 0, t, i});
                EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size()), VK_RESULT_NOERROR);
            }
        });
    }
    go = true;
    for (auto& t : threads)
        t.join();
    const auto wire = h.Pump();
    ASSERT_EQ(wire.size(), static_cast<size_t>(kThreads * kEach));
    // Position 256 is compared with 0, as the cast wraps in the same way as the sequence byte.
    for (size_t i = 0; i < wire.size(); ++i)
        ASSERT_EQ(Content(wire[i]).at(1), static_cast<VK_BYTE>(i)) << "frame " << i << " out of order";
}

TEST(RemoteIoReceive, ExamplesArriveAsTheirCodesAndPayloads)
{
    // The payload is what the controller gets: everything after the type for a control frame, but
    // everything after type and sequence number for a data frame, so 40 00 01 31 64 yields 01 31
    // 64.
    struct Case {
        const char* name;
        Bytes wire;
        long code;
        Bytes payload;
    };
    const std::vector<Case> cases = {
        {"reset kind 1", B({0x16, 0x30, 0x01, 0x6C, 0xA8, 0x16}), 0x30, B({0x01})},
        {"keep-alive", B({0x16, 0x31, 0x64, 0x1F, 0x85, 0x16}), 0x31, B({0x64})},
        {"data frame", B({0x16, 0x40, 0x00, 0x01, 0x31, 0x64, 0xD1, 0xDE, 0x16}), 0x40, B({0x01, 0x31, 0x64})},
        {"echo of 0x16", B({0x16, 0x28, 0x10, 0x56, 0x03, 0x97, 0x16}), 0x28, B({0x16})},
    };
    for (const auto& c : cases) {
        LinkHarness h;
        h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
        h.Receive(c.wire);
        const auto frames = Only(h.Events(), "frame");
        ASSERT_EQ(frames.size(), 1u) << c.name;
        EXPECT_EQ(frames[0].value, c.code) << c.name;
        EXPECT_EQ(frames[0].data, c.payload) << c.name;
        EXPECT_TRUE(h.Pump().empty()) << c.name << ": a handled frame needs no answer";
    }
}

TEST(RemoteIoReceive, EverySplitOfAStreamGivesTheSameEvents)
{
    // V1 noise before the first flag is ignored; then frames with every escaped byte, a flag
    // run, a corrupt frame and a too-short frame.
    Bytes stream = S("xyz");
    const std::vector<Bytes> contents = {
        B({0x40, 0x00, 0x10, 0x11, 0x13, 0x16, 0x50}),
        B({0x32, 0x16, 0x10}),
        B({0x41, 0x01, 7, 'x', 0x13}),
    };
    for (const auto& c : contents) {
        const Bytes w = V2(c);
        stream.insert(stream.end(), w.begin(), w.end());
        stream.push_back(0x16);
    }
    Bytes bad = V2(B({0x32, 1, 2, 3}));
    // Changes 0x02 to 0x22. Neither value is a flag or an escape, so the frame bounds stay as they
    // are and only the check bytes disagree.
    bad[3] ^= 0x20;
    stream.insert(stream.end(), bad.begin(), bad.end());
    const Bytes shortFrame = V2(B({0x32}));
    stream.insert(stream.end(), shortFrame.begin(), shortFrame.end());
    // Sequence 2 is right here: the 0x40 and 0x41 frames used 0 and 1, while the control, corrupt
    // and too-short frames did not advance the count.
    const Bytes last = V2(B({0x42, 0x02, 7}));
    stream.insert(stream.end(), last.begin(), last.end());
    stream.insert(stream.end(), {'*', '?'});  // V1 characters inside V2 mode are just bytes

    // Each run needs a fresh harness, since the receive number and the V2 mode carry over between
    // calls. The first piece goes in with one call and the remainder in pieces of the given size;
    // no second call is made when the first took everything.
    auto run = [&stream](size_t first, size_t rest) {
        LinkHarness h;
        h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
        const size_t n1 = std::min(first, stream.size());
        h.ReceiveChunked(Bytes(stream.begin(), stream.begin() + static_cast<long>(n1)), n1);
        if (n1 < stream.size())
            h.ReceiveChunked(Bytes(stream.begin() + static_cast<long>(n1), stream.end()), rest);
        std::vector<std::pair<long, Bytes>> got;
        for (const auto& e : Only(h.Events(), "frame"))
            got.emplace_back(e.value, e.data);
        return got;
    };
    const std::vector<std::pair<long, Bytes>> expect = {
        {0x40, B({0x10, 0x11, 0x13, 0x16, 0x50})},
        {0x32, B({0x16, 0x10})},
        {0x41, B({7, 'x', 0x13})},
        {0x42, B({7})},
    };
    // Cuts the stream in two at every position, including between an escape byte and the byte it
    // changes, so the decoder's state must survive from one call to the next.
    for (size_t split = 1; split <= stream.size(); ++split)
        ASSERT_EQ(run(split, stream.size()), expect) << "split at " << split;
    for (size_t chunk : {1u, 2u, 3u, 5u})
        ASSERT_EQ(run(chunk, chunk), expect) << "chunks of " << chunk;
}

TEST(RemoteIoReceive, OutOfSequenceFrameIsAnsweredWithTheExpectedNumber)
{
    LinkHarness h;
    h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
    // 0x32 + 0x10 is type 0x42. Numbers 0 to 3 arrive in order, so 4 is due; frame 5 is dropped
    // and the answer, type 0x3F, carries 4.
    for (int s = 0; s < 4; ++s)
        h.Receive(V2(B({0x32 + 0x10, s, 1})));
    EXPECT_EQ(Only(h.Events(), "frame").size(), 4u);
    h.Receive(V2(B({0x42, 5, 1})));
    EXPECT_TRUE(Only(h.Events(), "frame").empty());
    auto wire = h.Pump();
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0], B({0x16, 0x3F, 0x04, 0x09, 0x7C, 0x16}));
    // The expected number is unchanged: 4 is accepted next.
    h.Receive(V2(B({0x42, 4, 1})));
    EXPECT_EQ(Only(h.Events(), "frame").size(), 1u);
    EXPECT_TRUE(h.Pump().empty());
}

TEST(RemoteIoReceive, ReceiveSequenceWrapsAfter255)
{
    LinkHarness h;
    h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
    for (int s = 0; s < 258; ++s)
        h.Receive(V2(B({0x43, s & 0xFF, 1})));
    EXPECT_EQ(Only(h.Events(), "frame").size(), 258u);
    EXPECT_TRUE(h.Pump().empty());
}

TEST(RemoteIoReceive, SelfAnsweredDataFrames)
{
    struct Case {
        const char* name;
        Bytes content;  // received: type, sequence 0, payload
        VK_BOOL8 handled;
        std::vector<Bytes> wire;  // what the link sends in answer
    };
    // The item is the second payload byte. For item '1' the link accepts with type 0x41 and raises
    // a value of 1 or 2 to 3; an absent value comes back as 0. Rejections use type 0x42 and add 2,
    // 0. The first payload byte is copied to the answer: 40 00 07 31 01 gives 41 00 07 31 03.
    const std::vector<Case> cases = {
        {"sense request raised to 3",
         B({0x40, 0, 7, '1', 1}),
         0,
         {B({0x16, 0x41, 0x00, 0x07, 0x31, 0x03, 0xF5, 0x14, 0x16})}},
        {"sense request 2 raised to 3", B({0x40, 0, 7, '1', 2}), 0, {V2(B({0x41, 0, 7, '1', 3}))}},
        {"sense request kept", B({0x40, 0, 7, '1', 100}), 0, {V2(B({0x41, 0, 7, '1', 100}))}},
        {"sense request without value", B({0x40, 0, 7, '1'}), 0, {V2(B({0x41, 0, 7, '1', 0}))}},
        {"unknown item rejected",
         B({0x40, 0, 7, '9'}),
         0,
         {B({0x16, 0x42, 0x00, 0x07, 0x39, 0x02, 0x00, 0x29, 0x83, 0x16})}},
        {"item 2 unanswered", B({0x40, 0, 7, '2'}), 0, {}},
        {"item 7 unanswered", B({0x40, 0, 7, '7', 1}), 0, {}},
        {"item 8 rejected", B({0x40, 0, 9, '8'}), 0, {V2(B({0x42, 0, 9, '8', 2, 0}))}},
        {"request without item", B({0x40, 0, 7}), 0, {}},
        {"empty payload", B({0x40, 0}), 0, {}},
        {"handled by the controller", B({0x40, 0, 7, '9'}), 1, {}},
        // Only exactly 1 counts as handled for the link's own answers.
        {"handled with 2", B({0x40, 0, 7, '9'}), 2, {V2(B({0x42, 0, 7, '9', 2, 0}))}},
        {"accept is not answered", B({0x41, 0, 7, '1', 5}), 0, {}},
    };
    for (const auto& c : cases) {
        LinkHarness h;
        const VK_BOOL8 handled = c.handled;
        h.rec().onFrame = [handled](VK_DWORD, const Bytes&) { return handled; };
        h.Receive(V2(c.content));
        EXPECT_EQ(h.Pump(), c.wire) << c.name;
    }
}

TEST(RemoteIoReceive, UnhandledControlFrames)
{
    {
        // Echo request: the reply carries the same payload.
        LinkHarness h;
        h.Receive(V2(B({0x28, 0x16, 0x10, 0x00, 'a'})));
        EXPECT_EQ(h.Pump(), std::vector<Bytes>{V2(B({0x29, 0x16, 0x10, 0x00, 'a'}))});
    }
    {
        // Sequence reject from the peer: the link answers with a reset of kind 1 and resets
        // its own numbers.
        LinkHarness h;
        const Bytes req = B({0x40, 0, 1, '0'});
        RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size());
        h.Pump();
        h.Events();
        h.Receive(V2(B({0x3F, 0x00})));
        EXPECT_EQ(h.Pump(), std::vector<Bytes>{B({0x16, 0x30, 0x01, 0x6C, 0xA8, 0x16})});
        const auto resets = Only(h.Events(), "reset");
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(resets[0].value, 1);
        RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size());
        EXPECT_EQ(Content(h.Pump().at(0)).at(1), 0x00);
    }
    {
        // Reset from the peer: no frame, local reset of that kind.
        LinkHarness h;
        // Moves the expected receive number to 3. Without the reset, the later frame with sequence
        // 0 would be refused.
        for (int s = 0; s < 3; ++s)
            h.Receive(V2(B({0x43, s, 1})));
        h.Pump();
        h.Events();
        h.Receive(V2(B({0x30, 0x01})));
        EXPECT_TRUE(h.Pump().empty());
        const auto resets = Only(h.Events(), "reset");
        ASSERT_EQ(resets.size(), 1u);
        EXPECT_EQ(resets[0].value, 1);
        h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
        h.Receive(V2(B({0x43, 0, 1})));
        EXPECT_EQ(Only(h.Events(), "frame").size(), 1u) << "receive number back at 0";
    }
    {
        // Handled control frames get no link action.
        LinkHarness h;
        h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
        h.Receive(V2(B({0x28, 1})));
        h.Receive(V2(B({0x3F, 0})));
        h.Receive(V2(B({0x30, 0})));
        EXPECT_TRUE(h.Pump().empty());
        EXPECT_TRUE(Only(h.Events(), "reset").empty());
    }
}

TEST(RemoteIoReceive, ResetMadeWhileHandlingADataFrameIsKept)
{
    LinkHarness h;
    // The handler resets the receive number in the middle of a delivery. Were the receiver to
    // store the advanced number after the handler returns, it would expect 1 and refuse the second
    // frame, which carries 0.
    h.rec().onFrame = [&h](VK_DWORD code, const Bytes&) -> VK_BOOL8 {
        if (code == 0x43)
            RemoteIo_Reset(h.io(), 1);
        return 1;
    };
    h.Receive(V2(B({0x43, 0, 1})));
    h.Receive(V2(B({0x44, 0, 1})));
    EXPECT_EQ(Only(h.Events(), "frame").size(), 2u);
    EXPECT_TRUE(h.Pump().empty()) << "the frame after the reset carries sequence 0 and is in order";
}

// Counts keep-alive (0x31) and reset (0x30) frames among sent frames.
int CountType(const std::vector<Bytes>& wire, VK_BYTE type)
{
    int n = 0;
    for (const auto& w : wire)
        n += (!Content(w).empty() && Content(w)[0] == type) ? 1 : 0;
    return n;
}

TEST(RemoteIoSupervision, KeepAliveAndNoSenseTiming)
{
    LinkHarness h;
    // An interval of 100 gives a keep-alive after 100 * 10 = 1,000 units and a dead link after 100
    // * 100 = 10,000. The keep-alive carries the interval as its payload, 0x64.
    RemoteIo_SetSenseInterval(h.io(), 100);
    std::vector<Bytes> all;
    int keepAliveAt = -1;
    int noSenseAt = -1;
    int resetBeforeNoSense = 0;
    for (int units = 10; units <= 10000; units += 10) {
        RemoteIo_Interval(h.io(), 10);
        // A keep-alive waits until the previous one is reported sent; report them at once.
        auto wire = h.Pump();
        if (keepAliveAt < 0 && CountType(wire, 0x31) > 0) {
            keepAliveAt = units;
            EXPECT_EQ(wire[0], B({0x16, 0x31, 0x64, 0x1F, 0x85, 0x16}));
        }
        for (const auto& e : h.Events()) {
            if (e.kind == "nosense" && noSenseAt < 0) {
                noSenseAt = units;
                resetBeforeNoSense = CountType(wire, 0x30);
                if (!wire.empty()) {
                    EXPECT_EQ(wire.back(), B({0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16}));
                }
            }
        }
        all.insert(all.end(), wire.begin(), wire.end());
    }
    EXPECT_EQ(keepAliveAt, 1000);
    EXPECT_EQ(noSenseAt, 10000);
    EXPECT_EQ(resetBeforeNoSense, 1);
    // Keep-alives fall at 1,000, 2,000 and so on to 9,000; at 10,000 the link is declared dead and
    // sends a reset instead.
    EXPECT_EQ(CountType(all, 0x31), 9) << "one keep-alive per 1,000 units before the link is declared dead";
    // Supervision is off afterwards: no more keep-alives, no second OnNoSense.
    for (int i = 0; i < 3000; ++i)
        RemoteIo_Interval(h.io(), 10);
    EXPECT_TRUE(h.Pump().empty());
    EXPECT_TRUE(Only(h.Events(), "nosense").empty());
}

TEST(RemoteIoSupervision, TrafficReloadsBothCountdowns)
{
    LinkHarness h;
    RemoteIo_SetSenseInterval(h.io(), 10);  // keep-alive after 100 units, dead after 1,000
    // An intact frame every 900 units keeps the link alive; a corrupt one does not count.
    for (int units = 10; units <= 5000; units += 10) {
        RemoteIo_Interval(h.io(), 10);
        // Gaps of 900 stay below the 1,000 units allowed. The last intact frame comes at 4,500, so
        // the loop ends with 500 units still to go.
        if (units % 900 == 0)
            h.Receive(V2(B({0x31, 10})));
        h.Pump();
    }
    EXPECT_TRUE(Only(h.Events(), "nosense").empty());
    Bytes bad = V2(B({0x31, 10}));
    bad[2] ^= 1;
    for (int i = 0; i < 100; ++i) {
        RemoteIo_Interval(h.io(), 10);
        if (i == 50)
            h.Receive(bad);
        h.Pump();
    }
    EXPECT_EQ(Only(h.Events(), "nosense").size(), 1u);

    // A frame reported sent reloads the keep-alive countdown, so a sender busy enough sees no
    // keep-alive at all; a keep-alive not yet reported sent is not repeated.
    LinkHarness g;
    RemoteIo_SetSenseInterval(g.io(), 10);
    const Bytes req = B({0x40, 0, 1, '0'});
    for (int i = 0; i < 50; ++i) {
        RemoteIo_Interval(g.io(), 10);
        if (i % 5 == 0)
            RemoteIo_SendV2Frame(g.io(), nullptr, req.data(), req.size());
        EXPECT_EQ(CountType(g.Pump(), 0x31), 0);
    }
    // Nothing is pumped here. 40 units have passed since the last reported frame, so a keep-alive
    // is queued after 60 more; others would follow at 160 and 260 if they did not wait for the
    // first to be reported. The 800 units in all stay under 1,000, so no reset joins the queue.
    for (int i = 0; i < 30; ++i)
        RemoteIo_Interval(g.io(), 10);
    EXPECT_EQ(g.Queued(), 1u);
}

TEST(RemoteIoSupervision, NegotiatedIntervalFromAcceptAndReject)
{
    LinkHarness h;
    h.Receive(V2(B({0x41, 0, 7, '1', 5})));  // accept granting 5: keep-alive after 50 units
    for (int i = 0; i < 4; ++i)
        RemoteIo_Interval(h.io(), 10);
    EXPECT_TRUE(h.Pump().empty());
    RemoteIo_Interval(h.io(), 10);
    EXPECT_EQ(h.Pump(), std::vector<Bytes>{V2(B({0x31, 5}))});
    // Sequence 1 follows the accept, which took 0. After the reject 10,000 units pass, far beyond
    // the 500 after which an interval of 5 would report a dead link.
    h.Receive(V2(B({0x42, 1, 7, '1', 2, 0})));  // reject: supervision off
    for (int i = 0; i < 1000; ++i)
        RemoteIo_Interval(h.io(), 10);
    EXPECT_TRUE(h.Pump().empty());
    EXPECT_TRUE(Only(h.Events(), "nosense").empty());
}

TEST(RemoteIoPortEvents, LossOfConnectionMapping)
{
    struct Case {
        VK_RESULT result;
        bool removed;
    };
    const std::vector<Case> cases = {
        {VK_RESULT_DEVICEREMOVED, true},
        {static_cast<VK_RESULT>(0x80072745u), true},   // ECONNABORTED
        {static_cast<VK_RESULT>(0x80072749u), true},   // ENOTCONN
        {static_cast<VK_RESULT>(0x80072746u), false},  // ECONNRESET is only logged
        {VK_RESULT_IOERROR, false},
    };
    for (const auto& c : cases) {
        LinkHarness h;
        RemoteIo_PortEvents.OnReceived(h.io(), c.result, nullptr, 0);
        RemoteIo_PortEvents.OnDataSent(h.io(), c.result, nullptr, 0);
        const Bytes ka = B({0x31, 1});
        RemoteIo_SendV2Frame(h.io(), nullptr, ka.data(), ka.size());
        h.Pump(c.result);
        const auto ev = h.Events();
        const auto removed = Only(ev, "removed");
        // The result arrives by three routes: the receive event, the data-sent event and the frame
        // that Pump completes with it. Each raises its own removed event, which gives 3.
        EXPECT_EQ(removed.size(), c.removed ? 3u : 0u) << std::hex << c.result;
        for (const auto& e : removed)
            EXPECT_EQ(e.value, c.result);
        // A failed frame is still passed up, with its result.
        const auto sent = Only(ev, "sent");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].value, c.result);
    }
}

TEST(RemoteIoPortEvents, ConnectSendsResetAndPassesEventsOn)
{
    LinkHarness h;
    RemoteIo_PortEvents.OnConnected(h.io(), VK_RESULT_NOERROR);
    EXPECT_EQ(h.Pump(), std::vector<Bytes>{B({0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16})});
    auto ev = h.Events();
    // The local reset is reported before the connected event. Further events may follow once the
    // reset frame is reported sent, so the count is only a minimum.
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, "reset");
    EXPECT_EQ(ev[0].value, 0);
    EXPECT_EQ(ev[1].kind, "connected");
    // A failed connect sends no reset, but is still passed up with its result.
    RemoteIo_PortEvents.OnConnected(h.io(), VK_RESULT_TIMEOUT);
    EXPECT_TRUE(h.Pump().empty());
    RemoteIo_PortEvents.OnStateChanged(h.io(), 3);
    RemoteIo_PortEvents.OnDisconnected(h.io(), VK_RESULT_NOERROR);
    RemoteIo_PortEvents.OnTimeout(h.io());
    ev = h.Events();
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, "connected");
    EXPECT_EQ(ev[0].value, VK_RESULT_TIMEOUT);
    EXPECT_EQ(ev[1].kind, "state");
    EXPECT_EQ(ev[1].value, 3);
    EXPECT_EQ(ev[2].kind, "disconnected");
    EXPECT_EQ(ev[3].kind, "timeout");
}

TEST(RemoteIoLifecycle, OpenCloseAndSendWithoutPort)
{
    LinkHarness h;
    EXPECT_EQ(RemoteIo_Open(h.io()), VK_RESULT_ALREADYOPEN);
    EXPECT_EQ(RemoteIo_Close(h.io()), VK_RESULT_NOERROR);
    // Once the port is closed, a second Close gives a different code from sends and Connect, and
    // Interval must still return normally without a port.
    EXPECT_EQ(RemoteIo_Close(h.io()), VK_RESULT_INVALIDPOINTER);
    const Bytes ka = B({0x31, 1});
    EXPECT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, ka.data(), ka.size()), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(RemoteIo_SendV1Ack(h.io(), nullptr), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(RemoteIo_Connect(h.io()), VK_RESULT_INVALIDHANDLE);
    RemoteIo_Interval(h.io(), 10);
    VKREMOTE_PORTOPTION opt{};
    RemoteIo* io = nullptr;
    EXPECT_EQ(RemoteIo_Create(&io, nullptr, nullptr, &opt), VK_RESULT_INVALIDARG);
    EXPECT_EQ(io, nullptr);
    EXPECT_EQ(RemoteIo_Create(&io, nullptr, RecorderEvents(), nullptr), VK_RESULT_INVALIDARG);
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, so the searches in the test fail as ordinary
// expectations. The append uses the count from fread, since buf has no ending null.
std::string ReadFile(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return {};
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

TEST(RemoteIoLog, LifecycleAndPortErrorsAreLogged)
{
    const std::string path = ::testing::TempDir() + "link_log_test.txt";
    RemoteLog_Open(path.c_str());
    {
        // The harness lives in its own block so that it is destroyed while the log is still open;
        // otherwise the destroyed line could not be written. The log is opened first so that
        // creation is recorded too.
        LinkHarness h;
        RemoteIo_PortEvents.OnReceived(h.io(), static_cast<VK_RESULT>(0x80072749u), nullptr, 0);
        RemoteIo_PortEvents.OnDataSent(h.io(), VK_RESULT_IOERROR, nullptr, 0);
    }
    RemoteLog_Close();
    const std::string log = ReadFile(path);
    std::remove(path.c_str());
    EXPECT_NE(log.find("I/O object created\n"), std::string::npos);
    // Results are printed as eight lower-case hex digits, so VK_RESULT_IOERROR appears as
    // 0x8007045d. The newline in each pattern pins the end of the log line.
    EXPECT_NE(log.find("Port error (Result=0x80072749)\n"), std::string::npos);
    EXPECT_NE(log.find("Port error (Result=0x8007045d)\n"), std::string::npos);
    EXPECT_NE(log.find("I/O object destroyed\n"), std::string::npos);
}

}  // namespace
