// Byte strings for the tests of the link and the layers above it, and V2 frames built and taken
// apart with the library's codec (which its own tests pin to the byte examples).
#ifndef VK_TEST_SUPPORT_WIRE_BYTES_H
#define VK_TEST_SUPPORT_WIRE_BYTES_H

#include <initializer_list>
#include <string>
#include <vector>

#include "VKDef.h"
#include "remote/link/RemoteIoCodec.h"
#include "remote/port/RemoteFrame.h"

namespace vktest {

using Bytes = std::vector<VK_BYTE>;

inline Bytes B(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<VK_BYTE>(x));
    return b;
}

inline Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Encodes a V2 frame from its unstuffed content (type, sequence, payload).
inline Bytes V2(const Bytes& content)
{
    Bytes out(REMOTEFRAME_BUFFER_SIZE * 2);
    REMOTEIO_V2ENCODER enc;
    RemoteIo_V2EncodeBegin_(&enc, out.data(), out.size());
    RemoteIo_V2EncodeAdd_(&enc, content.data(), content.size());
    out.resize(RemoteIo_V2EncodeEnd_(&enc));
    return out;
}

// The unstuffed content (type, sequence, payload) of one encoded V2 frame; empty when the bytes
// are not exactly one intact frame.
inline Bytes Content(const Bytes& wire)
{
    Bytes buf(REMOTEIO_COLLECT_LIMIT + REMOTEIO_COLLECT_SLACK);
    if (wire.size() < 2 || wire.front() != 0x16 || wire.back() != 0x16)
        return {};
    REMOTEIO_V2COLLECT c;
    RemoteIo_V2CollectReset_(&c);
    const size_t used = RemoteIo_V2Collect_(&c, buf.data(), wire.data() + 1, wire.size() - 1);
    if (used != wire.size() - 2 || !RemoteIo_V2CollectComplete_(&c) || !RemoteIo_V2FrameIntact_(buf.data(), c.length))
        return {};
    return Bytes(buf.begin(), buf.begin() + static_cast<long>(c.length) - 2);
}

}  // namespace vktest

#endif
