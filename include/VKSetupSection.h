/*
 * Section container of the analyzer's setup, table, program and capture description files:
 * the section header and identifiers, unaligned little-endian reads, masked byte and word
 * patterns, and the reading rules every size-prefixed structure shares.
 *
 * Helper API (namespace VKSETUP), written once and used by every layout of the library:
 *
 *   StoredSize(p, dwAvail, &cb)      size prefix of the structure at p: at least 4 bytes must be
 *                                    available, 4 <= cb <= dwAvail, else IRESULT_INVALIDDATA.
 *   ReadLeaf(&rec, p, dwAvail)       leaf read: copies min(stored, current) - 4 bytes after the
 *                                    size field; the in-memory dwSize and any field the stored
 *                                    record is too short for keep their values.
 *   ChildReader                      walks the children of a container: Read(reader) calls
 *                                    reader(pChild, dwRemaining) and advances by the child's stored
 *                                    size, Skip() advances without reading. Both return false once
 *                                    the walk has ended; Result() then says why (IRESULT_NOERROR
 *                                    when fewer than 4 bytes were left or the count was reached).
 *   BeginContainer(p, dwAvail, &w)   fixed container: checks its own size prefix and sets w to walk
 *                                    the children after the size field.
 *   BeginCounted(p, dwAvail, &w)     counted container: size prefix, 3 filler bytes and the count
 *                                    byte; w walks at most that many children.
 *   ReadSelected(p, dwAvail, fKnown, reader)
 *                                    selected record (union): size prefix, unknown selector ->
 *                                    IRESULT_INVALIDDATA, then reader(pMember, dwRemaining).
 *   CheckSectionHeader(p, dwAvail, ids, &H)
 *                                    section header: accepted identifier, H + 8 <= dwAvail.
 *   ReadSectionHeader(p, dwAvail, ids, &dwBody)
 *                                    the same, and H covers the size the body declares in its
 *                                    first DWORD; dwBody = dwAvail - 8 for the body reader.
 *   InitializeRecord(&rec)           all bytes zero, dwSize = sizeof(rec).
 *   InitializeSectionHeader(&hdr, dwId, dwBodySize)
 *   Force / ResetAbove / ResetUnless / AtLeast / AtMost / NotZero
 *                                    field repairs of the checks; each returns true when it
 *                                    changed the field.
 *
 * Everything here is a pure function of caller memory: no allocation, no shared state.
 */
#ifndef VK_SETUP_SECTION_H
#define VK_SETUP_SECTION_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "VK_new_common_header.h"
#include "windows_def.h"
#include "VKDef.h"

/* Selects the layouts of the 32-bit libVKPC build: a single waveform-monitor setup, no
 * user-defined translation and column-name setup, a 1,364-byte capture description. Any 32-bit
 * compile gets them, so that a 32-bit application agrees with the libVKPC it links. */
#ifndef VKPC_LEGACY_LAYOUT
#if UINTPTR_MAX == 0xFFFFFFFFu
#define VKPC_LEGACY_LAYOUT 1
#else
#define VKPC_LEGACY_LAYOUT 0
#endif
#endif

#ifndef IRESULT_FAILED
#define IRESULT_FAILED(x) ((IRESULT)(x) < 0)
#endif
#ifndef IRESULT_SUCCEEDED
#define IRESULT_SUCCEEDED(x) ((IRESULT)(x) >= 0)
#endif

#define MAKEFILESECTIONID(c1, c2, c3, c4)                                                                              \
    ((VK_DWORD)(VK_BYTE)(c1) | ((VK_DWORD)(VK_BYTE)(c2) << 8) | ((VK_DWORD)(VK_BYTE)(c3) << 16) |                      \
     ((VK_DWORD)(VK_BYTE)(c4) << 24))

#define FILESECTIONID_PADDING MAKEFILESECTIONID(' ', ' ', ' ', ' ')
#define FILESECTIONID_SETUPV1 MAKEFILESECTIONID('S', 'T', 'U', 'P')
#define FILESECTIONID_SETUPV2 MAKEFILESECTIONID('S', 'U', 'P', '2')
#define FILESECTIONID_TABLE_STD MAKEFILESECTIONID('S', 'T', 'B', '1')
#define FILESECTIONID_TABLE_STDEX MAKEFILESECTIONID('S', 'T', 'B', '2')
#define FILESECTIONID_TABLE_CAN MAKEFILESECTIONID('S', 'T', 'B', 'C')
#define FILESECTIONID_TABLE_LIN MAKEFILESECTIONID('S', 'T', 'B', 'L')
#define FILESECTIONID_TABLE_CXPI MAKEFILESECTIONID('S', 'T', 'B', 'X')
#define FILESECTIONID_TABLE_FLEXRAY MAKEFILESECTIONID('S', 'T', 'B', 'F')
#define FILESECTIONID_TABLE_LANPGEN MAKEFILESECTIONID('L', 'A', 'P', 'G')
#define FILESECTIONID_PROGRAM_STD1 MAKEFILESECTIONID('S', 'P', 'G', '1')
#define FILESECTIONID_PROGRAM_STD2 MAKEFILESECTIONID('S', 'P', 'G', '2')
#define FILESECTIONID_DATAINFO MAKEFILESECTIONID('D', 'I', 'N', 'F')
#define FILESECTIONID_MONDATA MAKEFILESECTIONID('M', 'O', 'N', 'D')
#define FILESECTIONID_MONDATA_STD FILESECTIONID_MONDATA
#define FILESECTIONID_MONDATA_CAN MAKEFILESECTIONID('M', 'O', 'N', 'C')
#define FILESECTIONID_MONDATA_CANLIN MAKEFILESECTIONID('M', 'D', 'C', 'L')
#define FILESECTIONID_MONDATA_CANCXPI MAKEFILESECTIONID('M', 'D', 'C', 'C')
#define FILESECTIONID_CANLIN_CDATA MAKEFILESECTIONID('C', 'L', 'C', 'D')
#define FILESECTIONID_MONDATA_FLEXRAY MAKEFILESECTIONID('M', 'D', 'F', 'R')
#define FILESECTIONID_FLEXRAY_CDATA MAKEFILESECTIONID('F', 'R', 'C', 'D')
#define FILESECTIONID_TREND MAKEFILESECTIONID('T', 'R', 'N', 'D')
#define FILESECTIONID_BERT MAKEFILESECTIONID('B', 'E', 'R', 'T')
#define FILESECTIONID_WAVEINFO MAKEFILESECTIONID('W', 'I', 'N', 'F')
#define FILESECTIONID_WAVEDATA MAKEFILESECTIONID('W', 'A', 'V', 'D')
#define FILESECTIONID_DWAVEINFO MAKEFILESECTIONID('D', 'W', 'D', 'I')
#define FILESECTIONID_DWAVEINFO2 MAKEFILESECTIONID('D', 'W', 'I', '2')
#define FILESECTIONID_DWAVEDATA MAKEFILESECTIONID('D', 'W', 'D', 'T')
#define FILESECTIONID_AWAVEINFO MAKEFILESECTIONID('A', 'W', 'D', 'I')
#define FILESECTIONID_AWAVEDATA MAKEFILESECTIONID('A', 'W', 'D', 'T')
#define FILESECTIONID_MONDATA_LAN MAKEFILESECTIONID('M', 'O', 'N', 'L')
#define FILESECTIONID_MONDATA_LAN2 MAKEFILESECTIONID('M', 'N', 'L', '2')
#define FILESECTIONID_MONDATA_LANE MAKEFILESECTIONID('M', 'N', 'L', 'E')
#define FILESECTIONID_MONDATA_LANPOE MAKEFILESECTIONID('M', 'D', 'L', 'P')
#define FILESECTIONID_MONDATA_LANPOEI MAKEFILESECTIONID('M', 'D', 'L', 'p')
#define FILESECTIONID_MONDATA_USB MAKEFILESECTIONID('M', 'D', 'U', 'S')
#define FILESECTIONID_USBVBUSINFO MAKEFILESECTIONID('D', 'I', 'V', 'B')
#define FILESECTIONID_USBVBUS MAKEFILESECTIONID('M', 'D', 'V', 'B')
#define FILESECTIONID_DWAVEOUTDATA MAKEFILESECTIONID('D', 'W', 'O', 'D')
#define FILESECTIONID_WIFIINFO MAKEFILESECTIONID('W', 'F', 'I', 'F')
#define FILESECTIONID_DATAMARKER MAKEFILESECTIONID('D', 'M', 'K', 'R')

/* A 32-bit value at any address of a byte buffer. */
struct __attribute__((packed)) PACKED_DWORD {
    DWORD dwValue;
};
static_assert(sizeof(PACKED_DWORD) == 4, "PACKED_DWORD is four bytes");

/* The little-endian 32-bit value at p; p needs no alignment. */
inline DWORD ReadPackedDWord(const void* p)
{
    const BYTE* b = static_cast<const BYTE*>(p);
    return static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
           (static_cast<DWORD>(b[3]) << 24);
}

/* The little-endian 16-bit value at p. */
inline WORD ReadPackedWord(const void* p)
{
    const BYTE* b = static_cast<const BYTE*>(p);
    return static_cast<WORD>(b[0] | (b[1] << 8));
}

inline void VKSetup_CopyMemory(void* pDst, const void* pSrc, uint32_t len)
{
    if (len != 0)
        std::memmove(pDst, pSrc, len);
}

inline void VKSetup_FillMemory(void* pDst, uint32_t len, unsigned char fill)
{
    if (len != 0)
        std::memset(pDst, fill, len);
}

struct VK_FILESECTIONHEADER {
    VK_DWORD dwId;   /* section identifier, MAKEFILESECTIONID */
    VK_DWORD dwSize; /* number of body bytes after these eight */
};
static_assert(sizeof(VK_FILESECTIONHEADER) == 8, "section header is eight bytes");
static_assert(offsetof(VK_FILESECTIONHEADER, dwSize) == 4, "dwSize follows the identifier");

/* A byte pattern: the bits set in bMask must equal the same bits of bPattern. */
struct VK_MBYTE {
    VK_BYTE bMask;
    VK_BYTE bPattern;
    VK_BYTE _filler1[2];
};
static_assert(sizeof(VK_MBYTE) == 4, "VK_MBYTE is four bytes");
static_assert(offsetof(VK_MBYTE, bPattern) == 1, "VK_MBYTE layout");

/* The same for 16-bit values. */
struct VK_MWORD {
    VK_WORD wMask;
    VK_WORD wPattern;
};
static_assert(sizeof(VK_MWORD) == 4, "VK_MWORD is four bytes");
static_assert(offsetof(VK_MWORD, wPattern) == 2, "VK_MWORD layout");

/* Any value matches. */
inline void SetDontCare(VK_MBYTE* p)
{
    p->bMask = 0;
    p->bPattern = 0;
}

inline void SetDontCare(VK_MWORD* p)
{
    p->wMask = 0;
    p->wPattern = 0;
}

/* The position holds no character at all. */
inline void SetNoData(VK_MBYTE* p)
{
    p->bMask = 0;
    p->bPattern = 0xFF;
}

inline bool IsDontCare(const VK_MBYTE& m) { return m.bMask == 0 && m.bPattern == 0; }
inline bool IsNoData(const VK_MBYTE& m) { return m.bMask == 0 && m.bPattern == 0xFF; }

namespace VKSETUP {

/* Size prefix of the structure at pBuffer with dwAvail bytes available from there. */
inline IRESULT StoredSize(const BYTE* pBuffer, DWORD dwAvail, DWORD* pcbStored)
{
    if (pBuffer == nullptr || dwAvail < 4)
        return IRESULT_INVALIDDATA;
    const DWORD cb = ReadPackedDWord(pBuffer);
    if (cb > dwAvail || cb < 4)
        return IRESULT_INVALIDDATA;
    *pcbStored = cb;
    return IRESULT_NOERROR;
}

/* Leaf read into the cbStruct bytes at pStruct (whose first four bytes are its dwSize). */
inline IRESULT ReadLeafBytes(void* pStruct, DWORD cbStruct, const BYTE* pBuffer, DWORD dwAvail)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwAvail, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    if (cbStruct <= 4)
        return IRESULT_NOERROR;
    DWORD cb = cbStored - 4;
    if (cb > cbStruct - 4)
        cb = cbStruct - 4;
    if (cb != 0)
        std::memcpy(static_cast<BYTE*>(pStruct) + 4, pBuffer + 4, cb);
    return IRESULT_NOERROR;
}

template <class T>
inline IRESULT ReadLeaf(T* p, const BYTE* pBuffer, DWORD dwAvail)
{
    static_assert(sizeof(T) >= 4, "a stored structure begins with its size");
    return ReadLeafBytes(p, static_cast<DWORD>(sizeof(T)), pBuffer, dwAvail);
}

/* Walk over the children of a container. */
class ChildReader {
public:
    ChildReader() = default;
    ChildReader(const BYTE* pFirst, DWORD cbRemaining, DWORD nMax = 0xFFFFFFFFu)
        : m_p(pFirst), m_remaining(cbRemaining), m_left(nMax)
    {}

    /* reader(const BYTE* pChild, DWORD dwRemaining) -> IRESULT. The child gets everything
     * that is left in the container and bounds itself by its own size field. */
    template <class F>
    bool Read(F&& reader)
    {
        DWORD cbChild = 0;
        if (!Begin(&cbChild))
            return false;
        const IRESULT iResult = reader(m_p, m_remaining);
        if (IRESULT_FAILED(iResult)) {
            End(iResult);
            return false;
        }
        Advance(cbChild);
        return true;
    }

    /* A stored child that has no reader: its size is checked and it is passed over. */
    bool Skip()
    {
        DWORD cbChild = 0;
        if (!Begin(&cbChild))
            return false;
        Advance(cbChild);
        return true;
    }

    bool Ended() const { return m_ended; }
    IRESULT Result() const { return m_result; }
    DWORD Remaining() const { return m_remaining; }
    const BYTE* Position() const { return m_p; }

private:
    bool Begin(DWORD* pcbChild)
    {
        if (m_ended)
            return false;
        if (m_left == 0 || m_remaining < 4) {
            End(IRESULT_NOERROR);
            return false;
        }
        const DWORD cb = ReadPackedDWord(m_p);
        /* A child smaller than its own size field could not be read and would not advance. */
        if (cb > m_remaining || cb < 4) {
            End(IRESULT_INVALIDDATA);
            return false;
        }
        *pcbChild = cb;
        return true;
    }
    void Advance(DWORD cb)
    {
        m_p += cb;
        m_remaining -= cb;
        --m_left;
    }
    void End(IRESULT iResult)
    {
        m_ended = true;
        m_result = iResult;
    }

    const BYTE* m_p = nullptr;
    DWORD m_remaining = 0;
    DWORD m_left = 0;
    bool m_ended = false;
    IRESULT m_result = IRESULT_NOERROR;
};

/* Fixed container at pBuffer: its children follow its size field. */
inline IRESULT BeginContainer(const BYTE* pBuffer, DWORD dwAvail, ChildReader* pWalk)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwAvail, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    *pWalk = ChildReader(pBuffer + 4, cbStored - 4);
    return IRESULT_NOERROR;
}

/* Counted container at pBuffer: size, three filler bytes, the count, then the children.
 * A count of 0 gives a walk that ends at once. */
inline IRESULT BeginCounted(const BYTE* pBuffer, DWORD dwAvail, ChildReader* pWalk, BYTE* pCount = nullptr)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwAvail, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    if (cbStored - 4 < 4)
        return IRESULT_INVALIDDATA;
    const BYTE n = pBuffer[7];
    if (pCount != nullptr)
        *pCount = n;
    *pWalk = ChildReader(pBuffer + 8, cbStored - 8, n);
    return IRESULT_NOERROR;
}

/* Selected record: reader(const BYTE* pMember, DWORD dwRemaining) reads the chosen member. */
template <class F>
inline IRESULT ReadSelected(const BYTE* pBuffer, DWORD dwAvail, bool fKnownSelector, F&& reader)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwAvail, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    if (!fKnownSelector)
        return IRESULT_INVALIDDATA;
    if (cbStored - 4 < 4)
        return IRESULT_NOERROR;
    return reader(pBuffer + 4, cbStored - 4);
}

/* Section header at pBuffer: the identifier must be one of ids and the header's body size H
 * must fit into what is available after the eight header bytes. *pdwHeaderSize receives H.
 * For sets whose body size is computed from the body rather than declared in it. */
inline IRESULT CheckSectionHeader(const BYTE* pBuffer, DWORD dwAvail, std::initializer_list<DWORD> ids,
                                  DWORD* pdwHeaderSize)
{
    if (pBuffer == nullptr || dwAvail < 8)
        return IRESULT_INVALIDDATA;
    const DWORD dwId = ReadPackedDWord(pBuffer);
    bool fAccepted = false;
    for (DWORD id : ids)
        fAccepted = fAccepted || id == dwId;
    if (!fAccepted)
        return IRESULT_INVALIDDATA;
    const DWORD dwHeader = ReadPackedDWord(pBuffer + 4);
    if (dwHeader > dwAvail - 8)
        return IRESULT_INVALIDDATA;
    *pdwHeaderSize = dwHeader;
    return IRESULT_NOERROR;
}

/* Section whose body begins with its own dwSize: besides CheckSectionHeader, H must hold that
 * size field and be at least the declared size. *pdwBodyAvail receives the byte count the body
 * reader is given (everything after the header; the body bounds itself by its own size). */
inline IRESULT ReadSectionHeader(const BYTE* pBuffer, DWORD dwAvail, std::initializer_list<DWORD> ids,
                                 DWORD* pdwBodyAvail)
{
    DWORD dwHeader = 0;
    const IRESULT iResult = CheckSectionHeader(pBuffer, dwAvail, ids, &dwHeader);
    if (IRESULT_FAILED(iResult))
        return iResult;
    if (dwHeader < 4 || dwHeader < ReadPackedDWord(pBuffer + 8))
        return IRESULT_INVALIDDATA;
    *pdwBodyAvail = dwAvail - 8;
    return IRESULT_NOERROR;
}

/* All bytes zero, dwSize the current size. */
template <class T>
inline void InitializeRecord(T* p)
{
    std::memset(static_cast<void*>(p), 0, sizeof(T));
    p->dwSize = static_cast<DWORD>(sizeof(T));
}

inline void InitializeSectionHeader(VK_FILESECTIONHEADER* pHeader, DWORD dwId, DWORD dwBodySize)
{
    pHeader->dwId = dwId;
    pHeader->dwSize = dwBodySize;
}

/* Stores v; true when the field held something else. */
template <class T, class V>
inline bool Force(T& field, V v)
{
    const T t = static_cast<T>(v);
    if (field == t)
        return false;
    field = t;
    return true;
}

/* One-byte enumerations and flags compare as unsigned bytes, so a negative stored value
 * counts as too large: above max the field becomes repl. */
template <class T, class V>
inline bool ResetAbove(T& field, unsigned max, V repl)
{
    static_assert(sizeof(T) == 1, "one-byte field");
    if (static_cast<BYTE>(field) <= max)
        return false;
    return Force(field, repl);
}

/* A value that is not valid becomes repl. */
template <class T, class V>
inline bool ResetUnless(T& field, bool fValid, V repl)
{
    return fValid ? false : Force(field, repl);
}

/* Numbers below min become min. */
template <class T, class V>
inline bool AtLeast(T& field, V min)
{
    return field < static_cast<T>(min) ? Force(field, min) : false;
}

/* Numbers above max become max. */
template <class T, class V>
inline bool AtMost(T& field, V max)
{
    return field > static_cast<T>(max) ? Force(field, max) : false;
}

/* A forbidden zero becomes 1. */
template <class T>
inline bool NotZero(T& field)
{
    return field == 0 ? Force(field, 1) : false;
}

/* The unsigned byte value of a one-byte field. */
template <class T>
inline unsigned UByte(T v)
{
    static_assert(sizeof(T) == 1, "one-byte field");
    return static_cast<BYTE>(v);
}

}  // namespace VKSETUP

#endif /* VK_SETUP_SECTION_H */
