// The standard ("STB1", 16 tables) and extended ("STB2", 160 tables) user table sets.
#include <cstring>

#include "VKSetupmTalorenTables.h"
#include "setup/taloren/TablePositions.h"

namespace TALOREN {
namespace {

template <int N, typename Info>
void InitializeTableInfo(Info* pInfo)
{
    pInfo->nTable = static_cast<short int>(N);
    pInfo->sPadding = 0;
    // Covers all N + 1 entries, the end marker included. The words in wData are left alone, since
    // with every top at 0 none of them is in use.
    for (auto& pos : pInfo->Pos) {
        pos.sTop = 0;
        pos.sCurrent = 0;
    }
}

// A position block is usable when it starts at word 0 and its tops never decrease and stay
// inside wData; otherwise the whole block is reset, leaving every table empty.
template <int N, typename Info>
bool CheckTableInfo(Info* pInfo)
{
    bool changed = false;
    // A wrong count or padding is corrected without discarding the positions; only bad tops cause
    // a reset.
    if (pInfo->nTable != N) {
        pInfo->nTable = static_cast<short int>(N);
        changed = true;
    }
    if (pInfo->sPadding != 0) {
        pInfo->sPadding = 0;
        changed = true;
    }
    bool consistent = pInfo->Pos[0].sTop == 0;
    // Runs up to N so that the end marker is checked too, and stops at the first bad top. Tops 0,
    // 5, 3 fail at i = 2 because 3 is below 5.
    for (int i = 1; i <= N && consistent; ++i) {
        const short int top = pInfo->Pos[i].sTop;
        consistent = top >= pInfo->Pos[i - 1].sTop && top <= NOF_VK_DATATABLEDATA;
    }
    if (!consistent) {
        InitializeTableInfo<N>(pInfo);
        return true;
    }
    for (int i = 0; i < N; ++i) {
        // A table ends where the next one starts, and the loop above has made sure that this
        // difference is not negative. With tops 10 and 14 the size is 4: a sCurrent of 4 is kept,
        // while 7 or -1 becomes 4.
        const short int size = static_cast<short int>(pInfo->Pos[i + 1].sTop - pInfo->Pos[i].sTop);
        if (pInfo->Pos[i].sCurrent < 0 || pInfo->Pos[i].sCurrent > size) {
            pInfo->Pos[i].sCurrent = size;
            changed = true;
        }
    }
    return changed;
}

template <int N, typename Set>
IRESULT ReadTableSet(Set* p, const BYTE* pBuffer, DWORD dwSize)
{
    // ReadPositionBlock fills just the positions and the words, so the count and padding come from
    // here.
    InitializeTableInfo<N>(&p->Info);
    const IRESULT r =
        detail::ReadPositionBlock<N, NOF_VK_DATATABLEDATA, sizeof(WORD)>(p->Info.Pos, p->wData, pBuffer, dwSize);
    if (IRESULT_FAILED(r))
        return r;
    // The result is dropped on purpose of the return value: a block whose tops decrease still
    // reads successfully, but with all tables empty.
    CheckTableInfo<N>(&p->Info);
    return IRESULT_NOERROR;
}

// Counts the info block plus two bytes for each word below the end marker Pos[n], not the whole of
// wData. An end marker of 100 adds 200 bytes, and a negative one adds nothing.
template <typename Set>
DWORD TableBodySize(const Set& set, int n)
{
    const short int used = set.Info.Pos[n].sTop;
    return static_cast<DWORD>(sizeof(set.Info)) + 2u * static_cast<DWORD>(used < 0 ? 0 : used);
}

}  // namespace

void InitializeStdTableSet(VK_STDTABLESET* p) { InitializeTableInfo<NOF_VK_STDTABLENO_USER>(&p->Info); }

IRESULT ReadStdTableSet(VK_STDTABLESET* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    return ReadTableSet<NOF_VK_STDTABLENO_USER>(p, pBuffer, dwSize);
}

bool CheckStdTableSet(VK_STDTABLESET* p) { return CheckTableInfo<NOF_VK_STDTABLENO_USER>(&p->Info); }

void InitializeStdTableSetSection(VK_STDTABLESETSECTION* pSection)
{
    // InitializeStdTableSet resets only the info block, so the words are cleared here. The size is
    // computed last because it reads the end marker.
    std::memset(pSection, 0, sizeof(*pSection));
    InitializeStdTableSet(&pSection->Body);
    pSection->Header.dwId = FILESECTIONID_TABLE_STD;
    pSection->Header.dwSize = TableBodySize(pSection->Body, NOF_VK_STDTABLENO_USER);
}

IRESULT ReadStdTableSetSection(VK_STDTABLESETSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    if (pSection == nullptr)
        return IRESULT_INVALIDDATA;
    // Runs before anything is written, so a section refused here leaves pSection as it was.
    if (detail::CheckPositionSection<sizeof(WORD)>(FILESECTIONID_TABLE_STD, pBuffer, dwSize, sizeof(VK_STDTABLEINFO)) <
        0)
        return IRESULT_INVALIDDATA;
    const IRESULT r = ReadStdTableSet(&pSection->Body, pBuffer + sizeof(VK_FILESECTIONHEADER),
                                      dwSize - static_cast<DWORD>(sizeof(VK_FILESECTIONHEADER)));
    pSection->Header.dwId = FILESECTIONID_TABLE_STD;
    // The size is worked out from the set in memory, not copied from the buffer, because a stored
    // set with fewer tables is widened to the full count. Both header fields are set even when r
    // is a failure.
    pSection->Header.dwSize = TableBodySize(pSection->Body, NOF_VK_STDTABLENO_USER);
    return r;
}

void InitializeStdExTableSet(VK_STDEXTABLESET* p) { InitializeTableInfo<NOF_VK_STDEXTABLE>(&p->Info); }

IRESULT ReadStdExTableSet(VK_STDEXTABLESET* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // Same path as the standard set, but with the larger table count, which fixes both the number
    // of positions filled and the entry used as end marker.
    return ReadTableSet<NOF_VK_STDEXTABLE>(p, pBuffer, dwSize);
}

bool CheckStdExTableSet(VK_STDEXTABLESET* p) { return CheckTableInfo<NOF_VK_STDEXTABLE>(&p->Info); }

void InitializeStdExTableSetSection(VK_STDEXTABLESETSECTION* pSection)
{
    std::memset(pSection, 0, sizeof(*pSection));
    InitializeStdExTableSet(&pSection->Body);
    pSection->Header.dwId = FILESECTIONID_TABLE_STDEX;
    pSection->Header.dwSize = TableBodySize(pSection->Body, NOF_VK_STDEXTABLE);
}

IRESULT ReadStdExTableSetSection(VK_STDEXTABLESETSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    if (pSection == nullptr)
        return IRESULT_INVALIDDATA;
    // The fixed part is the extended info block, so a section must be long enough for that block
    // plus its words, even if it stores fewer tables.
    if (detail::CheckPositionSection<sizeof(WORD)>(FILESECTIONID_TABLE_STDEX, pBuffer, dwSize,
                                                   sizeof(VK_STDEXTABLEINFO)) < 0)
        return IRESULT_INVALIDDATA;
    const IRESULT r = ReadStdExTableSet(&pSection->Body, pBuffer + sizeof(VK_FILESECTIONHEADER),
                                        dwSize - static_cast<DWORD>(sizeof(VK_FILESECTIONHEADER)));
    pSection->Header.dwId = FILESECTIONID_TABLE_STDEX;
    pSection->Header.dwSize = TableBodySize(pSection->Body, NOF_VK_STDEXTABLE);
    return r;
}

}  // namespace TALOREN
