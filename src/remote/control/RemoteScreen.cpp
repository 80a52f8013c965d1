/*
 * Turns a received screen picture into an uncompressed one in a second buffer. Uncompressed input
 * is copied as it is; for RLE8 input the header is copied, the pixel area cleared, and the rows
 * decoded one after another from a single shared reader, in one of two row formats chosen by the
 * bit count. A row decoder that reports success leaves the reader where the next row starts. The
 * row differencing is undone last because it works on decoded rows.
 */
#include "remote/control/RemoteScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "remote/control/RemoteBytes.h"

namespace {

// A bounded reader over the encoded pixel data.
struct Source {
    // p and n move together: n counts the bytes left from p.
    const VK_BYTE* p;
    size_t n;

    // Needs n > 0, since at zero the count would wrap to a huge value; callers test n first.
    VK_BYTE Take()
    {
        --n;
        return *p++;
    }
    void Skip(size_t count)
    {
        // Clamped, so a length taken from the data cannot carry p past the end.
        count = std::min(count, n);
        p += count;
        n -= count;
    }
};

// Decodes one RLE8 row into row[0..width); returns false when decoding ends.
bool DecodeRle8Row(Source& src, VK_BYTE* row, size_t width)
{
    // With width 5, the bytes 03 AA 00 03 01 02 03 00 00 00 give AA AA AA 01 02: a run of three,
    // then a literal block of three cut to the two pixels left, then the end-of-line mark.
    size_t x = 0;
    while (x < width && src.n >= 2) {
        const VK_BYTE c = src.p[0];
        const VK_BYTE v = src.p[1];
        if (c == 0 && v <= 1)
            break;  // end of line or of picture: handled below
        src.Skip(2);
        if (c != 0) {
            const size_t count = std::min<size_t>(c, width - x);
            std::memset(row + x, v, count);
            x += count;
        } else {
            const size_t m = std::min<size_t>(v, src.n);
            const size_t count = std::min(m, width - x);
            std::memcpy(row + x, src.p, count);
            x += count;
            // Literal blocks are padded to an even length, so a block of 3 takes 4 bytes. The full
            // block is skipped even when the row had room for only part of it.
            src.Skip(m + (m & 1));
        }
    }
    // Skip whatever the row still carries up to its end-of-line mark.
    while (src.n >= 2) {
        const VK_BYTE c = src.Take();
        const VK_BYTE v = src.Take();
        if (c != 0)
            continue;
        // The mark is consumed here also for a row already filled to its width, so the next row
        // begins at its own first pair.
        if (v == 0)
            return true;
        if (v == 1 || v == 2)
            return false;
        src.Skip(static_cast<size_t>(v) + (v & 1));
    }
    return false;
}

// Decodes one 24-bit row of width pixels; returns false when decoding ends.
bool DecodeRle24Row(Source& src, VK_BYTE* row, size_t width)
{
    // This format has no end-of-line mark; a row ends once width pixels are written. A non-zero
    // byte b announces b literal pixels, a zero byte is followed by a count and one pixel to
    // repeat.
    size_t x = 0;
    while (x < width && src.n > 0) {
        const VK_BYTE b = src.Take();
        if (b != 0) {
            const size_t bytes = static_cast<size_t>(b) * 3;
            if (src.n < bytes)
                return false;
            // A block longer than the row is cut at the width, but all its bytes are skipped to
            // keep the reader in step.
            const size_t count = std::min<size_t>(b, width - x);
            std::memcpy(row + x * 3, src.p, count * 3);
            x += count;
            src.Skip(bytes);
        } else {
            if (src.n < 4)
                return false;
            const VK_BYTE count8 = src.Take();
            const VK_BYTE pixel[3] = {src.p[0], src.p[1], src.p[2]};
            src.Skip(3);
            const size_t count = std::min<size_t>(count8, width - x);
            for (size_t i = 0; i < count; ++i)
                std::memcpy(row + (x + i) * 3, pixel, 3);
            x += count;
        }
    }
    if (x < width)
        return false;
    // Leaves a multiple of four bytes for the following rows, measured from the end of the data:
    // with 10 bytes left, 2 are dropped.
    src.Skip(src.n % 4);
    return true;
}

// Restores rows that were sent as the XOR with the row before them.
void UndoRowDifferencing(VK_BYTE* rows, size_t stride, size_t count)
{
    // Must run from the first row on, because each row needs its predecessor already restored. A
    // row left all zero becomes a copy of the row before it.
    for (size_t r = 1; r < count; ++r) {
        VK_BYTE* cur = rows + r * stride;
        const VK_BYTE* prev = cur - stride;
        // Eight bytes at a time; memcpy avoids unaligned access, and XOR gives the same bytes in
        // either byte order.
        for (size_t i = 0; i + 8 <= stride; i += 8) {
            uint64_t a;
            uint64_t b;
            std::memcpy(&a, cur + i, 8);
            std::memcpy(&b, prev + i, 8);
            a ^= b;
            std::memcpy(cur + i, &a, 8);
        }
        for (size_t i = stride & ~static_cast<size_t>(7); i < stride; ++i)
            cur[i] ^= prev[i];
    }
}

}  // namespace

bool RemoteScreen_Decode(const VK_BYTE* pCompressed, size_t cbCompressed, size_t cbReceived, VK_BYTE* pImage,
                         size_t cbImage)
{
    if (pCompressed == nullptr || pImage == nullptr)
        return false;
    // From here on cbReceived also bounds every read from pCompressed.
    cbReceived = std::min(cbReceived, cbCompressed);
    if (cbReceived < REMOTESCREEN_HEADER_MIN || cbImage < REMOTESCREEN_HEADER_MIN)
        return false;

    const VK_DWORD compression = RemoteBytes_Read32(pCompressed + REMOTESCREEN_OFFSET_COMPRESSION);
    if (compression == VK_BI_RGB) {
        // Only what arrived is image; the rest of the buffer is cleared, never left stale.
        const size_t copy = std::min(cbReceived, cbImage);
        std::memcpy(pImage, pCompressed, copy);
        std::memset(pImage + copy, 0, cbImage - copy);
        return true;
    }
    if (compression != VK_BI_RLE8)
        return false;

    const VK_DWORD fileSize = RemoteBytes_Read32(pCompressed + REMOTESCREEN_OFFSET_FILESIZE);
    const VK_DWORD pixelOffset = RemoteBytes_Read32(pCompressed + REMOTESCREEN_OFFSET_PIXELOFFSET);
    const uint64_t width = RemoteBytes_Read32(pCompressed + REMOTESCREEN_OFFSET_WIDTH);
    const uint64_t height = RemoteBytes_Read32(pCompressed + REMOTESCREEN_OFFSET_HEIGHT);
    const VK_WORD bitCount = RemoteBytes_Read16(pCompressed + REMOTESCREEN_OFFSET_BITCOUNT);

    // The pixel offset counts from the BMP file, which starts after the two padding bytes. The sum
    // is 64-bit so that a huge offset cannot wrap and pass the checks below.
    const uint64_t h = static_cast<uint64_t>(pixelOffset) + 2;
    if (h < REMOTESCREEN_HEADER_MIN || h > cbReceived || h > cbImage)
        return false;

    const bool rgb24 = bitCount == 24;
    const uint64_t rowBytes = rgb24 ? width * 3 : width;
    // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes and take 16.
    const uint64_t stride = (rowBytes + 3) & ~static_cast<uint64_t>(3);

    // Rows that lie wholly inside the image buffer; a header that announces more is cut there.
    const uint64_t room = cbImage - h;
    uint64_t rows = 0;
    // A width of zero gives stride 0, which must not reach the division. With 1,152,000 bytes of
    // room and 800 pixels of 24 bits, the stride is 2400 and 480 rows fit.
    if (stride > 0)
        rows = std::min<uint64_t>(height, room / stride);

    std::memcpy(pImage, pCompressed, static_cast<size_t>(h));
    VK_BYTE* out = pImage + h;
    // The row decoders leave pixels they do not reach untouched, so old buffer contents would
    // otherwise show through and spread downwards by the XOR.
    if (rows > 0)
        std::memset(out, 0, static_cast<size_t>(rows * stride));

    // A file size below the pixel offset counts as no pixel data instead of wrapping, and a size
    // beyond what arrived is cut to it.
    uint64_t encoded = fileSize >= pixelOffset ? fileSize - pixelOffset : 0;
    encoded = std::min<uint64_t>(encoded, cbReceived - h);
    Source src{pCompressed + h, static_cast<size_t>(encoded)};

    for (uint64_t r = 0; r < rows; ++r) {
        VK_BYTE* row = out + r * stride;
        const bool more = rgb24 ? DecodeRle24Row(src, row, static_cast<size_t>(width))
                                : DecodeRle8Row(src, row, static_cast<size_t>(width));
        if (!more || src.n == 0)
            break;
    }

    // The copied header still describes encoded data, so it is changed to match the rows now in
    // the buffer.
    RemoteBytes_Write32(pImage + REMOTESCREEN_OFFSET_COMPRESSION, VK_BI_RGB);
    RemoteBytes_Write32(pImage + REMOTESCREEN_OFFSET_FILESIZE, static_cast<VK_DWORD>(stride * rows + pixelOffset));
    UndoRowDifferencing(out, static_cast<size_t>(stride), static_cast<size_t>(rows));
    return true;
}
