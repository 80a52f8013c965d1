/*
 * Writing Ethernet captures as pcap (microsecond) and pcapng (nanosecond) files.
 *
 * The file and record layouts are fixed here once; the LAN capture converter and
 * CSavePcapFormat both build their records with the helpers below. CSavePcapFormat gathers the
 * frames of the exchangeable-board analyzers from their 32-byte monitor records in a
 * CEthenetFrame and writes them through a 128 KiB output buffer, checking every write; the
 * first failure is returned and nothing after it is reported as written.
 */
#ifndef VK_CAPTURE_WRITEPCAP_H
#define VK_CAPTURE_WRITEPCAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "VK_new_common_header.h"

namespace WritePcap {

/* Resolution of a board's time stamp counter, as the capture setup stores it. */
typedef char VK_TIMESTAMPREC;
enum : VK_TIMESTAMPREC {
    VK_TIMESTAMPREC_1ms = 1,
    VK_TIMESTAMPREC_100us = 2,
    VK_TIMESTAMPREC_10us = 3,
    VK_TIMESTAMPREC_1us = 4,
    VK_TIMESTAMPREC_40ns = 5,
    VK_TIMESTAMPREC_8ns = 6
};
enum { NOF_VK_TIMESTAMPREC = 7 };

/* Seconds since 1970 of the analyzer's calendar fields, read as the PC's local time with
 * daylight saving time off (the analyzer's clock knows no zone). */
int64_t LocalSeconds(const DATETIME& start);

/* Nanoseconds per counter step; an unknown resolution counts nanoseconds. */
uint64_t NanoSecPerCount(VK_TIMESTAMPREC eTimeStampRec);

enum : uint32_t {
    PCAP_MAGIC_USEC = 0xA1B2C3D4u,
    PCAP_SNAPLEN = 65535,
    PCAP_LINKTYPE_ETHERNET = 1,
    PCAPNG_BLOCK_SHB = 0x0A0D0D0Au,
    PCAPNG_BLOCK_IDB = 1,
    PCAPNG_BLOCK_EPB = 6,
    PCAPNG_BYTE_ORDER_MAGIC = 0x1A2B3C4Du,
};

constexpr size_t PCAP_FILEHEADER_SIZE = 24;
constexpr size_t PCAPNG_FILEHEADER_SIZE = 60;
constexpr size_t PCAP_RECORDHEADER_SIZE = 16;
/* Block type, total length, interface, two time stamp halves, two lengths. */
constexpr size_t PCAPNG_EPB_HEADER_SIZE = 28;
constexpr size_t PCAPNG_EPB_OVERHEAD = 32;

inline void StoreLE16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void StoreLE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

/* The file header of either format; returns its length. */
size_t BuildFileHeader(unsigned char* out, bool fNextGen);

/* Writes the file header of either format to f; true when it was written whole. */
bool WriteFileHeader(FILE* f, bool fNextGen);

/* The 16 bytes in front of a pcap packet: seconds, microseconds, both lengths. */
inline void BuildPcapRecordHeader(unsigned char* out, uint32_t sec, uint32_t usec, uint32_t length)
{
    StoreLE32(out, sec);
    StoreLE32(out + 4, usec);
    StoreLE32(out + 8, length);
    StoreLE32(out + 12, length);
}

/* Total length of the Enhanced Packet Block of a frame of the given length. */
inline uint32_t PcapngBlockLength(uint32_t length) { return (length + 32u + 3u) & ~3u; }

/* The 28 bytes of an Enhanced Packet Block in front of the frame; returns the block length. */
inline uint32_t BuildPcapngBlockHeader(unsigned char* out, uint64_t nanosec, uint32_t length)
{
    const uint32_t total = PcapngBlockLength(length);
    StoreLE32(out, PCAPNG_BLOCK_EPB);
    StoreLE32(out + 4, total);
    StoreLE32(out + 8, 0);
    StoreLE32(out + 12, static_cast<uint32_t>(nanosec >> 32));
    StoreLE32(out + 16, static_cast<uint32_t>(nanosec));
    StoreLE32(out + 20, length);
    StoreLE32(out + 24, length);
    return total;
}

/* Start time of the measurement in UTC. */
struct VK_TIMESPEC {
    int64_t tv_sec;
    int64_t tv_nsec;
};
static_assert(sizeof(VK_TIMESPEC) == 16, "VK_TIMESPEC is 16 bytes");

}  // namespace WritePcap

using WritePcap::VK_TIMESPEC;

/* A frame being gathered from a board's fixed-size records. */
class CEthenetFrame {
public:
    enum { MAX_FRAME = 16384 };

    CEthenetFrame() : m_length(0), m_timestamp(0), m_initialized(0) {}

    void Init(uint64_t timestamp)
    {
        m_initialized = 1;
        m_length = 0;
        m_timestamp = timestamp;
    }

    /* Appends length bytes; 0 and nothing copied when no frame is open or it would pass 16384. */
    int Add(const unsigned char* buf, int length);

    void ResetInit() { m_initialized = 0; }
    int IsInitialized() const { return m_initialized; }

    unsigned char m_buffer[MAX_FRAME];
    int m_length;
    uint64_t m_timestamp;
    int m_initialized;
};

/* Turns the 32-byte monitor records of the exchangeable-board analyzers into packet records. */
class CSavePcapFormat {
public:
    enum MODEL : int32_t { VK_MIRRA = 0, VK_PELLA = 1 };

    enum { RECORD_SIZE = 32, WRITE_BUFFER = 131072, WRITE_PIECE = 1024 };

    /* The caller opens and closes the file; the start is given in UTC. */
    CSavePcapFormat(FILE* FileWriteTmp, VK_TIMESPEC StartTime, char eTimeStampRec, int fNextGen, MODEL model);
    /* The start is the analyzer's local clock, read as local time without daylight saving. */
    CSavePcapFormat(FILE* FileWriteTmp, DATETIME StartTime, char eTimeStampRec, int fNextGen, MODEL model);

    /* Takes one 32-byte record; 1 when handled, 0 when the record is refused or a write failed. */
    int Add(const unsigned char* buf);
    /* Writes the open frame as one packet record; 0 when a write failed. */
    int Complete();
    unsigned long long GetNanoSec(unsigned long long offset) const;
    int FileWrite(const void* buf, unsigned int length);
    int FileWriteCore();
    /* Writes what is left in the buffer; 1 when all of it reached the file. */
    int Finish();

    CEthenetFrame m_frame;
    MODEL m_model;
    FILE* m_FileWrite;
    WritePcap::VK_TIMESTAMPREC m_eTimeStampRec;
    uint64_t m_StartUnixTime;
    int64_t m_StartNanoSec;
    int m_fNextGen;
    unsigned int m_writeLen;
    unsigned char m_writeBuf[WRITE_BUFFER];

private:
    template <int From>
    int AddFrameBytes(const unsigned char* record);
    uint64_t m_nanoPerCount;
    /* Set by the first failed flush; later writes are refused so the failure is not hidden. */
    bool m_failed;
};

#endif
