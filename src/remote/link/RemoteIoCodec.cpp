#include "remote/link/RemoteIoCodec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

// SSE2 is part of every x86-64 target but not of the 32-bit x86 baseline the 32-bit library is
// built for; without it the codec keeps to its portable loops.
#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>
#include <wmmintrin.h>
#define REMOTEIO_HAVE_SSE2 1
#endif

namespace {

constexpr VK_WORD kPoly = 0x8408;

// Widest instruction set the codec may use; lowered only by tests.
std::atomic<int> g_codecLevel{REMOTEIO_CODEC_AVX2};

inline bool CodecLevel(int level) { return g_codecLevel.load(std::memory_order_relaxed) >= level; }

constexpr std::array<std::array<VK_WORD, 256>, 8> MakeSliceTables()
{
    std::array<std::array<VK_WORD, 256>, 8> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int k = 0; k < 8; ++k)
            v = (v & 1) ? (v >> 1) ^ kPoly : v >> 1;
        t[0][i] = static_cast<VK_WORD>(v);
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<VK_WORD>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}

constexpr auto kSlice = MakeSliceTables();

inline uint64_t LoadLe64(const VK_BYTE* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

}  // namespace

const VK_WORD RemoteIo_Fcs16Table[256] = {
#define ROW(i)                                                                                                         \
    kSlice[0][i], kSlice[0][i + 1], kSlice[0][i + 2], kSlice[0][i + 3], kSlice[0][i + 4], kSlice[0][i + 5],            \
        kSlice[0][i + 6], kSlice[0][i + 7]
    ROW(0),   ROW(8),   ROW(16),  ROW(24),  ROW(32),  ROW(40),  ROW(48),  ROW(56),  ROW(64),  ROW(72),  ROW(80),
    ROW(88),  ROW(96),  ROW(104), ROW(112), ROW(120), ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168),
    ROW(176), ROW(184), ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

VK_WORD RemoteIo_Fcs16Bytewise_(VK_WORD fcs, const VK_BYTE* data, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        fcs = static_cast<VK_WORD>((fcs >> 8) ^ RemoteIo_Fcs16Table[(fcs ^ data[i]) & 0xFF]);
    return fcs;
}

VK_WORD RemoteIo_Fcs16Slice8_(VK_WORD fcs, const VK_BYTE* data, size_t n)
{
    while (n >= 8) {
        const uint64_t x = LoadLe64(data) ^ fcs;
        fcs = static_cast<VK_WORD>(kSlice[7][x & 0xFF] ^ kSlice[6][(x >> 8) & 0xFF] ^ kSlice[5][(x >> 16) & 0xFF] ^
                                   kSlice[4][(x >> 24) & 0xFF] ^ kSlice[3][(x >> 32) & 0xFF] ^
                                   kSlice[2][(x >> 40) & 0xFF] ^ kSlice[1][(x >> 48) & 0xFF] ^ kSlice[0][x >> 56]);
        data += 8;
        n -= 8;
    }
    return RemoteIo_Fcs16Bytewise_(fcs, data, n);
}

#if defined(REMOTEIO_HAVE_SSE2) && defined(__GNUC__)

namespace {

// x^n mod P(x) for P = x^16 + x^12 + x^5 + 1, placed bit-reflected in a 64-bit word
// (degree e at bit 63 - e), the layout the folding below multiplies with.
constexpr uint64_t FoldConstant(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x11021;
    }
    uint64_t k = 0;
    for (unsigned e = 0; e < 16; ++e)
        if ((r >> e) & 1)
            k |= uint64_t{1} << (63 - e);
    return k;
}

// A 128-bit register holds a polynomial bit-reflected (bit b is degree 127 - b), exactly as
// 16 message bytes load little-endian. Multiplying it by x^(8 * distance) modulo P is done on
// its two halves: the low half carries degrees 64..127, the high half 0..63. The carry-less
// product of reflected operands lands one degree low, hence the constants for n - 1.
constexpr uint64_t kFold512Lo = FoldConstant(512 + 64 - 1);
constexpr uint64_t kFold512Hi = FoldConstant(512 - 1);
constexpr uint64_t kFold128Lo = FoldConstant(128 + 64 - 1);
constexpr uint64_t kFold128Hi = FoldConstant(128 - 1);

__attribute__((target("sse2,pclmul"))) inline __m128i Fold(__m128i acc, __m128i k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(acc, k, 0x00), _mm_clmulepi64_si128(acc, k, 0x11));
}

// Folds the remaining n bytes at p into four accumulators that hold the 64 bytes before p,
// and reduces the result to the FCS.
__attribute__((target("sse2,pclmul"))) VK_WORD Fcs16ClmulFinish(__m128i a0, __m128i a1, __m128i a2, __m128i a3,
                                                                const VK_BYTE* p, size_t n)
{
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512Hi), static_cast<long long>(kFold512Lo));
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128Hi), static_cast<long long>(kFold128Lo));
    while (n >= 64) {
        a0 = _mm_xor_si128(Fold(a0, k512), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        a1 = _mm_xor_si128(Fold(a1, k512), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        a2 = _mm_xor_si128(Fold(a2, k512), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        a3 = _mm_xor_si128(Fold(a3, k512), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    a1 = _mm_xor_si128(a1, Fold(a0, k128));
    a2 = _mm_xor_si128(a2, Fold(a1, k128));
    __m128i acc = _mm_xor_si128(a3, Fold(a2, k128));
    while (n >= 16) {
        acc = _mm_xor_si128(Fold(acc, k128), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    VK_BYTE rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), acc);
    const VK_WORD fcs = RemoteIo_Fcs16Slice8_(0, rest, sizeof rest);
    return RemoteIo_Fcs16Slice8_(fcs, p, n);
}

__attribute__((target("sse2,pclmul"))) VK_WORD Fcs16ClmulBody(VK_WORD fcs, const VK_BYTE* p, size_t n)
{
    // Requires n >= 64. The running FCS is folded into the first two message bytes, which
    // turns the rest into a CRC with zero start value, a plain polynomial remainder.
    const __m128i a0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(fcs));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    return Fcs16ClmulFinish(a0, a1, a2, a3, p + 64, n - 64);
}

// The same folding four 128-bit lanes per instruction, 256 bytes per step.
constexpr uint64_t kFold2048Lo = FoldConstant(2048 + 64 - 1);
constexpr uint64_t kFold2048Hi = FoldConstant(2048 - 1);

#define REMOTEIO_TARGET_WIDE __attribute__((target("sse2,pclmul,avx512f,vpclmulqdq")))

REMOTEIO_TARGET_WIDE inline __m512i Fold4(__m512i acc, __m512i k)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(acc, k, 0x00), _mm512_clmulepi64_epi128(acc, k, 0x11));
}

// The same 128-bit constant in every lane.
REMOTEIO_TARGET_WIDE inline __m512i Lanes(uint64_t hi, uint64_t lo)
{
    const auto h = static_cast<long long>(hi);
    const auto l = static_cast<long long>(lo);
    return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

REMOTEIO_TARGET_WIDE inline __m512i Load64(const VK_BYTE* p) { return _mm512_loadu_si512(p); }

REMOTEIO_TARGET_WIDE VK_WORD Fcs16WideBody(VK_WORD fcs, const VK_BYTE* p, size_t n)
{
    // Requires n >= 256. (Built from plain 64-bit values: GCC 12's broadcast, insert and
    // extract intrinsics warn about their own undefined inputs.)
    const __m512i k2048 = Lanes(kFold2048Hi, kFold2048Lo);
    const __m512i k512 = Lanes(kFold512Hi, kFold512Lo);
    __m512i z0 = _mm512_xor_si512(Load64(p), _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, fcs));
    __m512i z1 = Load64(p + 64);
    __m512i z2 = Load64(p + 128);
    __m512i z3 = Load64(p + 192);
    p += 256;
    n -= 256;
    while (n >= 256) {
        z0 = _mm512_xor_si512(Fold4(z0, k2048), Load64(p));
        z1 = _mm512_xor_si512(Fold4(z1, k2048), Load64(p + 64));
        z2 = _mm512_xor_si512(Fold4(z2, k2048), Load64(p + 128));
        z3 = _mm512_xor_si512(Fold4(z3, k2048), Load64(p + 192));
        p += 256;
        n -= 256;
    }
    z1 = _mm512_xor_si512(z1, Fold4(z0, k512));
    z2 = _mm512_xor_si512(z2, Fold4(z1, k512));
    z3 = _mm512_xor_si512(z3, Fold4(z2, k512));
    alignas(64) VK_BYTE last[64];
    _mm512_store_si512(last, z3);
    // The 128-bit code that follows (here and in the caller's stuffing) runs several times
    // slower while the upper register halves are in use; the compiler does not clear them
    // before a call that takes vector arguments.
    _mm256_zeroupper();
    const auto* lane = reinterpret_cast<const __m128i*>(last);
    return Fcs16ClmulFinish(_mm_load_si128(lane), _mm_load_si128(lane + 1), _mm_load_si128(lane + 2),
                            _mm_load_si128(lane + 3), p, n);
}
#undef REMOTEIO_TARGET_WIDE

bool CpuHasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has && CodecLevel(REMOTEIO_CODEC_SSSE3);
}

bool CpuHasWideClmul()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq");
    return has && CodecLevel(REMOTEIO_CODEC_AVX2) && CpuHasClmul();
}

// The widest folding the processor has for n bytes, n >= 64.
VK_WORD Fcs16Folded(VK_WORD fcs, const VK_BYTE* data, size_t n)
{
    return n >= 256 && CpuHasWideClmul() ? Fcs16WideBody(fcs, data, n) : Fcs16ClmulBody(fcs, data, n);
}

}  // namespace

bool RemoteIo_Fcs16Clmul_(VK_WORD fcs, const VK_BYTE* data, size_t n, VK_WORD* out)
{
    if (!CpuHasClmul())
        return false;
    *out = n >= 64 ? Fcs16Folded(fcs, data, n) : RemoteIo_Fcs16Slice8_(fcs, data, n);
    return true;
}

VK_WORD RemoteIo_Fcs16(VK_WORD fcs, const VK_BYTE* data, size_t n)
{
    if (n >= 64 && CpuHasClmul())
        return Fcs16Folded(fcs, data, n);
    return RemoteIo_Fcs16Slice8_(fcs, data, n);
}

#else

bool RemoteIo_Fcs16Clmul_(VK_WORD, const VK_BYTE*, size_t, VK_WORD*) { return false; }

VK_WORD RemoteIo_Fcs16(VK_WORD fcs, const VK_BYTE* data, size_t n) { return RemoteIo_Fcs16Slice8_(fcs, data, n); }

#endif

#if defined(REMOTEIO_HAVE_SSE2)
namespace {

inline __m128i Load16(const VK_BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline void Store16(VK_BYTE* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// 0xFF in each lane whose byte must be escaped, 0 elsewhere.
inline __m128i EscapeLanes(__m128i v)
{
    return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(REMOTEIO_V2_ESCAPE)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(REMOTEIO_V2_XON))),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(REMOTEIO_V2_XOFF)),
                                     _mm_cmpeq_epi8(v, _mm_set1_epi8(REMOTEIO_V2_FLAG))));
}

inline unsigned EscapeMask(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(EscapeLanes(v))); }

struct ShuffleTables {
    // Stuffing 8 bytes with escape mask m: byte shuffle (0x80 yields 0), the escape bytes to
    // OR in, and the output length.
    VK_BYTE expand[256][16];
    VK_BYTE expandLead[256][16];
    VK_BYTE expandLen[256];
    // Unstuffing 8 bytes whose escape leads are the mask m: indices of the kept bytes.
    VK_BYTE compact[256][16];
    VK_BYTE compactLen[256];
    // Mask bits to bytes of 0xFF.
    uint64_t bytes[256];
};

constexpr ShuffleTables MakeShuffleTables()
{
    ShuffleTables t{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned o = 0;
        for (unsigned i = 0; i < 16; ++i) {
            t.expand[m][i] = 0x80;
            t.compact[m][i] = 0x80;
        }
        for (unsigned i = 0; i < 8; ++i) {
            if ((m >> i) & 1) {
                t.expand[m][o] = 0x80;
                t.expandLead[m][o] = REMOTEIO_V2_ESCAPE;
                ++o;
            }
            t.expand[m][o++] = static_cast<VK_BYTE>(i);
        }
        t.expandLen[m] = static_cast<VK_BYTE>(o);
        unsigned k = 0;
        for (unsigned i = 0; i < 8; ++i)
            if (!((m >> i) & 1))
                t.compact[m][k++] = static_cast<VK_BYTE>(i);
        t.compactLen[m] = static_cast<VK_BYTE>(k);
        uint64_t b = 0;
        for (unsigned i = 0; i < 8; ++i)
            if ((m >> i) & 1)
                b |= uint64_t{0xFF} << (8 * i);
        t.bytes[m] = b;
    }
    return t;
}

constexpr ShuffleTables kShuffle = MakeShuffleTables();

bool CpuHasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && CodecLevel(REMOTEIO_CODEC_SSSE3);
}

__attribute__((target("ssse3"))) inline __m128i Tab(const VK_BYTE (&row)[16])
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
}

// Stuffs 16 bytes per step without branching on where the escapes are. Stops when fewer
// than 16 input bytes or 32 output bytes remain.
__attribute__((target("ssse3"), always_inline)) inline void StuffBlocks(const VK_BYTE*& pp, const VK_BYTE* e,
                                                                        VK_BYTE*& po, VK_BYTE* oe)
{
    const VK_BYTE* p = pp;
    VK_BYTE* o = po;
    const __m128i x40 = _mm_set1_epi8(REMOTEIO_V2_ESCAPE_XOR);
    while (e - p >= 16 && oe - o >= 32) {
        const __m128i v = Load16(p);
        const __m128i em = EscapeLanes(v);
        // No branch on whether the block is clean: in random data about every fifth block
        // holds an escape, too often for the branch to be predicted.
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(em));
        const __m128i x = _mm_xor_si128(v, _mm_and_si128(em, x40));
        const unsigned lo = m & 0xFF;
        const unsigned hi = m >> 8;
        Store16(o, _mm_or_si128(_mm_shuffle_epi8(x, Tab(kShuffle.expand[lo])), Tab(kShuffle.expandLead[lo])));
        o += kShuffle.expandLen[lo];
        Store16(o, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(x, 8), Tab(kShuffle.expand[hi])),
                                Tab(kShuffle.expandLead[hi])));
        o += kShuffle.expandLen[hi];
        p += 16;
    }
    pp = p;
    po = o;
}

__attribute__((target("ssse3"))) void StuffBlocksSsse3(const VK_BYTE*& pp, const VK_BYTE* e, VK_BYTE*& po, VK_BYTE* oe)
{
    StuffBlocks(pp, e, po, oe);
}

// The same with VEX-encoded instructions. Where the FCS runs on wider registers, the legacy
// encoding of the stuffing that follows it ran four times slower on some processors, even
// after the upper register halves were cleared.
__attribute__((target("ssse3,avx"))) void StuffBlocksVex(const VK_BYTE*& pp, const VK_BYTE* e, VK_BYTE*& po,
                                                         VK_BYTE* oe)
{
    StuffBlocks(pp, e, po, oe);
}

// Unstuffs 16 bytes per step while no flag is among them and the frame stays clear of the
// collection limit; leaves the first block holding a flag to the caller.
__attribute__((target("ssse3"))) void CollectBlocksSsse3(const VK_BYTE*& pp, const VK_BYTE* e, VK_BYTE* buf,
                                                         size_t& rawRef, size_t& oRef, bool& escRef)
{
    const VK_BYTE* p = pp;
    size_t raw = rawRef;
    size_t o = oRef;
    unsigned carry = escRef ? 1u : 0u;
    const __m128i flag = _mm_set1_epi8(REMOTEIO_V2_FLAG);
    const __m128i escv = _mm_set1_epi8(REMOTEIO_V2_ESCAPE);
    const __m128i x40 = _mm_set1_epi8(REMOTEIO_V2_ESCAPE_XOR);
    const __m128i kPickOdd = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i kPickEven = _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    while (e - p >= 16 && raw + 32 <= REMOTEIO_COLLECT_LIMIT) {
        const __m128i v = Load16(p);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, flag)) != 0)
            break;
        unsigned me = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escv)));
        // A byte right after an escape lead is literal even when it is 0x10 itself.
        me &= ~carry;
        // Only 0x10 needs work here, so most blocks of random data are clean.
        if ((me | carry) == 0) {
            Store16(buf + o, v);
            o += 16;
            p += 16;
            raw += 16;
            continue;
        }
        // Runs where every other byte is an escape (all-escaped data) keep their phase from
        // block to block: one shuffle picks the escaped bytes.
        if (me == (carry ? 0xAAAAu : 0x5555u)) {
            const __m128i x = _mm_xor_si128(v, x40);
            Store16(buf + o, _mm_shuffle_epi8(x, carry ? kPickEven : kPickOdd));
            o += 8;
            p += 16;
            raw += 16;
            continue;
        }
        unsigned leads = me;
        __m128i afterv;
        if ((me & (me << 1)) == 0) {
            // No escape follows an escape: the leads are exactly the 0x10 bytes.
            const __m128i leadv =
                _mm_andnot_si128(_mm_cvtsi32_si128(static_cast<int>(carry * 0xFFu)), _mm_cmpeq_epi8(v, escv));
            afterv = _mm_or_si128(_mm_slli_si128(leadv, 1), _mm_cvtsi32_si128(static_cast<int>(carry * 0xFFu)));
        } else {
            leads = 0;
            for (unsigned rest = me; rest != 0;) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
                leads |= 1u << i;
                rest &= ~((4u << i) - 1);
            }
            const unsigned after = ((leads << 1) | carry) & 0xFFFF;
            afterv = _mm_set_epi64x(static_cast<long long>(kShuffle.bytes[after >> 8]),
                                    static_cast<long long>(kShuffle.bytes[after & 0xFF]));
        }
        const __m128i x = _mm_xor_si128(v, _mm_and_si128(afterv, x40));
        const unsigned lo = leads & 0xFF;
        const unsigned hi = leads >> 8;
        Store16(buf + o, _mm_shuffle_epi8(x, Tab(kShuffle.compact[lo])));
        o += kShuffle.compactLen[lo];
        Store16(buf + o, _mm_shuffle_epi8(_mm_srli_si128(x, 8), Tab(kShuffle.compact[hi])));
        o += kShuffle.compactLen[hi];
        carry = (leads >> 15) & 1;
        p += 16;
        raw += 16;
    }
    pp = p;
    rawRef = raw;
    oRef = o;
    escRef = carry != 0;
}

// The same over 32 bytes per step, for processors with AVX2; stops where the 16-byte version
// would, so that it can finish the rest.
__attribute__((target("avx2"))) void CollectBlocksAvx2(const VK_BYTE*& pp, const VK_BYTE* e, VK_BYTE* buf,
                                                       size_t& rawRef, size_t& oRef, bool& escRef)
{
    const VK_BYTE* p = pp;
    size_t raw = rawRef;
    size_t o = oRef;
    uint32_t carry = escRef ? 1u : 0u;
    const __m256i flag = _mm256_set1_epi8(REMOTEIO_V2_FLAG);
    const __m256i escv = _mm256_set1_epi8(REMOTEIO_V2_ESCAPE);
    const __m256i x40 = _mm256_set1_epi8(REMOTEIO_V2_ESCAPE_XOR);
    const __m256i pickOdd = _mm256_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1, 1, 3, 5, 7, 9,
                                             11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i pickEven = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1, 0, 2, 4, 6, 8,
                                              10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1);
    while (e - p >= 32 && raw + 48 <= REMOTEIO_COLLECT_LIMIT) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, flag)) != 0)
            break;
        uint32_t me = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, escv)));
        me &= ~carry;
        if ((me | carry) == 0) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(buf + o), v);
            o += 32;
            p += 32;
            raw += 32;
            continue;
        }
        if (me == (carry ? 0xAAAAAAAAu : 0x55555555u)) {
            const __m256i x = _mm256_shuffle_epi8(_mm256_xor_si256(v, x40), carry ? pickEven : pickOdd);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + o),
                             _mm256_castsi256_si128(_mm256_permute4x64_epi64(x, 0x08)));
            o += 16;
            p += 32;
            raw += 32;
            continue;
        }
        uint32_t leads = me;
        if (me & (me << 1)) {
            leads = 0;
            for (uint32_t rest = me; rest != 0;) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(rest));
                leads |= 1u << i;
                rest = i >= 30 ? 0 : rest & ~((4u << i) - 1);
            }
        }
        const uint32_t after = (leads << 1) | carry;
        const __m256i afterv = _mm256_setr_epi64x(static_cast<long long>(kShuffle.bytes[after & 0xFF]),
                                                  static_cast<long long>(kShuffle.bytes[(after >> 8) & 0xFF]),
                                                  static_cast<long long>(kShuffle.bytes[(after >> 16) & 0xFF]),
                                                  static_cast<long long>(kShuffle.bytes[after >> 24]));
        const __m256i x = _mm256_xor_si256(v, _mm256_and_si256(afterv, x40));
        const __m128i xl = _mm256_castsi256_si128(x);
        const __m128i xh = _mm256_extracti128_si256(x, 1);
        const unsigned l0 = leads & 0xFF;
        const unsigned l1 = (leads >> 8) & 0xFF;
        const unsigned l2 = (leads >> 16) & 0xFF;
        const unsigned l3 = leads >> 24;
        const __m128i* t = reinterpret_cast<const __m128i*>(kShuffle.compact);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + o), _mm_shuffle_epi8(xl, _mm_loadu_si128(t + l0)));
        o += kShuffle.compactLen[l0];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + o),
                         _mm_shuffle_epi8(_mm_srli_si128(xl, 8), _mm_loadu_si128(t + l1)));
        o += kShuffle.compactLen[l1];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + o), _mm_shuffle_epi8(xh, _mm_loadu_si128(t + l2)));
        o += kShuffle.compactLen[l2];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(buf + o),
                         _mm_shuffle_epi8(_mm_srli_si128(xh, 8), _mm_loadu_si128(t + l3)));
        o += kShuffle.compactLen[l3];
        carry = leads >> 31;
        p += 32;
        raw += 32;
    }
    pp = p;
    rawRef = raw;
    oRef = o;
    escRef = carry != 0;
}

bool CpuHasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && CodecLevel(REMOTEIO_CODEC_AVX2);
}

}  // namespace
#endif

size_t RemoteIo_Stuff_(VK_BYTE* out, size_t cap, const VK_BYTE* in, size_t n)
{
    VK_BYTE* o = out;
    VK_BYTE* const oe = out + cap;
    const VK_BYTE* p = in;
    const VK_BYTE* const e = in + n;
#if defined(REMOTEIO_HAVE_SSE2)
    if (CpuHasAvx2())
        StuffBlocksVex(p, e, o, oe);
    else if (CpuHasSsse3())
        StuffBlocksSsse3(p, e, o, oe);
    // Sixteen input bytes at a time while both buffers have room for the overlapping
    // 16-byte stores: a block can grow to 32 bytes, the last store reaches 16 beyond that.
    while (CodecLevel(REMOTEIO_CODEC_SSE2) && e - p >= 32 && oe - o >= 48) {
        const __m128i v = Load16(p);
        unsigned m = EscapeMask(v);
        if (m == 0) {
            Store16(o, v);
            o += 16;
        } else if (m == 0xFFFF) {
            const __m128i x = _mm_xor_si128(v, _mm_set1_epi8(REMOTEIO_V2_ESCAPE_XOR));
            const __m128i esc = _mm_set1_epi8(REMOTEIO_V2_ESCAPE);
            Store16(o, _mm_unpacklo_epi8(esc, x));
            Store16(o + 16, _mm_unpackhi_epi8(esc, x));
            o += 32;
        } else {
            unsigned pos = 0;
            while (m != 0) {
                const unsigned i = static_cast<unsigned>(__builtin_ctz(m));
                Store16(o, Load16(p + pos));
                o += i - pos;
                o[0] = REMOTEIO_V2_ESCAPE;
                o[1] = static_cast<VK_BYTE>(p[i] ^ REMOTEIO_V2_ESCAPE_XOR);
                o += 2;
                pos = i + 1;
                m &= m - 1;
            }
            Store16(o, Load16(p + pos));
            o += 16 - pos;
        }
        p += 16;
    }
#endif
    for (; p < e; ++p) {
        const VK_BYTE b = *p;
        if (RemoteIo_NeedsEscape(b)) {
            if (oe - o < 2)
                return SIZE_MAX;
            o[0] = REMOTEIO_V2_ESCAPE;
            o[1] = static_cast<VK_BYTE>(b ^ REMOTEIO_V2_ESCAPE_XOR);
            o += 2;
        } else {
            if (o == oe)
                return SIZE_MAX;
            *o++ = b;
        }
    }
    return static_cast<size_t>(o - out);
}

void RemoteIo_V2EncodeBegin_(REMOTEIO_V2ENCODER* enc, VK_BYTE* out, size_t cap)
{
    enc->out = out;
    enc->cap = cap;
    enc->len = 0;
    enc->fcs = REMOTEIO_FCS16_INIT;
    enc->overflow = cap == 0;
    if (!enc->overflow)
        out[enc->len++] = REMOTEIO_V2_FLAG;
}

void RemoteIo_V2EncodeAdd_(REMOTEIO_V2ENCODER* enc, const VK_BYTE* data, size_t n)
{
    if (enc->overflow || n == 0)
        return;
    enc->fcs = RemoteIo_Fcs16(enc->fcs, data, n);
    const size_t w = RemoteIo_Stuff_(enc->out + enc->len, enc->cap - enc->len, data, n);
    if (w == SIZE_MAX)
        enc->overflow = true;
    else
        enc->len += w;
}

size_t RemoteIo_V2EncodeEnd_(REMOTEIO_V2ENCODER* enc)
{
    if (enc->overflow)
        return 0;
    const VK_WORD fcs = static_cast<VK_WORD>(~enc->fcs);
    const VK_BYTE tail[2] = {static_cast<VK_BYTE>(fcs & 0xFF), static_cast<VK_BYTE>(fcs >> 8)};
    const size_t w = RemoteIo_Stuff_(enc->out + enc->len, enc->cap - enc->len, tail, sizeof tail);
    if (w == SIZE_MAX || enc->len + w >= enc->cap) {
        enc->overflow = true;
        return 0;
    }
    enc->len += w;
    enc->out[enc->len++] = REMOTEIO_V2_FLAG;
    return enc->len;
}

size_t RemoteIo_V2Collect_(REMOTEIO_V2COLLECT* c, VK_BYTE* buf, const VK_BYTE* data, size_t n)
{
    const VK_BYTE* p = data;
    const VK_BYTE* const e = data + n;
    size_t raw = c->raw;
    size_t o = c->length;
    bool esc = c->escape;
#if defined(REMOTEIO_HAVE_SSE2)
    // Block-wise while 32 input bytes remain (the shifted re-loads read up to 31 ahead) and
    // the frame is far enough from the collection limit that no byte would be dropped.
    const __m128i flag = _mm_set1_epi8(REMOTEIO_V2_FLAG);
    const __m128i escv = _mm_set1_epi8(REMOTEIO_V2_ESCAPE);
    const bool ssse3 = CpuHasSsse3();
    const bool avx2 = ssse3 && CpuHasAvx2();
    const bool sse2 = CodecLevel(REMOTEIO_CODEC_SSE2);
    while (sse2 && e - p >= 32 && raw + 32 <= REMOTEIO_COLLECT_LIMIT) {
        if (ssse3) {
            if (avx2)
                CollectBlocksAvx2(p, e, buf, raw, o, esc);
            CollectBlocksSsse3(p, e, buf, raw, o, esc);
            if (e - p < 32 || raw + 32 > REMOTEIO_COLLECT_LIMIT)
                break;
        }
        if (esc) {
            if (*p == REMOTEIO_V2_FLAG)
                break;
            buf[o++] = static_cast<VK_BYTE>(*p ^ REMOTEIO_V2_ESCAPE_XOR);
            esc = false;
            ++p;
            ++raw;
            continue;
        }
        const __m128i v = Load16(p);
        const unsigned mf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, flag)));
        unsigned me = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, escv)));
        if ((mf | me) == 0) {
            Store16(buf + o, v);
            o += 16;
            p += 16;
            raw += 16;
            continue;
        }
        const unsigned lim = mf ? static_cast<unsigned>(__builtin_ctz(mf)) : 16;
        me &= (1u << lim) - 1;
        unsigned pos = 0;
        while (me != 0) {
            const unsigned i = static_cast<unsigned>(__builtin_ctz(me));
            Store16(buf + o, Load16(p + pos));
            o += i - pos;
            if (i + 1 >= lim) {
                esc = true;
                pos = lim;
                break;
            }
            buf[o++] = static_cast<VK_BYTE>(p[i + 1] ^ REMOTEIO_V2_ESCAPE_XOR);
            pos = i + 2;
            me &= ~((4u << i) - 1);
        }
        if (pos < lim) {
            Store16(buf + o, Load16(p + pos));
            o += lim - pos;
        }
        p += lim;
        raw += lim;
        if (lim < 16)
            break;
    }
#endif
    for (; p < e; ++p) {
        const VK_BYTE b = *p;
        if (b == REMOTEIO_V2_FLAG)
            break;
        if (raw >= REMOTEIO_COLLECT_LIMIT) {
            // The frame is already too long to be decoded; skip to its end flag.
            const void* f = std::memchr(p, REMOTEIO_V2_FLAG, static_cast<size_t>(e - p));
            p = f ? static_cast<const VK_BYTE*>(f) : e;
            break;
        }
        ++raw;
        if (esc) {
            buf[o++] = static_cast<VK_BYTE>(b ^ REMOTEIO_V2_ESCAPE_XOR);
            esc = false;
        } else if (b == REMOTEIO_V2_ESCAPE) {
            esc = true;
        } else {
            buf[o++] = b;
        }
    }
    if (p > data && raw <= REMOTEIO_COLLECT_LIMIT && raw != c->raw)
        c->last10 = p[-1] == REMOTEIO_V2_ESCAPE;
    c->raw = raw;
    c->length = o;
    c->escape = esc;
    return static_cast<size_t>(p - data);
}

void RemoteIo_LimitCodec_(int level) { g_codecLevel.store(level, std::memory_order_relaxed); }
