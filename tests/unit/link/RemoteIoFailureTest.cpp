// Link behaviour under failures that the other link tests leave out.
#include "LinkFixture.h"
#include "remote/platform/VKAlloc.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <string>

namespace {

// The content is tested for emptiness before its first byte is read, so a wire entry without
// content counts as no keep-alive.
int CountKeepAlives(const std::vector<Bytes>& wire)
{
    int n = 0;
    for (const auto& w : wire) {
        const Bytes c = Content(w);
        n += (!c.empty() && c[0] == 0x31) ? 1 : 0;
    }
    return n;
}

// Empties the frame pool, so that the next frame needs a fresh allocation.
void EmptyFramePool()
{
    // Finalizing drops the pooled frames, and initializing again makes the pool usable for the
    // frames that the test still needs.
    RemoteFrame_ClassFinalize();
    ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
}

TEST(RemoteIoFailure, KeepAliveThatCouldNotBeQueuedIsTriedAgain)
{
    // Interval 10: a keep-alive is due every 100 units. The first one finds no memory for
    // its frame; the link must not stay silent after that, or the analyzer would declare it
    // dead although it is idle and healthy.
    LinkHarness h;
    RemoteIo_SetSenseInterval(h.io(), 10);
    // Nine calls of 10 units reach 90, one step short of the 100 at which a keep-alive is due.
    for (int i = 0; i < 9; ++i)
        RemoteIo_Interval(h.io(), 10);
    EXPECT_TRUE(h.Pump().empty());
    EmptyFramePool();
    // Armed right before the tenth interval and switched off right after it, so that only the
    // allocation for this keep-alive fails. The pool had to be emptied first, or a pooled frame
    // would have met the request without an allocation.
    VKAlloc_FailNth(1);
    RemoteIo_Interval(h.io(), 10);
    VKAlloc_FailNth(0);
    EXPECT_TRUE(h.Pump().empty()) << "no frame could be allocated";
    int keepAlives = 0;
    // Twenty calls of 10 units make 200, which leaves room for two keep-alives at a spacing of
    // 100. More than two would mean that the retry repeats on shorter intervals.
    for (int i = 0; i < 20; ++i) {
        RemoteIo_Interval(h.io(), 10);
        keepAlives += CountKeepAlives(h.Pump());
    }
    EXPECT_GE(keepAlives, 1) << "no keep-alive after a failed one";
    EXPECT_LE(keepAlives, 2) << "retries keep the keep-alive spacing";
}

}  // namespace

namespace {

// A second, deliberately plain reading of the receiver rules (V1 lead characters and message
// states, V2 collection, decoding and the link's own answers), run side by side with the link
// over random streams. It shares no code with the link: own FCS, own stuffing.
VK_WORD PlainFcs(const Bytes& b)
{
    // Works bit by bit, low bit first, without a table. The result is not complemented:
    // PlainEncode does that for sending, and a check over content plus FCS compares with 0xF0B8.
    VK_WORD fcs = 0xFFFF;
    for (VK_BYTE x : b) {
        fcs ^= x;
        for (int k = 0; k < 8; ++k)
            fcs = static_cast<VK_WORD>((fcs & 1) ? (fcs >> 1) ^ 0x8408 : fcs >> 1);
    }
    return fcs;
}

// The FCS is computed over the unstuffed content and then stuffed along with it. For {0x28, 0x16}
// the FCS bytes are 0x03 0x97 and the wire is 16 28 10 56 03 97 16.
Bytes PlainEncode(const Bytes& content)
{
    Bytes body = content;
    const VK_WORD fcs = static_cast<VK_WORD>(~PlainFcs(content));
    body.push_back(static_cast<VK_BYTE>(fcs & 0xFF));
    body.push_back(static_cast<VK_BYTE>(fcs >> 8));
    Bytes out = {0x16};
    for (VK_BYTE x : body) {
        if (x == 0x10 || x == 0x11 || x == 0x13 || x == 0x16) {
            out.push_back(0x10);
            out.push_back(static_cast<VK_BYTE>(x ^ 0x40));
        } else {
            out.push_back(x);
        }
    }
    out.push_back(0x16);
    return out;
}

// Type, sequence and payload of one frame the link sent; empty when it is not intact.
Bytes PlainDecode(const Bytes& wire)
{
    if (wire.size() < 2 || wire.front() != 0x16 || wire.back() != 0x16)
        return {};
    Bytes f;
    for (size_t i = 1; i + 1 < wire.size(); ++i) {
        // A flag between the outer two means that this is not one single frame.
        if (wire[i] == 0x16)
            return {};
        // The bound keeps an escape from consuming the end flag. A 0x10 directly before that flag
        // is kept as an ordinary byte, and the FCS decides on the frame.
        if (wire[i] == 0x10 && i + 2 < wire.size())
            f.push_back(static_cast<VK_BYTE>(wire[++i] ^ 0x40));
        else
            f.push_back(wire[i]);
    }
    if (f.size() < 3 || PlainFcs(f) != 0xF0B8)
        return {};
    f.resize(f.size() - 2);
    return f;
}

// The controller's answer to its n-th frame, the same for the model and the link: not handled,
// handled, or a true value other than 1.
VK_BOOL8 Policy(size_t n) { return static_cast<VK_BOOL8>(((n * 2654435761u) >> 9) % 3); }

// Takes a stream through Byte, one byte at a time, and collects the events and answers the link is
// expected to produce. State 0 waits for a V1 lead character, 2 is a '%' text line, 3 a '$' hex
// line, 4 an '&' binary block and 5 a text line forced by the controller. State 1 is V2, which a
// flag enters and which the model does not leave again.
struct Model {
    int state = 0;
    Bytes buf;        // kept bytes of the current message or stuffed frame
    size_t seen = 0;  // bytes of a binary block, kept or not
    VK_BYTE tx = 0;
    VK_BYTE rx = 0;
    bool forceText = false;
    std::vector<std::string> events;
    std::vector<Bytes> sent;   // V2: type, sequence, payload; V1: the raw bytes
    std::vector<bool> forced;  // per acknowledge: whether the controller forced a text line
    size_t calls = 0;

    // Each event uses up one Policy answer, so the model and the link must raise the same events
    // in the same order or their later answers drift apart. Forcing a text line switches the state
    // from within the event, as the real controller does from its callback.
    VK_BOOL8 Raise(VK_DWORD code, const Bytes& data)
    {
        events.push_back("frame " + std::to_string(code) + " " + std::string(data.begin(), data.end()));
        if (code == 0x100) {
            forced.push_back(forceText);
            if (forceText)
                state = 5, buf.clear();
        }
        return Policy(calls++);
    }
    void Send(Bytes content)
    {
        // Types from 0x40 up carry a sequence number in their second byte. Callers leave a 0 there
        // and it is filled in here; as a byte, the counter goes from 255 back to 0.
        if (content[0] >= 0x40)
            content[1] = tx++;
        sent.push_back(content);
    }
    void Reset(int kind)
    {
        // Other kinds are still reported as an event but leave both sequence numbers alone.
        if (kind == 0 || kind == 1)
            tx = rx = 0;
        events.push_back("reset " + std::to_string(kind));
    }
    void Keep(VK_BYTE b)
    {
        // The cap lies above the 4,094 bytes a message may have, so an oversized one still shows
        // as too long: 5,000 bytes leave 4,096 in the buffer and are refused.
        if (buf.size() < 4096)
            buf.push_back(b);
    }
    void Byte(VK_BYTE b)
    {
        switch (state) {
        case 0:
            switch (b) {
            case 0x16:
                state = 1;
                buf.clear();
                break;
            case '!':
                Raise(0x103, {});
                break;
            case '$':
                state = 3;
                buf.clear();
                break;
            case '%':
                state = 2;
                buf.clear();
                break;
            case '&':
                state = 4;
                buf.clear();
                seen = 0;
                break;
            case '*':
                Raise(0x100, {});
                break;
            case '/':
                Raise(0x102, {});
                break;
            case '?':
                Raise(0x101, {});
                break;
            default:
                break;
            }
            return;
        case 1:
            if (b != 0x16) {
                Keep(b);
                return;
            }
            {
                const Bytes raw = buf;
                buf.clear();
                // Only the last raw byte is looked at. A frame ending in 0x10 0x10 is dropped too,
                // although the second 0x10 could be read as the escaped half of a pair.
                if (!raw.empty() && raw.size() <= 4094 && raw.back() != 0x10)
                    Decode(raw);
            }
            return;
        case 2:
            // Line feeds are skipped in a '%' line only. In a '$' line they are kept and fail the
            // hex test, and in a forced line they are part of the text.
            if (b == 0x0A)
                return;
            if (b != 0x0D) {
                Keep(b);
                return;
            }
            state = 0;
            if (buf.empty() || buf.size() > 4094 || std::find(buf.begin(), buf.end(), 0) != buf.end()) {
                sent.push_back(S("?"));
                return;
            }
            for (auto& c : buf)
                c = static_cast<VK_BYTE>(std::toupper(c));
            // Any nonzero answer counts as handled here. An unhandled text line is answered with
            // '?', whereas an unhandled hex or binary block gets '/'.
            if (!Raise(0x104, buf))
                sent.push_back(S("?"));
            return;
        case 3: {
            if (b != 0x0D) {
                Keep(b);
                return;
            }
            state = 0;
            const size_t n = buf.size();
            // Two digits make a byte, and the shortest valid line has one data byte plus the
            // checksum.
            if (n % 2 != 0 || n < 4 || n > 4094) {
                sent.push_back(S("?"));
                return;
            }
            Bytes dec;
            VK_BYTE sum = 0;
            for (size_t i = 0; i < n; i += 2) {
                const std::string pair = {static_cast<char>(std::toupper(buf[i])),
                                          static_cast<char>(std::toupper(buf[i + 1]))};
                // The digits are verified first because std::stoi throws when it finds no number
                // and would accept a pair with only one leading digit.
                if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
                    sent.push_back(S("?"));
                    return;
                }
                dec.push_back(static_cast<VK_BYTE>(std::stoi(pair, nullptr, 16)));
                sum = static_cast<VK_BYTE>(sum + dec.back());
            }
            // The checksum byte is part of the sum, so a valid line adds up to 0 modulo 256. For
            // 01FF, 0x01 + 0xFF is 0x100, and the event carries the single byte 0x01.
            if (sum != 0) {
                sent.push_back(S("?"));
                return;
            }
            dec.pop_back();
            if (!Raise(0x105, dec))
                sent.push_back(S("/"));
            return;
        }
        case 4: {
            Keep(b);
            // Counted separately from buf, which stops growing at its cap, so that the end of an
            // oversized block is still found.
            ++seen;
            if (seen < 2)
                return;
            // The length is little-endian and covers neither itself nor the checksum, hence the 3
            // extra bytes: a declared length of 5 ends the block at its eighth byte.
            const size_t declared = buf[0] | static_cast<size_t>(buf[1]) << 8;
            if (seen != declared + 3)
                return;
            state = 0;
            // A declared length of 0 ends at 3 bytes and is refused. An oversized block is read to
            // its end before the '?', so its remaining bytes are not taken for new messages.
            if (seen < 4 || seen > 4094) {
                sent.push_back(S("?"));
                return;
            }
            Bytes data(buf.begin() + 2, buf.end());
            VK_BYTE sum = 0;
            for (VK_BYTE x : data)
                sum = static_cast<VK_BYTE>(sum + x);
            if (sum != 0) {
                sent.push_back(S("?"));
                return;
            }
            data.pop_back();
            if (!Raise(0x105, data))
                sent.push_back(S("/"));
            return;
        }
        case 5:
            if (b != 0x0D) {
                Keep(b);
                return;
            }
            state = 0;
            // The line is passed on as received, even if empty and without upper-casing, and the
            // controller's answer has no effect.
            Raise(0x106, buf);
            return;
        }
    }

    void Decode(const Bytes& raw)
    {
        Bytes f;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == 0x10 && i + 1 < raw.size())
                f.push_back(static_cast<VK_BYTE>(raw[++i] ^ 0x40));
            else
                f.push_back(raw[i]);
        }
        // The minimum is a type, one more byte and the FCS. This is what makes payload[0] and f[1]
        // below valid.
        if (f.size() < 4 || PlainFcs(f) != 0xF0B8)
            return;
        const VK_BYTE t = f[0];
        f.resize(f.size() - 2);
        if (t < 0x40) {
            const Bytes payload(f.begin() + 1, f.end());
            // For control frames any nonzero answer suppresses the link's own reaction. Data
            // frames further down require exactly 1, and Policy returns 2 at times to show the
            // difference.
            if (Raise(t, payload))
                return;
            if (t == 0x30)
                Reset(payload[0]);
            else if (t == 0x3F)
                Send({0x30, 1}), Reset(1);
            else if (t == 0x28) {
                Bytes echo = {0x29};
                echo.insert(echo.end(), payload.begin(), payload.end());
                Send(echo);
            }
            return;
        }
        // An unexpected number is answered with a sequence reject that names the expected one. The
        // frame raises no event and rx stays, so the sender can continue from that number.
        if (f[1] != rx) {
            Send({0x3F, rx});
            return;
        }
        // The number is used up before the event, so it advances whether or not the controller
        // handles the frame.
        ++rx;
        const Bytes p(f.begin() + 2, f.end());
        if (Raise(t, p) == 1 || p.empty() || p.size() < 2)
            return;
        if (t == 0x40 && p[1] == '1') {
            // A missing value byte counts as 0, and 1 or 2 is answered as 3. A payload of {5, '1',
            // 2} therefore yields 0x41, the sequence number, 5, '1', 3.
            VK_BYTE v = p.size() >= 3 ? p[2] : 0;
            if (v == 1 || v == 2)
                v = 3;
            Send({0x41, 0, p[0], '1', v});
        } else if (t == 0x40 && (p[1] < '2' || p[1] > '7')) {
            Send({0x42, 0, p[0], p[1], 2, 0});
        }
    }
};

// A stream of V1 messages (some malformed) and then V2 frames (some damaged, some out of
// sequence), chosen with the model's receive number so that most data frames are in order.
Bytes RandomStream(std::mt19937& rng, Model& model)
{
    Bytes stream;
    // Each piece goes through the model as it is appended, so model.rx is up to date when the next
    // data frame is built.
    auto add = [&](const Bytes& piece) {
        for (VK_BYTE b : piece)
            model.Byte(b);
        stream.insert(stream.end(), piece.begin(), piece.end());
    };
    auto pick = [&](const Bytes& from) { return from[rng() % from.size()]; };
    const int v1 = static_cast<int>(rng() % 12);
    for (int i = 0; i < v1; ++i) {
        Bytes m;
        switch (rng() % 6) {
        case 0:
            m = {pick(S("*?/!xA\r\n"))};
            break;
        case 1:
            m = S("%");
            for (unsigned k = rng() % 6; k > 0; --k)
                m.push_back(pick(S("aQz0 \n*%")));
            if (rng() % 4 == 0)
                m.push_back(0);
            m.push_back('\r');
            break;
        case 2: {
            m = S("$");
            Bytes data;
            for (unsigned k = rng() % 5; k > 0; --k)
                data.push_back(static_cast<VK_BYTE>(rng()));
            VK_BYTE sum = 0;
            for (VK_BYTE x : data)
                sum = static_cast<VK_BYTE>(sum + x);
            // Two times out of three the byte completes the sum to 0 modulo 256. Otherwise it is
            // random and nearly always wrong.
            data.push_back(static_cast<VK_BYTE>(rng() % 3 == 0 ? rng() : 0x100 - sum));
            for (VK_BYTE x : data) {
                const char* digits = rng() % 2 ? "0123456789ABCDEF" : "0123456789abcdef";
                m.push_back(static_cast<VK_BYTE>(digits[x >> 4]));
                m.push_back(static_cast<VK_BYTE>(digits[x & 15]));
            }
            if (rng() % 5 == 0)
                m.insert(m.begin() + 1 + static_cast<long>(rng() % (m.size() - 1)), pick(S("G\nx")));
            m.push_back('\r');
            break;
        }
        case 3: {
            const size_t n = rng() % 6;
            m = {'&', static_cast<VK_BYTE>(n), 0};
            VK_BYTE sum = 0;
            for (size_t k = 0; k < n; ++k) {
                // The choices include lead characters, a carriage return and the flag byte, all of
                // which must count as data inside a binary block.
                m.push_back(pick(S("*%$&\r\x16\x01\xFF")));
                sum = static_cast<VK_BYTE>(sum + m.back());
            }
            m.push_back(static_cast<VK_BYTE>(rng() % 3 == 0 ? rng() : 0x100 - sum));
            break;
        }
        case 4:
            model.forceText = true;  // the acknowledge below switches to a text line
            m = S("*");
            for (unsigned k = rng() % 5; k > 0; --k)
                m.push_back(pick(S("ab*%\n")));
            m.push_back('\r');
            add(m);
            // Cleared again at once, so that a '*' from the other cases does not switch to a text
            // line. The continue skips the common add below, since this message has already been
            // fed.
            model.forceText = false;
            continue;
        default:
            for (unsigned k = rng() % 4; k > 0; --k)
                m.push_back(pick(S("xyz \r\n")));
            break;
        }
        add(m);
    }
    add({0x16});
    const int v2 = 5 + static_cast<int>(rng() % 40);
    const VK_BYTE types[] = {0x28, 0x29, 0x30, 0x31, 0x3F, 0x10, 0x16, 0x40, 0x40, 0x40, 0x41, 0x42, 0x43, 0x44};
    for (int i = 0; i < v2; ++i) {
        const VK_BYTE t = types[rng() % sizeof types];
        Bytes c = {t};
        // Four out of five data frames carry the number the model expects; the rest take a random
        // one and mostly provoke a sequence reject.
        if (t >= 0x40)
            c.push_back(rng() % 5 == 0 ? static_cast<VK_BYTE>(rng()) : model.rx);
        const unsigned shape = rng() % 10;
        if (t == 0x40 && shape < 7) {
            c.push_back(static_cast<VK_BYTE>(rng()));
            if (shape > 0)
                c.push_back(pick(S("11123789\x10")));
            if (shape > 2)
                c.push_back(pick(B({0x00, 0x01, 0x02, 0x03, 0x64, 0x16})));
        } else {
            size_t n = rng() % 8;
            // Lengths from 1,000 to 4,199. Dense content grows further through stuffing, so frames
            // fall on both sides of the collection limit.
            if (shape == 9)
                n = 1000 + rng() % 3200;  // around the collection limit, stuffed or not
            const bool dense = rng() % 2;
            for (size_t k = 0; k < n; ++k)
                c.push_back(dense ? pick(B({0x10, 0x11, 0x13, 0x16, 0x50, 0x00})) : static_cast<VK_BYTE>(rng()));
            if (t == 0x30 && c.size() > 1 && rng() % 2)
                c[1] = static_cast<VK_BYTE>(rng() % 3);
        }
        Bytes w = PlainEncode(c);
        switch (rng() % 12) {
        case 0:
            // The index leaves out both flags and the XOR value is never 0, so one inner byte
            // always changes. It may turn into a flag and split the frame.
            w[1 + rng() % (w.size() - 2)] ^= static_cast<VK_BYTE>(1 + rng() % 255);  // damaged
            break;
        case 1:
            w.insert(w.end() - 1, 0x10);  // escape before the end flag
            break;
        case 2:
            w.insert(w.begin(), {0x16, 0x16});  // flag run
            break;
        case 3:
            w.pop_back();  // truncated: the next frame's flag ends it
            break;
        default:
            break;
        }
        add(w);
        // After a complete frame the stray byte forms a short frame of its own and is dropped.
        // After a truncated one it joins that frame and spoils its FCS.
        if (rng() % 6 == 0)
            add({pick(S("*%$&!?x"))});  // V1 lead characters are plain bytes now
    }
    return stream;
}

// Uses the same text form as Model, so the two lists compare directly. Other kinds, such as
// "sent", are left out because the model does not record them.
std::vector<std::string> LinkEventsOf(const std::vector<LinkEvent>& ev)
{
    std::vector<std::string> r;
    for (const auto& e : ev) {
        if (e.kind == "frame")
            r.push_back("frame " + std::to_string(e.value) + " " + std::string(e.data.begin(), e.data.end()));
        else if (e.kind == "reset")
            r.push_back("reset " + std::to_string(e.value));
    }
    return r;
}

TEST(RemoteIoFailure, ReceiverAgreesWithAPlainReadingOfTheRules)
{
    std::mt19937 rng(20261218);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Model model;
        const Bytes stream = RandomStream(rng, model);
        LinkHarness h;
        // The controller forces a text line after the same acknowledges as the model did.
        size_t ack = 0;
        size_t calls = 0;
        // The model has already run through the whole stream, so its list of forced acknowledges
        // is complete and is replayed here by position.
        h.rec().onFrame = [&](VK_DWORD code, const Bytes&) {
            if (code == 0x100 && ack < model.forced.size() && model.forced[ack++])
                RemoteIo_ForceReceiveV1Text(h.io());
            return Policy(calls++);
        };
        // The chunk sizes have their own generator, so drawing them does not change the streams of
        // later rounds.
        std::mt19937 chunks(static_cast<unsigned>(round));
        std::vector<Bytes> sent;
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min<size_t>(stream.size() - at, chunks() % 4 == 0 ? 1024 : 1 + chunks() % 40);
            h.Receive(Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n)));
            at += n;
            for (auto& w : h.Pump())
                sent.push_back(w);
        }
        std::vector<Bytes> got;
        // V2 frames are reduced to their content, as the model stores them, while V1 answers stay
        // raw. A damaged frame from the link decodes to nothing and fails the comparison.
        for (const auto& w : sent)
            got.push_back(!w.empty() && w[0] == 0x16 ? PlainDecode(w) : w);
        ASSERT_EQ(LinkEventsOf(h.Events()), model.events);
        ASSERT_EQ(got, model.sent);
    }
}

}  // namespace

namespace {

TEST(RemoteIoFailure, WhatEachResetLeavesOfTheLinkState)
{
    struct Case {
        const char* name;
        Bytes received;      // unhandled control frame from the analyzer
        bool supervised;     // keep-alives go on afterwards
        VK_BYTE nextTx;      // sequence number of the next data frame sent
        VK_BYTE expectedRx;  // sequence number the link expects next
    };
    const std::vector<Case> cases = {
        {"reset of kind 0", B({0x30, 0}), false, 0, 0},
        {"reset of kind 1", B({0x30, 1}), true, 0, 0},
        {"reset of another kind", B({0x30, 2}), true, 3, 3},
        {"sequence reject", B({0x3F, 3}), true, 0, 0},  // answered with a reset of kind 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        // Data frames are taken by the controller, but control frames are left unhandled so that
        // the link's own reaction to them runs.
        h.rec().onFrame = [](VK_DWORD code, const Bytes&) -> VK_BOOL8 { return code >= 0x40 ? 1 : 0; };
        RemoteIo_SetSenseInterval(h.io(), 10);
        const Bytes req = B({0x43, 0, 1});
        // Three frames each way bring both sequence numbers to 3, so a number that was reset can
        // be told from one that was kept.
        for (VK_BYTE s = 0; s < 3; ++s) {
            ASSERT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size()), VK_RESULT_NOERROR);
            h.Receive(PlainEncode(B({0x43, s, 1})));
        }
        h.Pump();
        h.Events();
        h.Receive(PlainEncode(c.received));
        const auto resets = h.Events();
        ASSERT_EQ(resets.size(), 2u) << "the frame and one reset";
        EXPECT_EQ(resets[1].kind, "reset");
        // Removes the reset frame that answers a sequence reject; otherwise it would be counted
        // with the data frame below.
        h.Pump();
        // The next data frame sent carries the transmit number; a received one with the
        // expected number is taken without a sequence reject.
        ASSERT_EQ(RemoteIo_SendV2Frame(h.io(), nullptr, req.data(), req.size()), VK_RESULT_NOERROR);
        const auto wire = h.Pump();
        ASSERT_EQ(wire.size(), 1u);
        EXPECT_EQ(PlainDecode(wire[0]).at(1), c.nextTx);
        // A wrong expected number would make the link send a sequence reject, so an empty wire
        // shows that the frame was accepted.
        h.Receive(PlainEncode(B({0x43, c.expectedRx, 1})));
        EXPECT_TRUE(h.Pump().empty()) << "frame with sequence " << int(c.expectedRx) << " taken";
        int keepAlives = 0;
        // 300 units span several keep-alive periods of 100, enough to tell a supervised link from
        // a silent one.
        for (int i = 0; i < 30; ++i) {
            RemoteIo_Interval(h.io(), 10);
            for (const auto& w : h.Pump())
                keepAlives += PlainDecode(w).at(0) == 0x31 ? 1 : 0;
        }
        EXPECT_EQ(keepAlives > 0, c.supervised);
    }
}

}  // namespace

namespace {

TEST(RemoteIoFailure, NothingIsRaisedAfterACloseFromInsideAnEvent)
{
    // The controller closes the I/O object while handling the first message of a chunk; the
    // rest of that chunk belongs to a connection that no longer exists.
    struct Case {
        const char* name;
        Bytes chunk;
    };
    Bytes v2 = {0x16};
    for (VK_BYTE s = 0; s < 3; ++s) {
        const Bytes f = PlainEncode(B({0x43, s, 1}));
        // The opening flag of each frame is left out because the end flag of the previous one
        // serves for both. The numbers run 0, 1, 2, so all three frames would be accepted if the
        // link stayed open.
        v2.insert(v2.end(), f.begin() + 1, f.end());
    }
    const std::vector<Case> cases = {
        {"V2 frames", v2},
        {"V1 messages", S("*%Q\r$01FF\r")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h;
        // Closing happens inside the callback, while the link is still working through the chunk,
        // so the link has to notice it once the callback returns.
        h.rec().onFrame = [&h](VK_DWORD, const Bytes&) -> VK_BOOL8 {
            RemoteIo_Close(h.io());
            return 0;
        };
        h.Receive(c.chunk);
        int frames = 0;
        for (const auto& e : h.Events())
            frames += e.kind == "frame" ? 1 : 0;
        // Either chunk holds three messages, so any count above 1 means that the link went on
        // after the close.
        EXPECT_EQ(frames, 1);
    }
}

}  // namespace
