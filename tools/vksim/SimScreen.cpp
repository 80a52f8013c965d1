#include "SimScreen.h"

#include <algorithm>
#include <cstring>

namespace vksim {

namespace {

constexpr std::size_t kPad = 2;
constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;

void Put16(Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Get32(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::size_t Stride(std::size_t width, int bits)
{
    const std::size_t bytes = bits == 24 ? width * 3 : width;
    return (bytes + 3) & ~static_cast<std::size_t>(3);
}

// RLE8: a repeat (count, value) for runs of two or more, absolute runs of three or more
// differing bytes (padded to an even count), single repeats for shorter stretches; every row
// ends with 00 00 and the picture with 00 01.
void EncodeRle8Row(Bytes& out, const std::uint8_t* row, std::size_t width)
{
    std::size_t x = 0;
    while (x < width) {
        std::size_t run = 1;
        while (x + run < width && run < 255 && row[x + run] == row[x])
            ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[x]);
            x += run;
            continue;
        }
        std::size_t lit = 1;
        while (x + lit < width && lit < 255 && !(x + lit + 1 < width && row[x + lit] == row[x + lit + 1]))
            ++lit;
        if (lit >= 3) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(lit));
            out.insert(out.end(), row + x, row + x + lit);
            if (lit & 1)
                out.push_back(0);
            x += lit;
        } else {
            out.push_back(1);
            out.push_back(row[x]);
            ++x;
        }
    }
    out.push_back(0);
    out.push_back(0);
}

// 24-bit: code b > 0 is followed by b literal pixels, code 0 by a count and one pixel to
// repeat; every row's code is padded to a multiple of four bytes.
void EncodeRle24Row(Bytes& out, const std::uint8_t* row, std::size_t width)
{
    const std::size_t start = out.size();
    auto same = [&](std::size_t a, std::size_t b) { return std::memcmp(row + a * 3, row + b * 3, 3) == 0; };
    std::size_t x = 0;
    while (x < width) {
        std::size_t run = 1;
        while (x + run < width && run < 255 && same(x, x + run))
            ++run;
        if (run >= 2) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(run));
            out.insert(out.end(), row + x * 3, row + x * 3 + 3);
            x += run;
            continue;
        }
        std::size_t lit = 1;
        while (x + lit < width && lit < 255 && !(x + lit + 1 < width && same(x + lit, x + lit + 1)))
            ++lit;
        out.push_back(static_cast<std::uint8_t>(lit));
        out.insert(out.end(), row + x * 3, row + (x + lit) * 3);
        x += lit;
    }
    while ((out.size() - start) % 4 != 0)
        out.push_back(0);
}

}  // namespace

Bytes MakeScreen(int width, int height, int bits, unsigned seed)
{
    const std::size_t stride = Stride(static_cast<std::size_t>(width), bits);
    const std::size_t offset = kFileHeader + kInfoHeader + (bits == 24 ? 0 : 1024);
    Bytes b(kPad + offset + stride * static_cast<std::size_t>(height), 0);
    b[kPad] = 'B';
    b[kPad + 1] = 'M';
    Put32(b, 4, static_cast<std::uint32_t>(b.size() - kPad));
    Put32(b, 12, static_cast<std::uint32_t>(offset));
    Put32(b, 16, kInfoHeader);
    Put32(b, 20, static_cast<std::uint32_t>(width));
    Put32(b, 24, static_cast<std::uint32_t>(height));
    Put16(b, 28, 1);
    Put16(b, 30, static_cast<std::uint32_t>(bits));
    Put32(b, 32, 0);
    if (bits != 24) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::size_t at = kPad + kFileHeader + kInfoHeader + i * 4;
            b[at] = b[at + 1] = b[at + 2] = static_cast<std::uint8_t>(i);
        }
    }
    const Bytes noise = BlockPattern(stride * static_cast<std::size_t>(height), seed);
    const std::size_t bpp = bits == 24 ? 3 : 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.data() + kPad + offset + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            // Bands of flat colour, a busy stripe, and a diagonal line, so every code is used.
            const bool busy = (x / 7 + y / 5) % 4 == 0;
            for (std::size_t c = 0; c < bpp; ++c) {
                std::uint8_t v = static_cast<std::uint8_t>((y / 3) * 16 + c * 40);
                if (busy)
                    v = noise[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * bpp + c];
                if (x == y)
                    v = 0xFF;
                row[static_cast<std::size_t>(x) * bpp + c] = v;
            }
        }
    }
    return b;
}

Bytes CompressScreen(const Bytes& screen)
{
    const std::size_t offset = Get32(screen, 12);
    const std::size_t width = Get32(screen, 20);
    const std::size_t height = Get32(screen, 24);
    const int bits = screen[30] | (screen[31] << 8);
    const std::size_t stride = Stride(width, bits);
    const std::size_t h = offset + kPad;
    // Rows in buffer order, each XORed with the original row before it.
    Bytes rows(screen.begin() + static_cast<std::ptrdiff_t>(h), screen.end());
    for (std::size_t r = height; r-- > 1;)
        for (std::size_t i = 0; i < stride; ++i)
            rows[r * stride + i] ^= rows[(r - 1) * stride + i];
    Bytes out(screen.begin(), screen.begin() + static_cast<std::ptrdiff_t>(h));
    for (std::size_t r = 0; r < height; ++r) {
        if (bits == 24)
            EncodeRle24Row(out, rows.data() + r * stride, width);
        else
            EncodeRle8Row(out, rows.data() + r * stride, width);
    }
    if (bits != 24) {
        out.push_back(0);
        out.push_back(1);
    }
    Put32(out, 4, static_cast<std::uint32_t>(out.size() - kPad));
    Put32(out, 32, 1);
    return out;
}

void ServeScreen(SimBlocks& blocks, const Bytes& screen, bool fCompressed)
{
    blocks.Set(kItemVram, screen);
    if (fCompressed) {
        blocks.Refuse(kItemVramCompressed, 0);
        blocks.Set(kItemVramCompressed, CompressScreen(screen));
    } else {
        blocks.Refuse(kItemVramCompressed, 2);
    }
}

}  // namespace vksim
