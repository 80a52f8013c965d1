/*
 * Checks the V2 frame codec from three sides: the FCS routines against a plain reference, the
 * encoder and its byte stuffing against known frames, and the collector against streams cut into
 * many chunk sizes. Encode drives the encoder through its begin, add and end calls; Decode drives
 * the collector, the completeness rule and the FCS check in the order a receiver needs them. Many
 * tests run inside ForEachCodecLevel, which limits the codec to one instruction set at a time and
 * lifts the limit after each pass. Random data comes from fixed seeds, so a failure repeats on the
 * next run.
 */
#include "remote/link/RemoteIoCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<VK_BYTE>;

// Keeps the low 8 bits of each draw, one draw per byte, so the result depends only on the state of
// the generator passed in.
Bytes RandomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<VK_BYTE>(rng());
    return b;
}

// The pieces are joined in order into a single frame. A frame that does not fit in cap makes the
// end call return 0, so callers see an empty vector instead of a partial frame.
Bytes Encode(const std::vector<Bytes>& pieces, size_t cap = 4104)
{
    Bytes out(cap);
    REMOTEIO_V2ENCODER enc;
    RemoteIo_V2EncodeBegin_(&enc, out.data(), out.size());
    for (const auto& p : pieces)
        RemoteIo_V2EncodeAdd_(&enc, p.data(), p.size());
    const size_t n = RemoteIo_V2EncodeEnd_(&enc);
    out.resize(n);
    return out;
}

// Decoded frames of a byte stream fed in chunks of the given sizes (cycled), using only the
// codec: collection, the end-of-frame rule and the FCS check.
std::vector<Bytes> Decode(const Bytes& stream, const std::vector<size_t>& chunks)
{
    std::vector<Bytes> frames;
    Bytes buf(REMOTEIO_COLLECT_LIMIT + REMOTEIO_COLLECT_SLACK, 0xEE);
    REMOTEIO_V2COLLECT c;
    RemoteIo_V2CollectReset_(&c);
    bool inFrame = false;
    size_t at = 0;
    size_t ci = 0;
    while (at < stream.size()) {
        // The sizes repeat in turn and the last one is cut to what is left: a 10-byte stream with
        // sizes {3, 10} arrives as 3 bytes and then 7.
        const size_t len = std::min(chunks[ci++ % chunks.size()], stream.size() - at);
        // An exact-size copy so that a read past the chunk is caught by the sanitizer.
        std::vector<VK_BYTE> chunk(stream.begin() + static_cast<long>(at),
                                   stream.begin() + static_cast<long>(at + len));
        size_t i = 0;
        while (i < len) {
            if (!inFrame) {
                // Bytes ahead of the first flag are skipped. inFrame is not cleared afterwards,
                // because the flag that ends one frame also opens the next.
                if (chunk[i++] == REMOTEIO_V2_FLAG)
                    inFrame = true;
                continue;
            }
            // The collector returns how many bytes it took and stops in front of a flag. If it
            // took the whole chunk, c and buf carry the unfinished frame over to the next chunk.
            i += RemoteIo_V2Collect_(&c, buf.data(), chunk.data() + i, len - i);
            if (i < len) {
                ++i;
                // Completeness is tested before the FCS, so that the check runs only on a frame of
                // acceptable length. The last two collected bytes are the FCS and are left out of
                // the result.
                if (RemoteIo_V2CollectComplete_(&c) && RemoteIo_V2FrameIntact_(buf.data(), c.length))
                    frames.emplace_back(buf.begin(), buf.begin() + static_cast<long>(c.length) - 2);
                // The reset follows rejected frames too; without it the remains of a bad frame
                // would run into the next one.
                RemoteIo_V2CollectReset_(&c);
            }
        }
        at += len;
    }
    return frames;
}

// Runs the body once for every instruction set the codec can be limited to.
void ForEachCodecLevel(const std::function<void()>& body)
{
    for (int level : {REMOTEIO_CODEC_PORTABLE, REMOTEIO_CODEC_SSE2, REMOTEIO_CODEC_SSSE3, REMOTEIO_CODEC_AVX2}) {
        SCOPED_TRACE("codec level " + std::to_string(level));
        RemoteIo_LimitCodec_(level);
        body();
        // The limit is lifted before the failure check below, so that a failing body does not
        // leave later tests running on a reduced codec.
        RemoteIo_LimitCodec_(REMOTEIO_CODEC_AVX2);
        // A failed ASSERT inside the body returns from the body only, so the loop has to look for
        // it here and stop.
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Reference for the stuffing alone, without flags or FCS. The four special bytes become 0x10
// followed by the byte with bit 0x40 flipped, for example 0x11 becomes 0x10 0x51.
Bytes NaiveStuff(const Bytes& in)
{
    Bytes out;
    for (VK_BYTE b : in) {
        if (b == 0x10 || b == 0x11 || b == 0x13 || b == 0x16) {
            out.push_back(0x10);
            out.push_back(static_cast<VK_BYTE>(b ^ 0x40));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

TEST(Fcs16, MatchesPublishedValues)
{
    EXPECT_EQ(RemoteIo_Fcs16Table[0], 0x0000);
    EXPECT_EQ(RemoteIo_Fcs16Table[1], 0x1189);
    // Index 128 has only its top bit set. Seven shifts bring that bit to the bottom and the eighth
    // applies the polynomial once, so the entry is the reflected polynomial itself.
    EXPECT_EQ(RemoteIo_Fcs16Table[128], 0x8408);
    EXPECT_EQ(RemoteIo_Fcs16Table[255], 0x0F78);
    const std::string check = "123456789";
    const auto* p = reinterpret_cast<const VK_BYTE*>(check.data());
    // The routine returns the running value. The FCS proper is its complement, hence the ~ and the
    // cast back to 16 bits.
    EXPECT_EQ(static_cast<VK_WORD>(~RemoteIo_Fcs16(0xFFFF, p, check.size())), 0x906E);
}

TEST(Fcs16, AllVariantsAgreeAtEveryLengthStartAndAlignment)
{
    ForEachCodecLevel([&] {
        std::mt19937 rng(7);
        const Bytes data = RandomBytes(rng, 1200);
        bool clmulChecked = false;
        for (VK_WORD start : {VK_WORD{0xFFFF}, VK_WORD{0}, VK_WORD{0x1234}}) {
            // Nine offsets cover each position within an 8-byte word and the first one of the next
            // word.
            for (size_t off = 0; off < 9; ++off) {
                // Every length below 300 is tried, where block loops and their remainders meet,
                // then steps of 37 up to the end of the data.
                for (size_t n = 0; n + off <= data.size(); n += (n < 300 ? 1 : 37)) {
                    const VK_BYTE* p = data.data() + off;
                    const VK_WORD ref = RemoteIo_Fcs16Bytewise_(start, p, n);
                    ASSERT_EQ(RemoteIo_Fcs16Slice8_(start, p, n), ref) << n;
                    ASSERT_EQ(RemoteIo_Fcs16(start, p, n), ref) << n;
                    VK_WORD c = 0;
                    // The carry-less multiply variant reports through its return value whether it
                    // produced a result, so c is compared only when it returns true.
                    if (RemoteIo_Fcs16Clmul_(start, p, n, &c)) {
                        ASSERT_EQ(c, ref) << "clmul n=" << n << " off=" << off;
                        clmulChecked = true;
                    }
                }
            }
        }
        if (!clmulChecked)
            GTEST_LOG_(INFO) << "processor without carry-less multiply: only the portable FCS was checked";
    });
}

// Running the FCS over the content and its own complemented FCS, low byte first, ends in one
// constant whatever the content. A receiver can therefore check a frame without first separating
// the FCS from it.
TEST(Fcs16, IntactFrameLeavesGoodResidue)
{
    std::mt19937 rng(3);
    for (size_t n : {1u, 2u, 63u, 64u, 1022u}) {
        Bytes b = RandomBytes(rng, n);
        const VK_WORD fcs = static_cast<VK_WORD>(~RemoteIo_Fcs16(0xFFFF, b.data(), b.size()));
        b.push_back(static_cast<VK_BYTE>(fcs & 0xFF));
        b.push_back(static_cast<VK_BYTE>(fcs >> 8));
        EXPECT_EQ(RemoteIo_Fcs16(0xFFFF, b.data(), b.size()), REMOTEIO_FCS16_GOOD);
        // A CRC detects every single-bit error, so flipping one bit must move the residue. For n =
        // 1 the index is 0, the only content byte.
        b[n / 2] ^= 0x01;
        EXPECT_NE(RemoteIo_Fcs16(0xFFFF, b.data(), b.size()), REMOTEIO_FCS16_GOOD);
    }
}

struct WireExample {
    const char* name;
    Bytes content;  // type, sequence (data frames), payload: the bytes the FCS covers
    Bytes wire;
};

// Each wire form is a flag, the stuffed content, the stuffed FCS with its low byte first, and a
// flag. The echo example shows the stuffing: its payload 0x16 travels as 0x10 0x56.
const std::vector<WireExample>& Examples()
{
    static const std::vector<WireExample> ex = {
        {"reset kind 0", {0x30, 0x00}, {0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16}},
        {"reset kind 1", {0x30, 0x01}, {0x16, 0x30, 0x01, 0x6C, 0xA8, 0x16}},
        {"keep-alive 100", {0x31, 0x64}, {0x16, 0x31, 0x64, 0x1F, 0x85, 0x16}},
        {"data 0x40 seq 0", {0x40, 0x00, 0x01, 0x31, 0x64}, {0x16, 0x40, 0x00, 0x01, 0x31, 0x64, 0xD1, 0xDE, 0x16}},
        {"echo of 0x16", {0x28, 0x16}, {0x16, 0x28, 0x10, 0x56, 0x03, 0x97, 0x16}},
        {"sequence reject 4", {0x3F, 0x04}, {0x16, 0x3F, 0x04, 0x09, 0x7C, 0x16}},
        {"sense accept", {0x41, 0x00, 0x07, 0x31, 0x03}, {0x16, 0x41, 0x00, 0x07, 0x31, 0x03, 0xF5, 0x14, 0x16}},
        {"item reject",
         {0x42, 0x00, 0x07, 0x39, 0x02, 0x00},
         {0x16, 0x42, 0x00, 0x07, 0x39, 0x02, 0x00, 0x29, 0x83, 0x16}},
    };
    return ex;
}

TEST(V2Codec, ExamplesEncodeByteForByte)
{
    ForEachCodecLevel([&] {
        for (const auto& ex : Examples()) {
            EXPECT_EQ(Encode({ex.content}), ex.wire) << ex.name;
            // Gathering the same content from single bytes must not change the frame.
            std::vector<Bytes> pieces;
            for (VK_BYTE b : ex.content)
                pieces.push_back({b});
            EXPECT_EQ(Encode(pieces), ex.wire) << ex.name;
        }
    });
}

TEST(V2Codec, ExamplesDecodeToTheirContent)
{
    for (const auto& ex : Examples()) {
        const auto frames = Decode(ex.wire, {ex.wire.size()});
        // This has to be an ASSERT, since frames[0] below would not exist if nothing was decoded.
        ASSERT_EQ(frames.size(), 1u) << ex.name;
        EXPECT_EQ(frames[0], ex.content) << ex.name;
    }
}

TEST(V2Codec, AllEscapedBytesRoundTrip)
{
    ForEachCodecLevel([&] {
        // 0x50 is what 0x10 turns into once escaped. As plain content it must pass unchanged, so
        // that the receiver tells the two apart by the preceding 0x10 alone.
        const Bytes content = {0x28, 0x10, 0x11, 0x13, 0x16, 0x50, 0x00, 0x16, 0x10};
        const Bytes wire = Encode({content});
        for (size_t i = 1; i + 1 < wire.size(); ++i)
            EXPECT_NE(wire[i], 0x16) << "flag byte inside the frame at " << i;
        const Bytes expectPrefix = {0x16, 0x28, 0x10, 0x50, 0x10, 0x51, 0x10, 0x53, 0x10, 0x56, 0x50, 0x00};
        // Only the start is compared; the last two content bytes and the FCS follow the prefix on
        // the wire.
        EXPECT_TRUE(std::equal(expectPrefix.begin(), expectPrefix.end(), wire.begin()));
        const auto frames = Decode(wire, {wire.size()});
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0], content);
    });
}

TEST(V2Codec, StuffingMatchesByteAtATimeForAnyMix)
{
    ForEachCodecLevel([&] {
        std::mt19937 rng(11);
        const VK_BYTE special[] = {0x10, 0x11, 0x13, 0x16};
        // Densities from none to all escaped, lengths around the 16- and 32-byte block edges.
        for (int density : {0, 2, 30, 70, 100}) {
            for (size_t n : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 100u, 1022u, 2047u}) {
                Bytes in(n);
                for (auto& b : in)
                    b = (static_cast<int>(rng() % 100) < density) ? special[rng() % 4] : static_cast<VK_BYTE>(rng());
                const Bytes expect = NaiveStuff(in);
                Bytes out(expect.size() + 64, 0xEE);
                EXPECT_EQ(RemoteIo_Stuff_(out.data(), out.size(), in.data(), in.size()), expect.size());
                EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin())) << density << "/" << n;
                // Exactly enough room works; one byte less is refused without writing past cap.
                Bytes exact(expect.size());
                EXPECT_EQ(RemoteIo_Stuff_(exact.data(), exact.size(), in.data(), in.size()), expect.size());
                EXPECT_EQ(exact, expect);
                // Empty input has no smaller buffer to try, and size() - 1 would wrap around.
                if (!expect.empty()) {
                    Bytes shortBuf(expect.size() - 1);
                    // Failure is reported as SIZE_MAX because 0 is the valid result for empty
                    // input.
                    EXPECT_EQ(RemoteIo_Stuff_(shortBuf.data(), shortBuf.size(), in.data(), in.size()), SIZE_MAX);
                }
            }
        }
    });
}

TEST(V2Codec, EncoderRefusesAFrameThatDoesNotFit)
{
    const Bytes content(100, 0x16);
    const Bytes wire = Encode({content});
    // Each 0x16 doubles, so the frame has 200 stuffed bytes, two flags and at least two FCS bytes.
    // An FCS byte that needs escaping adds one more, hence a lower bound instead of an exact size.
    ASSERT_GE(wire.size(), 2u + 200u + 2u);
    EXPECT_EQ(Encode({content}, wire.size()).size(), wire.size());
    EXPECT_TRUE(Encode({content}, wire.size() - 1).empty());
    EXPECT_TRUE(Encode({content}, 0).empty());
}

TEST(V2Codec, EveryChunkSplitDecodesTheSameFrames)
{
    ForEachCodecLevel([&] {
        std::mt19937 rng(5);
        std::vector<Bytes> contents;
        Bytes stream;
        for (size_t n : {3u, 40u, 200u, 1022u}) {
            Bytes c = RandomBytes(rng, n);
            // Plants a special byte at every seventh position: index 0 gets 0x10, 7 gets 0x16, 14
            // gets 0x13 and 21 gets 0x11, after which the pattern repeats.
            for (size_t i = 0; i < n; i += 7)
                c[i] = static_cast<VK_BYTE>(0x10 + (i % 4 == 0 ? 0 : i % 4 == 1 ? 1 : i % 4 == 2 ? 3 : 6));
            c[0] = 0x44;
            contents.push_back(c);
            const Bytes w = Encode({c});
            stream.insert(stream.end(), w.begin(), w.end());
            stream.push_back(0x16);  // flag runs between frames are separators only
        }
        // Moving the cut through every position also places it between an escape and its second
        // byte, and right before or after a flag.
        for (size_t split = 1; split < stream.size(); ++split) {
            const auto frames = Decode(stream, {split, stream.size()});
            ASSERT_EQ(frames, contents) << "first chunk " << split;
        }
        for (size_t chunk : {1u, 2u, 3u, 17u, 31u, 32u, 33u, 1024u})
            ASSERT_EQ(Decode(stream, {chunk}), contents) << "chunks of " << chunk;
    });
}

TEST(V2Codec, BadFramesAreDroppedAndTheNextOneStillArrives)
{
    ForEachCodecLevel([&] {
        const Bytes good = Encode({{0x31, 0x64}});
        Bytes corrupt = good;
        // Index 2 is the payload byte 0x64. It becomes 0x65 while the FCS stays as it was, so the
        // two no longer match.
        corrupt[2] ^= 0x01;
        struct Case {
            const char* name;
            Bytes bytes;
        };
        // The truncated case has no end flag of its own. The opening flag of the good frame ends
        // it, and that same flag must still open the good frame.
        const std::vector<Case> cases = {
            {"flag run", {0x16, 0x16, 0x16}},
            {"corrupted FCS", corrupt},
            {"control frame without payload", Encode({{0x31}})},
            {"escape before end flag", {0x16, 0x31, 0x64, 0x1F, 0x85, 0x10, 0x16}},
            {"escaped escape before end flag", {0x16, 0x31, 0x10, 0x10, 0x16}},
            {"too short", {0x16, 0x31, 0x16}},
            {"truncated", {0x16, 0x31, 0x64, 0x1F}},
        };
        for (const auto& c : cases) {
            Bytes stream = c.bytes;
            stream.insert(stream.end(), good.begin(), good.end());
            for (size_t chunk : {size_t{1}, stream.size()}) {
                const auto frames = Decode(stream, {chunk});
                ASSERT_EQ(frames.size(), 1u) << c.name;
                EXPECT_EQ(frames[0], (Bytes{0x31, 0x64})) << c.name;
            }
        }
    });
}

TEST(V2Codec, CollectionLimitEdges)
{
    ForEachCodecLevel([&] {
        // A control frame of exactly 4,094 raw bytes between flags decodes; 4,095 does not, and
        // neither does a frame of 10,000 bytes, after which the receiver still works.
        auto frameOfRawLength = [](size_t raw) {
            // Two of the raw bytes are the FCS, so a raw length of 4,094 means 4,092 bytes of
            // content.
            Bytes c(raw - 2, 0x41);
            c[0] = 0x29;
            // Vary the last byte until the FCS needs no escape, so the raw length is exact.
            for (int v = 0x20;; ++v) {
                c.back() = static_cast<VK_BYTE>(v);
                Bytes w = Encode({c}, 20000);
                // The raw bytes plus two flags give the wanted size only if neither FCS byte was
                // escaped; otherwise the wire is longer and the next value is tried.
                if (w.size() == raw + 2)
                    return w;
            }
        };
        const Bytes ok = frameOfRawLength(4094);
        ASSERT_EQ(ok.size(), 4096u);
        const Bytes tooLong = frameOfRawLength(4095);
        const Bytes huge = [] {
            // One flag and 9,999 plain bytes without an end flag. The frame runs on until the
            // opening flag of the good frame.
            Bytes h(10000, 0x41);
            h[0] = 0x16;
            return h;
        }();
        const Bytes good = Encode({{0x31, 0x64}});
        Bytes stream;
        for (const Bytes* b : {&ok, &tooLong, &huge, &good})
            stream.insert(stream.end(), b->begin(), b->end());
        for (size_t chunk : {size_t{1}, size_t{1024}, stream.size()}) {
            const auto frames = Decode(stream, {chunk});
            ASSERT_EQ(frames.size(), 2u) << chunk;
            EXPECT_EQ(frames[0].size(), 4092u);
            EXPECT_EQ(frames[1], (Bytes{0x31, 0x64}));
        }
    });
}

}  // namespace

namespace {

// What the collector knew about one frame at its end flag. The content stays empty for an
// incomplete frame, so two runs are compared on the raw count and the verdict but not on what the
// buffer held.
struct Collected {
    size_t raw;
    bool complete;
    Bytes content;
    bool operator==(const Collected& o) const { return raw == o.raw && complete == o.complete && content == o.content; }
};

// Every frame collected between flags, whatever its state, fed in chunks of the given size.
std::vector<Collected> CollectAll(const Bytes& stream, size_t chunkSize)
{
    std::vector<Collected> out;
    Bytes buf(REMOTEIO_COLLECT_LIMIT + REMOTEIO_COLLECT_SLACK);
    REMOTEIO_V2COLLECT c;
    RemoteIo_V2CollectReset_(&c);
    for (size_t at = 0; at < stream.size(); at += chunkSize) {
        const size_t len = std::min(chunkSize, stream.size() - at);
        const Bytes chunk(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + len));
        size_t i = 0;
        while (i < len) {
            i += RemoteIo_V2Collect_(&c, buf.data(), chunk.data() + i, len - i);
            // Unlike Decode, this records rejected frames as well and does not check the FCS.
            // Bytes after the last flag produce no entry.
            if (i < len) {
                ++i;
                const bool complete = RemoteIo_V2CollectComplete_(&c);
                out.push_back({c.raw, complete,
                               complete ? Bytes(buf.begin(), buf.begin() + static_cast<long>(c.length)) : Bytes{}});
                RemoteIo_V2CollectReset_(&c);
            }
        }
    }
    return out;
}

TEST(V2Codec, BlockwiseCollectionMatchesByteAtATimeOnAnyStream)
{
    ForEachCodecLevel([&] {
        // Streams dense in escapes and flags, in both phases, with escape runs (10 10 ...) that
        // no encoder produces, and long stretches that reach the collection limit.
        std::mt19937 rng(99);
        const VK_BYTE pool[] = {0x10, 0x10, 0x16, 0x50, 0x56, 0x41, 0x00, 0xFF};
        for (int round = 0; round < 60; ++round) {
            Bytes stream(round % 10 == 9 ? 9000 : 1500);
            const int flagEvery = 50 + static_cast<int>(rng() % 3000);
            for (size_t i = 0; i < stream.size(); ++i) {
                const unsigned r = rng() % 100;
                // Every third round alternates 0x10 with a byte from 0x50 to 0x56, so nearly the
                // whole stream consists of escape pairs.
                if (round % 3 == 0)
                    stream[i] = (i % 2 == 0) ? 0x10 : static_cast<VK_BYTE>(0x50 + (rng() % 7));
                else if (r < 40)
                    stream[i] = pool[rng() % 8];
                else
                    stream[i] = static_cast<VK_BYTE>(rng());
                if (static_cast<int>(rng() % static_cast<unsigned>(flagEvery)) == 0)
                    stream[i] = 0x16;
            }
            if (round % 3 == 0)
                stream.insert(stream.begin() + 1 + (round % 7), 0x41);  // shift the escape phase
            // With one byte per call there is never a block to process at once, which makes this
            // run the reference for the larger chunks.
            const auto reference = CollectAll(stream, 1);
            for (size_t chunk : {size_t{31}, size_t{32}, size_t{100}, size_t{1024}, stream.size()})
                ASSERT_EQ(CollectAll(stream, chunk), reference) << "round " << round << " chunk " << chunk;
        }
    });
}

}  // namespace
