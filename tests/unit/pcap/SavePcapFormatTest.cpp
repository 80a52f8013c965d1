/*
 * Feeds 32-byte board records to CSavePcapFormat and compares the file it writes, byte for byte,
 * with records built independently by the support code. Most tests go through Writer, which writes
 * the file header, hands records to Add and, in Close, finishes the writer before reading the file
 * back; Body then strips the header. A frame opens with a start record, grows by continuation
 * records and is written or dropped at its end record, so the tests vary that order as well as
 * lengths, counter resolutions and buffer flushes. Add and Finish return 1 on success and 0 on
 * refusal or failure.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

#include "support/PcapBytes.h"
#include "support/PcapTools.h"
#include "capture/WritePcap.h"

using namespace pcaptest;

namespace {

constexpr VK_TIMESPEC kStart = {1797649445, 250000000};  // 2026-12-19 03:04:05.25 UTC

// One writer on one file of a temporary directory; Close() returns what the file holds.
struct Writer {
    // Writes the file header before the CSavePcapFormat exists, because that class adds records
    // only and appends them at the current file position.
    Writer(const TempDir& dir, int nextgen, CSavePcapFormat::MODEL model, char rec = WritePcap::VK_TIMESTAMPREC_1us,
           VK_TIMESPEC start = kStart)
        : path(dir.File(nextgen ? "out.pcapng" : "out.pcap"))
    {
        file = std::fopen(path.c_str(), "wb");
        EXPECT_TRUE(WritePcap::WriteFileHeader(file, nextgen != 0));
        w = std::make_unique<CSavePcapFormat>(file, start, rec, nextgen, model);
    }
    // The file is still open here only if Close was not reached, for instance after a failed
    // ASSERT.
    ~Writer()
    {
        if (file)
            std::fclose(file);
    }
    // Stops at the first refused record, so nothing after it reaches the writer.
    bool AddAll(const std::vector<Record>& records)
    {
        for (const Record& r : records)
            if (!w->Add(r.data()))
                return false;
        return true;
    }
    // Finish must precede fclose, since it flushes the writer's own buffer through the same FILE.
    // Clearing the pointer keeps the destructor from closing the file twice; call this once per
    // Writer.
    Bytes Close()
    {
        EXPECT_EQ(w->Finish(), 1);
        EXPECT_EQ(std::fclose(file), 0);
        file = nullptr;
        return ReadFile(path);
    }
    std::string path;
    FILE* file;
    std::unique_ptr<CSavePcapFormat> w;
};

// Drops the file header, 24 bytes for pcap and 60 for pcapng. A file shorter than its header gives
// an empty result instead of an invalid range.
Bytes Body(const Bytes& file, bool nextgen)
{
    const size_t skip = nextgen ? 60 : 24;
    return file.size() < skip ? Bytes{} : Bytes(file.begin() + long(skip), file.end());
}

TEST(PcapFileHeader, BothFormatsAreLaidOutByteForByte)
{
    unsigned char out[64];
    ASSERT_EQ(WritePcap::BuildFileHeader(out, false), 24u);
    EXPECT_EQ(Bytes(out, out + 24), PcapFileHeader());
    ASSERT_EQ(WritePcap::BuildFileHeader(out, true), 60u);
    EXPECT_EQ(Bytes(out, out + 60), PcapngFileHeader());
}

struct FrameCase {
    const char* name;
    CSavePcapFormat::MODEL model;
    int nextgen;
    size_t frameLength;
};

class SavePcapFrames : public ::testing::TestWithParam<FrameCase> {};

// A frame split over start, continuation and end records comes out as one record with the time
// of its start record; the lengths cover every padding case of pcapng.
TEST_P(SavePcapFrames, FrameIsWrittenWithItsStartTime)
{
    const FrameCase& c = GetParam();
    TempDir dir;
    Writer wr(dir, c.nextgen, c.model);
    // 42 bytes is the smallest UDP frame EthFrame is asked for; shorter lengths use plain filler,
    // since the writer is given bytes and not protocols.
    Bytes frame = c.frameLength >= 42 ? EthFrame(17, 1000, 2000, c.frameLength - 42) : Bytes(c.frameLength, 0xA5);
    ASSERT_EQ(frame.size(), c.frameLength);
    const uint64_t count = 3000123;  // 3.000123 s at 1 us per count
    // The last argument goes with the model: these tests pass 4 for VK_MIRRA and 8 for VK_PELLA.
    ASSERT_TRUE(wr.AddAll(BoardRecords(frame, count, c.model == CSavePcapFormat::VK_PELLA ? 8 : 4)));
    Bytes expected;
    // The start at .25 s plus 3.000123 s gives 1797649448.250123, so the pcap record holds
    // 1797649448 and 250123.
    const uint64_t ns = uint64_t(kStart.tv_sec) * 1000000000ull + uint64_t(kStart.tv_nsec) + count * 1000;
    if (c.nextgen)
        AppendPcapngRecord(expected, ns, frame);
    else
        AppendPcapRecord(expected, uint32_t(ns / 1000000000), uint32_t(ns % 1000000000 / 1000), frame);
    Bytes file = wr.Close();
    EXPECT_EQ(Bytes(file.begin(), file.begin() + (c.nextgen ? 60 : 24)),
              c.nextgen ? PcapngFileHeader() : PcapFileHeader())
        << "the writer writes records only; the header comes from the caller";
    EXPECT_EQ(Body(file, c.nextgen), expected);
}

// Lengths 60 to 63 need 0, 3, 2 and 1 padding bytes in pcapng. A start record carries up to 24
// frame bytes, so the 20-byte frame fits into it, and length 0 checks that an empty frame still
// yields a record.
const FrameCase kFrameCases[] = {
    {"mirra_pcap_60", CSavePcapFormat::VK_MIRRA, 0, 60},
    {"mirra_pcapng_60", CSavePcapFormat::VK_MIRRA, 1, 60},
    {"mirra_pcapng_61", CSavePcapFormat::VK_MIRRA, 1, 61},
    {"mirra_pcapng_62", CSavePcapFormat::VK_MIRRA, 1, 62},
    {"mirra_pcapng_63", CSavePcapFormat::VK_MIRRA, 1, 63},
    {"mirra_pcap_1514", CSavePcapFormat::VK_MIRRA, 0, 1514},
    {"pella_pcap_64", CSavePcapFormat::VK_PELLA, 0, 64},
    {"pella_pcapng_1514", CSavePcapFormat::VK_PELLA, 1, 1514},
    {"start_record_only_pcap_20", CSavePcapFormat::VK_MIRRA, 0, 20},
    {"empty_frame_pcapng", CSavePcapFormat::VK_PELLA, 1, 0},
};
INSTANTIATE_TEST_SUITE_P(Frames, SavePcapFrames, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SavePcapFormat, EnhancedPacketBlockLengthsFollowTheFrame)
{
    // A block is 28 bytes of header, the frame padded to a multiple of four, and 4 bytes of
    // repeated length. 61 is padded to 64, and 64 + 32 = 96, the same total as for 64.
    for (auto [length, total] : {std::pair<size_t, uint32_t>{60, 92}, {61, 96}, {64, 96}}) {
        TempDir dir;
        Writer wr(dir, 1, CSavePcapFormat::VK_MIRRA);
        ASSERT_TRUE(wr.AddAll(BoardRecords(Bytes(length, 0x11), 0, 4)));
        Bytes body = Body(wr.Close(), true);
        ASSERT_EQ(body.size(), total) << length;
        // The total length follows the 4-byte block type and is repeated in the last four bytes,
        // low byte first; both copies must agree so that a reader can walk the file in either
        // direction.
        EXPECT_EQ(body[4] | body[5] << 8, int(total));
        EXPECT_EQ(body[total - 4] | body[total - 3] << 8, int(total));
        // For length 61 this covers bytes 89 to 91. For 60 and 64 the range is empty.
        for (size_t i = 28 + length; i < total - 4; ++i)
            EXPECT_EQ(body[i], 0) << "padding byte " << i;
    }
}

struct TimeCase {
    const char* name;
    char rec;
    VK_TIMESPEC start;
    uint64_t count;
    uint64_t ns;         // GetNanoSec
    uint32_t sec, usec;  // the pcap record
};

// The rows aim at carries and truncation. With 40 ns, 5.999999960 s plus one count is exactly 6 s;
// 1001.999999999 s must stay at 999999 us in pcap and not round up into the next second.
const TimeCase kTimeCases[] = {
    {"8 ns: 125,000,000 counts are one second",
     WritePcap::VK_TIMESTAMPREC_8ns,
     {1000, 0},
     125000000,
     1001000000000ull,
     1001,
     0},
    {"1 us near the next second", WritePcap::VK_TIMESTAMPREC_1us, {1000, 0}, 1999999, 1001999999000ull, 1001, 999999},
    {"1,999,999,999 ns after a second", 0, {1000, 0}, 1999999999, 1001999999999ull, 1001, 999999},
    {"40 ns", WritePcap::VK_TIMESTAMPREC_40ns, {5, 999999960}, 1, 6000000000ull, 6, 0},
    {"1 ms", WritePcap::VK_TIMESTAMPREC_1ms, {0, 0}, 1500, 1500000000ull, 1, 500000},
    {"100 us", WritePcap::VK_TIMESTAMPREC_100us, {7, 0}, 3, 7000300000ull, 7, 300},
    {"10 us", WritePcap::VK_TIMESTAMPREC_10us, {7, 0}, 3, 7000030000ull, 7, 30},
    {"unknown resolution counts nanoseconds", 9, {7, 0}, 3, 7000000003ull, 7, 0},
};

TEST(SavePcapFormat, TimesOfCounterValues)
{
    for (const TimeCase& c : kTimeCases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Writer wr(dir, 0, CSavePcapFormat::VK_MIRRA, c.rec, c.start);
        EXPECT_EQ(wr.w->GetNanoSec(c.count), c.ns);
        ASSERT_TRUE(wr.AddAll(BoardRecords(Bytes(60, 1), c.count, 4)));
        Bytes body = Body(wr.Close(), false);
        ASSERT_GE(body.size(), 8u);
        // A pcap record begins with seconds and then microseconds, each four bytes with the low
        // byte first. The top byte is widened to unsigned before the shift, so it never enters a
        // sign bit.
        EXPECT_EQ(uint32_t(body[0] | body[1] << 8 | body[2] << 16 | uint32_t(body[3]) << 24), c.sec);
        EXPECT_EQ(uint32_t(body[4] | body[5] << 8 | body[6] << 16 | uint32_t(body[7]) << 24), c.usec);
    }
}

TEST(SavePcapFormat, TimeStampTakesBits2To47OfBytes2To7)
{
    TempDir dir;
    Writer wr(dir, 1, CSavePcapFormat::VK_MIRRA, 0, {0, 0});
    Record r{};
    // Kind 1, a start record, with a count of 4. No end record follows, so the frame stays open
    // and its time stamp can be read from m_frame.
    r[0] = 0x20 | 4;
    // 48-bit number 0xFEDCBA987657: shifted right by 2 is 0x3FB72EA61D95; the low bits 11 are dropped.
    const uint8_t stamp[6] = {0x57, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    std::copy(stamp, stamp + 6, r.begin() + 2);
    ASSERT_EQ(wr.w->Add(r.data()), 1);
    EXPECT_EQ(wr.w->m_frame.m_timestamp, 0x3FB72EA61D95ull);
}

// An end record without the write bit throws away the gathered bytes but not the frame: it remains
// initialized with length 0 and the time stamp of count 10. Later data therefore needs no new
// start record.
TEST(SavePcapFormat, EndRecordWithoutWriteBitKeepsAnEmptyFrameOpen)
{
    TempDir dir;
    Writer wr(dir, 0, CSavePcapFormat::VK_MIRRA);
    Bytes first(40, 0x33), second(30, 0x44);
    ASSERT_TRUE(wr.AddAll(BoardRecords(first, 10, 4, /*write=*/false)));
    EXPECT_TRUE(wr.w->m_frame.IsInitialized());
    EXPECT_EQ(wr.w->m_frame.m_length, 0);
    // Continuation and end records gathered into the open frame, written with its time stamp.
    std::vector<Record> rest = BoardRecords(second, 999, 4);
    // Dropping this start record removes its count 999 and the first 24 bytes of the second frame.
    // What remains is an end record with the last 6 bytes.
    rest.erase(rest.begin());
    Record cont{};
    // Kind 0, a continuation record, with 6 data bytes at offsets 4 to 9. With the end record's 6
    // bytes the written frame is 12 bytes long.
    cont[0] = 6;
    std::fill(cont.begin() + 4, cont.begin() + 10, 0x55);
    rest.insert(rest.begin(), cont);
    ASSERT_TRUE(wr.AddAll(rest));
    Bytes frame(6, 0x55);
    frame.insert(frame.end(), second.begin() + 24, second.end());
    Bytes expected;
    const uint64_t ns = uint64_t(kStart.tv_sec) * 1000000000ull + uint64_t(kStart.tv_nsec) + 10 * 1000;
    AppendPcapRecord(expected, uint32_t(ns / 1000000000), uint32_t(ns % 1000000000 / 1000), frame);
    EXPECT_EQ(Body(wr.Close(), false), expected);
}

struct RefusalCase {
    const char* name;
    std::vector<Record> records;  // the last one is refused, the others accepted
};

// Builds a record from its header byte, with the kind in the top three bits and the count in the
// low five: Kind(1, 8) starts with 0x28. Kinds 0 to 3 are continuation, start, end and discard.
// Byte 31 holds the flags, where 0x02 is the write bit of an end record.
Record Kind(int kind, int count, uint8_t flags = 0x02)
{
    Record r{};
    r[0] = uint8_t(kind << 5 | count);
    r[31] = flags;
    return r;
}

TEST(SavePcapFormat, RecordsThatCannotBeTaken)
{
    // Continuation and end records need an open frame. There is none at the beginning, and a
    // discard record closes the one a start record opened.
    const RefusalCase cases[] = {
        {"continuation first", {Kind(0, 4)}},
        {"end first", {Kind(2, 4)}},
        {"end first, discarding", {Kind(2, 4, 0)}},
        {"continuation after a discard record", {Kind(1, 8), Kind(3, 0), Kind(0, 4)}},
        {"end after a discard record", {Kind(1, 8), Kind(3, 0), Kind(2, 4)}},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Writer wr(dir, 0, CSavePcapFormat::VK_PELLA);
        for (size_t i = 0; i + 1 < c.records.size(); ++i)
            EXPECT_EQ(wr.w->Add(c.records[i].data()), 1) << i;
        EXPECT_EQ(wr.w->Add(c.records.back().data()), 0);
        // Close also expects Finish to return 1: a refused record is not a write failure and does
        // not spoil the file.
        EXPECT_EQ(Body(wr.Close(), false), Bytes{});
    }
}

TEST(SavePcapFormat, FrameOfExactly16384BytesIsWrittenOneMoreFails)
{
    for (size_t length : {size_t(16384), size_t(16385)}) {
        TempDir dir;
        Writer wr(dir, 1, CSavePcapFormat::VK_MIRRA);
        Bytes frame(length);
        // Mixing in the high part of the index makes neighbouring 256-byte blocks differ: index 0
        // gives 0 and index 256 gives 1. A block copied to the wrong place would show.
        for (size_t i = 0; i < length; ++i)
            frame[i] = uint8_t(i ^ (i >> 8));
        std::vector<Record> records = BoardRecords(frame, 5, 4);
        bool all = wr.AddAll(records);
        Bytes body = Body(wr.Close(), true);
        if (length == 16384) {
            EXPECT_TRUE(all);
            Bytes expected;
            AppendPcapngRecord(expected, uint64_t(kStart.tv_sec) * 1000000000ull + uint64_t(kStart.tv_nsec) + 5000,
                               frame);
            EXPECT_EQ(body, expected);
        } else {
            EXPECT_FALSE(all);
            // The oversized frame must leave no trace, not even a shortened record.
            EXPECT_EQ(body, Bytes{});
        }
    }
}

TEST(SavePcapFormat, CountPastTheRecordIsLimitedToTheRecord)
{
    TempDir dir;
    Writer wr(dir, 0, CSavePcapFormat::VK_MIRRA, 0, {0, 0});
    // 31 is the largest count five bits can hold, yet a start record has room for 24 bytes from
    // offset 8 and an end record for 28 from offset 4. The frame is therefore 52 bytes long.
    Record start = Kind(1, 31), end = Kind(2, 31);
    for (int i = 8; i < 32; ++i)
        start[i] = uint8_t(i);
    // Stops before byte 31 to keep the write bit set by Kind; without it the frame would be
    // dropped.
    for (int i = 4; i < 31; ++i)
        end[i] = uint8_t(0x80 + i);
    ASSERT_EQ(wr.w->Add(start.data()), 1);
    ASSERT_EQ(wr.w->Add(end.data()), 1);
    Bytes frame;
    for (int i = 8; i < 32; ++i)
        frame.push_back(uint8_t(i));
    for (int i = 4; i < 31; ++i)
        frame.push_back(uint8_t(0x80 + i));
    frame.push_back(0x02);  // byte 31 is inside the record, so it is the last frame byte
    Bytes expected;
    AppendPcapRecord(expected, 0, 0, frame);
    EXPECT_EQ(Body(wr.Close(), false), expected);
}

TEST(SavePcapFormat, ManyFramesPassTheOutputBufferUnchanged)
{
    TempDir dir;
    Writer wr(dir, 1, CSavePcapFormat::VK_PELLA, WritePcap::VK_TIMESTAMPREC_8ns, {100, 0});
    Bytes expected;
    // Payload lengths cycle through 0 to 96, so records end at changing positions in the output
    // buffer. Each step of 1000 counts at 8 ns is 8000 ns.
    for (int i = 0; i < 3000; ++i) {
        Bytes frame = EthFrame(i % 2 ? 6 : 17, uint16_t(i), 80, size_t(i % 97), uint8_t(i));
        ASSERT_TRUE(wr.AddAll(BoardRecords(frame, uint64_t(i) * 1000, 8)));
        AppendPcapngRecord(expected, 100000000000ull + uint64_t(i) * 8000, frame);
    }
    // Makes sure the data exceeds the buffer more than twice, so flushes in the middle of the
    // stream are really exercised.
    EXPECT_GT(expected.size(), 2u * CSavePcapFormat::WRITE_BUFFER);
    EXPECT_EQ(Body(wr.Close(), true), expected);
}

TEST(SavePcapFormat, FailedFlushIsReportedAndNotHidden)
{
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    auto w =
        std::make_unique<CSavePcapFormat>(full, kStart, WritePcap::VK_TIMESTAMPREC_1us, 0, CSavePcapFormat::VK_MIRRA);
    int refused = -1;
    // Buffering lets the first frames succeed, so the loop goes on until a flush fails. Up to 1000
    // frames of 1514 bytes are offered, about 1.5 MB.
    for (int i = 0; i < 1000 && refused < 0; ++i)
        for (const Record& r : BoardRecords(Bytes(1514, 7), uint64_t(i), 4))
            if (!w->Add(r.data())) {
                refused = i;
                break;
            }
    EXPECT_GE(refused, 0) << "a flush into a full device must fail a record";
    // Later records and the final flush keep reporting the failure.
    EXPECT_EQ(w->Add(BoardRecords(Bytes(60, 7), 0, 4).back().data()), 0);
    EXPECT_EQ(w->Finish(), 0);
    std::fclose(full);
}

TEST(SavePcapFormat, LocalStartTimeIsReadWithoutDaylightSaving)
{
    const char* old = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer returned by getenv. Afterwards the old
    // pointer serves only to tell whether TZ was set at all.
    std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    const DATETIME start = AnalyzerClock();
    // No file is needed, since only the time calculation is used: 0.67 s plus 500,000 counts of 1
    // us is 1.17 s after the full second.
    CSavePcapFormat w(nullptr, start, WritePcap::VK_TIMESTAMPREC_1us, 0, CSavePcapFormat::VK_MIRRA);
    EXPECT_EQ(w.GetNanoSec(500000), 1797649445ull * 1000000000ull + 670000000ull + 500000000ull);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library pick up the restored zone, so later tests in the process see the earlier
    // setting.
    tzset();
}

}  // namespace
