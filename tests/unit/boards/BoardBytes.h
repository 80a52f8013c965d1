// Hand-built stored records for the LAN-board setup tests. A record is a zeroed byte image of
// the stored size with its dwSize in the first four bytes; the tests set every field by its
// stored offset, so a wrong in-memory layout cannot hide behind the library's own initializers.
#pragma once

#include "support/ByteImage.h"

namespace boards_test {

// A stored record: a zeroed image of its size with that size in its first DWORD.
class Rec : public vktest::ByteImage {
public:
    explicit Rec(size_t size) : ByteImage(Record(static_cast<uint32_t>(size))) {}
    Rec(const ByteImage& image) : ByteImage(image) {}
};

/* A section: identifier, body size and the body. */
inline Rec Section(const char id[4], const Rec& body)
{
    Rec s(8 + body.size());
    s.Bytes(0, {id[0], id[1], id[2], id[3]});
    s.U32(4, static_cast<uint32_t>(body.size()));
    s.Put(8, body);
    return s;
}

using Exact = vktest::ExactBuffer;
using vktest::SameBytes;

}  // namespace boards_test
