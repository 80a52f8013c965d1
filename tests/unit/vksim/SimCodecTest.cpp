/*
 * Checks the simulator's codec in both directions: V2 frames enclosed in 0x16 flags with byte
 * stuffing and a frame check sequence, and the older V1 character protocol. V2 bytes pass from
 * EncodeV2Body or AppendV2Frame through V2Splitter, which cuts a stream at the flags, to
 * DecodeV2Body, which undoes the stuffing and checks the FCS. DecodeStream joins the last two
 * steps and ExpectBody turns a frame back into the body it came from. A table of fixed wire
 * examples anchors the encoder to known bytes, so that encoder and decoder cannot agree on a
 * shared mistake there; the random bodies then test round trips.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vksim/SimCodec.h"

using vksim::Bytes;

namespace {

struct WireCase {
    const char* name;
    Bytes body;  // unstuffed type, sequence (data frames), payload
    Bytes wire;
};

// Built once and returned by reference, so references into the table stay valid. Tests below pick
// entries 0 and 2 by index, so new cases belong at the end. A reserved byte is sent as 0x10
// followed by the byte XOR 0x40: in the flag echo, 0x16 becomes 0x10 0x56.
const std::vector<WireCase>& WireCases()
{
    static const std::vector<WireCase> cases = {
        {"reset kind 0", {0x30, 0x00}, {0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16}},
        {"reset kind 1", {0x30, 0x01}, {0x16, 0x30, 0x01, 0x6C, 0xA8, 0x16}},
        {"keep-alive 100", {0x31, 0x64}, {0x16, 0x31, 0x64, 0x1F, 0x85, 0x16}},
        {"data 0x40 seq 0", {0x40, 0x00, 0x01, 0x31, 0x64}, {0x16, 0x40, 0x00, 0x01, 0x31, 0x64, 0xD1, 0xDE, 0x16}},
        {"echo of a flag byte", {0x28, 0x16}, {0x16, 0x28, 0x10, 0x56, 0x03, 0x97, 0x16}},
        {"expected sequence 4", {0x3F, 0x04}, {0x16, 0x3F, 0x04, 0x09, 0x7C, 0x16}},
        {"sense accept", {0x41, 0x00, 0x07, 0x31, 0x03}, {0x16, 0x41, 0x00, 0x07, 0x31, 0x03, 0xF5, 0x14, 0x16}},
        {"reject unsupported",
         {0x42, 0x00, 0x07, 0x39, 0x02, 0x00},
         {0x16, 0x42, 0x00, 0x07, 0x39, 0x02, 0x00, 0x29, 0x83, 0x16}},
    };
    return cases;
}

// Rebuilds the unstuffed body from the decoded parts, with the sequence number between type and
// payload for data frames. A failed ASSERT here leaves this helper but not the calling test.
void ExpectBody(const vksim::V2Frame& f, const Bytes& body)
{
    ASSERT_FALSE(body.empty());
    EXPECT_EQ(f.type, body[0]);
    Bytes got;
    got.push_back(f.type);
    if (f.data)
        got.push_back(f.seq);
    got.insert(got.end(), f.payload.begin(), f.payload.end());
    EXPECT_EQ(got, body);
}

// Feeds the stream in pieces that end at the given positions, then the rest. The cuts must ascend
// and stay within the stream, or the unsigned lengths wrap. Bodies that fail to decode are
// dropped, so callers notice damage by comparing the number of frames.
std::vector<vksim::V2Frame> DecodeStream(const Bytes& stream, const std::vector<std::size_t>& cuts)
{
    vksim::V2Splitter sp;
    std::vector<vksim::V2Splitter::Body> bodies;
    std::size_t pos = 0;
    for (std::size_t cut : cuts) {
        sp.Feed(stream.data() + pos, cut - pos, &bodies);
        pos = cut;
    }
    sp.Feed(stream.data() + pos, stream.size() - pos, &bodies);
    std::vector<vksim::V2Frame> frames;
    for (const auto& b : bodies) {
        vksim::V2Frame f;
        if (vksim::DecodeV2Body(b.bytes.data(), b.bytes.size(), &f) == vksim::DecodeStatus::Ok)
            frames.push_back(f);
    }
    return frames;
}

}  // namespace

TEST(SimCodec, EncodesAndDecodesTheWireExamples)
{
    for (const auto& c : WireCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vksim::EncodeV2Body(c.body), c.wire);
        vksim::V2Frame f;
        // The decoder takes what lies between the flags, still stuffed and with the FCS at its
        // end; hence one byte skipped in front and two off the length.
        ASSERT_EQ(vksim::DecodeV2Body(c.wire.data() + 1, c.wire.size() - 2, &f), vksim::DecodeStatus::Ok);
        ExpectBody(f, c.body);
    }
}

TEST(SimCodec, StreamSplitAtEveryPositionDecodesTheSameFrames)
{
    Bytes stream;
    for (const auto& c : WireCases())
        stream.insert(stream.end(), c.wire.begin(), c.wire.end());
    const std::size_t expected = WireCases().size();
    // A cut can fall between the two flags of neighbouring frames, inside an FCS or between 0x10
    // and the byte it escapes, so the splitter has to carry its state from one Feed to the next.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        auto frames = DecodeStream(stream, {cut});
        ASSERT_EQ(frames.size(), expected) << "cut at " << cut;
        for (std::size_t i = 0; i < expected; ++i)
            ExpectBody(frames[i], WireCases()[i].body);
    }
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i < stream.size(); ++i)
        every.push_back(i);
    EXPECT_EQ(DecodeStream(stream, every).size(), expected);
}

TEST(SimCodec, StuffsEveryReservedByteAndRestoresIt)
{
    // 0x10 also stands in the sequence position here, and the plain 0x50 looks like the second
    // half of an escape; it must come back unchanged.
    Bytes body{0x44, 0x10, 0x10, 0x11, 0x13, 0x16, 0x50, 0x00, 0xFF};
    Bytes wire = vksim::EncodeV2Body(body);
    for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
        ASSERT_NE(wire[i], 0x16) << i;
        ASSERT_NE(wire[i], 0x11) << i;
        ASSERT_NE(wire[i], 0x13) << i;
        if (wire[i] == 0x10) {
            ASSERT_TRUE(wire[i + 1] == 0x50 || wire[i + 1] == 0x51 || wire[i + 1] == 0x53 || wire[i + 1] == 0x56);
            // Steps over the escaped half, so that it is not examined as a byte of its own.
            ++i;
        }
    }
    vksim::V2Frame f;
    ASSERT_EQ(vksim::DecodeV2Body(wire.data() + 1, wire.size() - 2, &f), vksim::DecodeStatus::Ok);
    ExpectBody(f, body);
}

TEST(SimCodec, RejectsDamagedBodies)
{
    struct Case {
        const char* name;
        Bytes body;
        vksim::DecodeStatus status;
    };
    Bytes corrupt = WireCases()[0].wire;
    // Index 3 is the first FCS byte of "reset kind 0": 0xE5 becomes 0xE4 while type and payload
    // stay intact. The escape case below is that same good body with a lone 0x10 added, and it
    // must be reported as BadEscape, not BadFcs.
    corrupt[3] ^= 0x01;
    const std::vector<Case> cases = {
        {"wrong FCS", Bytes(corrupt.begin() + 1, corrupt.end() - 1), vksim::DecodeStatus::BadFcs},
        {"control frame without payload", {0x30, 0x00, 0x00}, vksim::DecodeStatus::TooShort},
        {"escape as last byte", {0x30, 0x00, 0xE5, 0xB9, 0x10}, vksim::DecodeStatus::BadEscape},
        {"single byte", {0x30}, vksim::DecodeStatus::TooShort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vksim::V2Frame f;
        EXPECT_EQ(vksim::DecodeV2Body(c.body.data(), c.body.size(), &f), c.status);
    }
}

// Bytes before the first flag belong to no frame, and nothing lies between two adjacent flags.
// Neither may produce a body, so the one real frame is the sole result.
TEST(SimCodec, FlagRunsAndLeadingNoiseAreSeparatorsOnly)
{
    Bytes stream{'x', 'y', 0x16, 0x16, 0x16};
    const Bytes& w = WireCases()[2].wire;
    stream.insert(stream.end(), w.begin(), w.end());
    stream.insert(stream.end(), {0x16, 0x16});
    vksim::V2Splitter sp;
    std::vector<vksim::V2Splitter::Body> bodies;
    sp.Feed(stream.data(), stream.size(), &bodies);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0].bytes, Bytes(w.begin() + 1, w.end() - 1));
}

TEST(SimCodec, OversizedBodyIsFlaggedAndTheNextFrameStillDecodes)
{
    Bytes stream{0x16};
    // The opening flag of the good frame is the one that ends the overlong body, so a single flag
    // has to close one body and open the next. The splitter still reports the overlong body, but
    // keeps at most kMaxBody bytes of it.
    stream.insert(stream.end(), vksim::kMaxBody + 10, 0x41);
    const Bytes& w = WireCases()[0].wire;
    stream.insert(stream.end(), w.begin(), w.end());
    vksim::V2Splitter sp;
    std::vector<vksim::V2Splitter::Body> bodies;
    sp.Feed(stream.data(), stream.size(), &bodies);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies[0].oversized);
    EXPECT_LE(bodies[0].bytes.size(), vksim::kMaxBody);
    EXPECT_FALSE(bodies[1].oversized);
    EXPECT_EQ(bodies[1].bytes, Bytes(w.begin() + 1, w.end() - 1));
}

// The two directions differ in their checksums. From the PC the length bytes count too: 2 + 0 + 1
// + 2 = 5, and 0xFB brings the sum to 0x100. From the analyzer just the data count: 1 + 2 = 3,
// completed by 0xFD. Hex blocks from the PC carry no checksum and end in CR LF; those from the
// analyzer carry one and end in CR.
TEST(SimCodec, V1EncodingsMatchTheCharacterProtocol)
{
    struct Case {
        const char* name;
        Bytes got;
        Bytes want;
    };
    const std::vector<Case> cases = {
        {"command Q", vksim::EncodeV1Command("Q"), {0x25, 0x51, 0x0D, 0x0A}},
        {"binary from the PC", vksim::EncodeV1BinaryFromPc({0x01, 0x02}), {0x26, 0x02, 0x00, 0x01, 0x02, 0xFB}},
        {"hex from the PC", vksim::EncodeV1HexFromPc({0x0A, 0xFF}), {0x24, 0x30, 0x41, 0x46, 0x46, 0x0D, 0x0A}},
        {"binary from the analyzer",
         vksim::EncodeV1BinaryFromAnalyzer({0x01, 0x02}),
         {0x26, 0x02, 0x00, 0x01, 0x02, 0xFD}},
        {"hex from the analyzer", vksim::EncodeV1HexFromAnalyzer({0x01}), {'$', '0', '1', 'F', 'F', 0x0D}},
        {"text line", vksim::EncodeV1TextLine("ABC"), {'A', 'B', 'C', 0x0D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.got, c.want);
    }
}

// Thirteen-odd kinds of input are not needed to see the rules: 'z' and the line feed after a
// command yield no message, a binary block with the analyzer's checksum 0xFD arrives as a
// BinaryBlock with checksumOk false, and a hex block with a non-hex digit or an odd digit count
// becomes a BadBlock.
TEST(SimCodec, V1ParserReadsWhatThePcSends)
{
    Bytes stream{'*', '?', '/', '!', 'z'};
    for (const Bytes& b : {vksim::EncodeV1Command("T0"), Bytes{0x26, 0x02, 0x00, 0x01, 0x02, 0xFB},
                           Bytes{0x26, 0x02, 0x00, 0x01, 0x02, 0xFD}, vksim::EncodeV1HexFromPc({0x0A, 0xFF}),
                           Bytes{'$', '0', 'G', '\r'}, Bytes{'$', '0', '\r'}})
        stream.insert(stream.end(), b.begin(), b.end());
    vksim::V1Parser p;
    std::vector<vksim::V1Message> msgs;
    for (std::uint8_t b : stream) {
        vksim::V1Message m;
        if (p.Feed(b, &m))
            msgs.push_back(m);
    }
    using K = vksim::V1Message;
    ASSERT_EQ(msgs.size(), 10u);
    const char chars[] = {'*', '?', '/', '!'};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(msgs[i].kind, K::Char);
        EXPECT_EQ(msgs[i].ch, chars[i]);
    }
    EXPECT_EQ(msgs[4].kind, K::Command);
    EXPECT_EQ(msgs[4].text, "T0");
    EXPECT_EQ(msgs[5].kind, K::BinaryBlock);
    EXPECT_TRUE(msgs[5].checksumOk);
    EXPECT_EQ(msgs[5].data, (Bytes{0x01, 0x02}));
    EXPECT_EQ(msgs[6].kind, K::BinaryBlock);
    EXPECT_FALSE(msgs[6].checksumOk);
    EXPECT_EQ(msgs[7].kind, K::HexBlock);
    EXPECT_EQ(msgs[7].data, (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(msgs[8].kind, K::BadBlock);
    EXPECT_EQ(msgs[9].kind, K::BadBlock);
}

namespace {

// Random bytes drawn so that about one in four needs stuffing.
Bytes DenseBytes(std::size_t n, unsigned seed)
{
    // A linear congruential generator, so a seed gives the same bytes on each run. Values are
    // taken from the upper bits because the low bits of such a generator repeat after short
    // periods. The top four bits are below 4 in 4 of 16 cases.
    Bytes b(n);
    std::uint32_t x = seed * 747796405u + 1;
    const std::uint8_t reserved[] = {0x10, 0x11, 0x13, 0x16};
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 28) < 4 ? reserved[(x >> 24) & 3] : static_cast<std::uint8_t>(x >> 16);
    }
    return b;
}

}  // namespace

// Offsets 0 to 8 pass through each alignment within an eight-byte word, and the lengths start at
// 0, so short heads and tails around whole words are compared as well.
TEST(SimCodec, WordWiseFcsEqualsTheOneTableLoopAtEveryLengthAndOffset)
{
    const Bytes data = DenseBytes(64, 3);
    for (std::size_t off = 0; off < 9; ++off)
        for (std::size_t n = 0; off + n <= data.size(); ++n)
            ASSERT_EQ(vksim::Fcs16(0xFFFF, data.data() + off, n), vksim::Fcs16Bytewise(0xFFFF, data.data() + off, n))
                << off << " " << n;
}

TEST(SimCodec, ReservedBytesAtEveryPositionOfAWordRoundTrip)
{
    for (std::uint8_t reserved : {0x10, 0x11, 0x13, 0x16}) {
        for (std::size_t at = 0; at < 24; ++at) {
            Bytes body(24, 0x55);
            body[0] = 0x44;
            // Position 0 holds the frame type and keeps 0x44, so that round expects no escape from
            // the body.
            body[at] = at == 0 ? body[0] : reserved;
            const Bytes wire = vksim::EncodeV2Body(body);
            std::size_t escapes = 0;
            for (std::size_t i = 1; i + 1 < wire.size(); ++i) {
                ASSERT_FALSE(wire[i] == 0x16 || wire[i] == 0x11 || wire[i] == 0x13) << at;
                if (wire[i] == 0x10)
                    ++escapes, ++i;
            }
            // The FCS is sent complemented and is stuffed like the body, so its two bytes can add
            // up to two escapes to the count.
            std::uint16_t fcs = static_cast<std::uint16_t>(~vksim::Fcs16Bytewise(0xFFFF, body.data(), body.size()));
            const std::size_t fcsEscapes = vksim::IsEscaped(fcs & 0xFF) + vksim::IsEscaped(fcs >> 8);
            EXPECT_EQ(escapes, (at == 0 ? 0u : 1u) + fcsEscapes) << at;
            vksim::V2Frame f;
            ASSERT_EQ(vksim::DecodeV2Body(wire.data() + 1, wire.size() - 2, &f), vksim::DecodeStatus::Ok) << at;
            ExpectBody(f, body);
        }
    }
}

// Header and data lie in separate buffers, yet the FCS must run on across the seam and stuffing
// must apply to both; the 0x10 in the header needs an escape too.
TEST(SimCodec, GatheredFrameEqualsTheFrameOfTheJoinedBody)
{
    const Bytes head{0x44, 0x07, 0x01, 0x00, 0x00, 0x20, 0x10, 0x00, 0x00, 0x00};
    const Bytes data = DenseBytes(1014, 11);
    Bytes joined = head;
    joined.insert(joined.end(), data.begin(), data.end());
    Bytes out{0xAA};  // appending keeps what is already there
    vksim::AppendV2Frame(&out, head.data(), head.size(), data.data(), data.size());
    Bytes want{0xAA};
    const Bytes frame = vksim::EncodeV2Body(joined);
    want.insert(want.end(), frame.begin(), frame.end());
    EXPECT_EQ(out, want);
}

TEST(SimCodec, DenseRandomFramesSurviveArbitraryChunking)
{
    Bytes stream;
    std::vector<Bytes> bodies;
    for (unsigned i = 0; i < 40; ++i) {
        // Lengths run from 2 bytes, a type and sequence number without payload, up to 1075 at i =
        // 29; at i = 30 the remainder starts over and gives 12.
        Bytes body = DenseBytes(2 + (i * 37) % 1100, i);
        body[0] = static_cast<std::uint8_t>(0x40 + i);
        bodies.push_back(body);
        const Bytes w = vksim::EncodeV2Body(body);
        stream.insert(stream.end(), w.begin(), w.end());
    }
    std::vector<std::size_t> cuts;
    // Piece lengths grow from 1 to 13 and start again, giving cuts at 1, 2, 4, 7, 11 and so on, so
    // cuts keep shifting against the frame boundaries.
    for (std::size_t at = 1, step = 1; at < stream.size(); at += step, step = step % 13 + 1)
        cuts.push_back(at);
    const auto frames = DecodeStream(stream, cuts);
    ASSERT_EQ(frames.size(), bodies.size());
    for (std::size_t i = 0; i < bodies.size(); ++i)
        ExpectBody(frames[i], bodies[i]);
}
