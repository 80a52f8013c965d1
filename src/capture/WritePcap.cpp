/*
 * Builds pcap and pcapng headers and turns 32-byte monitor records into packet records.
 * CSavePcapFormat::Add sorts each record by its kind and gathers the bytes in m_frame; at a
 * frame's end Complete lays out the packet in m_writeBuf, which FileWriteCore empties into the
 * file. FileWrite feeds the same buffer for callers that build their records themselves. Finish
 * has to be the last call, because nothing else writes out a partly filled buffer. After one
 * failed flush m_failed stays set and further writes are refused.
 */
#include "capture/WritePcap.h"

#include <cstring>
#include <ctime>

namespace WritePcap {

uint64_t NanoSecPerCount(VK_TIMESTAMPREC eTimeStampRec)
{
    switch (eTimeStampRec) {
    case VK_TIMESTAMPREC_1ms:
        return 1000000;
    case VK_TIMESTAMPREC_100us:
        return 100000;
    case VK_TIMESTAMPREC_10us:
        return 10000;
    case VK_TIMESTAMPREC_1us:
        return 1000;
    case VK_TIMESTAMPREC_40ns:
        return 40;
    case VK_TIMESTAMPREC_8ns:
        return 8;
    default:
        return 1;
    }
}

// The calendar fields are shifted to what struct tm expects: years since 1900 and months from 0.
int64_t LocalSeconds(const DATETIME& start)
{
    struct tm t {};
    t.tm_year = start.s.sYear - 1900;
    t.tm_mon = start.s.cMon - 1;
    t.tm_mday = start.s.cDay;
    t.tm_hour = start.s.cHour;
    t.tm_min = start.s.cMin;
    t.tm_sec = start.s.cSec;
    // Zero makes mktime read the fields as standard time, even on a date when daylight saving
    // applies.
    t.tm_isdst = 0;
    return static_cast<int64_t>(mktime(&t));
}

// The buffer must hold 24 bytes for pcap or 60 for pcapng, the latter being a 28-byte section
// header block and a 32-byte interface block.
size_t BuildFileHeader(unsigned char* out, bool fNextGen)
{
    if (!fNextGen) {
        StoreLE32(out, PCAP_MAGIC_USEC);
        // Format version 2.4.
        StoreLE16(out + 4, 2);
        StoreLE16(out + 6, 4);
        StoreLE32(out + 8, 0);
        StoreLE32(out + 12, 0);
        StoreLE32(out + 16, PCAP_SNAPLEN);
        StoreLE32(out + 20, PCAP_LINKTYPE_ETHERNET);
        return PCAP_FILEHEADER_SIZE;
    }
    // Clears the bytes not stored below, such as the three pad bytes after the one-byte resolution
    // option.
    std::memset(out, 0, PCAPNG_FILEHEADER_SIZE);
    StoreLE32(out, PCAPNG_BLOCK_SHB);
    StoreLE32(out + 4, 28);
    StoreLE32(out + 8, PCAPNG_BYTE_ORDER_MAGIC);
    StoreLE16(out + 12, 1);
    StoreLE16(out + 14, 0);
    StoreLE32(out + 16, 0xFFFFFFFFu);  // section length not given
    StoreLE32(out + 20, 0xFFFFFFFFu);
    // Each block repeats its length at its end, here and at offset 56, so that readers can also
    // step backwards.
    StoreLE32(out + 24, 28);
    StoreLE32(out + 28, PCAPNG_BLOCK_IDB);
    StoreLE32(out + 32, 32);
    StoreLE16(out + 36, PCAP_LINKTYPE_ETHERNET);
    StoreLE16(out + 38, 0);
    StoreLE32(out + 40, PCAP_SNAPLEN);
    // Without this option readers take the time stamps as microseconds, while the packet blocks
    // carry nanoseconds.
    StoreLE16(out + 44, 9);  // if_tsresol
    StoreLE16(out + 46, 1);
    out[48] = 9;  // 10^-9 s
    StoreLE16(out + 52, 0);
    StoreLE16(out + 54, 0);
    StoreLE32(out + 56, 32);
    return PCAPNG_FILEHEADER_SIZE;
}

bool WriteFileHeader(FILE* f, bool fNextGen)
{
    unsigned char header[PCAPNG_FILEHEADER_SIZE];
    const size_t n = BuildFileHeader(header, fNextGen);
    return std::fwrite(header, 1, n, f) == n;
}

}  // namespace WritePcap

int CEthenetFrame::Add(const unsigned char* buf, int length)
{
    // Comparing with the room left, instead of adding the lengths first, keeps a large length from
    // overflowing the sum. A length of zero succeeds on an open frame.
    if (!m_initialized || length < 0 || length > MAX_FRAME - m_length)
        return 0;
    if (length > 0)
        std::memcpy(m_buffer + m_length, buf, static_cast<size_t>(length));
    m_length += length;
    return 1;
}

CSavePcapFormat::CSavePcapFormat(FILE* FileWriteTmp, VK_TIMESPEC StartTime, char eTimeStampRec, int fNextGen,
                                 MODEL model)
    : m_model(model), m_FileWrite(FileWriteTmp), m_eTimeStampRec(eTimeStampRec),
      m_StartUnixTime(static_cast<uint64_t>(StartTime.tv_sec)), m_StartNanoSec(StartTime.tv_nsec), m_fNextGen(fNextGen),
      m_writeLen(0), m_nanoPerCount(WritePcap::NanoSecPerCount(eTimeStampRec)), m_failed(false)
{}

CSavePcapFormat::CSavePcapFormat(FILE* FileWriteTmp, DATETIME StartTime, char eTimeStampRec, int fNextGen, MODEL model)
    : m_model(model), m_FileWrite(FileWriteTmp), m_eTimeStampRec(eTimeStampRec), m_StartUnixTime(0),
      m_StartNanoSec(static_cast<int64_t>(StartTime.s.c10ms) * 10000000), m_fNextGen(fNextGen), m_writeLen(0),
      m_nanoPerCount(WritePcap::NanoSecPerCount(eTimeStampRec)), m_failed(false)
{
    m_StartUnixTime = static_cast<uint64_t>(WritePcap::LocalSeconds(StartTime));
}

// Absolute time of a counter value. For a start of 10 s and 500000000 ns, 3 counts of 8 ns give
// 10500000024.
unsigned long long CSavePcapFormat::GetNanoSec(unsigned long long offset) const
{
    return offset * m_nanoPerCount + m_StartUnixTime * 1000000000ull + static_cast<uint64_t>(m_StartNanoSec);
}

// Empties the buffer into the file; an empty buffer succeeds without a write. The fill level is
// reset even on failure, so the buffer always has room again.
int CSavePcapFormat::FileWriteCore()
{
    const size_t n = m_writeLen;
    m_writeLen = 0;
    if (m_failed)
        return 0;
    if (n != 0 && std::fwrite(m_writeBuf, 1, n, m_FileWrite) != n) {
        m_failed = true;
        return 0;
    }
    return 1;
}

int CSavePcapFormat::FileWrite(const void* buf, unsigned int length)
{
    // Pieces are at most WRITE_PIECE bytes and the buffer is flushed before less room is left.
    if (m_failed || length > WRITE_PIECE)
        return 0;
    std::memcpy(m_writeBuf + m_writeLen, buf, length);
    m_writeLen += length;
    // Up to 130048 bytes stay buffered; one more triggers the flush, so the copy above needs no
    // check of the room.
    if (m_writeLen + WRITE_PIECE > WRITE_BUFFER)
        return FileWriteCore();
    return 1;
}

int CSavePcapFormat::Finish() { return FileWriteCore(); }

// Does not check that a frame is open and does not clear it; Add does both around the call.
int CSavePcapFormat::Complete()
{
    if (m_failed)
        return 0;
    const uint64_t t = GetNanoSec(m_frame.m_timestamp);
    const uint32_t n = static_cast<uint32_t>(m_frame.m_length);
    // A 60-byte frame takes 76 bytes as pcap and 92 as pcapng.
    const uint32_t total =
        m_fNextGen ? WritePcap::PcapngBlockLength(n) : static_cast<uint32_t>(WritePcap::PCAP_RECORDHEADER_SIZE) + n;
    // The record (at most 16384 + 32 bytes) is built in the buffer in one go, with one copy of
    // the frame; the buffer is emptied first when it lacks the room.
    if (m_writeLen + total > WRITE_BUFFER && !FileWriteCore())
        return 0;
    unsigned char* p = m_writeBuf + m_writeLen;
    if (m_fNextGen) {
        WritePcap::BuildPcapngBlockHeader(p, t, n);
        p += WritePcap::PCAPNG_EPB_HEADER_SIZE;
    } else {
        // The pcap record keeps microseconds only, so 10500000024 ns becomes 10 s and 500000 us.
        WritePcap::BuildPcapRecordHeader(p, static_cast<uint32_t>(t / 1000000000u),
                                         static_cast<uint32_t>((t % 1000000000u) / 1000u), n);
        p += WritePcap::PCAP_RECORDHEADER_SIZE;
    }
    std::memcpy(p, m_frame.m_buffer, n);
    if (m_fNextGen) {
        p += n;
        // Zero to three bytes bring the block to a multiple of four before its length is repeated.
        const uint32_t pad = total - n - static_cast<uint32_t>(WritePcap::PCAPNG_EPB_OVERHEAD);
        std::memset(p, 0, pad);
        WritePcap::StoreLE32(p + pad, total);
    }
    m_writeLen += total;
    // As after FileWrite: a piece of WRITE_PIECE bytes always fits afterwards.
    if (m_writeLen + WRITE_PIECE > WRITE_BUFFER)
        return FileWriteCore();
    return 1;
}

// Appends a record's frame bytes, which begin at offset From. It returns 0 when no frame is open
// or the bytes would not fit.
template <int From>
int CSavePcapFormat::AddFrameBytes(const unsigned char* record)
{
    // The count in byte 0 may claim more bytes than the record holds after From.
    constexpr int kRest = RECORD_SIZE - From;
    // Five bits can claim 31 bytes, but only 28 follow offset 4 and 24 follow offset 8.
    int count = record[0] & 0x1F;
    if (count > kRest)
        count = kRest;
    CEthenetFrame& f = m_frame;
    if (!f.m_initialized || count > CEthenetFrame::MAX_FRAME - f.m_length)
        return 0;
    // Copying the whole rest of the record, a constant length, is cheaper than an exact copy;
    // the bytes past count lie inside the frame buffer and are overwritten or never written.
    if (kRest <= CEthenetFrame::MAX_FRAME - f.m_length)
        std::memcpy(f.m_buffer + f.m_length, record + From, kRest);
    else
        std::memcpy(f.m_buffer + f.m_length, record + From, static_cast<size_t>(count));
    f.m_length += count;
    return 1;
}

int CSavePcapFormat::Add(const unsigned char* buf)
{
    // Where the frame bytes begin in continuation and end records; start records use 8 for both
    // models.
    const int from = m_model == VK_PELLA ? 8 : 4;
    // Bits 5 and 6 select the kind: 1 starts a frame, 0 continues it, 2 ends it and 3 closes it
    // without output. Bit 7 is ignored.
    switch ((buf[0] >> 5) & 3) {
    case 3:
        m_frame.ResetInit();
        return 1;
    case 1: {
        uint64_t stamp = 0;
        // Bytes 2 to 7 form a 48-bit value, least significant byte first; its two lowest bits are
        // not part of the counter and are shifted out below.
        for (int i = 7; i >= 2; --i)
            stamp = (stamp << 8) | buf[i];
        // Opening a frame drops whatever an unfinished one had gathered.
        m_frame.Init(stamp >> 2);
        return AddFrameBytes<8>(buf);
    }
    case 0:
        if (!m_frame.IsInitialized())
            return 0;
        return from == 8 ? AddFrameBytes<8>(buf) : AddFrameBytes<4>(buf);
    default:  // frame end
        if (!m_frame.IsInitialized())
            return 0;
        // Without this bit the gathered frame is discarded, which still counts as a handled
        // record.
        if (!(buf[31] & 0x02)) {
            m_frame.m_length = 0;
            return 1;
        }
        // The end record carries frame bytes too, so they must be appended before the packet is
        // written.
        if (!(from == 8 ? AddFrameBytes<8>(buf) : AddFrameBytes<4>(buf)) || !Complete())
            return 0;
        m_frame.m_length = 0;
        return 1;
    }
}
