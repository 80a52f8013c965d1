// Loading capture data files into application records.
//
// A capture data file is untrusted: it is walked with the shared section walker, every size is
// checked against what the file holds before it is used, and a sized data section is never
// allocated beyond the file's own size.
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "VKPC.h"
#include "capture/CaptureDataFile.h"
#include "simple/CVKRemote.h"
#include "simple/MonDataConvert.h"

namespace {

/* The description area holds the section with its header. */
constexpr DWORD kDescriptionArea = 4096;
/* Bytes of the description section (header included) that mark a BERT repeat test. */
constexpr DWORD kFunctionByte = 24;
constexpr DWORD kModeExByteTaloren = 116;
constexpr DWORD kModeExByteZen1rt = 120;
constexpr BYTE kFunctionBert = 3;
constexpr BYTE kModeExRepeat = 3;
constexpr int kFormat1 = 1;
constexpr int kFormat2 = 2;
constexpr size_t kOpenEndedChunk = 65536;

/* Closes the descriptor when it goes out of scope. */
struct Descriptor {
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd;
};

size_t ConvertRecords(int iFormat, BYTE* dst, size_t cbDst, const BYTE* src, size_t cbSrc, size_t* pcbConsumed)
{
    return iFormat == kFormat1 ? VKMONDATA::ConvertFormat1(dst, cbDst, src, cbSrc, pcbConsumed)
                               : VKMONDATA::ConvertFormat2(dst, cbDst, src, cbSrc, pcbConsumed);
}

/* Whether the description section (header included, cb bytes) describes a BERT repeat test;
 * the option's place depends on the connected board's layout. */
bool IsBertRepeat(const BYTE* section, DWORD cb)
{
    const CVKRemote* p = global_this_pointer;
    const DWORD modeEx =
        p != nullptr && p->m_ModelSelection.dwExboard == VK_EXBOARD_XB9R ? kModeExByteZen1rt : kModeExByteTaloren;
    return cb > modeEx && section[kFunctionByte] == kFunctionBert && section[modeEx] == kModeExRepeat;
}

/* Records of an open-ended section, converted chunk by chunk until dst is full (1) or the file
 * ends first (0, *iSize unchanged). */
int LoadOpenEnded(const VKCAPTURE::Walker& walker, const VKCAPTURE::Section& s, BYTE* dst, int* iSize, int iFormat)
{
    if (iFormat != kFormat1 && iFormat != kFormat2)
        return VK_FAIL;
    std::unique_ptr<BYTE[]> chunk(new (std::nothrow) BYTE[kOpenEndedChunk]);
    if (!chunk)
        return VK_FAIL;
    const size_t room = static_cast<size_t>(*iSize);
    size_t written = 0, carried = 0;  // carried: a record cut by the chunk's end, kept in front
    uint64_t offset = 0;
    for (;;) {
        // Output records are 4 bytes, so a converter that ran out of room leaves less than that.
        if (room - written < VKMONDATA::kMonRecordSize) {
            *iSize = static_cast<int>(written);
            return VK_SUCCESS;
        }
        const size_t got = walker.ReadBody(s, offset, chunk.get() + carried, kOpenEndedChunk - carried);
        if (got == 0)
            return VK_FAIL;  // the file ended (perhaps inside a record) before dst was full
        offset += got;
        const size_t have = carried + got;
        size_t consumed = 0;
        written += ConvertRecords(iFormat, dst + written, room - written, chunk.get(), have, &consumed);
        carried = have - consumed;
        std::memmove(chunk.get(), chunk.get() + consumed, carried);
    }
}

}  // namespace

extern "C" int VKLoadDT(char* sFilename, BYTE* dst, int* iSize, int iFormat)
{
    if (sFilename == nullptr || iSize == nullptr || *iSize < 0 || (dst == nullptr && *iSize > 0))
        return VK_FAIL;
    Descriptor in(open(sFilename, O_RDONLY | O_CLOEXEC));
    if (in.fd < 0)
        return VK_FAIL;
    VKCAPTURE::Walker walker(VKCAPTURE::Source::Descriptor(in.fd));
    if (!walker.Open())
        return VK_FAIL;
    bool fBert = false;
    VKCAPTURE::Section s;
    while (walker.Next(&s)) {
        if (s.dwId == FILESECTIONID_DATAINFO) {
            // A description longer than the area is refused, like one the file cuts short.
            BYTE area[kDescriptionArea];
            if (s.fTruncated || s.dwStoredSize > sizeof area - VKCAPTURE::kSectionHeaderSize)
                return VK_FAIL;
            const DWORD cb = VKCAPTURE::kSectionHeaderSize + s.dwStoredSize;
            if (walker.ReadBody(s, 0, area + VKCAPTURE::kSectionHeaderSize, s.dwStoredSize) != s.dwStoredSize)
                return VK_FAIL;
            fBert = IsBertRepeat(area, cb);
            continue;
        }
        if (s.dwId != FILESECTIONID_MONDATA && s.dwId != FILESECTIONID_BERT)
            continue;
        if (s.dwStoredSize == 0) {
            *iSize = 0;
            return VK_SUCCESS;
        }
        if (s.dwStoredSize == VKCAPTURE::kOpenEndedSize)
            return LoadOpenEnded(walker, s, dst, iSize, iFormat);
        if (s.fTruncated || (!fBert && iFormat != kFormat1 && iFormat != kFormat2))
            return VK_FAIL;
        std::unique_ptr<BYTE[]> body(new (std::nothrow) BYTE[s.dwStoredSize]);
        if (!body || walker.ReadBody(s, 0, body.get(), s.dwStoredSize) != s.dwStoredSize)
            return VK_FAIL;
        const size_t room = static_cast<size_t>(*iSize);
        const size_t produced = fBert ? VKMONDATA::ConvertBert(dst, room, body.get(), s.dwStoredSize)
                                      : ConvertRecords(iFormat, dst, room, body.get(), s.dwStoredSize, nullptr);
        *iSize = static_cast<int>(produced);
        return VK_SUCCESS;
    }
    return VK_FAIL;
}
