// Hand-built little-endian images of stored setup records for the core tests.
#ifndef VK_TEST_CORE_BYTES_H
#define VK_TEST_CORE_BYTES_H

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "VKSetupmTaloren.h"
#include "support/ByteImage.h"

namespace coretest {

using Bytes = std::vector<BYTE>;

// Writes v as `width` little-endian bytes at `at`, growing the image when needed.
inline void Put(Bytes& b, size_t at, uint32_t v, int width = 4) { vktest::PutLE(b, at, v, width); }

inline void Put8(Bytes& b, size_t at, uint32_t v) { Put(b, at, v, 1); }

// A stored record of `size` bytes (size field included), zero apart from its size.
inline Bytes Record(uint32_t size)
{
    Bytes b(size, 0);
    Put(b, 0, size);
    return b;
}

// Children laid one after another behind a size field (fixed container).
inline Bytes Fixed(std::initializer_list<Bytes> children)
{
    Bytes b(4, 0);
    for (const Bytes& c : children)
        b.insert(b.end(), c.begin(), c.end());
    Put(b, 0, static_cast<uint32_t>(b.size()));
    return b;
}

// Size field, three filler bytes, the count, then the children (counted container).
inline Bytes Counted(uint8_t count, std::initializer_list<Bytes> children)
{
    Bytes b(8, 0);
    b[7] = count;
    for (const Bytes& c : children)
        b.insert(b.end(), c.begin(), c.end());
    Put(b, 0, static_cast<uint32_t>(b.size()));
    return b;
}

inline Bytes Section(uint32_t id, const Bytes& body, int32_t headerSizeDelta = 0)
{
    Bytes b(8, 0);
    Put(b, 0, id);
    Put(b, 4, static_cast<uint32_t>(static_cast<int32_t>(body.size()) + headerSizeDelta));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Byte image of a record in memory.
using vktest::ImageOf;

inline VK_MODELSELECTION Model(DWORD dwModel, DWORD dwExboard = VK_EXBOARD_NONE)
{
    return VK_MODELSELECTION{dwModel, dwExboard};
}

}  // namespace coretest

#endif
