// Block transfers of the wrapper object: setups in the connected board's layout, tables,
// programs, captured data, BERT history and the clock. Every received block is untrusted: its
// header is read only when the block holds it, and readers get no more than was received.
#include <cstring>

#include "simple/CVKRemote.h"

namespace {

// Size limits of the block requests.
constexpr DWORD kSectionLimit = 0xC00000;
// Bound for captured data bodies and BERT history, 1 GiB. Setups, tables, programs and the
// captured data's head stay under the 12 MiB section limit above. GetRequest takes either value as
// the most bytes it may receive.
constexpr DWORD kDataLimit = 0x40000000;

// Assembles a little-endian word byte by byte, so the address needs no alignment. Each byte is
// widened to DWORD before its shift; otherwise a top byte of 0x80 or more would be shifted into
// the sign bit of an int.
DWORD ReadDWord(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

// The length a section reader may look at: what the header declares, but never more than came.
DWORD SectionLength(const BYTE* pBlock, DWORD cbBlock)
{
    // The sum is made in 64 bits because a declared size of 0xFFFFFFFF plus 8 would wrap to 7 in a
    // DWORD. The block must hold at least 8 bytes, which both callers check first.
    const uint64_t declared = static_cast<uint64_t>(ReadDWord(pBlock + 4)) + 8;
    // A header declaring 100 gives 108 when 200 bytes came, but only 60 when just 60 came.
    return declared < cbBlock ? static_cast<DWORD>(declared) : cbBlock;
}

bool IsSetupId(DWORD id) { return id == FILESECTIONID_SETUPV1 || id == FILESECTIONID_SETUPV2; }

// One exchangeable-board layout: its section size, the stored body size and its elements.
struct ExboardLayout {
    DWORD dwSection;
    // Value of the word at offset 8 of the local section. It counts that word itself plus all
    // elements, but not the 8 header bytes before it.
    DWORD dwBody;
    // Local element sizes in stored order, each including the element's own 4-byte size word.
    // Elements carry no identifier, so position alone decides which is which, and reordering a
    // list would misplace the data.
    const int* pElements;
    size_t nElements;
};

// An entry of 4 is an element with nothing but its size word. It still has to be listed, since the
// walk consumes one received element per entry.
constexpr int kZen1Elements[] = {8, 636, 144, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};
constexpr int kXb9xElements[] = {8, 636, 108, 416, 4, 20, 20, 12, 4, 192, 4, 4, 48};
constexpr int kZen1rtElements[] = {8, 316, 636, 1116, 32, 60, 20, 16, 2804, 168, 4, 4, 48, 36, 20};
constexpr int kXb5tElements[] = {8, 636, 140, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};
constexpr int kXb6fElements[] = {8, 636, 108, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48};

template <size_t N>
constexpr int Sum(const int (&a)[N])
{
    int s = 0;
    for (int v : a)
        s += v;
    return s;
}

// The walk fills 8 + dwBody bytes of the section, here 8 + 1520 = 1528, so the structure behind
// sizeof must have at least that room.
constexpr ExboardLayout kZen1{sizeof(ZEN1::VK_ANASETUPSECTION), 1520, kZen1Elements, std::size(kZen1Elements)};
constexpr ExboardLayout kXb9x{sizeof(XB9X::VK_ANASETUPSECTION), 1480, kXb9xElements, std::size(kXb9xElements)};
constexpr ExboardLayout kZen1rt{sizeof(ZEN1RT::VK_ANASETUPSECTION), 5292, kZen1rtElements, std::size(kZen1rtElements)};
constexpr ExboardLayout kXb5t{sizeof(XB5T::VK_ANASETUPSECTION), 1516, kXb5tElements, std::size(kXb5tElements)};
constexpr ExboardLayout kXb6f{sizeof(XB6F::VK_ANASETUPSECTION), 1484, kXb6fElements, std::size(kXb6fElements)};
// The extra 4 is the body-size word, which is stored ahead of the elements and is not in the
// lists. For kZen1Elements the entries add up to 1516, and 1516 + 4 = 1520. Changing an entry
// without its body size stops the build.
static_assert(Sum(kZen1Elements) + 4 == 1520 && Sum(kXb9xElements) + 4 == 1480 && Sum(kZen1rtElements) + 4 == 5292 &&
                  Sum(kXb5tElements) + 4 == 1516 && Sum(kXb6fElements) + 4 == 1484,
              "element lists match the body sizes");

// Re-packs a received block into a cleared local section of the layout. cbBuffer bounds every
// read; the walk stops at the first element that is malformed or does not fit.
IRESULT ReadExboardSection(const ExboardLayout& layout, void* pSection, const BYTE* pBuffer, DWORD cbBuffer)
{
    // 12 bytes are the 8-byte header plus the body-size word, the least that must be present
    // before the element walk can start.
    if (pSection == nullptr || pBuffer == nullptr || cbBuffer < 12)
        return IRESULT_INVALIDDATA;
    BYTE* dst = static_cast<BYTE*>(pSection);
    // Clearing comes first because SetElement leaves the tail of a local element untouched when
    // the received one is shorter; those bytes then read as zero.
    std::memset(dst, 0, layout.dwSection);
    std::memcpy(dst, pBuffer, 8);
    // The local body size replaces the received one, because the re-packed section has the local
    // element sizes whatever the sender used. The received word at offset 8 is skipped and not
    // compared.
    std::memcpy(dst + 8, &layout.dwBody, 4);
    const BYTE* src = pBuffer + 12;
    const BYTE* end = pBuffer + cbBuffer;
    BYTE* at = dst + 12;
    for (size_t i = 0; i < layout.nElements; ++i) {
        // The two positions advance separately: src by the size the sender gave, at by the local
        // size, so one element of a different length does not shift those after it. A block with
        // too few elements fails here, with the earlier elements already written. Received bytes
        // after the last listed element are ignored.
        const IRESULT ir = CVKRemote::SetElement(at, layout.pElements[i], &src, end);
        if (ir != IRESULT_NOERROR)
            return ir;
        at += layout.pElements[i];
    }
    return IRESULT_NOERROR;
}

// The bound of the two-argument readers: the block's own header.
DWORD DeclaredLength(const BYTE* pBuffer)
{
    // Zero makes the reader refuse the block, as it is below the 12-byte minimum. A non-null
    // buffer must have at least 8 readable bytes.
    if (pBuffer == nullptr)
        return 0;
    const uint64_t declared = static_cast<uint64_t>(ReadDWord(pBuffer + 4)) + 8;
    // Clamps instead of wrapping, so a huge declared size stays huge. A declared 1520 gives 1528.
    return declared > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(declared);
}

}  // namespace

// Copies as much as both sides have in common. With len 24, a received element of 10 bytes gives 6
// data bytes and moves src by 10; one of 40 bytes gives 20 data bytes and moves src by 40,
// dropping the last 16.
IRESULT CVKRemote::SetElement(BYTE* dst, int len, const BYTE** src, const BYTE* end)
{
    if (dst == nullptr || src == nullptr || *src == nullptr || len < 4)
        return IRESULT_INVALIDDATA;
    // The order matters: the position is compared with end before the subtraction, so the
    // difference is not negative when it is later cast to size_t.
    if (end != nullptr && (*src > end || end - *src < 4))
        return IRESULT_INVALIDDATA;
    const DWORD size = ReadDWord(*src);
    // A size below 4 could not even cover its own size word. It would make the subtraction below
    // wrap, and a size of 0 would leave src standing still.
    if (size < 4 || (end != nullptr && static_cast<size_t>(end - *src) < size))
        return IRESULT_INVALIDDATA;
    const DWORD local = static_cast<DWORD>(len);
    // The size word written is the local length, not the received one, so the stored element
    // describes its own layout.
    std::memcpy(dst, &local, 4);
    const DWORD n = (size < local ? size : local) - 4;
    std::memcpy(dst + 4, *src + 4, n);
    *src += size;
    return IRESULT_NOERROR;
}

// Without an end only the size word itself is checked, so the caller must know that the whole
// element is readable.
IRESULT CVKRemote::SetElement(BYTE* dst, int len, const BYTE** src) { return SetElement(dst, len, src, nullptr); }

// The five sized readers differ only in the layout they pass on. Each pairs a section type with
// its own element list, and a mismatch would clear and fill the wrong number of bytes.
IRESULT CVKRemote::ReadXB8GSetupSection(ZEN1::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadExboardSection(kZen1, pSection, pBuffer, dwSize);
}
IRESULT CVKRemote::ReadXB9XESetupSection(XB9X::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadExboardSection(kXb9x, pSection, pBuffer, dwSize);
}
IRESULT CVKRemote::ReadXB9RSetupSection(ZEN1RT::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadExboardSection(kZen1rt, pSection, pBuffer, dwSize);
}
IRESULT CVKRemote::ReadXB5TSetupSection(XB5T::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadExboardSection(kXb5t, pSection, pBuffer, dwSize);
}
IRESULT CVKRemote::ReadXB6FSetupSection(XB6F::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadExboardSection(kXb6f, pSection, pBuffer, dwSize);
}
// The forms without a size take the bound from the block's header, so the buffer must really hold
// that many bytes. GetSetup2 uses the sized forms with the received length instead.
IRESULT CVKRemote::ReadXB8GSetupSection(ZEN1::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer)
{
    return ReadXB8GSetupSection(pSection, pBuffer, DeclaredLength(pBuffer));
}
IRESULT CVKRemote::ReadXB9XESetupSection(XB9X::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer)
{
    return ReadXB9XESetupSection(pSection, pBuffer, DeclaredLength(pBuffer));
}
IRESULT CVKRemote::ReadXB9RSetupSection(ZEN1RT::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer)
{
    return ReadXB9RSetupSection(pSection, pBuffer, DeclaredLength(pBuffer));
}
IRESULT CVKRemote::ReadXB5TSetupSection(XB5T::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer)
{
    return ReadXB5TSetupSection(pSection, pBuffer, DeclaredLength(pBuffer));
}
IRESULT CVKRemote::ReadXB6FSetupSection(XB6F::VK_ANASETUPSECTION* pSection, const BYTE* pBuffer)
{
    return ReadXB6FSetupSection(pSection, pBuffer, DeclaredLength(pBuffer));
}

HRESULT CVKRemote::GetSetup(TALOREN::VK_STDSETUPSECTION* setup)
{
    if (setup == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // Cleared before the request, so after a failed transfer the caller finds zeros and not an
    // earlier setup.
    std::memset(setup, 0, sizeof *setup);
    const HRESULT hr = GetRequest(VKREMOTE_ITEMCODE_SETUPBLOCK, kSectionLimit, 0);
    if (hr != VK_RESULT_NOERROR)
        return hr;
    // m_buffer_max is used throughout these methods as the number of bytes received. The length
    // test must come first, since the id is read from the block itself.
    if (m_buffer_max < 8 || !IsSetupId(ReadDWord(m_buffer)))
        return VK_RESULT_FAILED;
    if (TALOREN::ReadStdSetupSection(&m_ModelSelection, setup, m_buffer, SectionLength(m_buffer, m_buffer_max),
                                     false) != IRESULT_NOERROR)
        return VK_RESULT_FAILED;
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::SetSetup(TALOREN::VK_STDSETUPSECTION* setup)
{
    if (setup == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The caller's header is overwritten, not just checked. A section with the V2 id, which
    // GetSetup accepts, goes out as V1.
    setup->Header.dwId = FILESECTIONID_SETUPV1;
    setup->Header.dwSize = sizeof *setup;
    return RequestSend(VKREMOTE_ITEMCODE_SETUPBLOCK, setup, sizeof *setup);
}

namespace {

// How the wrapper handles the setup of each board.
enum class BoardLayout { Std, Nemora, Xb7g, Xb7e, Zen1, Xb9x, Zen1rt, Xb5t, Xb6f };

// Maps the connected board to the way its setup is handled. Board values without a case, not only
// the absence of a board, get the standard layout.
BoardLayout LayoutOf(DWORD dwExboard)
{
    switch (dwExboard) {
    case VK_EXBOARD_XB7:
        return BoardLayout::Nemora;
    case VK_EXBOARD_XB7G:
        return BoardLayout::Xb7g;
    case VK_EXBOARD_XB7E:
        return BoardLayout::Xb7e;
    case VK_EXBOARD_XB8G:
        return BoardLayout::Zen1;
    case VK_EXBOARD_XB9XE:
        return BoardLayout::Xb9x;
    case VK_EXBOARD_XB9R:
        return BoardLayout::Zen1rt;
    case VK_EXBOARD_XB5T:
        return BoardLayout::Xb5t;
    case VK_EXBOARD_XB6F:
        return BoardLayout::Xb6f;
    default:
        return BoardLayout::Std;
    }
}

DWORD SectionSizeOf(BoardLayout layout)
{
    switch (layout) {
    case BoardLayout::Nemora:
        return sizeof(NEMORA::VK_NEMORASETUPSECTION);
    case BoardLayout::Xb7g:
        return sizeof(XB7G::VK_ANASETUPSECTION);
    case BoardLayout::Xb7e:
        return sizeof(XB7E::VK_ANASETUPSECTION);
    case BoardLayout::Zen1:
        return kZen1.dwSection;
    case BoardLayout::Xb9x:
        return kXb9x.dwSection;
    case BoardLayout::Zen1rt:
        return kZen1rt.dwSection;
    case BoardLayout::Xb5t:
        return kXb5t.dwSection;
    case BoardLayout::Xb6f:
        return kXb6f.dwSection;
    case BoardLayout::Std:
        break;
    }
    // The standard size sits after the switch, so each path returns a value without a default
    // label, and compilers can still warn when a new enumerator has no case.
    return sizeof(TALOREN::VK_STDSETUPSECTION);
}

// These are the layouts read by the element walk. GetSetup2 tolerates an unexpected section id for
// them, and SetSetup2 sends their header as the caller left it.
bool IsExchangeable(BoardLayout layout)
{
    return layout == BoardLayout::Zen1 || layout == BoardLayout::Xb9x || layout == BoardLayout::Zen1rt ||
           layout == BoardLayout::Xb5t || layout == BoardLayout::Xb6f;
}

}  // namespace

HRESULT CVKRemote::GetSetup2(void* setup)
{
    if (setup == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The layout is taken once, before the request, so the size cleared here and the reader chosen
    // later agree even if m_ModelSelection changes during the wait.
    const BoardLayout layout = LayoutOf(m_ModelSelection.dwExboard);
    std::memset(setup, 0, SectionSizeOf(layout));
    const HRESULT hr = GetRequest(VKREMOTE_ITEMCODE_SETUPBLOCK, kSectionLimit, 0);
    if (hr != VK_RESULT_NOERROR) {
        LOG_OUTPUT_("*** GetSetup2 GetRequest ERROR result:0x%08x ***\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    if (m_buffer_max < 8)
        return VK_RESULT_FAILED;
    const DWORD id = ReadDWord(m_buffer);
    if (!IsSetupId(id)) {
        LOG_OUTPUT_("*** GetSetup2 ERROR Header.dwId:0x%08x ***\r\n", static_cast<unsigned>(id));
        // For an exchangeable board the unexpected id is only logged and reading goes on; the
        // reader copies the received header into the section unchanged.
        if (!IsExchangeable(layout))
            return VK_RESULT_FAILED;
    }
    // Used by the readers outside the element walk, which get the smaller of declared and received
    // length. The exchangeable readers below take the full received length, as every element is
    // checked against it.
    const DWORD cb = SectionLength(m_buffer, m_buffer_max);
    IRESULT ir = IRESULT_INVALIDDATA;
    switch (layout) {
    case BoardLayout::Nemora:
        ir = NEMORA::ReadNemoraSetupSection(static_cast<NEMORA::VK_NEMORASETUPSECTION*>(setup), m_buffer, cb);
        break;
    case BoardLayout::Xb7g:
        ir = XB7G::ReadNemoraSetupSection(static_cast<XB7G::VK_ANASETUPSECTION*>(setup), m_buffer, cb);
        break;
    case BoardLayout::Xb7e:
        ir = XB7E::ReadNemoraSetupSection(static_cast<XB7E::VK_ANASETUPSECTION*>(setup), m_buffer, cb);
        break;
    case BoardLayout::Zen1:
        ir = ReadXB8GSetupSection(static_cast<ZEN1::VK_ANASETUPSECTION*>(setup), m_buffer, m_buffer_max);
        break;
    case BoardLayout::Xb9x:
        ir = ReadXB9XESetupSection(static_cast<XB9X::VK_ANASETUPSECTION*>(setup), m_buffer, m_buffer_max);
        break;
    case BoardLayout::Zen1rt:
        ir = ReadXB9RSetupSection(static_cast<ZEN1RT::VK_ANASETUPSECTION*>(setup), m_buffer, m_buffer_max);
        break;
    case BoardLayout::Xb5t:
        ir = ReadXB5TSetupSection(static_cast<XB5T::VK_ANASETUPSECTION*>(setup), m_buffer, m_buffer_max);
        break;
    case BoardLayout::Xb6f:
        ir = ReadXB6FSetupSection(static_cast<XB6F::VK_ANASETUPSECTION*>(setup), m_buffer, m_buffer_max);
        break;
    case BoardLayout::Std:
        ir = TALOREN::ReadStdSetupSection(&m_ModelSelection, static_cast<TALOREN::VK_STDSETUPSECTION*>(setup), m_buffer,
                                          cb, false);
        break;
    }
    if (ir != IRESULT_NOERROR) {
        LOG_OUTPUT_("*** GetSetup2 ReadxxxSetupSection ERROR result:0x%08x ***\r\n", static_cast<unsigned>(ir));
        return VK_RESULT_FAILED;
    }
    LOG_OUTPUT_("*** GetSetup2 ok ***\r\n");
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::SetSetup2(void* setup)
{
    if (setup == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    const BoardLayout layout = LayoutOf(m_ModelSelection.dwExboard);
    const DWORD size = SectionSizeOf(layout);
    // Exchangeable sections keep their header, so one filled by GetSetup2 goes back with the 8
    // header bytes the analyzer sent. The other layouts get the id and size stamped over whatever
    // the caller had.
    if (!IsExchangeable(layout)) {
        VK_FILESECTIONHEADER* pHeader = static_cast<VK_FILESECTIONHEADER*>(setup);
        pHeader->dwId = FILESECTIONID_SETUPV1;
        pHeader->dwSize = size;
    }
    const HRESULT hr = RequestSend(VKREMOTE_ITEMCODE_SETUPBLOCK, setup, size);
    if (hr != VK_RESULT_NOERROR) {
        LOG_OUTPUT_("*** SetSetup2 error:0x%08x ***\r\n", static_cast<unsigned>(hr));
        return hr;
    }
    return VK_RESULT_NOERROR;
}

namespace {

// Copies a received section of a fixed local size: what came, and zeros for what did not.
void CopySection(void* dst, DWORD cbSection, const BYTE* pBlock, DWORD cbBlock)
{
    // With a 300-byte section, 100 received bytes are copied and 200 zeroed; of 400 received bytes
    // the last 100 are dropped. The size in the block's header plays no part.
    const DWORD n = cbBlock < cbSection ? cbBlock : cbSection;
    std::memcpy(dst, pBlock, n);
    std::memset(static_cast<BYTE*>(dst) + n, 0, cbSection - n);
}

}  // namespace

HRESULT CVKRemote::GetTable(void* table, DWORD tablesize, BOOL* bTableEx)
{
    if (table == nullptr || bTableEx == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *bTableEx = FALSE;
    HRESULT hr = GetRequest(VKREMOTE_ITEMCODE_TABLEBLOCK2, kSectionLimit, 0);
    // A refused extended set (the analyzer has none) goes on with the standard set; a time-out
    // or a lost link does not.
    if (hr == VK_RESULT_TIMEOUT)
        return hr;
    // A successful reply that is too short or has another id also falls through to the standard
    // request.
    if (hr == VK_RESULT_NOERROR && m_buffer_max >= 8 && ReadDWord(m_buffer) == FILESECTIONID_TABLE_STDEX) {
        // The room is checked against the full local section, not the received length, because
        // CopySection always writes the whole section.
        if (tablesize < sizeof(TALOREN::VK_STDEXTABLESETSECTION))
            return VK_RESULT_BUFFEROVERFLOW;
        *bTableEx = TRUE;
        CopySection(table, sizeof(TALOREN::VK_STDEXTABLESETSECTION), m_buffer, m_buffer_max);
        return VK_RESULT_NOERROR;
    }
    hr = GetRequest(VKREMOTE_ITEMCODE_TABLEBLOCK, kSectionLimit, 0);
    if (hr != VK_RESULT_NOERROR)
        return hr;
    // The standard set is the last choice, so here a wrong id is a failure.
    if (m_buffer_max < 8 || ReadDWord(m_buffer) != FILESECTIONID_TABLE_STD)
        return VK_RESULT_FAILED;
    if (tablesize < sizeof(TALOREN::VK_STDTABLESETSECTION))
        return VK_RESULT_BUFFEROVERFLOW;
    CopySection(table, sizeof(TALOREN::VK_STDTABLESETSECTION), m_buffer, m_buffer_max);
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::SetTable(TALOREN::VK_STDTABLESETSECTION* tablestd, TALOREN::VK_STDEXTABLESETSECTION* tableex)
{
    if (tablestd == nullptr || tableex == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The sizes come from the caller's headers; no more than the records hold is sent.
    const uint64_t cbEx = static_cast<uint64_t>(tableex->Header.dwSize) + 8;
    // Summed in 64 bits, since a size of 0xFFFFFFF8 plus 8 would become 0 in a DWORD and pass the
    // check. Both sizes are checked before anything is sent, so a bad standard table is refused
    // even if the extended one would do.
    const uint64_t cbStd = static_cast<uint64_t>(tablestd->Header.dwSize) + 8;
    if (cbEx > sizeof *tableex || cbStd > sizeof *tablestd)
        return VK_RESULT_INVALIDARG;
    const HRESULT hr = RequestSend(VKREMOTE_ITEMCODE_TABLEBLOCK2, tableex, static_cast<DWORD>(cbEx));
    if (hr == VK_RESULT_NOERROR)
        return hr;
    // The standard set is sent only when the extended one did not succeed, and its result is then
    // the one returned.
    return RequestSend(VKREMOTE_ITEMCODE_TABLEBLOCK, tablestd, static_cast<DWORD>(cbStd));
}

HRESULT CVKRemote::GetProgram(TALOREN::VK_STDPROGRAMSETSECTION* program)
{
    if (program == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    std::memset(program, 0, sizeof *program);
    const HRESULT hr = GetRequest(VKREMOTE_ITEMCODE_PROGRAMBLOCK, kSectionLimit, 0);
    if (hr != VK_RESULT_NOERROR)
        return hr;
    if (m_buffer_max < 8 || ReadDWord(m_buffer) != FILESECTIONID_PROGRAM_STD1)
        return VK_RESULT_FAILED;
    CopySection(program, sizeof *program, m_buffer, m_buffer_max);
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::SetProgram(TALOREN::VK_STDPROGRAMSETSECTION* program)
{
    if (program == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    program->Header.dwId = FILESECTIONID_PROGRAM_STD1;
    program->Header.dwSize = sizeof *program;
    return RequestSend(VKREMOTE_ITEMCODE_PROGRAMBLOCK, program, sizeof *program);
}

HRESULT CVKRemote::CopyOut_(DWORD itemcode, DWORD dwLimit, BYTE* buffer, DWORD* len)
{
    if (buffer == nullptr || len == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The room must be saved first, because *len is overwritten with the block's size before the
    // comparison. With room for 1000 bytes and a block of 1500, the caller gets *len = 1500 and
    // the overflow result, and can size a new buffer from it. If the request itself fails, *len
    // keeps its value.
    const DWORD room = *len;
    const HRESULT hr = GetRequest(itemcode, dwLimit, 0);
    if (hr != VK_RESULT_NOERROR)
        return hr;
    *len = m_buffer_max;
    if (m_buffer_max > room)
        return VK_RESULT_BUFFEROVERFLOW;
    if (m_buffer_max > 0)
        std::memcpy(buffer, m_buffer, m_buffer_max);
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::GetMonDataHead(BYTE* buffer, DWORD* len)
{
    return CopyOut_(VKREMOTE_ITEMCODE_MONDATAHEAD, kSectionLimit, buffer, len);
}

HRESULT CVKRemote::GetMonDataBody(BYTE* buffer, DWORD* len)
{
    return CopyOut_(VKREMOTE_ITEMCODE_MONDATABODY, kDataLimit, buffer, len);
}

// Spares the second copy of a large body: only the length is handed out, and the caller reads the
// bytes from m_buffer.
HRESULT CVKRemote::GetMonDataBody2(DWORD* len)
{
    if (len == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    const HRESULT hr = GetRequest(VKREMOTE_ITEMCODE_MONDATABODY, kDataLimit, 0);
    if (hr != VK_RESULT_NOERROR)
        return hr;
    *len = m_buffer_max;
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::GetBertData(BYTE* buffer, DWORD* len)
{
    return CopyOut_(VKREMOTE_ITEMCODE_BERTDATA, kDataLimit, buffer, len);
}

HRESULT CVKRemote::GetDateTime(SYSTEMTIME* pTime)
{
    if (m_pRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pTime == nullptr)
        return VK_RESULT_INVALIDARG;
    VKREMOTE_REQUEST* pRequest = nullptr;
    const VK_RESULT vkResult = VKRemote_CreateRequest(m_pRemote, &pRequest);
    // A creation that reports success but gives no request becomes VK_RESULT_FAILED, so a success
    // code is not returned for a request that was never submitted.
    if (VK_FAILED(vkResult) || pRequest == nullptr)
        return VK_FAILED(vkResult) ? vkResult : VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_GETDATETIME;
    // The completion fills the wrapper's own copy; the caller's record is written here, only
    // after a successful wait, so a late completion cannot reach it.
    const HRESULT hr = SubmitRead_(pRequest);
    if (hr != VK_RESULT_NOERROR)
        return hr;
    // The read pair's mutex guards m_stDateTime, and the lock keeps a completion on a remote
    // thread from changing the record halfway through the copy.
    std::lock_guard<std::mutex> g(m_hReadComplete_m);
    *pTime = m_stDateTime;
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::SetDateTime(SYSTEMTIME* pTime)
{
    if (m_pRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pTime == nullptr)
        return VK_RESULT_INVALIDARG;
    VKREMOTE_REQUEST* pRequest = nullptr;
    const VK_RESULT vkResult = VKRemote_CreateRequest(m_pRemote, &pRequest);
    if (VK_FAILED(vkResult) || pRequest == nullptr)
        return VK_FAILED(vkResult) ? vkResult : VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_SETDATETIME;
    // The time is copied into the request by value before submission, so the caller's record is
    // not needed after this line.
    pRequest->DateTime.stTime = *pTime;
    return SubmitRead_(pRequest);
}
