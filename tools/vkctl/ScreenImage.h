// The analyzer's screen arrives as a BMP file; vkctl writes it as it is or as PNG. The BMP is
// untrusted input: every header field is checked against the bytes present.
#ifndef VKCTL_SCREENIMAGE_H
#define VKCTL_SCREENIMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace vkctl {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // rows top-down, three bytes a pixel
};

// Uncompressed 1, 4, 8, 24 and 32 bits per pixel, and 8-bit RLE; false with a reason.
bool DecodeBmp(const std::vector<std::uint8_t>& bmp, RgbImage& image, std::string& error);
// An 8-bit RGB PNG file.
bool EncodePng(const RgbImage& image, std::vector<std::uint8_t>& png, std::string& error);

}  // namespace vkctl

#endif
