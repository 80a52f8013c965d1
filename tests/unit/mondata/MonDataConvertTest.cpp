// Conversions of the raw monitor record stream, from hand-written input bytes to hand-written
// expected records, for every record class and status combination.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "VKPC.h"
#include "simple/MonDataConvert.h"

namespace {

using Bytes = std::vector<BYTE>;
using namespace VKMONDATA;

// One raw input serves both converters, because their results differ: format 1 has no records for
// events, so a row such as "idle time" expects nothing there but four bytes in format 2. Output
// records are four bytes long in both formats, whether the raw record had two bytes (one
// character) or four (a pair or an event).
struct Row {
    const char* name;
    Bytes raw;
    Bytes format1;  // expected VK_MONDATA_FORMAT_1 records
    Bytes format2;  // expected VK_MONDATA_FORMAT_2 records
};

// Status bytes: low five bits give presence; (s & 0x18) with bit 0 a parity error.
const Row kRows[] = {
    {"pair, both present", {0x21, 0x41, 0x22, 0x42}, {0x80, 0x80, 0x41, 0x42}, {0xC0, 0x00, 0x41, 0x42}},
    {"pair, RD status without low bits hides RD",
     {0x21, 0x41, 0x20, 0x42},
     {0x80, 0x00, 0x41, 0x00},
     {0x80, 0x00, 0x41, 0x00}},
    {"pair, SD absent", {0x20, 0x41, 0x22, 0x42}, {0x00, 0x80, 0x00, 0x42}, {0x40, 0x00, 0x00, 0x42}},
    {"pair, neither present still yields a record", {0x20, 0x41, 0x00, 0x42}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"pair, SD parity error", {0x29, 0x41, 0x02, 0x42}, {0x80, 0x80, 0x41, 0x42}, {0xC0, 0x01, 0x41, 0x42}},
    {"pair, RD parity error", {0x22, 0x41, 0x11, 0x42}, {0x80, 0x80, 0x41, 0x42}, {0xC0, 0x02, 0x41, 0x42}},
    {"pair, both parity errors", {0x39, 0x41, 0x19, 0x42}, {0x80, 0x80, 0x41, 0x42}, {0xC0, 0x03, 0x41, 0x42}},
    {"pair, bit 0 without 0x18 is no parity error",
     {0x21, 0x41, 0x01, 0x42},
     {0x80, 0x80, 0x41, 0x42},
     {0xC0, 0x00, 0x41, 0x42}},
    {"pair, parity bits of an absent side are not shown", {0x20, 0x41, 0x00, 0x42}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"pair with status bit 7", {0xA1, 0x41, 0x82, 0x42}, {0x80, 0x80, 0x41, 0x42}, {0xC0, 0x00, 0x41, 0x42}},
    {"SD character", {0x45, 0x41}, {0x80, 0x00, 0x41, 0x00}, {0x80, 0x00, 0x41, 0x00}},
    {"SD character absent", {0x40, 0x41}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"SD character with parity error", {0x59, 0x41}, {0x80, 0x00, 0x41, 0x00}, {0x80, 0x01, 0x41, 0x00}},
    {"SD character with status bit 7", {0xC8, 0x41}, {0x80, 0x00, 0x41, 0x00}, {0x80, 0x00, 0x41, 0x00}},
    {"RD character", {0x65, 0x41}, {0x00, 0x80, 0x00, 0x41}, {0x40, 0x00, 0x00, 0x41}},
    {"RD character absent", {0x60, 0x41}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"RD character with parity error", {0x79, 0x41}, {0x00, 0x80, 0x00, 0x41}, {0x40, 0x02, 0x00, 0x41}},
    {"RD character with status bit 7", {0xE1, 0x41}, {0x00, 0x80, 0x00, 0x41}, {0x40, 0x00, 0x00, 0x41}},
    {"idle time", {0x00, 0x10, 0x20, 0x30}, {}, {0x03, 0x30, 0x20, 0x10}},
    {"idle time with status bit 7", {0x80, 0x10, 0x20, 0x30}, {}, {0x03, 0x30, 0x20, 0x10}},
    {"RD time stamp", {0x04, 0x85, 0x01, 0x02}, {}, {0x02, 0x05, 0x01, 0x02}},
    {"SD time stamp", {0x04, 0x05, 0x01, 0x02}, {}, {0x01, 0x05, 0x01, 0x02}},
    {"control-line change 0x10", {0x10, 0x05, 0xA0, 0x0B}, {}, {0x04, 0x05, 0xBA, 0x00}},
    {"control-line change 0x11", {0x11, 0xFF, 0x0F, 0xF0}, {}, {0x04, 0xFF, 0x00, 0x00}},
    {"unknown event kinds are skipped", {0x01, 1, 2, 3, 0x1F, 4, 5, 6, 0x8C, 7, 8, 9}, {}, {}},
    {"mixed stream",
     {0x45, 0x41, 0x00, 0x01, 0x00, 0x00, 0x65, 0x42, 0x03, 0, 0, 0, 0x22, 0x43, 0x22, 0x44},
     {0x80, 0x00, 0x41, 0x00, 0x00, 0x80, 0x00, 0x42, 0x80, 0x80, 0x43, 0x44},
     {0x80, 0x00, 0x41, 0x00, 0x03, 0x00, 0x00, 0x01, 0x40, 0x00, 0x00, 0x42, 0xC0, 0x00, 0x43, 0x44}},
    {"empty block", {}, {}, {}},
};

// Runs one converter with ample room and returns just the bytes it reports as written. The densest
// input, two-byte character records, doubles in size, so four times the input cannot run out; the
// extra 4 keeps the buffer non-empty for an empty input. The raw bytes consumed come back through
// pUsed.
Bytes Convert(size_t (*conv)(BYTE*, size_t, const BYTE*, size_t, size_t*), const Bytes& raw, size_t* pUsed)
{
    Bytes out(4 * raw.size() + 4, 0xEE);
    const size_t n = conv(out.data(), out.size(), raw.data(), raw.size(), pUsed);
    out.resize(n);
    return out;
}

TEST(MonDataConvert, EveryRecordClassAndStatus)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.name);
        size_t used = 0;
        EXPECT_EQ(Convert(ConvertFormat1, r.raw, &used), r.format1);
        // Dropped records count as consumed too: the idle time row writes 0 bytes in format 1, yet
        // 4 bytes are used. A caller that advances by this count would otherwise stay stuck in
        // front of them.
        EXPECT_EQ(used, r.raw.size());
        EXPECT_EQ(Convert(ConvertFormat2, r.raw, &used), r.format2);
        EXPECT_EQ(used, r.raw.size());
    }
}

// A stream of every kind, including records the formats drop.
Bytes MixedStream()
{
    Bytes b;
    // Plain concatenation works because each row ends on a record boundary. A new row that ended
    // inside a record would take the first bytes of the next row as its own and shift the records
    // after it.
    for (const Row& r : kRows)
        b.insert(b.end(), r.raw.begin(), r.raw.end());
    return b;
}

TEST(MonDataConvert, OutputStopsAtCapacityWithWholeRecords)
{
    // Six SD character records of two bytes each, which would need 24 bytes of output in full.
    const Bytes six = {0x45, 1, 0x45, 2, 0x45, 3, 0x45, 4, 0x45, 5, 0x45, 6};
    for (size_t cap : {0, 3, 4, 7, 8, 9}) {
        SCOPED_TRACE(cap);
        // Four guard bytes follow the stated capacity; they also give the converter a real buffer
        // when the capacity is 0.
        Bytes out(cap + 4, 0xEE);
        size_t used = 0;
        const size_t n = ConvertFormat1(out.data(), cap, six.data(), six.size(), &used);
        // The integer division rounds down to whole records: capacity 7 gives 4 bytes from one
        // record, and capacity 9 gives 8 from two.
        EXPECT_EQ(n, cap / 4 * 4);
        // Each four-byte result comes from two raw bytes, so capacity 9 leaves used at 4. Records
        // that found no room must not be counted, or a caller would lose them.
        EXPECT_EQ(used, n / 2);
        EXPECT_EQ(out[cap], 0xEE) << "wrote past the capacity";
    }
}

TEST(MonDataConvert, RecordCutByTheEndOfTheInputIsNotRead)
{
    // Each input ends inside its last record; the converters stop in front of it.
    struct {
        Bytes raw;
        // The offset at which the cut record starts. In the third case the SD character takes 2
        // bytes and the idle event behind it has only 2 of its 4, so the count stays at 2.
        size_t used;
    } cases[] = {
        {{0x21, 0x41, 0x22}, 0},
        {{0x45}, 0},
        {{0x45, 0x41, 0x00, 0x10}, 2},
        {{0x04, 0x85, 0x01, 0x02, 0x65}, 4},
    };
    for (auto& c : cases) {
        // An exact-size heap copy, so a read past the end would be caught by the sanitizers.
        std::vector<BYTE> exact(c.raw);
        // No case expects 99, so the first conversion must store a count even when it reads no
        // record at all.
        size_t used = 99;
        Convert(ConvertFormat1, exact, &used);
        EXPECT_EQ(used, c.used);
        Convert(ConvertFormat2, exact, &used);
        EXPECT_EQ(used, c.used);
    }
}

// Converting a stream cut into two blocks at every byte, with the carry, gives the same records
// as converting it whole.
TEST(MonDataConvert, RecordSplitAcrossTwoBlocksAtEveryByte)
{
    const Bytes stream = MixedStream();
    for (auto conv : {ConvertFormat1, ConvertFormat2}) {
        size_t used = 0;
        const Bytes whole = Convert(conv, stream, &used);
        ASSERT_EQ(used, stream.size());
        // Both ends are included, so the first or the second block is empty at the extremes. A cut
        // at 1 leaves only the status 0x21 in the first block, and its pair is complete once the
        // second block brings 0x41, 0x22 and 0x42.
        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            // The carry holds state between blocks, so each cut needs a new one, and both blocks
            // of a cut must go through the same one in stream order.
            VKCAPTURE::RecordCarry<4> carry;
            Bytes got;
            auto convert = [&](const BYTE* p, size_t n) {
                Bytes part(4 * n + 4);
                size_t u = 0;
                part.resize(conv(part.data(), part.size(), p, n, &u));
                got.insert(got.end(), part.begin(), part.end());
                // The carry is told how many raw bytes were consumed, not how many were produced.
                // The two differ: an idle event in format 1 uses 4 bytes and produces none.
                return u;
            };
            const Bytes a(stream.begin(), stream.begin() + cut), b(stream.begin() + cut, stream.end());
            carry.Feed(a.data(), a.size(), VKCAPTURE::RawRecordLength, convert);
            carry.Feed(b.data(), b.size(), VKCAPTURE::RawRecordLength, convert);
            EXPECT_EQ(got, whole) << "cut at " << cut;
            // The whole stream ends on a record boundary, so nothing may be left waiting after the
            // second block.
            EXPECT_EQ(carry.Pending(), 0u) << "cut at " << cut;
        }
    }
}

TEST(MonDataConvert, CarryWaitsOverBlocksTooShortToCompleteARecord)
{
    VKCAPTURE::RecordCarry<4> carry;
    Bytes got;
    auto convert = [&](const BYTE* p, size_t n) {
        Bytes part(4 * n + 4);
        size_t u = 0;
        part.resize(ConvertFormat2(part.data(), part.size(), p, n, &u));
        got.insert(got.end(), part.begin(), part.end());
        return u;
    };
    const BYTE r[] = {0x04, 0x85, 0x01, 0x02};
    // The four-byte time stamp arrives one byte at a time, and an empty block with a null pointer
    // follows each byte. Such a block must neither discard the waiting bytes nor emit a record
    // early.
    for (BYTE b : r) {
        carry.Feed(&b, 1, VKCAPTURE::RawRecordLength, convert);
        carry.Feed(nullptr, 0, VKCAPTURE::RawRecordLength, convert);
    }
    // Exactly one record may appear. The top bit of 0x85 marks the stamp as RD, giving the leading
    // 0x02, and is cleared from the value, giving 0x05.
    EXPECT_EQ(got, (Bytes{0x02, 0x05, 0x01, 0x02}));
    EXPECT_EQ(carry.Pending(), 0u);
}

// A 64-byte BERT history record: time, then the result counters, little-endian.
Bytes History(DWORD savail, DWORD loss, DWORD esec, DWORD rbitLo, DWORD rbitHi, DWORD ebitLo, DWORD rblkLo,
              DWORD eblkLo)
{
    Bytes b(64, 0);
    // Writing by shifts gives little-endian bytes whatever the byte order of the host.
    auto put = [&](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put(0, 20);
    // Start: c10ms 7, sec 6, min 5, hour 4, day 3, month 2, year 2026; Stop differs.
    const BYTE start[] = {7, 6, 5, 4, 3, 2, 0xEA, 0x07};
    std::memcpy(&b[4], start, 8);
    // The stop time gets a filler that matches none of the expected date fields, so a converter
    // that read it in place of the start time would fail.
    std::memset(&b[12], 0x5A, 8);
    put(20, savail);
    put(24, loss);
    put(28, esec);
    put(32, rbitLo);
    put(36, rbitHi);
    // Only the received bit count has a settable high word; the words at 44, 52 and 60 stay zero
    // from the initial fill.
    put(40, ebitLo);
    put(48, rblkLo);
    put(56, eblkLo);
    return b;
}

// Copies the value out, because a field in a byte vector need not be aligned for T, as with a
// double at offset 12 in the 32-bit layout.
template <class T>
T At(const Bytes& b, size_t off)
{
    T v;
    std::memcpy(&v, &b[off], sizeof v);
    return v;
}

// Where the BERT record's fields lie: the natural layout of VK_MONDATABERT, with 8-byte longs
// and doubles on 8 in the 64-bit library, 4-byte longs and doubles on 4 in the 32-bit one.
struct BertPlaces {
    size_t size, savail, rbit, ebit, biter, loss, rblk, eblk, blker, esec, efs;
};
// The shorts cause the gaps: in the 64-bit layout loss at 40 is padded up to rblk at 48, and esec
// at 72 up to efs at 80. With 4-byte alignment the same fields lie at 36 and 40, and at 64 and 68.
constexpr BertPlaces kBert = sizeof(void*) == 8 ? BertPlaces{88, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80}
                                                : BertPlaces{76, 8, 12, 20, 28, 36, 40, 48, 56, 64, 68};

TEST(MonDataConvert, BertHistoryRecords)
{
    struct {
        const char* name;
        Bytes in;
        long savail;
        // The rates are quotients: in "ordinary" biter is 10 / 1000 = 0.01, blker is 5 / 50 = 0.1
        // and efs is (100 - 10) / 100 = 0.9. A zero divisor must give 0, not infinity or NaN. A
        // high word of 1 makes rbit 2^32 = 4294967296.
        double rbit, ebit, biter, rblk, eblk, blker, efs;
        // These two keep only the low 16 bits, read as signed: a loss of 0x10003 becomes 3, and an
        // esec of 0x18001 becomes -32767. The efs value uses the shortened number, hence (1 +
        // 32767) / 1 = 32768 in the last case.
        short loss, esec;
    } cases[] = {
        {"ordinary", History(100, 0x10003, 10, 1000, 0, 10, 50, 5), 100, 1000, 10, 0.01, 50, 5, 0.1, 0.9, 3, 10},
        {"no bits received gives rate 0", History(0, 0, 0, 0, 0, 5, 0, 0), 0, 0, 5, 0, 0, 0, 0, 0, 0, 0},
        {"high word of the count", History(1, 0, 0x18001, 0, 1, 0, 0, 0), 1, 4294967296.0, 0, 0, 0, 0, 0,
         (1.0 - (-32767.0)) / 1.0, 0, -32767},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(kBert.size + 1, 0xEE);
        size_t used = 0;
        ASSERT_EQ(ConvertBert(out.data(), kBert.size, c.in.data(), c.in.size(), &used), kBert.size);
        EXPECT_EQ(used, 64u);
        EXPECT_EQ(out[kBert.size], 0xEE);
        EXPECT_EQ(At<short>(out, 0), 2026);
        EXPECT_EQ(out[2], 2);  // month
        EXPECT_EQ(out[3], 3);  // day
        EXPECT_EQ(out[4], 4);  // hour
        EXPECT_EQ(out[5], 5);  // minute
        EXPECT_EQ(out[6], 6);  // second
        EXPECT_EQ(out[7], 7);  // hundredths
        EXPECT_EQ(At<long>(out, kBert.savail), c.savail);
        EXPECT_EQ(At<double>(out, kBert.rbit), c.rbit);
        EXPECT_EQ(At<double>(out, kBert.ebit), c.ebit);
        EXPECT_DOUBLE_EQ(At<double>(out, kBert.biter), c.biter);
        EXPECT_EQ(At<short>(out, kBert.loss), c.loss);
        EXPECT_EQ(At<double>(out, kBert.rblk), c.rblk);
        EXPECT_EQ(At<double>(out, kBert.eblk), c.eblk);
        EXPECT_DOUBLE_EQ(At<double>(out, kBert.blker), c.blker);
        EXPECT_EQ(At<short>(out, kBert.esec), c.esec);
        EXPECT_DOUBLE_EQ(At<double>(out, kBert.efs), c.efs);
    }
}

TEST(MonDataConvert, BertStopsAtWholeRecordsOfInputAndOutput)
{
    Bytes two = History(1, 0, 0, 1, 0, 0, 0, 0);
    const Bytes h = History(2, 0, 0, 1, 0, 0, 0, 0);
    two.insert(two.end(), h.begin(), h.end());
    two.push_back(0x33);  // a cut third record
    Bytes out(3 * kBert.size, 0xEE);
    size_t used = 0;
    EXPECT_EQ(ConvertBert(out.data(), out.size(), two.data(), two.size(), &used), 2 * kBert.size);
    EXPECT_EQ(used, 128u);
    // One byte short of two records leaves room for one, so only the first 64 input bytes may be
    // reported as used.
    EXPECT_EQ(ConvertBert(out.data(), 2 * kBert.size - 1, two.data(), two.size(), &used), kBert.size);
    EXPECT_EQ(used, 64u);
    // The histories carry savail 1 and 2, so this shows that the record kept is the first one.
    EXPECT_EQ(At<long>(out, kBert.savail), 1);
}

}  // namespace

namespace {

// The exported conversion: whole records within the caller's room, the bytes written returned.
TEST(MonDataConvert, RawDataConvertStaysWithinTheCallersRoom)
{
    BYTE six[] = {0x45, 1, 0x45, 2, 0x45, 3, 0x45, 4, 0x45, 5, 0x45, 6};
    struct {
        // A source of 11 bytes cuts the sixth record and leaves five, hence 20. For BERT, 12 bytes
        // are less than one 64-byte history record. The negative sizes must be refused before any
        // conversion to an unsigned type, where -1 would become a huge length.
        int srcSize, dstSize, format, result;
    } cases[] = {
        {12, 8, VK_MONDATA_FORMAT_1, 8},    {12, 100, VK_MONDATA_FORMAT_2, 24}, {12, 7, VK_MONDATA_FORMAT_1, 4},
        {11, 100, VK_MONDATA_FORMAT_1, 20}, {12, 100, VK_MONDATA_BERT, 0},      {12, 100, 5, 0},
        {-1, 100, VK_MONDATA_FORMAT_1, 0},  {12, -8, VK_MONDATA_FORMAT_1, 0},   {0, 100, VK_MONDATA_FORMAT_2, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srcSize << " " << c.dstSize << " " << c.format);
        BYTE out[128];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(VKRawDataConvert(six, c.srcSize, out, c.dstSize, c.format), c.result);
        // The result doubles as the index of the first byte that must be untouched; with a result
        // of 0 this checks that nothing was written at the start.
        EXPECT_EQ(out[c.result], 0xEE);
    }
    // The source size is a valid 12 here, so the refusal has to come from the null pointer.
    EXPECT_EQ(VKRawDataConvert(nullptr, 12, six, 12, VK_MONDATA_FORMAT_1), 0);
}

}  // namespace
