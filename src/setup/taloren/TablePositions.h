// Position blocks shared by the table sets and the program set: a 16-bit count, padding,
// count + 1 entries of {sTop, sCurrent} whose last one marks the end, then the used items.
#ifndef VK_TALOREN_TABLEPOSITIONS_H
#define VK_TALOREN_TABLEPOSITIONS_H

#include <cstdint>
#include <cstring>

#include "VKSetupSection.h"

namespace TALOREN {
namespace detail {

inline short int LowSigned16(DWORD dw) { return static_cast<short int>(static_cast<uint16_t>(dw & 0xFFFFu)); }

inline short int HighSigned16(DWORD dw) { return static_cast<short int>(static_cast<uint16_t>(dw >> 16)); }

// Reads a stored position block into Pos[0 .. N] (N members plus the end marker) and copies
// the items in use. Items are ItemBytes wide; tops above Limit are clamped to it. Members
// beyond the stored count become empty tables at the stored end marker.
template <int N, int Limit, size_t ItemBytes, typename Pos>
IRESULT ReadPositionBlock(Pos (&pos)[N + 1], void* pItems, const BYTE* pBuffer, DWORD dwSize)
{
    static_assert(Limit <= 0x7FFF, "tops are 16-bit signed");
    if (pBuffer == nullptr || dwSize < 4)
        return IRESULT_INVALIDDATA;
    const short int n = LowSigned16(ReadPackedDWord(pBuffer));
    if (n < 0)
        return IRESULT_INVALIDDATA;
    const uint64_t entryBytes = 4u * (static_cast<uint64_t>(n) + 1u);
    if (dwSize - 4u < entryBytes)
        return IRESULT_INVALIDDATA;

    const BYTE* pEntry = pBuffer + 4;
    const int stored = n < N ? n : N;
    for (int i = 0; i < stored; ++i) {
        const DWORD e = ReadPackedDWord(pEntry + 4u * static_cast<uint32_t>(i));
        short int top = LowSigned16(e);
        pos[i].sTop = top > Limit ? static_cast<short int>(Limit) : top;
        pos[i].sCurrent = HighSigned16(e);
    }
    short int end = LowSigned16(ReadPackedDWord(pEntry + 4u * static_cast<uint32_t>(stored)));
    if (end > Limit)
        end = static_cast<short int>(Limit);
    for (int i = stored; i <= N; ++i) {
        pos[i].sTop = end;
        pos[i].sCurrent = 0;
    }

    const short int used = pos[N].sTop;
    if (used < 0)
        return IRESULT_INVALIDDATA;
    const uint64_t itemBytes = static_cast<uint64_t>(used) * ItemBytes;
    const uint64_t left = static_cast<uint64_t>(dwSize) - 4u - entryBytes;
    if (left < itemBytes)
        return IRESULT_INVALIDDATA;
    std::memcpy(pItems, pEntry + entryBytes, static_cast<size_t>(itemBytes));
    return IRESULT_NOERROR;
}

// The section check of a position block: count entry inside the announced body and the body
// long enough for fixedBytes + ItemBytes x that entry's top. Returns the body's size or -1.
template <size_t ItemBytes>
int64_t CheckPositionSection(DWORD dwId, const BYTE* pBuffer, DWORD dwSize, uint32_t fixedBytes)
{
    DWORD body = 0;
    if (IRESULT_FAILED(VKSETUP::CheckSectionHeader(pBuffer, dwSize, {dwId}, &body)) || body < 4)
        return -1;
    const BYTE* pBody = pBuffer + sizeof(VK_FILESECTIONHEADER);
    const short int n = LowSigned16(ReadPackedDWord(pBody));
    if (n < 0)
        return -1;
    const uint64_t entryOffset = 4u + 4u * static_cast<uint64_t>(n);
    if (entryOffset + 4u > body)
        return -1;
    const short int top = LowSigned16(ReadPackedDWord(pBody + entryOffset));
    if (static_cast<int64_t>(body) < static_cast<int64_t>(fixedBytes) + static_cast<int64_t>(ItemBytes) * top)
        return -1;
    return body;
}

}  // namespace detail
}  // namespace TALOREN

#endif
