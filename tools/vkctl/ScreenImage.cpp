/*
 * Turns the bytes of a BMP file into RGB pixels and packs such pixels as a PNG. DecodeBmp checks
 * the header, the pixel form and the palette's place before it fills an RgbImage; its pixels come
 * either from ExpandRle8's palette indexes or straight from the stored rows. EncodePng takes the
 * finished RgbImage and has libspng build the file in memory. Both return false with a reason in
 * error, and they share no state.
 */
#include "ScreenImage.h"

#include <spng.h>

namespace vkctl {
namespace {

// Reads a little-endian number of at most four bytes, highest byte first: 36 00 gives 0x36. The
// caller makes sure that at + bytes lies within b.
std::uint32_t Le(const std::vector<std::uint8_t>& b, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | b[at + i];
    return v;
}

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kMaxSide = 8192;

// 8-bit RLE into palette indexes, rows bottom-up as stored; false when the codes run outside the
// image or the data.
bool ExpandRle8(const std::vector<std::uint8_t>& b, size_t at, std::uint32_t w, std::uint32_t h,
                std::vector<std::uint8_t>& idx)
{
    idx.assign(static_cast<size_t>(w) * h, 0);
    std::uint32_t x = 0, y = 0;
    while (at + 1 < b.size()) {
        const std::uint8_t count = b[at], code = b[at + 1];
        at += 2;
        if (count != 0) {
            // A run stops at the right edge instead of wrapping into the next row: with w = 10 and
            // x = 8, a count of 5 writes two pixels.
            for (int i = 0; i < count && x < w && y < h; ++i)
                idx[static_cast<size_t>(y) * w + x++] = code;
        } else if (code == 0) {
            x = 0, ++y;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            if (at + 1 >= b.size())
                return false;
            // The step may leave x or y outside the image; the bounds tests in both copy loops
            // then write nothing.
            x += b[at], y += b[at + 1];
            at += 2;
        } else {
            if (at + code > b.size())
                return false;
            for (int i = 0; i < code && x < w && y < h; ++i)
                idx[static_cast<size_t>(y) * w + x++] = b[at + i];
            // Literal runs are padded to an even length: codes 3 and 4 both move on by 4 bytes.
            at += code + (code & 1);
        }
    }
    return true;
}

}  // namespace

bool DecodeBmp(const std::vector<std::uint8_t>& b, RgbImage& image, std::string& error)
{
    // 54 bytes are the file header (14) and the smallest info header accepted (40), so the
    // fixed-offset reads below stay inside b.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        error = "the screen image is not a BMP file";
        return false;
    }
    const std::uint32_t dataAt = Le(b, 10, 4);
    const std::uint32_t infoSize = Le(b, 14, 4);
    const std::int32_t width = static_cast<std::int32_t>(Le(b, 18, 4));
    const std::int32_t rawHeight = static_cast<std::int32_t>(Le(b, 22, 4));
    const std::uint32_t bpp = Le(b, 28, 2);
    const std::uint32_t compression = Le(b, 30, 4);
    const std::uint32_t colours = Le(b, 46, 4);
    const bool topDown = rawHeight < 0;
    // Negated in 64 bits, because the most negative 32-bit height has no positive 32-bit
    // counterpart.
    const std::uint32_t height =
        static_cast<std::uint32_t>(topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight);
    if (infoSize < 40 || width <= 0 || height == 0 || static_cast<std::uint32_t>(width) > kMaxSide ||
        height > kMaxSide || dataAt >= b.size()) {
        error = "the screen image has a damaged BMP header";
        return false;
    }
    const std::uint32_t w = static_cast<std::uint32_t>(width);
    const bool paletted = bpp <= 8;
    const bool supported = (compression == kRgb && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24 || bpp == 32)) ||
                           (compression == kRle8 && bpp == 8 && !topDown);
    if (!supported) {
        error = "the screen image uses a BMP form vkctl does not read";
        return false;
    }
    const size_t paletteAt = 14 + static_cast<size_t>(infoSize);
    // A colour count of 0, or one above what the depth can index, means a full palette: at 4 bpp,
    // 0 gives 16 entries and 10 gives 10.
    const size_t paletteSize = paletted ? (colours != 0 && colours <= (1u << bpp) ? colours : 1u << bpp) : 0;
    // The palette has to end by dataAt, which lies inside b, so colour can read its entries
    // without a further check.
    if (paletted && paletteAt + paletteSize * 4 > dataAt) {
        error = "the screen image's palette is cut short";
        return false;
    }
    // Entries are four bytes, blue first; an index past the palette becomes black.
    auto colour = [&](std::uint32_t index, std::uint8_t* out) {
        if (index >= paletteSize) {
            out[0] = out[1] = out[2] = 0;
            return;
        }
        const size_t p = paletteAt + index * 4;
        out[0] = b[p + 2], out[1] = b[p + 1], out[2] = b[p];
    };
    image.width = w;
    image.height = height;
    image.rgb.assign(static_cast<size_t>(w) * height * 3, 0);
    if (compression == kRle8) {
        std::vector<std::uint8_t> idx;
        if (!ExpandRle8(b, dataAt, w, height, idx)) {
            error = "the screen image's compressed rows are damaged";
            return false;
        }
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                colour(idx[static_cast<size_t>(y) * w + x],
                       &image.rgb[(static_cast<size_t>(height - 1 - y) * w + x) * 3]);
        return true;
    }
    // Rows are padded to four bytes: 5 pixels at 24 bpp are 120 bits, and (120 + 31) / 32 * 4 = 16
    // bytes.
    const size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
    if (dataAt + stride * height > b.size()) {
        error = "the screen image's rows are cut short";
        return false;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const size_t row = dataAt + stride * y;
        const std::uint32_t outY = topDown ? y : height - 1 - y;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* out = &image.rgb[(static_cast<size_t>(outY) * w + x) * 3];
            if (bpp == 24 || bpp == 32) {
                const size_t p = row + static_cast<size_t>(x) * (bpp / 8);
                out[0] = b[p + 2], out[1] = b[p + 1], out[2] = b[p];
            } else {
                const size_t bit = static_cast<size_t>(x) * bpp;
                const std::uint8_t byte = b[row + bit / 8];
                // The leftmost pixel sits in the high bits: at 4 bpp, x = 1 gives bit 4 and shift
                // 0, the low half.
                const unsigned shift = 8 - bpp - bit % 8;
                colour((byte >> shift) & ((1u << bpp) - 1), out);
            }
        }
    }
    return true;
}

bool EncodePng(const RgbImage& image, std::vector<std::uint8_t>& png, std::string& error)
{
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr) {
        error = "out of memory";
        return false;
    }
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = image.width;
    ihdr.height = image.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int rc = spng_set_ihdr(ctx, &ihdr);
    if (rc == 0)
        rc = spng_encode_image(ctx, image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    void* out = rc == 0 ? spng_get_png_buffer(ctx, &size, &rc) : nullptr;
    if (out == nullptr) {
        error = std::string("PNG encoding failed: ") + spng_strerror(rc);
        spng_ctx_free(ctx);
        return false;
    }
    // The buffer from spng_get_png_buffer belongs to the caller, so it is copied out and then
    // freed apart from the context.
    png.assign(static_cast<std::uint8_t*>(out), static_cast<std::uint8_t*>(out) + size);
    free(out);
    spng_ctx_free(ctx);
    return true;
}

}  // namespace vkctl
