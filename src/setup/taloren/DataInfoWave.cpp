// Waveform descriptions stored with captured waveform data: the monitor setting in force,
// the trigger position and, for analog data, the calibration of both channels.
#include <cstring>

#include "VKSetupmTaloren.h"
#include "VKSetupmTalorenTables.h"

namespace TALOREN {
namespace {

// Reads the record's size, its monitor setting as the first child, then up to tailBytes
// following bytes over the fields after the setting. *pRest and *pcbRest receive what the
// record holds beyond them (nothing when the record ends earlier).
template <typename Setup>
IRESULT ReadWaveHead(Setup* pSetup, IRESULT (*readSetup)(Setup*, const BYTE*, DWORD), void* pTail, DWORD tailBytes,
                     const BYTE* pBuffer, DWORD dwSize, const BYTE** pRest, DWORD* pcbRest)
{
    *pRest = nullptr;
    *pcbRest = 0;
    // The record opens with its own size; StoredSize checks it against dwSize, and nothing else is
    // read from pBuffer if that fails.
    DWORD stored = 0;
    IRESULT r = VKSETUP::StoredSize(pBuffer, dwSize, &stored);
    if (IRESULT_FAILED(r))
        return r;
    // The size counts its own four bytes. The subtraction is unsigned, so it relies on StoredSize
    // succeeding only with a size of at least 4.
    DWORD left = stored - 4;
    // Too few bytes for a child size means the record simply ends here: a stored size of 6 leaves
    // 2, and the caller keeps its defaults with a success result.
    if (left < 4)
        return IRESULT_NOERROR;
    const DWORD setupSize = ReadPackedDWord(pBuffer + 4);
    // This must come before the subtraction below, where a larger child size would wrap left
    // around and let the copy run past the record.
    if (setupSize > left)
        return IRESULT_INVALIDDATA;
    if (IRESULT_FAILED(r = readSetup(pSetup, pBuffer + 4, left)))
        return r;
    left -= setupSize;
    // A shorter record fills only the front of the tail. With 4 bytes left and tailBytes 8, four
    // are copied, the other four keep their defaults, and the rest is reported as empty.
    const DWORD tail = left < tailBytes ? left : tailBytes;
    // One copy spans several members, so those behind pTail must lie in the same order and packing
    // as in the stored record.
    std::memcpy(pTail, pBuffer + 4 + setupSize, tail);
    *pRest = pBuffer + 4 + setupSize + tail;
    *pcbRest = left - tail;
    return IRESULT_NOERROR;
}

}  // namespace

#if VKPC_LEGACY_LAYOUT

void InitializeWaveInfo(const VK_MODELSELECTION*, VK_WAVEMONDATAINFO* p, const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    if (pReference != nullptr)
        p->Setup = pReference->WaveMonSetup;
    else
        InitializeWaveMonSetup(&p->Setup);
    // A record that ends before the trigger position also yields -1, because the reader starts
    // from these defaults.
    p->lTriggerPosition = -1;
}

void InitializeWaveInfoSection(const VK_MODELSELECTION* pModelSelection, VK_WAVEMONDATAINFOSECTION* pSection,
                               const VK_STDSETUPSECTION* pReference)
{
    pSection->Header.dwId = FILESECTIONID_WAVEINFO;
    // The header's size covers the body alone, without the header itself.
    pSection->Header.dwSize = sizeof(pSection->Body);
    InitializeWaveInfo(pModelSelection, &pSection->Body, pReference != nullptr ? &pReference->Body : nullptr);
}

IRESULT ReadWaveInfo(VK_WAVEMONDATAINFO* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    // Defaults go in before the read, so fields the record does not reach stay valid. It also
    // means that a failed read does not leave the former contents of *p in place.
    InitializeWaveInfo(nullptr, p, nullptr);
    const BYTE* pRest = nullptr;
    DWORD cbRest = 0;
    return ReadWaveHead(&p->Setup, ReadWaveMonSetup, &p->lTriggerPosition, sizeof(p->lTriggerPosition), pBuffer, dwSize,
                        &pRest, &cbRest);
}

#else

void InitializeDWaveInfo(const VK_MODELSELECTION* pModelSelection, VK_DWAVEMONDATAINFO* p,
                         const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    if (pReference != nullptr)
        p->Setup = pReference->DWaveMonSetup;
    else
        InitializeDWaveMonSetup(&p->Setup);
    p->lTriggerPosition = -1;
    // GetProvisionalInterface has to cope with null for both arguments, since ReadDWaveInfo passes
    // neither a model nor a reference.
    p->eInterface = GetProvisionalInterface(pModelSelection, pReference);
}

void InitializeDWaveInfoSection(const VK_MODELSELECTION* pModelSelection, VK_DWAVEMONDATAINFOSECTION* pSection,
                                const VK_STDSETUPSECTION* pReference)
{
    pSection->Header.dwId = FILESECTIONID_DWAVEINFO2;
    pSection->Header.dwSize = sizeof(pSection->Body);
    InitializeDWaveInfo(pModelSelection, &pSection->Body, pReference != nullptr ? &pReference->Body : nullptr);
}

IRESULT ReadDWaveInfo(VK_DWAVEMONDATAINFO* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    InitializeDWaveInfo(nullptr, p, nullptr);
    // The tail runs from the trigger position to the end of the structure. A member added there
    // changes the sum and stops the build at the assertion.
    constexpr DWORD kTail = sizeof(VK_DWAVEMONDATAINFO) - offsetof(VK_DWAVEMONDATAINFO, lTriggerPosition);
    static_assert(kTail == 8, "trigger position, interface and filler");
    const BYTE* pRest = nullptr;
    DWORD cbRest = 0;
    return ReadWaveHead(&p->Setup, ReadDWaveMonSetup, &p->lTriggerPosition, kTail, pBuffer, dwSize, &pRest, &cbRest);
}

void InitializeAWaveInfo(const VK_MODELSELECTION* pModelSelection, VK_AWAVEMONDATAINFO* p,
                         const VK_STDSETUP* pReference)
{
    std::memset(p, 0, sizeof(*p));
    p->dwSize = sizeof(*p);
    if (pReference != nullptr)
        p->Setup = pReference->AWaveMonSetup;
    else
        InitializeAWaveMonSetup(&p->Setup);
    p->lTriggerPosition = -1;
    p->eInterface = GetProvisionalInterface(pModelSelection, pReference);
    // Each channel's entry is a sized record of its own, so it needs its dwSize as well as the
    // default offsets.
    for (auto& calib : p->CalibData) {
        calib.dwSize = sizeof(calib);
        calib.lOffsetFirst = 0;
        calib.lOffsetLatter = VK_AWAVECALIB_OFFSETLATTER_DEFAULT;
    }
    p->lZeroPosition = 0;
}

void InitializeAWaveInfoSection(const VK_MODELSELECTION* pModelSelection, VK_AWAVEMONDATAINFOSECTION* pSection,
                                const VK_STDSETUPSECTION* pReference)
{
    pSection->Header.dwId = FILESECTIONID_AWAVEINFO;
    pSection->Header.dwSize = sizeof(pSection->Body);
    InitializeAWaveInfo(pModelSelection, &pSection->Body, pReference != nullptr ? &pReference->Body : nullptr);
}

IRESULT ReadAWaveCalibData(VK_AWAVECALIBDATA* p, const BYTE* pBuffer, DWORD dwSize)
{
    return VKSETUP::ReadLeaf(p, pBuffer, dwSize);
}

IRESULT ReadAWaveInfo(VK_AWAVEMONDATAINFO* p, const BYTE* pBuffer, DWORD dwSize)
{
    if (p == nullptr)
        return IRESULT_INVALIDDATA;
    InitializeAWaveInfo(nullptr, p, nullptr);
    // The plain copy stops at CalibData, because the calibration entries carry their own sizes and
    // are read one by one below.
    constexpr DWORD kTail = offsetof(VK_AWAVEMONDATAINFO, CalibData) - offsetof(VK_AWAVEMONDATAINFO, lTriggerPosition);
    static_assert(kTail == 8, "trigger position, interface and filler");
    const BYTE* pRest = nullptr;
    DWORD cbRest = 0;
    const IRESULT r =
        ReadWaveHead(&p->Setup, ReadAWaveMonSetup, &p->lTriggerPosition, kTail, pBuffer, dwSize, &pRest, &cbRest);
    // A record that ends with the tail is complete: both channels keep the default calibration.
    if (IRESULT_FAILED(r) || cbRest == 0)
        return r;
    VKSETUP::ChildReader walk(pRest, cbRest, 2);
    // The entries are matched by position. Once a read is refused, the remaining channels keep
    // their defaults.
    for (auto& calib : p->CalibData) {
        if (!walk.Read(
                [&calib](const BYTE* pChild, DWORD dwLeft) { return ReadAWaveCalibData(&calib, pChild, dwLeft); }))
            break;
    }
    // The walker's result counts only if it reports having ended; otherwise the entries were read
    // and the record is good.
    return walk.Ended() ? walk.Result() : IRESULT_NOERROR;
}

#endif

}  // namespace TALOREN
