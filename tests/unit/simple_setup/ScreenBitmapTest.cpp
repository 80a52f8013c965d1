// The monochrome bitmap built from 240 x 64 display memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VKPC.h"

namespace {

// The buffer starts as 0xAB, so a byte that MakeBitmapFile skips cannot pass for a blank pixel. On
// success the call returns 48, the 40-byte header plus two 4-byte palette entries, and not the
// total size.
std::vector<BYTE> Build(const std::vector<BYTE>& display, DWORD dwFlags)
{
    MakeBitmap(display.data());
    std::vector<BYTE> out(2608, 0xAB);
    EXPECT_EQ(MakeBitmapFile(dwFlags, out.data(), static_cast<DWORD>(out.size())), 48u);
    return out;
}

// The leftmost pixel is the highest bit of its byte. Pixel (8, 8) lies in stored row 71, so it is
// bit 7 of byte 48 + 32 * 71 + 1 = 2321.
bool Bit(const std::vector<BYTE>& bm, int x, int yFromTop)
{
    const int row = 79 - yFromTop;  // rows are stored bottom first
    return (bm[48 + 32 * row + x / 8] >> (7 - x % 8)) & 1;
}

TEST(ScreenBitmap, SizeIsAskedWithoutWriting)
{
    // One byte short of 48 + 80 * 32 = 2608, so the calls may only report the size and the fill
    // has to survive.
    std::vector<BYTE> small(2607, 0xAB);
    EXPECT_EQ(MakeBitmapFile(0, nullptr, 0), 2608u);
    EXPECT_EQ(MakeBitmapFile(0, small.data(), 2607), 2608u);
    EXPECT_EQ(MakeBitmapFileMonochrome(1, small.data(), 2607), 2608u);
    for (BYTE b : small)
        ASSERT_EQ(b, 0xAB);
}

TEST(ScreenBitmap, HeaderAndPaletteDescribeA256By80MonochromeImage)
{
    const std::vector<BYTE> bm = Build(std::vector<BYTE>(1920, 0), 0);
    const BYTE header[48] = {40, 0, 0, 0, 0, 1,  0, 0, 80,   0,    0,    0, 1,    0,    1, 0,
                             0,  0, 0, 0, 0, 10, 0, 0, 0xD8, 0x0E, 0,    0, 0xD8, 0x0E, 0, 0,
                             2,  0, 0, 0, 0, 0,  0, 0, 0xFF, 0xFF, 0xFF, 0, 0,    0,    0, 0};
    EXPECT_EQ(std::memcmp(bm.data(), header, sizeof header), 0);
    for (std::size_t i = 48; i < bm.size(); ++i)
        ASSERT_EQ(bm[i], 0) << "a blank display is all white, byte " << i;
}

TEST(ScreenBitmap, DisplayPixelsLieEightPixelsInFromEveryEdge)
{
    std::vector<BYTE> display(1920, 0);
    display[0] = 0x80;             // pixel (0, 0)
    display[63 * 30 + 29] = 0x01;  // pixel (239, 63)
    // 0x24 sets bits 5 and 2, the third and sixth pixels of the byte that starts at x = 96.
    display[10 * 30 + 12] = 0x24;  // pixels (98, 10) and (101, 10)
    const std::vector<BYTE> bm = Build(display, 0);
    // In the file (14-byte header first) these are bit 7 of byte 2335 and bit 0 of byte 348.
    EXPECT_EQ(bm[2335 - 14], 0x80);
    EXPECT_EQ(bm[348 - 14], 0x01);
    int lit = 0;
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 256; ++x)
            lit += Bit(bm, x, y);
    }
    EXPECT_EQ(lit, 4);
    EXPECT_TRUE(Bit(bm, 8, 8));
    EXPECT_TRUE(Bit(bm, 247, 71));
    EXPECT_TRUE(Bit(bm, 106, 18));
    EXPECT_TRUE(Bit(bm, 109, 18));
}

TEST(ScreenBitmap, FrameIsARectangleOnePixelAwayFromTheDisplay)
{
    // The display covers x 8 to 247 and y 8 to 71, so the frame at 6, 249 and 73 leaves a blank
    // ring one pixel wide.
    const std::vector<BYTE> bm = Build(std::vector<BYTE>(1920, 0), 1);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 256; ++x) {
            const bool onFrame =
                ((y == 6 || y == 73) && x >= 6 && x <= 249) || ((x == 6 || x == 249) && y >= 6 && y <= 73);
            ASSERT_EQ(Bit(bm, x, y), onFrame) << x << "," << y;
        }
    }
}

TEST(ScreenBitmap, NullDisplayLeavesThePreviousMap)
{
    std::vector<BYTE> display(1920, 0);
    display[0] = 0x80;
    Build(display, 0);
    // The map made by Build outlives that call, so pixel (0, 0) has to show up again here.
    MakeBitmap(nullptr);
    std::vector<BYTE> out(2608, 0);
    MakeBitmapFile(0, out.data(), 2608);
    EXPECT_EQ(out[2335 - 14], 0x80);
}

}  // namespace
