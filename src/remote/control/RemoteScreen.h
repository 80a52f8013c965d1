// The analyzer's screen image: a block of two padding bytes followed by a BMP file, fetched
// either uncompressed or run-length encoded with row differencing. The decoder works between
// the controller's two screen buffers and never leaves either of them.
#ifndef REMOTE_SCREEN_H
#define REMOTE_SCREEN_H

#include <cstddef>

#include "VK_new_common_header.h"

// Capacity of each screen buffer: padding, both BMP headers and 1,152,000 bytes of pixel rows.
constexpr size_t REMOTESCREEN_BUFFER_SIZE = 1152056;

// Offsets of the BMP fields inside a screen buffer (two padding bytes first).
constexpr size_t REMOTESCREEN_OFFSET_FILESIZE = 4;
constexpr size_t REMOTESCREEN_OFFSET_PIXELOFFSET = 12;
constexpr size_t REMOTESCREEN_OFFSET_WIDTH = 20;
constexpr size_t REMOTESCREEN_OFFSET_HEIGHT = 24;
constexpr size_t REMOTESCREEN_OFFSET_BITCOUNT = 30;
constexpr size_t REMOTESCREEN_OFFSET_COMPRESSION = 32;
constexpr size_t REMOTESCREEN_HEADER_MIN = 36;

// Turns the compressed screen pCompressed (cbReceived bytes received, at most cbCompressed)
// into the image buffer pImage of cbImage bytes. Returns true when the image buffer was
// rewritten, false when it was left as it was (unknown compression or unusable header).
bool RemoteScreen_Decode(const VK_BYTE* pCompressed, size_t cbCompressed, size_t cbReceived, VK_BYTE* pImage,
                         size_t cbImage);

#endif
