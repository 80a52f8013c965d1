/*
 * Turns raw monitor bytes into fixed 4-byte stored records, and reads sectioned capture files back
 * from memory or a descriptor. A walk starts with Open, which checks the identifier and places the
 * position behind it; each Next then decodes one header, clamps the body to the file size and
 * moves the position past it. Find and ReadBody build on that, and every read goes through
 * Source::ReadAt, whose failure flag lets the walker tell an I/O error from a file that is simply
 * too short.
 */
#include "capture/CaptureDataFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace VKCAPTURE {

const BYTE kIdentifier[kIdentifierSize] = {'V', 'E', 'S', 'K', 'O', 'R', 'A', ' ',
                                           'D', 'A', 'T', 'A', ' ', ' ', ' ', 0};

namespace {

void Put4(BYTE* d, BYTE a, BYTE b, BYTE c, BYTE e)
{
    d[0] = a;
    d[1] = b;
    d[2] = c;
    d[3] = e;
}

}  // namespace

size_t StoredRunLength(const BYTE* src, size_t cbSrc, size_t nMaxRecords)
{
    size_t at = 0;
    size_t k = 0;
    // Since at never exceeds cbSrc, the subtraction cannot wrap; a partial record at the end is
    // left out, so the result is a multiple of 4.
    while (cbSrc - at >= 4 && k < nMaxRecords && (src[at] & 0x40) == 0) {
        at += 4;
        ++k;
    }
    return at;
}

size_t WidenToStored(BYTE* dst, size_t nMaxRecords, const BYTE* src, size_t cbSrc, size_t* pcbConsumed)
{
    size_t in = 0;
    size_t n = 0;
    while (in < cbSrc && n < nMaxRecords) {
        const BYTE b = src[in];
        if ((b & 0x40) == 0) {
            /* A run of 4-byte records is stored as it is, in one copy. */
            const size_t run = StoredRunLength(src + in, cbSrc - in, nMaxRecords - n);
            // Bit 6 is clear and n is below the limit here, so a zero run means fewer than 4 bytes
            // remain. They stay unconsumed, letting the caller carry them into the next block.
            if (run == 0)
                break;
            std::memcpy(dst + 4 * n, src + in, run);
            in += run;
            n += run / 4;
            continue;
        }
        if (cbSrc - in < 2)
            break;
        const BYTE x = src[in + 1];
        BYTE* d = dst + 4 * n;
        // Bit 5 picks the half that is filled: bytes 61 xx become 20 00 01 xx, while 41 xx become
        // 21 xx 00 00.
        if ((b & 0x20) != 0)
            Put4(d, 0x20, 0x00, static_cast<BYTE>(b & 0x1F), x);
        else
            Put4(d, static_cast<BYTE>(0x20 | (b & 0x1F)), x, 0x00, 0x00);
        in += 2;
        ++n;
    }
    *pcbConsumed = in;
    return 4 * n;
}

bool IsIdentifier(const void* p, size_t cb)
{
    return p != nullptr && cb >= kIdentifierSize && std::memcmp(p, kIdentifier, kIdentifierSize) == 0;
}

Source Source::Memory(const void* p, uint64_t cb)
{
    Source s;
    s.m_p = static_cast<const BYTE*>(p);
    s.m_size = p != nullptr ? cb : 0;
    s.m_valid = true;
    return s;
}

Source Source::Descriptor(int fd)
{
    Source s;
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size >= 0) {
        s.m_fd = fd;
        s.m_size = static_cast<uint64_t>(st.st_size);
        s.m_valid = true;
    }
    return s;
}

size_t Source::ReadAt(uint64_t qw, void* dst, size_t cb) const
{
    if (!m_valid || qw >= m_size || cb == 0)
        return 0;
    // The check above guarantees qw < m_size, so this difference is at least 1.
    if (cb > m_size - qw)
        cb = static_cast<size_t>(m_size - qw);
    if (m_p != nullptr) {
        std::memcpy(dst, m_p + qw, cb);
        return cb;
    }
    size_t done = 0;
    while (done < cb) {
        const ssize_t n = pread(m_fd, static_cast<BYTE*>(dst) + done, cb - done, static_cast<off_t>(qw + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file is now shorter than the size taken earlier; that gives a short count
        // without setting the failure flag.
        if (n <= 0) {
            if (n < 0)
                m_failed = true;
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

bool Walker::Open()
{
    m_open = false;
    m_pos = 0;
    BYTE id[kIdentifierSize];
    if (!m_source.Valid()) {
        m_end = WalkEnd::ReadError;
        return false;
    }
    if (m_source.ReadAt(0, id, sizeof id) != sizeof id || !IsIdentifier(id, sizeof id)) {
        m_end = m_source.Failed() ? WalkEnd::ReadError : WalkEnd::BadIdentifier;
        return false;
    }
    m_pos = kIdentifierSize;
    m_open = true;
    m_end = WalkEnd::None;
    return true;
}

bool Walker::Next(Section* pSection)
{
    if (!m_open || m_end != WalkEnd::None)
        return false;
    const uint64_t size = m_source.Size();
    if (m_pos >= size) {
        m_end = WalkEnd::EndOfFile;
        return false;
    }
    BYTE h[kSectionHeaderSize];
    if (size - m_pos < kSectionHeaderSize || m_source.ReadAt(m_pos, h, sizeof h) != sizeof h) {
        m_end = m_source.Failed() ? WalkEnd::ReadError : WalkEnd::ShortHeader;
        return false;
    }
    Section s;
    s.dwId = ReadPackedDWord(h);
    s.dwStoredSize = ReadPackedDWord(h + 4);
    s.qwHeader = m_pos;
    s.qwBody = m_pos + kSectionHeaderSize;
    const uint64_t avail = size - s.qwBody;
    // Tested before the size comparison, because 0xFFFFFFFF would otherwise usually be reported as
    // a truncated body.
    s.fOpenEnded = s.dwId == FILESECTIONID_MONDATA && s.dwStoredSize == kOpenEndedSize;
    if (s.fOpenEnded) {
        s.qwLength = avail;
    } else if (s.dwStoredSize > avail) {
        s.qwLength = avail;
        s.fTruncated = true;
    } else {
        s.qwLength = s.dwStoredSize;
    }
    // The clamped length keeps m_pos within the file. With size 1000, a header at 900 and a stored
    // size of 200, the body starts at 908, 92 bytes count and m_pos becomes 1000.
    m_pos = s.qwBody + s.qwLength;
    // The cut section is still delivered with true; the next call returns false.
    if (s.fTruncated)
        m_end = WalkEnd::TruncatedBody;
    *pSection = s;
    return true;
}

bool Walker::Find(DWORD dwId, Section* pSection)
{
    Section s;
    // Sections passed over are not revisited, and a failed search leaves *pSection untouched.
    while (Next(&s)) {
        if (s.dwId == dwId) {
            *pSection = s;
            return true;
        }
    }
    return false;
}

size_t Walker::ReadBody(const Section& s, uint64_t qwOffset, void* dst, size_t cb) const
{
    if (qwOffset >= s.qwLength)
        return 0;
    if (cb > s.qwLength - qwOffset)
        cb = static_cast<size_t>(s.qwLength - qwOffset);
    return m_source.ReadAt(s.qwBody + qwOffset, dst, cb);
}

}  // namespace VKCAPTURE
