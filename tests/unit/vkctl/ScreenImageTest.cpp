// The BMP reader behind vkctl's screen command, on BMP files built by hand byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ScreenImage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put(Bytes& b, size_t at, std::uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// File header, 40-byte info header and a palette of `colours` entries; pixel data follows.
Bytes Header(std::int32_t w, std::int32_t h, int bpp, int compression, int colours, size_t pixelBytes)
{
    const size_t dataAt = 54 + colours * 4;
    Bytes b(dataAt + pixelBytes, 0);
    b[0] = 'B', b[1] = 'M';
    Put(b, 2, static_cast<std::uint32_t>(b.size()), 4);
    Put(b, 10, static_cast<std::uint32_t>(dataAt), 4);
    Put(b, 14, 40, 4);
    Put(b, 18, static_cast<std::uint32_t>(w), 4);
    Put(b, 22, static_cast<std::uint32_t>(h), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, bpp, 2);
    Put(b, 30, compression, 4);
    Put(b, 46, colours, 4);
    return b;
}

TEST(VkctlScreenImage, PalettedRowsComeOutTopDownInRgb)
{
    // 3 x 2 pixels, 8 bits: rows of 3 bytes padded to 4, stored bottom row first.
    Bytes b = Header(3, 2, 8, 0, 2, 8);
    Put(b, 54, 0x00112233, 4);  // colour 0: B=33 G=22 R=11
    Put(b, 58, 0x00AABBCC, 4);  // colour 1
    const size_t d = 62;
    b[d + 0] = 1, b[d + 1] = 0, b[d + 2] = 1;  // bottom row
    b[d + 4] = 0, b[d + 5] = 0, b[d + 6] = 1;  // top row
    vkctl::RgbImage img;
    std::string error;
    ASSERT_TRUE(vkctl::DecodeBmp(b, img, error)) << error;
    ASSERT_EQ(img.width, 3u);
    ASSERT_EQ(img.height, 2u);
    const Bytes expected = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC,
                            0xAA, 0xBB, 0xCC, 0x11, 0x22, 0x33, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(img.rgb, expected);
}

TEST(VkctlScreenImage, Rle8RunsAndLiterals)
{
    // 5 x 1: a run of two colour-1 pixels, a literal of three pixels (0, 1, 0) padded to an
    // even length, end of bitmap.
    const Bytes codes = {2, 1, 0, 3, 0, 1, 0, 0, 0, 1};
    Bytes b = Header(5, 1, 8, 1, 2, codes.size());
    Put(b, 54, 0x00000000, 4);
    Put(b, 58, 0x00FFFFFF, 4);
    std::copy(codes.begin(), codes.end(), b.begin() + 62);
    vkctl::RgbImage img;
    std::string error;
    ASSERT_TRUE(vkctl::DecodeBmp(b, img, error)) << error;
    const Bytes expected = {255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0};
    EXPECT_EQ(img.rgb, expected);
}

TEST(VkctlScreenImage, DamagedFilesAreRefusedWithoutReadingPastThem)
{
    const Bytes good = Header(16, 16, 24, 0, 0, 16 * 48);
    struct Damage {
        const char* name;
        size_t at;
        std::uint32_t value;
        int n;
    } damages[] = {
        {"rows beyond the file", 22, 17, 4},
        {"pixel offset beyond the file", 10, 100000, 4},
        {"width zero", 18, 0, 4},
        {"width huge", 18, 0x7FFFFFFF, 4},
        {"unknown depth", 28, 16, 2},
        {"unknown compression", 30, 3, 4},
        {"palette over the pixels", 28, 8, 2},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes b = good;
        Put(b, d.at, d.value, d.n);
        if (d.at == 28 && d.value == 8)
            Put(b, 46, 256, 4);  // 1024 palette bytes where only 768 pixel bytes follow the header
        vkctl::RgbImage img;
        std::string error;
        EXPECT_FALSE(vkctl::DecodeBmp(b, img, error));
        EXPECT_FALSE(error.empty());
    }
    vkctl::RgbImage img;
    std::string error;
    EXPECT_TRUE(vkctl::DecodeBmp(good, img, error)) << error;
    EXPECT_FALSE(vkctl::DecodeBmp(Bytes(good.begin(), good.begin() + 53), img, error));
}

}  // namespace
