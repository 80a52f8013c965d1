// The simulated analyzer's screen: a BMP image behind two padding bytes, served as the
// uncompressed block 0xF000 and as the compressed block 0xF002. The compression is the
// simulator's own: rows XORed with the row before them, then run-length coded (RLE8 for
// 8-bit images, the 24-bit variant with literal and repeat codes for 24-bit ones).
#ifndef VKSIM_SIMSCREEN_H
#define VKSIM_SIMSCREEN_H

#include <cstdint>

#include "SimBlocks.h"

namespace vksim {

constexpr std::uint16_t kItemVram = 0xF000;
constexpr std::uint16_t kItemVramCompressed = 0xF002;
constexpr std::uint16_t kItemVramModify = 0xF001;

// An uncompressed screen block of the given size and depth (8 or 24 bits per pixel) with a
// picture that has both runs and busy stretches.
Bytes MakeScreen(int width, int height, int bitsPerPixel, unsigned seed);
// The compressed block of an uncompressed one.
Bytes CompressScreen(const Bytes& screen);

// Serves the screen under both items; with fCompressed false the compressed item is refused
// as unsupported.
void ServeScreen(SimBlocks& blocks, const Bytes& screen, bool fCompressed = true);

}  // namespace vksim

#endif
