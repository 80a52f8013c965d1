// Display control of the standard setup, with the user-defined translation that shows fields
// of captured data in extra columns.
#include <cstring>

#include "VKSetupmTalorenSections.h"
#include "setup/taloren/SectionsRules.h"

namespace TALOREN {

using namespace sectionrules;
using namespace VKSETUP;

namespace {

// Bytes of the display control after dwSize up to and including eLineStateOrder.
constexpr DWORD kDisplayFixedPart = offsetof(VK_DISPLAYCONTROL, eLineStateOrder) + 8 - 4;

// CheckDisplayControl holds the last place at SQ, so this table must end with it. The first four
// entries also serve as the default of eLineState.
constexpr VK_CTRLLINE kDefaultLineStateOrder[8] = {VK_CTRLLINE_RS, VK_CTRLLINE_CS, VK_CTRLLINE_CD, VK_CTRLLINE_ER,
                                                   VK_CTRLLINE_DR, VK_CTRLLINE_CI, VK_CTRLLINE_EX, VK_CTRLLINE_SQ};

// Makes entries [0, n) distinct values of [lo, hi]: an entry that is out of range or repeats an
// earlier one takes the smallest value not used so far. fUsed may mark values already taken.
template <typename T>
bool MakeDistinctOrder(T* pEntries, int n, unsigned lo, unsigned hi, bool* fUsed)
{
    // Example for the range 1 to 12: the entries 3, 3, 1 become 3, 1, 2. The second 3 takes the
    // free 1, and the 1 that follows then counts as a repeat and moves on to 2.
    bool f = false;
    for (int i = 0; i < n; ++i) {
        const unsigned v = UByte(pEntries[i]);
        // The range test comes first, so only values from lo to hi are looked up here. If no value
        // is free, the entry stays as it is.
        if (v < lo || v > hi || fUsed[v]) {
            for (unsigned c = lo; c <= hi; ++c) {
                if (!fUsed[c]) {
                    f |= Force(pEntries[i], c);
                    break;
                }
            }
        }
        // The entry is read again because it may just have been replaced. The index is a byte
        // value, so callers supply 256 flags.
        fUsed[UByte(pEntries[i])] = true;
    }
    return f;
}

}  // namespace

#if !VKPC_LEGACY_LAYOUT
void InitializeTranslateField(VK_TRANSLATEFIELD* p)
{
    InitializeRecord(p);
    p->eDecType = VK_DECIMALTYPE_NONE;
    for (VK_MBYTE& mb : p->mbData)
        SetNoData(&mb);
}

IRESULT ReadDefineTranslateField(VK_TRANSLATEFIELD* p, const BYTE* pBuffer, DWORD dwSize)
{
    return ReadLeaf(p, pBuffer, dwSize);
}

// Values out of range go back to the defaults instead of to the nearest limit: a position of 61
// becomes 0, not 60. The data pattern is not examined.
bool CheckDefineTranslateField(VK_TRANSLATEFIELD* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fFieldSw, 1, 0);
    f |= ResetAbove(p->eDecType, VK_DECIMALTYPE_BIG, VK_DECIMALTYPE_NONE);
    if (p->sPosition < 0 || p->sPosition > 60)
        f |= Force(p->sPosition, 0);
    return f;
}

// The two kinds of pattern start differently: the data of the fields as no data, mbW as don't
// care.
void InitializeTranslateDefine(VK_TRANSLATEDEFINE* p)
{
    InitializeRecord(p);
    for (VK_TRANSLATEFIELD& field : p->Field)
        InitializeTranslateField(&field);
    for (VK_MBYTE& mb : p->mbW)
        SetDontCare(&mb);
}

// nField is the number of fields per definition in the stored data, which may differ from the four
// kept here. It has to come from the same stored setup, or the bytes after the fields are looked
// for in the wrong place.
IRESULT ReadTranslateDefine(VK_TRANSLATEDEFINE* p, const BYTE* pBuffer, DWORD dwSize, int nField)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwSize, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // The fields begin at byte 8; a shorter record has none, and the definition keeps its present
    // values.
    if (cbStored < 8)
        return IRESULT_NOERROR;
    ChildReader walker(pBuffer + 8, cbStored - 8);
    for (int i = 0; i < nField; ++i) {
        // Fields from the fifth on are passed over rather than ignored, because the walk must get
        // beyond them to reach the tail.
        const bool fGoOn =
            i >= 4 ? walker.Skip()
                   : walker.Read([&](const BYTE* b, DWORD n) { return ReadDefineTranslateField(&p->Field[i], b, n); });
        if (!fGoOn)
            return walker.Result();
    }
    // What the record holds after its fields lies over _filler2 and mbW.
    constexpr DWORD kTail = sizeof(p->_filler2) + sizeof(p->mbW);
    const DWORD cb = walker.Remaining() < kTail ? walker.Remaining() : kTail;
    // The copy starts at _filler2 and runs on into mbW, so the two members must stay adjacent and
    // in this order. A short tail leaves the end of mbW unchanged.
    std::memcpy(p->_filler2, walker.Position(), cb);
    return IRESULT_NOERROR;
}

// Covers the size and the fields; the patterns in mbW are left as they are.
bool CheckTranslateDefine(VK_TRANSLATEDEFINE* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    for (VK_TRANSLATEFIELD& field : p->Field)
        f |= CheckDefineTranslateField(&field);
    return f;
}

void InitializeColumnName(VK_COLUMNNAME* p) { InitializeRecord(p); }

IRESULT ReadColumnName(VK_COLUMNNAME* p, const BYTE* pBuffer, DWORD dwSize) { return ReadLeaf(p, pBuffer, dwSize); }

bool CheckColumnName(VK_COLUMNNAME* p) { return Force(p->dwSize, sizeof(*p)); }

// Both counts are set to the full capacity, whatever is in use.
void InitializeUserDefineTranslateSetup(VK_USERDEFINETRANSLATESETUP* p)
{
    InitializeRecord(p);
    p->nField = VK_USERDEFINE_NFIELD;
    for (VK_COLUMNNAME& c : p->cColumnName)
        InitializeColumnName(&c);
    p->nDefine = VK_USERDEFINE_NDEFINE;
    for (VK_TRANSLATEDEFINE& d : p->TranslateDefine)
        InitializeTranslateDefine(&d);
}

// Stored layout: size at byte 0, switch at byte 4, field count at byte 6, column names from byte
// 8, then the definitions. The stored counts only steer the reading and are not kept in p.
IRESULT ReadDefineTranslateSetup(VK_USERDEFINETRANSLATESETUP* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwSize, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // A record of just the size field ends here; the switch at byte 4 needs at least one byte
    // more.
    if (cbStored == 4)
        return IRESULT_NOERROR;
    p->fUserDefineSw = static_cast<BOOL8>(pBuffer[4]);
    if (cbStored < 8)
        return IRESULT_NOERROR;
    // The count is signed, so 0xFFFF becomes -1 and the loop over the names does not run.
    const int nField = static_cast<VK_INT16>(ReadPackedWord(pBuffer + 6));

    // Column names beyond the four kept are passed over by their sizes.
    ChildReader walker(pBuffer + 8, cbStored - 8);
    for (int i = 0; i < nField; ++i) {
        const bool fGoOn = i >= VK_USERDEFINE_NFIELD ? walker.Skip() : walker.Read([&](const BYTE* b, DWORD n) {
            return ReadColumnName(&p->cColumnName[i], b, n);
        });
        if (!fGoOn)
            return walker.Result();
    }
    if (walker.Remaining() < 4)
        return IRESULT_NOERROR;
    // Two filler bytes, then the definition count.
    const int nDefine = static_cast<VK_INT16>(ReadPackedWord(walker.Position() + 2));
    ChildReader defines(walker.Position() + 4, walker.Remaining() - 4);
    // Surplus definitions can simply be left unread, since nothing behind them is needed. Surplus
    // column names must be walked over because the definitions follow them.
    for (int i = 0; i < nDefine && i < VK_USERDEFINE_NDEFINE; ++i) {
        if (!defines.Read(
                [&](const BYTE* b, DWORD n) { return ReadTranslateDefine(&p->TranslateDefine[i], b, n, nField); }))
            return defines.Result();
    }
    return IRESULT_NOERROR;
}

bool CheckDefineTranslateSetup(VK_USERDEFINETRANSLATESETUP* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fUserDefineSw, 1, 0);
    // The counts are forced to the capacity even when the stored setup had fewer or more entries.
    f |= Force(p->nField, VK_USERDEFINE_NFIELD);
    for (VK_COLUMNNAME& c : p->cColumnName)
        f |= CheckColumnName(&c);
    f |= Force(p->nDefine, VK_USERDEFINE_NDEFINE);
    for (VK_TRANSLATEDEFINE& d : p->TranslateDefine)
        f |= CheckTranslateDefine(&d);
    return f;
}
#endif

void InitializeDisplayControl(VK_DISPLAYCONTROL* p)
{
    InitializeRecord(p);
    for (int i = 0; i < 8; ++i)
        p->eLineStateOrder[i] = kDefaultLineStateOrder[i];
    for (int i = 0; i < 4; ++i)
        p->eLineState[i] = kDefaultLineStateOrder[i];
    // The wave data start in their natural order, 1 to 12.
    for (int i = 0; i < 12; ++i)
        p->eDWaveDataOrder[i] = static_cast<VK_DWAVEMONLINE>(i + 1);
#if !VKPC_LEGACY_LAYOUT
    InitializeUserDefineTranslateSetup(&p->UseDefineTranslateSetup);
#endif
}

IRESULT ReadDisplayControl(VK_DISPLAYCONTROL* p, const BYTE* pBuffer, DWORD dwSize)
{
    DWORD cbStored = 0;
    const IRESULT iResult = StoredSize(pBuffer, dwSize, &cbStored);
    if (IRESULT_FAILED(iResult))
        return iResult;
    // A shorter stored record fills only the front of the fixed part: one of 12 bytes supplies at
    // most 8 after its size. The copy starts behind dwSize, which therefore keeps the value in p.
    const DWORD cbFixed = cbStored - 4 < kDisplayFixedPart ? cbStored - 4 : kDisplayFixedPart;
    std::memcpy(reinterpret_cast<BYTE*>(p) + 4, pBuffer + 4, cbFixed);
    // The line state shown is the master of the first four entries of the order.
    for (int i = 0; i < 4; ++i)
        p->eLineStateOrder[i] = p->eLineState[i];
#if !VKPC_LEGACY_LAYOUT
    // Cleared first, so that a record stored without the translation part comes out with the
    // translation switched off.
    p->UseDefineTranslateSetup.fUserDefineSw = 0;
    // Cannot wrap, because cbFixed is at most cbStored - 4. Fewer than 4 bytes left could not even
    // hold a size field.
    const DWORD cbRest = cbStored - 4 - cbFixed;
    if (cbRest >= 4)
        return ReadDefineTranslateSetup(&p->UseDefineTranslateSetup, pBuffer + 4 + cbFixed, cbRest);
#endif
    return IRESULT_NOERROR;
}

bool CheckDisplayControl(VK_DISPLAYCONTROL* p)
{
    bool f = Force(p->dwSize, sizeof(*p));
    f |= ResetAbove(p->fBscTranslate, 1, 0);

    bool fWaveUsed[256] = {};
    f |= MakeDistinctOrder(p->eDWaveDataOrder, 12, 1, 12, fWaveUsed);

    bool fLineUsed[256] = {};
    // SQ is pinned to the last place and marked as used before the other seven are checked, so an
    // SQ found among them is replaced by the smallest free line.
    f |= Force(p->eLineStateOrder[7], VK_CTRLLINE_SQ);
    fLineUsed[VK_CTRLLINE_SQ] = true;
    f |= MakeDistinctOrder(p->eLineStateOrder, 7, 0, NOF_VK_CTRLLINE - 1, fLineUsed);
    // Must follow the repair of the order. Reading copies eLineState into the order; here the
    // order decides, so both agree afterwards.
    for (int i = 0; i < 4; ++i)
        f |= Force(p->eLineState[i], p->eLineStateOrder[i]);
#if !VKPC_LEGACY_LAYOUT
    f |= CheckDefineTranslateSetup(&p->UseDefineTranslateSetup);
#endif
    return f;
}

}  // namespace TALOREN
