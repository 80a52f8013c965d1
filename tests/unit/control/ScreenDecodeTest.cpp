#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "remote/control/RemoteScreen.h"

namespace {

void Put32(std::vector<VK_BYTE>& b, size_t at, VK_DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<VK_BYTE>(v >> (8 * i));
}

// A screen block as the analyzer sends it: two padding bytes, a 14-byte file header and a
// 40-byte information header (pixel data at file offset 54), then the encoded rows.
std::vector<VK_BYTE> Screen(VK_DWORD width, VK_DWORD height, VK_WORD bits, VK_DWORD compression,
                            const std::vector<VK_BYTE>& pixels, VK_DWORD pixelOffset = 54)
{
    std::vector<VK_BYTE> b(2 + pixelOffset, 0);
    b[2] = 'B';
    b[3] = 'M';
    Put32(b, 4, pixelOffset + static_cast<VK_DWORD>(pixels.size()));
    Put32(b, 12, pixelOffset);
    Put32(b, 16, 40);
    Put32(b, 20, width);
    Put32(b, 24, height);
    b[28] = 1;
    b[30] = static_cast<VK_BYTE>(bits);
    b[31] = static_cast<VK_BYTE>(bits >> 8);
    Put32(b, 32, compression);
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

struct Decoded {
    bool changed;
    std::vector<VK_BYTE> image;
};

Decoded Decode(const std::vector<VK_BYTE>& block, size_t imageSize = REMOTESCREEN_BUFFER_SIZE)
{
    Decoded d{false, std::vector<VK_BYTE>(imageSize, 0xEE)};
    // Exact-size input so that a read past the received bytes is caught by the sanitizer.
    std::vector<VK_BYTE> in(block);
    d.changed = RemoteScreen_Decode(in.data(), in.size(), in.size(), d.image.data(), d.image.size());
    return d;
}

constexpr size_t kRows = 56;  // offset of the first pixel row in the buffer

VK_DWORD Get32(const std::vector<VK_BYTE>& b, size_t at)
{
    return static_cast<VK_DWORD>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                 (static_cast<VK_DWORD>(b[at + 3]) << 24));
}

TEST(ScreenDecode, Rle8RowWithRunAndAbsoluteRun)
{
    const auto d =
        Decode(Screen(5, 1, 8, VK_BI_RLE8, {0x03, 0x41, 0x00, 0x03, 0x41, 0x42, 0x43, 0x00, 0x00, 0x00, 0x00, 0x01}));
    ASSERT_TRUE(d.changed);
    const VK_BYTE expect[8] = {0x41, 0x41, 0x41, 0x41, 0x42, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(d.image.data() + kRows, expect, sizeof expect));
    EXPECT_EQ(Get32(d.image, 32), 0u) << "compression field cleared";
    EXPECT_EQ(Get32(d.image, 4), 8u + 54u) << "file size is stride x height + pixel offset";
}

TEST(ScreenDecode, Rle24RepeatedPixelThenNextRow)
{
    // Row 0: one repeat code for two pixels, padded to four bytes; row 1: two literal pixels.
    const std::vector<VK_BYTE> enc = {0x00, 0x02, 0x11, 0x22, 0x33, 0x00, 0x00, 0x00,
                                      0x02, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x00};
    const auto d = Decode(Screen(2, 2, 24, VK_BI_RLE8, enc));
    ASSERT_TRUE(d.changed);
    const VK_BYTE row0[8] = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0, 0};
    EXPECT_EQ(0, std::memcmp(d.image.data() + kRows, row0, 8));
    // Row 1 was sent as the XOR with row 0.
    const VK_BYTE row1[8] = {0x01 ^ 0x11, 0x02 ^ 0x22, 0x03 ^ 0x33, 0x04 ^ 0x11, 0x05 ^ 0x22, 0x06 ^ 0x33, 0, 0};
    EXPECT_EQ(0, std::memcmp(d.image.data() + kRows + 8, row1, 8));
}

TEST(ScreenDecode, RowDifferencingUsesTheRestoredRowAbove)
{
    // Three 4-pixel rows, each a single run: stored 0x10, 0x01, 0x02.
    const std::vector<VK_BYTE> enc = {0x04, 0x10, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x04, 0x02, 0x00, 0x01};
    const auto d = Decode(Screen(4, 3, 8, VK_BI_RLE8, enc));
    ASSERT_TRUE(d.changed);
    EXPECT_EQ(d.image[kRows + 0], 0x10);
    EXPECT_EQ(d.image[kRows + 4], 0x11);
    EXPECT_EQ(d.image[kRows + 8], 0x13);
}

TEST(ScreenDecode, UncompressedImageIsCopied)
{
    std::vector<VK_BYTE> pixels(16);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<VK_BYTE>(i + 1);
    const auto block = Screen(4, 4, 8, VK_BI_RGB, pixels);
    const auto d = Decode(block);
    ASSERT_TRUE(d.changed);
    EXPECT_EQ(0, std::memcmp(d.image.data(), block.data(), block.size()));
    EXPECT_EQ(d.image[block.size()], 0) << "bytes that were not received are cleared";
}

TEST(ScreenDecode, UnknownCompressionLeavesTheImage)
{
    const auto d = Decode(Screen(4, 4, 8, 2, {0x04, 0x10}));
    EXPECT_FALSE(d.changed);
    EXPECT_EQ(d.image[0], 0xEE);
}

struct BadHeader {
    const char* name;
    VK_DWORD width;
    VK_DWORD height;
    VK_WORD bits;
    VK_DWORD pixelOffset;
    std::vector<VK_BYTE> data;
};

TEST(ScreenDecode, HostileHeadersStayInsideBothBuffers)
{
    const BadHeader cases[] = {
        {"more rows than the buffer holds", 640, 0x7FFFFFFF, 8, 54, std::vector<VK_BYTE>(4000, 0x01)},
        {"row wider than the buffer", 0xFFFFFFFF, 2, 24, 54, {0x00, 0xFF, 1, 2, 3}},
        {"pixel offset beyond the data", 10, 10, 8, 0x00FFFFFF, {}},
        {"pixel offset below the headers", 10, 10, 8, 0, {0x02, 0x05}},
        {"absolute run longer than the data", 300, 2, 8, 54, {0x00, 0xFF, 0x01, 0x02}},
        {"literal run longer than the data", 10, 2, 24, 54, {0x05, 0x01, 0x02}},
        {"repeat code cut short", 10, 2, 24, 54, {0x00, 0x05, 0x01}},
        {"odd number of bytes", 10, 2, 8, 54, {0x05, 0x01, 0x00}},
        {"zero width", 0, 100, 8, 54, {0x05, 0x01}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto block = Screen(c.width, c.height, c.bits, VK_BI_RLE8, c.data);
        Put32(block, 12, c.pixelOffset);
        // A small image buffer shows that the decoder keeps to the size it is given; the
        // sanitizers report any access outside either buffer.
        const auto small = Decode(block, 4096);
        const auto full = Decode(block);
        EXPECT_EQ(small.changed, full.changed);
    }
}

TEST(ScreenDecode, FileSizeCountsOnlyTheReceivedBytes)
{
    // The header claims far more encoded data than arrived.
    auto block = Screen(4, 2, 8, VK_BI_RLE8, {0x04, 0x07, 0x00, 0x00});
    Put32(block, 4, 1000000);
    const auto d = Decode(block);
    ASSERT_TRUE(d.changed);
    EXPECT_EQ(d.image[kRows], 0x07);
    EXPECT_EQ(d.image[kRows + 4], 0x07) << "second row never arrived: cleared, then XOR with row 0";
}

}  // namespace
