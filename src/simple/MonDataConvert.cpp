#include "simple/MonDataConvert.h"

#include <array>

namespace VKMONDATA {
namespace {

enum Op : BYTE { OP_PAIR, OP_SD, OP_RD, OP_IDLE, OP_STAMP, OP_LINE, OP_SKIP };

struct Status {
    BYTE len;    /* record length */
    BYTE op;     /* what the record is */
    BYTE mask;   /* 0xFF when this status says its character is present (any class: the RD
                     status of a pair record is a plain status byte) */
    BYTE parity; /* 1 when a present character of this status has a parity error */
};

constexpr Status Describe(unsigned s)
{
    const BYTE present = (s & 0x1F) != 0 ? 0xFF : 0;
    const BYTE parity = ((s & 0x18) != 0 && (s & 0x01) != 0) ? 1 : 0;
    switch (s & 0x60) {
    case 0x20:
        return {4, OP_PAIR, present, parity};
    case 0x40:
        return {2, OP_SD, present, parity};
    case 0x60:
        return {2, OP_RD, present, parity};
    default:
        break;
    }
    switch (s & 0x7F) {
    case 0x00:
        return {4, OP_IDLE, present, parity};
    case 0x04:
        return {4, OP_STAMP, present, parity};
    case 0x10:
    case 0x11:
        return {4, OP_LINE, present, parity};
    default:
        return {4, OP_SKIP, present, parity};
    }
}

constexpr std::array<Status, 256> MakeTable()
{
    std::array<Status, 256> t{};
    for (unsigned s = 0; s < 256; ++s)
        t[s] = Describe(s);
    return t;
}

constexpr std::array<Status, 256> kStatus = MakeTable();
static_assert(kStatus[0x21].op == OP_PAIR && kStatus[0x45].len == 2 && kStatus[0x84].op == OP_STAMP, "status table");

/* The same rules as masks, so that the bulk of a block converts without a branch per record:
 * each output byte is an OR of input bytes under masks of 0xFF or 0 chosen by the status
 * (folded into the words below). */
struct Masks {
    BYTE emit1;    /* output bytes in VK_MONDATA_FORMAT_1: 4 or 0 */
    BYTE emit2;    /* output bytes in VK_MONDATA_FORMAT_2 */
    BYTE sd;       /* a present character in byte 1 on the SD side (pair and SD records) */
    BYTE rd;       /* a present character in byte 1 on the RD side (RD records) */
    BYTE pair;     /* the RD side comes from bytes 2 and 3 (pair records) */
    BYTE stamp;    /* time stamp records */
    BYTE line;     /* control-line change records */
    BYTE idle;     /* idle time records */
    BYTE c0;       /* format 2 byte 0 as far as this status decides it */
    BYTE ds;       /* format 2 parity bits as far as this status decides them */
    BYTE b1;       /* format 2 byte 1 takes byte 1 under this mask (time stamp 0x7F, line 0xFF) */
    BYTE b2;       /* format 2 byte 2 takes byte 2 (idle time and time stamp) */
    BYTE b3r1;     /* format 2 byte 3 takes byte 1 (RD records and idle time) */
    BYTE rdParity; /* as the RD status of a pair record: 0x02 for a present character's parity error */
};

constexpr Masks MakeMasks(unsigned s)
{
    const Status st = Describe(s);
    const BYTE all = 0xFF;
    Masks m{};
    m.emit1 = (st.op == OP_PAIR || st.op == OP_SD || st.op == OP_RD) ? 4 : 0;
    m.emit2 = st.op == OP_SKIP ? 0 : 4;
    m.sd = (st.op == OP_PAIR || st.op == OP_SD) ? st.mask : 0;
    m.rd = st.op == OP_RD ? st.mask : 0;
    m.pair = st.op == OP_PAIR ? all : 0;
    m.stamp = st.op == OP_STAMP ? all : 0;
    m.line = st.op == OP_LINE ? all : 0;
    m.idle = st.op == OP_IDLE ? all : 0;
    m.c0 = static_cast<BYTE>((0x80 & m.sd) | (0x40 & m.rd) | (st.op == OP_IDLE ? 3 : 0) | (st.op == OP_LINE ? 4 : 0));
    m.ds = static_cast<BYTE>((st.parity & m.sd & 1) | ((st.parity << 1) & m.rd & 2));
    m.b1 = st.op == OP_STAMP ? 0x7F : st.op == OP_LINE ? all : 0;
    m.b2 = (st.op == OP_IDLE || st.op == OP_STAMP) ? all : 0;
    m.b3r1 = static_cast<BYTE>(m.rd | (st.op == OP_IDLE ? all : 0));
    m.rdParity = static_cast<BYTE>((st.parity << 1) & st.mask & 2);
    return m;
}

/* The same masks as 32-bit words over the record read as one little-endian word w = r0 | r1 << 8
 * | r2 << 16 | r3 << 24: each output byte is taken from w shifted to its place, under a mask. */
struct Words {
    uint32_t c1;     /* format 1: what the status alone decides */
    uint32_t c2;     /* format 2: the same */
    uint32_t keep;   /* format 2: bytes of w that stay in place (r1 in byte 1, r2 in 2, r3 in 3) */
    uint32_t shl8;   /* r1 into byte 2 (the SD character) */
    uint32_t shl16;  /* r1 into byte 3: the RD character of an RD record */
    uint32_t shl16b; /* format 2: the same, and the low byte of an idle time */
    uint32_t shr16;  /* format 2: r3 into byte 1 (idle time) */
    uint32_t line;   /* format 2: the state after a control-line change, bits 20 to 27 of w */
    uint32_t pair;   /* all ones for pair records: the RD side from r2 and r3 */
    uint32_t stamp;  /* format 2: 3 for time stamps (side from bit 7 of r1) */
    uint32_t emit1;
    uint32_t emit2;
};

constexpr Words MakeWords(unsigned s)
{
    const Masks m = MakeMasks(s);
    Words w{};
    w.c1 = (0x80u & m.sd) | ((0x80u & m.rd) << 8);
    w.c2 = m.c0 | (static_cast<uint32_t>(m.ds) << 8);
    w.keep = (static_cast<uint32_t>(m.b1) << 8) | (static_cast<uint32_t>(m.b2) << 16) |
             (static_cast<uint32_t>(m.stamp) << 24);
    w.shl8 = static_cast<uint32_t>(m.sd) << 16;
    w.shl16 = static_cast<uint32_t>(m.rd) << 24;
    w.shl16b = static_cast<uint32_t>(m.b3r1) << 24;
    w.shr16 = static_cast<uint32_t>(m.idle) << 8;
    w.line = static_cast<uint32_t>(m.line) << 16;
    w.pair = m.pair != 0 ? 0xFFFFFFFFu : 0;
    w.stamp = m.stamp & 3u;
    w.emit1 = m.emit1;
    w.emit2 = m.emit2;
    return w;
}

constexpr std::array<Words, 256> MakeWordTable()
{
    std::array<Words, 256> t{};
    for (unsigned s = 0; s < 256; ++s)
        t[s] = MakeWords(s);
    return t;
}

constexpr std::array<Words, 256> kWords = MakeWordTable();

/* The RD side of a pair record from its RD status r2: format 1 the visible bit in byte 1,
 * format 2 the visible bit in byte 0 and the parity bit in byte 1; both with 0xFF in byte 3,
 * the mask of the RD character r3. All zero for an absent character. */
constexpr uint32_t RdSide(unsigned r2, bool f2)
{
    const Masks m = MakeMasks(r2);
    const Status st = Describe(r2);
    if (st.mask == 0)
        return 0;
    return 0xFF000000u | (f2 ? (0x40u | (static_cast<uint32_t>(m.rdParity) << 8)) : 0x8000u);
}

constexpr std::array<uint32_t, 256> MakeRdTable(bool f2)
{
    std::array<uint32_t, 256> t{};
    for (unsigned s = 0; s < 256; ++s)
        t[s] = RdSide(s, f2);
    return t;
}

constexpr std::array<uint32_t, 256> kRd1 = MakeRdTable(false);
constexpr std::array<uint32_t, 256> kRd2 = MakeRdTable(true);

/* One record by the words; returns the output bytes it yields (the 4 bytes at d are written
 * either way, so d must have room for them). */
template <bool kFormat2>
inline size_t OneRecord(const BYTE* __restrict r, BYTE* __restrict d)
{
    const uint32_t w = static_cast<uint32_t>(r[0]) | (static_cast<uint32_t>(r[1]) << 8) |
                       (static_cast<uint32_t>(r[2]) << 16) | (static_cast<uint32_t>(r[3]) << 24);
    const Words& m = kWords[r[0]];
    uint32_t o;
    if (!kFormat2) {
        const uint32_t t = kRd1[r[2]] & m.pair;
        o = m.c1 | ((w << 8) & m.shl8) | ((w << 16) & m.shl16) | (t & 0xFFFFu) | (w & t & 0xFF000000u);
    } else {
        const uint32_t t = kRd2[r[2]] & m.pair;
        o = m.c2 | (w & m.keep) | ((w << 8) & m.shl8) | ((w << 16) & m.shl16b) | ((w >> 16) & m.shr16) |
            ((w >> 4) & m.line) | ((((w >> 15) & 1u) + 1u) & m.stamp) | (t & 0xFFFFu) | (w & t & 0xFF000000u);
    }
    /* Stored low byte first whatever the machine's byte order. */
    d[0] = static_cast<BYTE>(o);
    d[1] = static_cast<BYTE>(o >> 8);
    d[2] = static_cast<BYTE>(o >> 16);
    d[3] = static_cast<BYTE>(o >> 24);
    return kFormat2 ? m.emit2 : m.emit1;
}

/* Converts while at least 4 input and 4 output bytes are left, so no record can be cut or find
 * no room; the rest goes through the careful walk. */
template <bool kFormat2>
inline void Bulk(BYTE* __restrict dst, size_t cbDst, const BYTE* __restrict src, size_t cbSrc, size_t* pIn,
                 size_t* pOut)
{
    size_t in = *pIn;
    size_t out = *pOut;
    while (cbSrc - in >= 4 && cbDst - out >= 4) {
        out += OneRecord<kFormat2>(src + in, dst + out);
        /* The length from the status bit itself keeps the table load off the chain from one
         * record to the next. */
        in += 4u - ((src[in] >> 5) & 2u);
    }
    *pIn = in;
    *pOut = out;
}

inline void Put4(BYTE* d, BYTE a, BYTE b, BYTE c, BYTE e)
{
    d[0] = a;
    d[1] = b;
    d[2] = c;
    d[3] = e;
}

/* The walk shared by the two 4-byte formats: emit(op, record, out) writes one output record
 * and returns false when the record yields none. */
template <bool kFormat2, class Emit>
inline size_t Walk(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed, Emit emit)
{
    size_t in = 0;
    size_t out = 0;
    Bulk<kFormat2>(dst, cbDst, src, cbSrc, &in, &out);
    while (in < cbSrc) {
        const Status st = kStatus[src[in]];
        if (cbSrc - in < st.len)
            break;
        if (st.op != OP_SKIP) {
            if (cbDst - out < kMonRecordSize)
                break;
            if (emit(st, src + in, dst + out))
                out += kMonRecordSize;
        }
        in += st.len;
    }
    if (pcbConsumed != nullptr)
        *pcbConsumed = in;
    return out;
}

}  // namespace

size_t ConvertFormat1(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed)
{
    return Walk<false>(dst, cbDst, src, cbSrc, pcbConsumed, [](const Status& st, const BYTE* r, BYTE* d) {
        switch (st.op) {
        case OP_PAIR: {
            const BYTE rd = kStatus[r[2]].mask;
            Put4(d, 0x80 & st.mask, 0x80 & rd, r[1] & st.mask, r[3] & rd);
            return true;
        }
        case OP_SD:
            Put4(d, 0x80 & st.mask, 0, r[1] & st.mask, 0);
            return true;
        case OP_RD:
            Put4(d, 0, 0x80 & st.mask, 0, r[1] & st.mask);
            return true;
        default:
            return false; /* events have no record in this format */
        }
    });
}

size_t ConvertFormat2(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed)
{
    return Walk<true>(dst, cbDst, src, cbSrc, pcbConsumed, [](const Status& st, const BYTE* r, BYTE* d) {
        switch (st.op) {
        case OP_PAIR: {
            const Status& rd = kStatus[r[2]];
            Put4(d, (0x80 & st.mask) | (0x40 & rd.mask),
                 static_cast<BYTE>((st.parity & st.mask & 0x01) | ((rd.parity << 1) & rd.mask & 0x02)), r[1] & st.mask,
                 r[3] & rd.mask);
            return true;
        }
        case OP_SD:
            Put4(d, 0x80 & st.mask, st.parity & st.mask & 0x01, r[1] & st.mask, 0);
            return true;
        case OP_RD:
            Put4(d, 0x40 & st.mask, (st.parity << 1) & st.mask & 0x02, 0, r[1] & st.mask);
            return true;
        case OP_IDLE:
            Put4(d, 3, r[3], r[2], r[1]);
            return true;
        case OP_STAMP:
            Put4(d, (r[1] & 0x80) != 0 ? 2 : 1, r[1] & 0x7F, r[2], r[3]);
            return true;
        default: /* OP_LINE */
            Put4(d, 4, r[1], static_cast<BYTE>((r[3] << 4) | (r[2] >> 4)), 0);
            return true;
        }
    });
}

namespace {

uint64_t ReadU64(const BYTE* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

DWORD ReadU32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

template <class T>
void Store(BYTE* d, size_t at, T v)
{
    std::memcpy(d + at, &v, sizeof v);
}

}  // namespace

size_t ConvertBert(BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed)
{
    size_t in = 0;
    size_t out = 0;
    while (cbSrc - in >= kBertHistorySize && cbDst - out >= kBertRecordSize) {
        const BYTE* r = src + in;
        BYTE* d = dst + out;
        std::memset(d, 0, kBertRecordSize);
        /* Start time at record bytes 4 to 11: c10ms, cSec, cMin, cHour, cDay, cMon, sYear. */
        Store<int16_t>(d, 0, static_cast<int16_t>(r[10] | (r[11] << 8)));
        d[2] = r[9];
        d[3] = r[8];
        d[4] = r[7];
        d[5] = r[6];
        d[6] = r[5];
        d[7] = r[4];
        const DWORD savail = ReadU32(r + 20);
        const int16_t loss = static_cast<int16_t>(ReadU32(r + 24) & 0xFFFF);
        const int16_t esec = static_cast<int16_t>(ReadU32(r + 28) & 0xFFFF);
        const double rbit = static_cast<double>(ReadU64(r + 32));
        const double ebit = static_cast<double>(ReadU64(r + 40));
        const double rblk = static_cast<double>(ReadU64(r + 48));
        const double eblk = static_cast<double>(ReadU64(r + 56));
        // The record is the application's VK_MONDATABERT, at the natural places of this build
        // (88 bytes in the 64-bit library, 76 in the 32-bit one).
        Store<long>(d, offsetof(VK_MONDATABERT, lSavail), static_cast<long>(savail));
        Store<double>(d, offsetof(VK_MONDATABERT, dR_Bit), rbit);
        Store<double>(d, offsetof(VK_MONDATABERT, dE_Bit), ebit);
        Store<double>(d, offsetof(VK_MONDATABERT, dBit_ER), rbit != 0 ? ebit / rbit : 0.0);
        Store<int16_t>(d, offsetof(VK_MONDATABERT, sLoss), loss);
        Store<double>(d, offsetof(VK_MONDATABERT, dR_Blk), rblk);
        Store<double>(d, offsetof(VK_MONDATABERT, dE_Blk), eblk);
        Store<double>(d, offsetof(VK_MONDATABERT, dBlk_ER), rblk != 0 ? eblk / rblk : 0.0);
        Store<int16_t>(d, offsetof(VK_MONDATABERT, sE_Sec), esec);
        const double lsav = static_cast<double>(static_cast<long>(savail));
        Store<double>(d, offsetof(VK_MONDATABERT, dEFS), savail != 0 ? (lsav - esec) / lsav : 0.0);
        in += kBertHistorySize;
        out += kBertRecordSize;
    }
    if (pcbConsumed != nullptr)
        *pcbConsumed = in;
    return out;
}

}  // namespace VKMONDATA
