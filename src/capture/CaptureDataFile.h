/*
 * Capture data files: the layout shared by the measurement writer, the import function, the
 * loader and the LAN capture converter, and the one walker every reader uses.
 *
 * A file is the 16-byte identifier followed by sections placed back to back, each an 8-byte
 * header {dwId, dwSize} and dwSize body bytes; all numbers little-endian. The walker follows
 * the reading rules of every reader of this library:
 *   1. the first 16 bytes must equal the identifier, else the file is rejected;
 *   2. sections are visited in file order; a reader skips a section it does not use;
 *   3. a "MOND" section whose size is 0xFFFFFFFF (a file whose writer never closed it) runs to
 *      the end of the file;
 *   4. the walk ends at the end of the file; a header that cannot be read whole ends it too.
 * Offsets and lengths are 64-bit, so files beyond 4 GiB walk correctly; every size is checked
 * against what the file holds before it is used, and a body the file cuts short is reported
 * with the bytes that are really there.
 */
#ifndef VK_CAPTURE_DATA_FILE_H
#define VK_CAPTURE_DATA_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "VKSetupSection.h"

/* Identifiers used only in capture data files (the others live with the section container). */
#define FILESECTIONID_DUMMY MAKEFILESECTIONID('D', 'U', 'M', 'Y')
#define FILESECTIONID_MONDATA_LANT MAKEFILESECTIONID('M', 'N', 'L', 'T')
#define FILESECTIONID_MONDATA_T1 MAKEFILESECTIONID('M', 'N', 'T', '1')
#define FILESECTIONID_MONDATA_LANE2 MAKEFILESECTIONID('M', 'L', 'E', '2')

namespace VKCAPTURE {

/* "VESKORA DATA", three spaces and a NUL byte. */
constexpr size_t kIdentifierSize = 16;
extern const BYTE kIdentifier[kIdentifierSize];

constexpr DWORD kSectionHeaderSize = 8;
/* Size of a "MOND" section that its writer left open: the records run to the end of the file. */
constexpr DWORD kOpenEndedSize = 0xFFFFFFFFu;
/* Every record stored by the measurement writer is this long. */
constexpr DWORD kStoredRecordSize = 4;

/* The file written during a measurement: identifier, the capture description section (a
 * zero-filled "DUMY" placeholder while recording), then one "MOND" section of records. The
 * 32-bit library's description is shorter. */
#if VKPC_LEGACY_LAYOUT
constexpr DWORD kDescriptionBodySize = 1364;
#else
constexpr DWORD kDescriptionBodySize = 1420;
#endif
constexpr DWORD kDescriptionSectionSize = kSectionHeaderSize + kDescriptionBodySize;
constexpr DWORD kOffsetDescription = kIdentifierSize;
constexpr DWORD kOffsetMonHeader = kOffsetDescription + kDescriptionSectionSize;
constexpr DWORD kOffsetMonSize = kOffsetMonHeader + 4;
constexpr DWORD kOffsetRecords = kOffsetMonHeader + kSectionHeaderSize;

#if VKPC_LEGACY_LAYOUT
static_assert(kOffsetMonHeader == 1388 && kOffsetRecords == 1396, "32-bit measurement file layout");
#else
static_assert(kOffsetMonHeader == 1444 && kOffsetRecords == 1452, "measurement file layout");
#endif

/* True when the first 16 of the cb bytes at p are the identifier. */
bool IsIdentifier(const void* p, size_t cb);

/* Why a walk ended (or never began). */
enum class WalkEnd {
    None,          /* still walking */
    EndOfFile,     /* the last section ended exactly at the end of the file */
    ShortHeader,   /* fewer than 8 bytes were left for a header */
    TruncatedBody, /* the last section's body runs past the end of the file */
    BadIdentifier, /* the file does not start with the identifier */
    ReadError,     /* the file could not be read */
};

/* One section as the walker finds it. */
struct Section {
    DWORD dwId = 0;
    DWORD dwStoredSize = 0;  /* the header's dwSize, as stored */
    uint64_t qwHeader = 0;   /* file offset of the header */
    uint64_t qwBody = 0;     /* file offset of the first body byte */
    uint64_t qwLength = 0;   /* body bytes present in the file */
    bool fOpenEnded = false; /* "MOND" of size 0xFFFFFFFF, read to the end of the file */
    bool fTruncated = false; /* the file holds fewer body bytes than the header declares */
};

/* Positioned reads from a capture data file held in memory or open as a descriptor. */
class Source {
public:
    /* The cb bytes at p. */
    static Source Memory(const void* p, uint64_t cb);
    /* The descriptor's file as it is now (its size is taken once); fd is not closed here. */
    static Source Descriptor(int fd);

    bool Valid() const { return m_valid; }
    uint64_t Size() const { return m_size; }
    /* Copies up to cb bytes from offset qw into dst; the number of bytes copied, which is
     * smaller than cb only at the end of the file or after a read error (then Failed()). */
    size_t ReadAt(uint64_t qw, void* dst, size_t cb) const;
    bool Failed() const { return m_failed; }

private:
    const BYTE* m_p = nullptr;
    int m_fd = -1;
    uint64_t m_size = 0;
    bool m_valid = false;
    mutable bool m_failed = false;
};

/* Walks the sections of one file. Open() checks the identifier; each Next() yields the next
 * section in file order until it returns false, after which End() says why. */
class Walker {
public:
    explicit Walker(const Source& source) : m_source(source) {}

    bool Open();
    bool Next(Section* pSection);
    /* The first section with identifier dwId after the current position. */
    bool Find(DWORD dwId, Section* pSection);
    WalkEnd End() const { return m_end; }

    /* Up to cb bytes of the section's body from qwOffset on, never past the body's end. */
    size_t ReadBody(const Section& s, uint64_t qwOffset, void* dst, size_t cb) const;

private:
    Source m_source;
    uint64_t m_pos = 0;
    bool m_open = false;
    WalkEnd m_end = WalkEnd::None;
};

/* Bytes of the raw monitor record that starts with byte s: 2 for a compact record (bit 6
 * set), else 4. */
inline size_t RawRecordLength(BYTE s) { return (s & 0x40) != 0 ? 2 : 4; }

/* The 4-byte records a capture data file stores: a 2-byte record is widened to class 0x20 (the
 * sent character in bytes 0 and 1, the received one in bytes 2 and 3), a 4-byte record is kept.
 * At most nMaxRecords records are produced. */
size_t WidenToStored(BYTE* dst, size_t nMaxRecords, const BYTE* src, size_t cbSrc, size_t* pcbConsumed);

/* Bytes of the leading run of whole 4-byte records in (src, cbSrc), at most nMaxRecords of them:
 * the part of a block that a capture data file stores unchanged. */
size_t StoredRunLength(const BYTE* src, size_t cbSrc, size_t nMaxRecords);

/* Holds the start of a record that a block ended inside of, and completes it from the next
 * block. kMax is the longest record of the stream. */
template <size_t kMax>
class RecordCarry {
public:
    void Reset() { m_len = 0; }
    size_t Pending() const { return m_len; }

    /* Feeds one block. length(first byte) gives a record's length; convert(p, n) converts the
     * whole records at p and returns the bytes it consumed. The carried record, once whole, is
     * converted first, then the block; what is left at the end is kept for the next block. */
    template <class Length, class Convert>
    void Feed(const BYTE* p, size_t n, Length length, Convert convert)
    {
        if (m_len != 0) {
            const size_t need = length(m_buf[0]);
            const size_t take = need - m_len < n ? need - m_len : n;
            if (take != 0)
                std::memcpy(m_buf + m_len, p, take);
            m_len += take;
            p += take;
            n -= take;
            if (m_len < need)
                return;
            convert(m_buf, m_len);
            m_len = 0;
        }
        const size_t used = convert(p, n);
        const size_t rest = n - used;
        if (rest != 0 && rest < kMax && rest < length(p[used])) {
            std::memcpy(m_buf, p + used, rest);
            m_len = rest;
        }
    }

private:
    BYTE m_buf[kMax] = {};
    size_t m_len = 0;
};

}  // namespace VKCAPTURE

#endif /* VK_CAPTURE_DATA_FILE_H */
