// The standard program set ("SPG1"): four programs of 512 statements at fixed positions.
#include <cstring>

#include "VKSetupmTalorenTables.h"
#include "setup/taloren/TablePositions.h"

namespace TALOREN {

// Pos holds one entry more than there are programs. With four programs of 512 statements sTop runs
// 0, 512, 1024, 1536, 2048, and the last entry marks the end of the fourth program.
void InitializeStdProgramSet(VK_STDPROGRAMSET* p)
{
    p->Info.nProgram = NOF_VK_PROGRAM;
    p->Info.sPadding = 0;
    for (int i = 0; i <= NOF_VK_PROGRAM; ++i) {
        p->Info.Pos[i].sTop = static_cast<short int>(NOF_VK_PROGRAMSTEP * i);
        p->Info.Pos[i].sCurrent = 0;
    }
    std::memset(p->Step, 0, sizeof(p->Step));
}

// Returns true when something had to be changed. The contents of the statements are not examined.
bool CheckStdProgramSet(VK_STDPROGRAMSET* p)
{
    bool changed = false;
    if (p->Info.nProgram != NOF_VK_PROGRAM) {
        p->Info.nProgram = NOF_VK_PROGRAM;
        changed = true;
    }
    if (p->Info.sPadding != 0) {
        p->Info.sPadding = 0;
        changed = true;
    }
    // One wrong start position puts the whole layout in doubt, so the set is reset completely,
    // statements included.
    for (int i = 0; i <= NOF_VK_PROGRAM; ++i) {
        if (p->Info.Pos[i].sTop != NOF_VK_PROGRAMSTEP * i) {
            InitializeStdProgramSet(p);
            return true;
        }
    }
    // A value outside 0 to 512 becomes 512 rather than 0, which keeps every statement of that
    // program in range. The closing entry is left out.
    for (int i = 0; i < NOF_VK_PROGRAM; ++i) {
        if (p->Info.Pos[i].sCurrent < 0 || p->Info.Pos[i].sCurrent > NOF_VK_PROGRAMSTEP) {
            p->Info.Pos[i].sCurrent = NOF_VK_PROGRAMSTEP;
            changed = true;
        }
    }
    return changed;
}

IRESULT ReadStdProgramSet(VK_STDPROGRAMSET* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // Defaults go in first, so whatever the block reader leaves alone stays well defined.
    InitializeStdProgramSet(p);
    const IRESULT r = detail::ReadPositionBlock<NOF_VK_PROGRAM, NOF_VK_PROGRAMSTEP_ALL, sizeof(VK_STDSTATEMENT)>(
        p->Info.Pos, p->Step, pBuffer, dwSize);
    if (IRESULT_FAILED(r))
        return r;
    // Repairs are silent: the caller gets success whether or not the check changed anything.
    CheckStdProgramSet(p);
    return IRESULT_NOERROR;
}

void InitializeStdProgramSetSection(VK_STDPROGRAMSETSECTION* pSection)
{
    std::memset(pSection, 0, sizeof(*pSection));
    InitializeStdProgramSet(&pSection->Body);
    pSection->Header.dwId = FILESECTIONID_PROGRAM_STD1;
    // The size counts the body only, without the section header.
    pSection->Header.dwSize = sizeof(VK_STDPROGRAMSET);
}

IRESULT ReadStdProgramSetSection(VK_STDPROGRAMSETSECTION* pSection, const BYTE* pBuffer, DWORD dwSize)
{
    if (pSection == nullptr)
        return IRESULT_INVALIDDATA;
    if (detail::CheckPositionSection<sizeof(VK_STDSTATEMENT)>(FILESECTIONID_PROGRAM_STD1, pBuffer, dwSize,
                                                              sizeof(VK_STDPROGRAMINFO)) < 0)
        return IRESULT_INVALIDDATA;
    // The header is set from constants, and only after the check has passed, so a rejected section
    // leaves pSection untouched.
    pSection->Header.dwId = FILESECTIONID_PROGRAM_STD1;
    pSection->Header.dwSize = sizeof(VK_STDPROGRAMSET);
    return ReadStdProgramSet(&pSection->Body, pBuffer + sizeof(VK_FILESECTIONHEADER),
                             dwSize - static_cast<DWORD>(sizeof(VK_FILESECTIONHEADER)));
}

}  // namespace TALOREN
