/*
 * Frames and unframes the two serial protocols of the simulated analyzer. For V2, one routine
 * computes the check sequence over head and data, escapes reserved bytes and puts a flag at each
 * end; on the way back V2Splitter cuts the stream at the flags and hands out bodies that are still
 * escaped, which DecodeV2Body then unescapes and checks. For V1, small encoders build commands and
 * hex or binary blocks, and V1Parser takes the PC's side of the talk one byte at a time. Only the
 * splitter and the parser carry state from call to call.
 */
#include "SimCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vksim {

namespace {

using FcsTables = std::array<std::array<std::uint16_t, 256>, 16>;

// Table 0 is built bit by bit from the reflected polynomial; table k advances a byte through
// k further zero bytes, so sixteen bytes can be folded in with one lookup each.
FcsTables MakeFcsTables()
{
    FcsTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t v = static_cast<std::uint16_t>(i);
        // Example: i = 1 becomes 0x8408, shifts down to 0x1081 after four rounds, and ends as
        // t[0][1] = 0x1189.
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? static_cast<std::uint16_t>((v >> 1) ^ 0x8408) : static_cast<std::uint16_t>(v >> 1);
        t[0][i] = v;
    }
    for (std::size_t k = 1; k < 16; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

const FcsTables& Tables()
{
    // Built on first use; the language makes this initialization run once even if several threads
    // arrive together.
    static const FcsTables tables = MakeFcsTables();
    return tables;
}

// Plain form of the escaping, also used for the tails of the faster loops. Returns the new write
// position. The caller provides room for 2 * n bytes. The XOR moves a reserved byte out of the
// reserved set: 0x10, 0x11, 0x13 and 0x16 go out as 0x50, 0x51, 0x53 and 0x56.
std::uint8_t* StuffBytes(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint8_t b = src[k];
        if (IsEscaped(b)) {
            *dst++ = kEscape;
            *dst++ = static_cast<std::uint8_t>(b ^ 0x40);
        } else {
            *dst++ = b;
        }
    }
    return dst;
}

#if defined(__SSE2__)
// Sixteen bytes are compared with the four reserved values at once and stored whole; at the
// first reserved byte the output stops there, gets the escape pair, and the scan resumes
// after it. The whole store never passes the end of the space for the worst case, which is
// at least twice the remaining input.
std::uint8_t* Stuff(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    // The same four values are tested in IsEscaped; the two lists must stay equal, or the vector
    // loop and the bytewise tail would escape different bytes.
    const __m128i e0 = _mm_set1_epi8(0x10);
    const __m128i e1 = _mm_set1_epi8(0x11);
    const __m128i e3 = _mm_set1_epi8(0x13);
    const __m128i e6 = _mm_set1_epi8(0x16);
    std::size_t i = 0;
    while (i + 16 <= n) {
        __m128i v;
        std::memcpy(&v, src + i, sizeof v);
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, e0), _mm_cmpeq_epi8(v, e1)),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, e3), _mm_cmpeq_epi8(v, e6)));
        // Bit k of the mask stands for byte k of the input, so the lowest set bit is the first
        // reserved byte.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
        std::memcpy(dst, &v, sizeof v);
        if (mask == 0) {
            dst += 16;
            i += 16;
            continue;
        }
        // The count of trailing zeros is undefined for 0, which the branch above has ruled out.
        // Example: first reserved byte at index 5 gives k = 5; five bytes of the store are kept,
        // the pair overwrites the next two, and the input moves on by six.
        const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
        dst += k;
        *dst++ = kEscape;
        *dst++ = static_cast<std::uint8_t>(src[i + k] ^ 0x40);
        i += k + 1;
    }
    return StuffBytes(dst, src + i, n - i);
}
#else
std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Tells whether some byte of w equals b. The XOR turns such a byte into zero, and subtracting 1
// from a zero byte sets its high bit while ~x has it set too. A borrow can mark a wrong byte only
// above a real zero, so the yes or no answer is exact, though the position would not be.
bool HasByte(std::uint64_t w, std::uint8_t b)
{
    const std::uint64_t x = w ^ (kOnes * b);
    return ((x - kOnes) & ~x & kHighs) != 0;
}

bool WordHasEscaped(std::uint64_t w)
{
    return HasByte(w, 0x10) || HasByte(w, 0x11) || HasByte(w, 0x13) || HasByte(w, 0x16);
}

// Words without a reserved byte are copied whole; only the others go byte by byte.
std::uint8_t* Stuff(std::uint8_t* dst, const std::uint8_t* src, std::size_t n)
{
    std::size_t i = 0;
    // Byte order does not matter here: the word is only tested, then copied back as it was loaded.
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = Load64(src + i);
        if (WordHasEscaped(w)) {
            dst = StuffBytes(dst, src + i, 8);
        } else {
            std::memcpy(dst, &w, sizeof w);
            dst += 8;
        }
    }
    return StuffBytes(dst, src + i, n - i);
}
#endif

const char kHex[] = "0123456789ABCDEF";

// Returns -1 for a character that is no hex digit; both letter cases are accepted, while PutHex
// writes upper case.
int HexValue(std::uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void PutHex(Bytes* out, std::uint8_t b)
{
    out->push_back(static_cast<std::uint8_t>(kHex[b >> 4]));
    out->push_back(static_cast<std::uint8_t>(kHex[b & 0x0F]));
}

// Limit on the characters kept after '%' or '$'; further ones are dropped until the line ends.
// Binary blocks are bounded by their length field instead.
constexpr std::size_t kV1MaxLine = 4096;
// Room for one stuffed data frame of a block transfer, so bodies rarely grow while collected.
constexpr std::size_t kBlockFrameReserve = 1100;

}  // namespace

bool IsEscaped(std::uint8_t b) { return b == 0x10 || b == 0x11 || b == 0x13 || b == 0x16; }

// Reference form, one table lookup per byte. The running value goes in and comes out unmodified,
// so a frame can be checked in pieces; starting at 0xFFFF and the final complement are left to the
// caller.
std::uint16_t Fcs16Bytewise(std::uint16_t fcs, const std::uint8_t* p, std::size_t n)
{
    const auto& t = Tables()[0];
    for (std::size_t i = 0; i < n; ++i)
        fcs = static_cast<std::uint16_t>((fcs >> 8) ^ t[(fcs ^ p[i]) & 0xFF]);
    return fcs;
}

// Gives the same result as Fcs16Bytewise, sixteen bytes per round, with the remainder of up to 15
// bytes done bytewise.
std::uint16_t Fcs16(std::uint16_t fcs, const std::uint8_t* p, std::size_t n)
{
    const FcsTables& t = Tables();
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const std::uint8_t* q = p + i;
        // The 16-bit running value affects only the first two bytes. Each byte uses the table
        // numbered by how many bytes follow it in the group: 15 for q[0], 0 for q[15].
        const std::uint16_t a =
            static_cast<std::uint16_t>(t[15][(q[0] ^ fcs) & 0xFF] ^ t[14][(q[1] ^ (fcs >> 8)) & 0xFF] ^ t[13][q[2]] ^
                                       t[12][q[3]] ^ t[11][q[4]] ^ t[10][q[5]] ^ t[9][q[6]] ^ t[8][q[7]]);
        const std::uint16_t b = static_cast<std::uint16_t>(t[7][q[8]] ^ t[6][q[9]] ^ t[5][q[10]] ^ t[4][q[11]] ^
                                                           t[3][q[12]] ^ t[2][q[13]] ^ t[1][q[14]] ^ t[0][q[15]]);
        fcs = static_cast<std::uint16_t>(a ^ b);
    }
    return Fcs16Bytewise(fcs, p + i, n - i);
}

// Appends one complete frame to what *out already holds. head and data must not point into *out,
// since the resize may move its storage before they are read.
void AppendV2Frame(Bytes* out, const std::uint8_t* head, std::size_t headLen, const std::uint8_t* data,
                   std::size_t dataLen, bool corruptFcs)
{
    std::uint16_t fcs = Fcs16(Fcs16(0xFFFF, head, headLen), data, dataLen);
    fcs = static_cast<std::uint16_t>(~fcs);
    // Done after the complement and before stuffing, so the frame stays well formed and fails only
    // the check.
    if (corruptFcs)
        fcs ^= 0x0001;
    // Low byte first, the order the reflected check needs for the receiver to end at its fixed
    // good value.
    const std::uint8_t tail[2] = {static_cast<std::uint8_t>(fcs & 0xFF), static_cast<std::uint8_t>(fcs >> 8)};
    const std::size_t at = out->size();
    out->resize(at + 2 * (headLen + dataLen + 2) + 2);  // every byte stuffed, plus two flags
    std::uint8_t* w = out->data() + at;
    *w++ = kFlag;
    w = Stuff(w, head, headLen);
    w = Stuff(w, data, dataLen);
    w = Stuff(w, tail, 2);
    *w++ = kFlag;
    // Gives back the unused part of the worst case. For a 2-byte head and 1014 data bytes, 2 *
    // 1018 + 2 = 2038 bytes were set aside, while a frame without reserved bytes takes 1020.
    out->resize(static_cast<std::size_t>(w - out->data()));
}

// The body brings its own type and, if it has one, sequence byte; nothing about it is checked.
Bytes EncodeV2Body(const Bytes& body, bool corruptFcs)
{
    Bytes out;
    AppendV2Frame(&out, body.data(), body.size(), nullptr, 0, corruptFcs);
    return out;
}

// DecodeV2Body reads a type below 0x40 as control and wants at least one payload byte there; an
// empty payload comes back as TooShort.
Bytes EncodeV2Control(std::uint8_t type, const Bytes& payload, bool corruptFcs)
{
    Bytes out;
    AppendV2Frame(&out, &type, 1, payload.data(), payload.size(), corruptFcs);
    return out;
}

Bytes EncodeV2Data(std::uint8_t type, std::uint8_t seq, const Bytes& payload, bool corruptFcs)
{
    const std::uint8_t head[2] = {type, seq};
    Bytes out;
    AppendV2Frame(&out, head, 2, payload.data(), payload.size(), corruptFcs);
    return out;
}

// Expects the bytes between two flags, without the flags. The payload vector serves as work space;
// on failure it is left empty, and type, data and seq keep their former values.
DecodeStatus DecodeV2Body(const std::uint8_t* p, std::size_t n, V2Frame* out)
{
    Bytes& plain = out->payload;
    // Unescaping never lengthens the input, so n bytes are enough.
    plain.resize(n);
    std::uint8_t* w = plain.data();
    std::size_t i = 0;
    while (i < n) {
        const void* hit = std::memchr(p + i, kEscape, n - i);
        const std::size_t run = hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - (p + i)) : n - i;
        if (run > 0)
            std::memcpy(w, p + i, run);
        w += run;
        i += run;
        if (i == n)
            break;
        // An escape as the last byte has no partner to decode.
        if (i + 1 >= n) {
            plain.clear();
            return DecodeStatus::BadEscape;
        }
        *w++ = static_cast<std::uint8_t>(p[i + 1] ^ 0x40);
        i += 2;
    }
    const std::size_t len = static_cast<std::size_t>(w - plain.data());
    // type + FCS, plus at least one byte of payload (control) or a sequence byte (data)
    if (len < 4) {
        plain.clear();
        return DecodeStatus::TooShort;
    }
    // Running the check over the data and its complemented FCS leaves a constant for an intact
    // frame, so the two received bytes need no separate comparison.
    if (Fcs16(0xFFFF, plain.data(), len) != kFcsGood) {
        plain.clear();
        return DecodeStatus::BadFcs;
    }
    // Type and sequence must be read before the erase below shifts the payload to the front.
    out->type = plain[0];
    out->data = plain[0] >= 0x40;
    out->seq = out->data ? plain[1] : 0;
    const std::size_t start = out->data ? 2 : 1;
    plain.resize(len - 2);
    plain.erase(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(start));
    return DecodeStatus::Ok;
}

// Appends finished bodies to *out; a body may be spread over many calls. Bytes before the first
// flag are ignored. Each flag both ends one body and opens the next, so flag AB flag flag CD flag
// yields AB and CD, the empty stretch between adjacent flags being skipped.
void V2Splitter::Feed(const std::uint8_t* p, std::size_t n, std::vector<Body>* out)
{
    std::size_t i = 0;
    while (i < n) {
        const void* hit = std::memchr(p + i, kFlag, n - i);
        const std::size_t end = hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p) : n;
        if (started_ && end > i) {
            // Past kMaxBody the bytes are dropped but the body is still delivered at its flag, cut
            // short and marked oversized.
            const std::size_t room = kMaxBody - cur_.size();
            const std::size_t take = std::min(room, end - i);
            cur_.insert(cur_.end(), p + i, p + i + take);
            if (take < end - i)
                oversized_ = true;
        }
        if (!hit)
            break;
        if (started_ && (!cur_.empty() || oversized_)) {
            Body body;
            body.bytes.swap(cur_);
            body.oversized = oversized_;
            out->push_back(std::move(body));
            // The swap left cur_ without its storage.
            cur_.reserve(kBlockFrameReserve);
        }
        cur_.clear();
        oversized_ = false;
        started_ = true;
        i = end + 1;
    }
}

// Unlike a closing flag, this also clears started_, so input is ignored again until the next flag.
void V2Splitter::Reset()
{
    started_ = false;
    oversized_ = false;
    cur_.clear();
}

Bytes EncodeV1Command(const std::string& text)
{
    Bytes out;
    out.push_back('%');
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

Bytes EncodeV1HexFromPc(const Bytes& data)
{
    Bytes out;
    out.push_back('$');
    for (std::uint8_t b : data)
        PutHex(&out, b);
    out.push_back('\r');
    out.push_back('\n');
    return out;
}

// The sum includes the two length bytes, as V1Parser expects. Example: data 01 02 gives 02 + 00 +
// 01 + 02 = 05 and check byte FB, so everything after '&' adds up to 0 modulo 256. The length
// field holds 16 bits, so data may have at most 65,535 bytes.
Bytes EncodeV1BinaryFromPc(const Bytes& data)
{
    Bytes out;
    std::uint8_t lo = static_cast<std::uint8_t>(data.size() & 0xFF);
    std::uint8_t hi = static_cast<std::uint8_t>((data.size() >> 8) & 0xFF);
    std::uint8_t sum = static_cast<std::uint8_t>(lo + hi);
    out.push_back('&');
    out.push_back(lo);
    out.push_back(hi);
    for (std::uint8_t b : data) {
        out.push_back(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    out.push_back(static_cast<std::uint8_t>(0x100 - sum));
    return out;
}

// Unlike the PC's hex block, this one carries a check byte and ends with a bare carriage return:
// data 01 02 becomes $0102FD and the return.
Bytes EncodeV1HexFromAnalyzer(const Bytes& data)
{
    Bytes out;
    std::uint8_t sum = 0;
    out.push_back('$');
    for (std::uint8_t b : data) {
        PutHex(&out, b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    PutHex(&out, static_cast<std::uint8_t>(0x100 - sum));
    out.push_back('\r');
    return out;
}

// Here the sum covers the data alone, without the length: 01 02 gives check byte FD, where the
// PC's form gives FB.
Bytes EncodeV1BinaryFromAnalyzer(const Bytes& data)
{
    Bytes out;
    std::uint8_t sum = 0;
    out.push_back('&');
    out.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>((data.size() >> 8) & 0xFF));
    for (std::uint8_t b : data) {
        out.push_back(b);
        sum = static_cast<std::uint8_t>(sum + b);
    }
    out.push_back(static_cast<std::uint8_t>(0x100 - sum));
    return out;
}

Bytes EncodeV1TextLine(const std::string& text)
{
    Bytes out(text.begin(), text.end());
    out.push_back('\r');
    return out;
}

// Returns true when b completes a message, and only then writes *out. buf_ is cleared on entering
// a state, not on leaving it.
bool V1Parser::Feed(std::uint8_t b, V1Message* out)
{
    switch (state_) {
    case Idle:
        switch (b) {
        case '*':
        case '?':
        case '/':
        case '!':
            *out = V1Message{};
            out->kind = V1Message::Char;
            out->ch = b;
            return true;
        case '%':
            state_ = Command;
            buf_.clear();
            return false;
        case '$':
            state_ = Hex;
            buf_.clear();
            return false;
        case '&':
            state_ = Binary;
            buf_.clear();
            return false;
        // Also swallows the line feed that follows the carriage return of a finished command or
        // hex block.
        default:
            return false;
        }
    case Command:
        if (b == '\n')
            return false;
        if (b != '\r') {
            if (buf_.size() < kV1MaxLine)
                buf_.push_back(b);
            return false;
        }
        *out = V1Message{};
        out->kind = V1Message::Command;
        out->ch = '%';
        out->text.assign(buf_.begin(), buf_.end());
        state_ = Idle;
        return true;
    case Hex: {
        if (b != '\r') {
            if (buf_.size() < kV1MaxLine)
                buf_.push_back(b);
            return false;
        }
        *out = V1Message{};
        out->ch = '$';
        out->kind = V1Message::HexBlock;
        // An odd number of digits or a non-hex character yields BadBlock with no data, still
        // reported so that the caller can answer it. A line with no digits is a valid empty block.
        if (buf_.size() % 2 != 0)
            out->kind = V1Message::BadBlock;
        for (std::size_t i = 0; out->kind == V1Message::HexBlock && i + 1 < buf_.size(); i += 2) {
            int h = HexValue(buf_[i]), l = HexValue(buf_[i + 1]);
            if (h < 0 || l < 0) {
                out->kind = V1Message::BadBlock;
                break;
            }
            out->data.push_back(static_cast<std::uint8_t>(h * 16 + l));
        }
        if (out->kind == V1Message::BadBlock)
            out->data.clear();
        state_ = Idle;
        return true;
    }
    case Binary: {
        buf_.push_back(b);  // bounded: the declared 16-bit length caps it at 65,538 bytes
        if (buf_.size() < 3)
            return false;
        std::size_t declared = static_cast<std::size_t>(buf_[0]) | (static_cast<std::size_t>(buf_[1]) << 8);
        // Two length bytes, the data and the check byte: a declared length of 2 completes at five
        // bytes. Only this count ends the block, so control characters inside it are plain data.
        if (buf_.size() < declared + 3)
            return false;
        *out = V1Message{};
        out->ch = '&';
        out->kind = V1Message::BinaryBlock;
        std::uint8_t sum = 0;
        for (std::uint8_t v : buf_)
            sum = static_cast<std::uint8_t>(sum + v);
        // A wrong sum does not hold the block back; the data is delivered with the flag cleared.
        out->checksumOk = (sum == 0);
        out->data.assign(buf_.begin() + 2, buf_.end() - 1);
        state_ = Idle;
        return true;
    }
    }
    return false;
}

void V1Parser::Reset()
{
    state_ = Idle;
    buf_.clear();
}

}  // namespace vksim
