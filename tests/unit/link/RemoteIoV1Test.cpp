/*
 * Checks the V1 side of the link in both directions: send calls against the exact bytes that
 * leave, and received bytes against the events passed up and the answers sent back. Each test
 * builds its own harness, feeds it, then reads the wire with Pump and the events with Events. Both
 * calls hand over what has gathered since the last call, so their order matters. The onFrame
 * callback plays the controller, and its return value decides whether a well-formed message is
 * refused.
 */
#include "LinkFixture.h"

namespace {

// Empties the harness's event list, so events of other kinds fetched here are dropped too. A
// second call shows just the frames that came after the first, which the receive tests rely on.
std::vector<LinkEvent> Frames(LinkHarness& h)
{
    std::vector<LinkEvent> r;
    for (auto& e : h.Events())
        if (e.kind == "frame")
            r.push_back(e);
    return r;
}

Bytes Joined(const std::vector<Bytes>& wire)
{
    Bytes all;
    for (const auto& w : wire)
        all.insert(all.end(), w.begin(), w.end());
    return all;
}

TEST(RemoteIoV1Send, MessagesGoOutByteForByte)
{
    LinkHarness h;
    const Bytes data = B({0x01, 0x02});
    const Bytes ascii = B({0x0A, 0xFF});
    EXPECT_EQ(RemoteIo_SendV1Command(h.io(), nullptr, "Q"), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1DataBinary(h.io(), nullptr, data.data(), data.size()), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1DataAscii(h.io(), nullptr, ascii.data(), ascii.size()), VK_RESULT_NOERROR);
    int ctx = 0;
    EXPECT_EQ(RemoteIo_SendV1Ack(h.io(), &ctx), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1Nak(h.io(), nullptr), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1Can(h.io(), nullptr), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1Eod(h.io(), nullptr), VK_RESULT_NOERROR);
    // A binary block is the length, low byte first, then the data, then a sum byte: 02 + 00 + 01 +
    // 02 = 05, and 0x100 - 0x05 = 0xFB. The ASCII form writes each byte as two upper-case hex
    // digits, so 0A FF becomes "0AFF", and ends with CR LF like a command.
    const std::vector<Bytes> expect = {
        B({0x25, 0x51, 0x0D, 0x0A}),
        B({0x26, 0x02, 0x00, 0x01, 0x02, 0xFB}),
        B({0x24, 0x30, 0x41, 0x46, 0x46, 0x0D, 0x0A}),
        S("*"),
        S("?"),
        S("/"),
        S("!"),
    };
    EXPECT_EQ(h.Pump(), expect);
    bool sawContext = false;
    for (const auto& e : h.Events())
        sawContext = sawContext || (e.kind == "sent" && e.context == &ctx);
    EXPECT_TRUE(sawContext);
}

TEST(RemoteIoV1Send, TooLongMessagesAreRefused)
{
    LinkHarness h;
    const std::string fits(4096, 'A');
    const std::string tooLong(4097, 'A');
    EXPECT_EQ(RemoteIo_SendV1Command(h.io(), nullptr, fits.c_str()), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1Command(h.io(), nullptr, tooLong.c_str()), VK_RESULT_BUFFEROVERFLOW);
    EXPECT_EQ(RemoteIo_SendV1Command(h.io(), nullptr, nullptr), VK_RESULT_INVALIDARG);
    const Bytes big(4101, 0x55);
    EXPECT_EQ(RemoteIo_SendV1DataBinary(h.io(), nullptr, big.data(), 4100), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1DataBinary(h.io(), nullptr, big.data(), 4101), VK_RESULT_BUFFEROVERFLOW);
    EXPECT_EQ(RemoteIo_SendV1DataAscii(h.io(), nullptr, big.data(), 2050), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteIo_SendV1DataAscii(h.io(), nullptr, big.data(), 2051), VK_RESULT_BUFFEROVERFLOW);
    const auto wire = h.Pump();
    ASSERT_EQ(wire.size(), 3u);
    // 4,096 characters plus lead, CR and LF make 4,099. 4,100 data bytes plus lead, two length
    // bytes and the sum make 4,104. 2,050 bytes become 4,100 hex digits, plus 3 makes 4,103; one
    // byte more would need 4,105.
    EXPECT_EQ(wire[0].size(), 4099u);
    EXPECT_EQ(wire[0].back(), 0x0A);
    EXPECT_EQ(wire[1].size(), 4104u);
    EXPECT_EQ(wire[2].size(), 4103u);
}

// One row of the receive table. Just the value and data of the expected frames are compared, so
// the kind and context in a row only fill out the LinkEvent.
struct V1Case {
    const char* name;
    Bytes input;
    VK_BOOL8 handled;               // controller's answer to every message
    std::vector<LinkEvent> frames;  // codes and data passed up
    Bytes answer;                   // bytes the link sends back
};

TEST(RemoteIoV1Receive, MessagesAndTheirAnswers)
{
    const Bytes longLine = [] {
        Bytes b = S("%");
        b.insert(b.end(), 4095, 'a');
        b.push_back('\r');
        return b;
    }();
    const Bytes fullLine = [] {
        Bytes b = S("%");
        b.insert(b.end(), 4094, 'a');
        b.push_back('\r');
        return b;
    }();
    // A refused command is answered with "?", a refused data block with "/", while malformed input
    // gets "?" without reaching the controller. Received sums cover the data alone: for 01 02 the
    // sum byte is 0xFD, since 01 + 02 + FD = 0x100, and in "$01FF" the last pair is the sum for
    // 01.
    const std::vector<V1Case> cases = {
        {"command", S("%q\n\r"), 1, {{"frame", 0x104, S("Q"), nullptr}}, {}},
        {"command with LF inside", S("%a\nb\r"), 1, {{"frame", 0x104, S("AB"), nullptr}}, {}},
        {"command refused", S("%q\r"), 0, {{"frame", 0x104, S("Q"), nullptr}}, S("?")},
        {"empty command", S("%\r"), 1, {}, S("?")},
        {"command with NUL", B({'%', 'a', 0, 'b', '\r'}), 1, {}, S("?")},
        {"longest command", fullLine, 1, {{"frame", 0x104, Bytes(4094, 'A'), nullptr}}, {}},
        {"command too long", longLine, 1, {}, S("?")},
        {"hex block", S("$01FF\r"), 1, {{"frame", 0x105, B({0x01}), nullptr}}, {}},
        {"hex block with a stray byte", S("$0a0bebX\r"), 1, {}, S("?")},
        {"hex block lower case valid", S("$0a0beb\r"), 1, {{"frame", 0x105, B({0x0A, 0x0B}), nullptr}}, {}},
        {"hex block bad sum", S("$0102\r"), 1, {}, S("?")},
        {"hex block odd", S("$01FF0\r"), 1, {}, S("?")},
        {"hex block too short", S("$00\r"), 1, {}, S("?")},
        {"hex block not hex", S("$0G00\r"), 1, {}, S("?")},
        {"hex block refused", S("$01FF\r"), 0, {{"frame", 0x105, B({0x01}), nullptr}}, S("/")},
        {"binary block", B({'&', 0x02, 0x00, 0x01, 0x02, 0xFD}), 1, {{"frame", 0x105, B({0x01, 0x02}), nullptr}}, {}},
        {"binary block bad sum", B({'&', 0x02, 0x00, 0x01, 0x02, 0xFB}), 1, {}, S("?")},
        {"binary block refused", B({'&', 0x01, 0x00, 0x07, 0xF9}), 0, {{"frame", 0x105, B({0x07}), nullptr}}, S("/")},
        {"binary block empty", B({'&', 0x00, 0x00, 0x00}), 1, {}, S("?")},
        {"binary block holding lead characters",
         B({'&', 0x03, 0x00, '*', '%', 0x16, 0x9B}),
         1,
         {{"frame", 0x105, B({'*', '%', 0x16}), nullptr}},
         {}},
        {"control characters",
         S("*?/!"),
         1,
         {{"frame", 0x100, {}, nullptr},
          {"frame", 0x101, {}, nullptr},
          {"frame", 0x102, {}, nullptr},
          {"frame", 0x103, {}, nullptr}},
         {}},
        {"other bytes ignored", S("abc\r\n*"), 1, {{"frame", 0x100, {}, nullptr}}, {}},
    };
    for (const auto& c : cases) {
        // Pieces of 1 byte, 7 bytes and the whole input must give the same result, so the receiver
        // has to keep a half-read message between calls.
        for (size_t chunk : {size_t{1}, size_t{7}, c.input.size()}) {
            LinkHarness h;
            const VK_BOOL8 handled = c.handled;
            h.rec().onFrame = [handled](VK_DWORD, const Bytes&) { return handled; };
            h.ReceiveChunked(c.input, chunk);
            const auto frames = Frames(h);
            ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(frames[i].value, c.frames[i].value) << c.name;
                EXPECT_EQ(frames[i].data, c.frames[i].data) << c.name;
            }
            EXPECT_EQ(Joined(h.Pump()), c.answer) << c.name << " chunk " << chunk;
            // The receiver is idle again: an acknowledge is recognised.
            h.Receive(S("*"));
            const auto after = Frames(h);
            ASSERT_EQ(after.size(), 1u) << c.name;
            EXPECT_EQ(after[0].value, 0x100) << c.name;
        }
    }
}

TEST(RemoteIoV1Receive, TextLineAfterForce)
{
    LinkHarness h;
    // Only code 0x100 asks for text, and the request holds for a single line: after "ABC" and its
    // CR the last "*" is an acknowledge again. That one repeats the request, so the next Receive
    // starts in text mode.
    h.rec().onFrame = [&h](VK_DWORD code, const Bytes&) -> VK_BOOL8 {
        if (code == 0x100)
            RemoteIo_ForceReceiveV1Text(h.io());
        return 1;
    };
    // One chunk: the acknowledge switches to text from the next byte on.
    h.Receive(S("*ABC\r*"));
    auto frames = Frames(h);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].value, 0x100);
    EXPECT_EQ(frames[1].value, 0x106);
    EXPECT_EQ(frames[1].data, S("ABC"));
    EXPECT_EQ(frames[2].value, 0x100);
    // Text lines keep LF and lead characters and are not upper-cased.
    h.Receive(S("a*%\nb\r"));
    frames = Frames(h);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].value, 0x106);
    EXPECT_EQ(frames[0].data, S("a*%\nb"));
    EXPECT_TRUE(h.Pump().empty());
}

TEST(RemoteIoV1Receive, ForceHasNoEffectInV2Mode)
{
    LinkHarness h;
    // A lone flag is enough to enter V2 mode. Were the force call obeyed afterwards, the frame
    // below would be collected as text instead of arriving as 0x31.
    h.Receive(B({0x16}));
    RemoteIo_ForceReceiveV1Text(h.io());
    h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
    h.Receive(V2(B({0x31, 1})));
    const auto frames = Frames(h);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].value, 0x31);
}

TEST(RemoteIoV1Receive, BinaryBlockThatCanNeverFitIsSkippedAsAWhole)
{
    // 5,000 declared bytes cannot be kept: the whole block is skipped, refused at its end,
    // and the receiver takes the next message.
    for (size_t declared : {size_t{4092}, size_t{5000}, size_t{65535}}) {
        LinkHarness h;
        h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
        Bytes block = {'&', static_cast<VK_BYTE>(declared & 0xFF), static_cast<VK_BYTE>(declared >> 8)};
        // The "*" filler would show up as acknowledge frames if skipping stopped before the
        // declared length was used up.
        block.insert(block.end(), declared, '*');
        block.push_back(0x00);
        h.ReceiveChunked(block, 1000);
        EXPECT_TRUE(Frames(h).empty()) << declared;
        EXPECT_EQ(Joined(h.Pump()), S("?")) << declared;
        h.Receive(B({'&', 0x01, 0x00, 0x07, 0xF9}));
        const auto frames = Frames(h);
        ASSERT_EQ(frames.size(), 1u) << declared;
        EXPECT_EQ(frames[0].data, B({0x07}));
    }
    // 4,091 declared bytes make a block of 4,094, the longest accepted.
    LinkHarness h;
    h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
    Bytes block = {'&', 4091 & 0xFF, 4091 >> 8};
    block.insert(block.end(), 4091, 0x01);
    // 4,091 bytes of 0x01 add up to 0xFB in the low eight bits, so the sum byte is 0x05.
    block.push_back(static_cast<VK_BYTE>(0x100 - (4091 & 0xFF)));
    h.Receive(block);
    const auto frames = Frames(h);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data.size(), 4091u);
    EXPECT_TRUE(h.Pump().empty());
}

TEST(RemoteIoV1Receive, FirstFlagSwitchesToV2ForGood)
{
    LinkHarness h;
    h.rec().onFrame = [](VK_DWORD, const Bytes&) -> VK_BOOL8 { return 1; };
    Bytes s = S("*");
    const Bytes f = V2(B({0x31, 1}));
    s.insert(s.end(), f.begin(), f.end());
    // In V1 mode these bytes would be an acknowledge and a command. After the flag they belong to
    // an unfinished V2 frame, so the frame count stays at two.
    s.insert(s.end(), {'*', '%', 'Q', '\r'});
    h.Receive(s);
    const auto frames = Frames(h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].value, 0x100);
    EXPECT_EQ(frames[1].value, 0x31);
}

}  // namespace
