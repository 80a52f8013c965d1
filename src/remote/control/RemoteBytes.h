// Little-endian values inside frames and screen blocks, read and written byte by byte so that
// no buffer is ever accessed through a wider type.
#ifndef REMOTE_BYTES_H
#define REMOTE_BYTES_H

#include "VK_new_common_header.h"

inline VK_WORD RemoteBytes_Read16(const VK_BYTE* p) { return static_cast<VK_WORD>(p[0] | (p[1] << 8)); }

inline VK_DWORD RemoteBytes_Read32(const VK_BYTE* p)
{
    return static_cast<VK_DWORD>(p[0]) | (static_cast<VK_DWORD>(p[1]) << 8) | (static_cast<VK_DWORD>(p[2]) << 16) |
           (static_cast<VK_DWORD>(p[3]) << 24);
}

inline void RemoteBytes_Write16(VK_BYTE* p, VK_DWORD v)
{
    p[0] = static_cast<VK_BYTE>(v);
    p[1] = static_cast<VK_BYTE>(v >> 8);
}

inline void RemoteBytes_Write32(VK_BYTE* p, VK_DWORD v)
{
    p[0] = static_cast<VK_BYTE>(v);
    p[1] = static_cast<VK_BYTE>(v >> 8);
    p[2] = static_cast<VK_BYTE>(v >> 16);
    p[3] = static_cast<VK_BYTE>(v >> 24);
}

#endif
