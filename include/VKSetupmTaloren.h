/*
 * The standard setup of the main analyzer families (namespace TALOREN): the whole setup, its
 * section, the reader with its per-model rules for function and protocol, the consistency
 * pass, the initializers and the model tables for line speeds and provisional interfaces.
 * All functions work on caller memory only and may run on any thread.
 */
#ifndef VK_SETUPM_TALOREN_H
#define VK_SETUPM_TALOREN_H

#include <cstddef>

#include "VKSetupSection.h"
#include "VKSetupmTalorenConfig.h"
#include "VKSetupmTalorenFuncOption.h"
#include "VKSetupmTalorenSections.h"
#include "VKSetupmTalorenTables.h"

namespace TALOREN {

struct VK_STDSETUP {
    DWORD dwSize;
    VK_MODESETUP ModeSetup;
    VK_CONFIG Config;
    VK_FUNCOPTION FuncOption;
    VK_TRIGGERSETSETUP TriggerSet;
    VK_INTERFACESETUP InterfaceSetup;
    VK_IFOPTION InterfaceOption;
    VK_CAPTUREBUFSETUP CaptureSet;
    VK_RECORDCONTROL RecordControl;
    VK_DISPLAYCONTROL DisplayControl;
    VK_FINDSETUP FindSetup;
    VK_TBLEDITCMDSETUP TblEditCmdSetup;
    VK_FILESAVESETUP FileSaveSetup;
    VK_MISCSETUP MiscSetup;
#if VKPC_LEGACY_LAYOUT
    VK_WAVEMONSETUP WaveMonSetup;
#else
    VK_DWAVEMONSETUP DWaveMonSetup;
    VK_AWAVEMONSETUP AWaveMonSetup;
#endif
};

struct VK_STDSETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_STDSETUP Body;
};

static_assert(offsetof(VK_STDSETUP, ModeSetup) == 4, "ModeSetup at 4");
static_assert(offsetof(VK_STDSETUP, Config) == 12, "Config at 12");
static_assert(offsetof(VK_STDSETUP, FuncOption) == 328, "FuncOption at 328");
static_assert(offsetof(VK_STDSETUP, TriggerSet) == 964, "TriggerSet at 964");
static_assert(offsetof(VK_STDSETUPSECTION, Body) == 8, "Body after the header");
#if !VKPC_LEGACY_LAYOUT
static_assert(offsetof(VK_STDSETUP, InterfaceSetup) == 2080, "InterfaceSetup at 2080");
static_assert(offsetof(VK_STDSETUP, InterfaceOption) == 2112, "InterfaceOption at 2112");
static_assert(offsetof(VK_STDSETUP, CaptureSet) == 2172, "CaptureSet at 2172");
static_assert(offsetof(VK_STDSETUP, RecordControl) == 2192, "RecordControl at 2192");
static_assert(offsetof(VK_STDSETUP, DisplayControl) == 2204, "DisplayControl at 2204");
static_assert(offsetof(VK_STDSETUP, FindSetup) == 4744, "FindSetup at 4744");
static_assert(offsetof(VK_STDSETUP, TblEditCmdSetup) == 4852, "TblEditCmdSetup at 4852");
static_assert(offsetof(VK_STDSETUP, FileSaveSetup) == 4868, "FileSaveSetup at 4868");
static_assert(offsetof(VK_STDSETUP, MiscSetup) == 4888, "MiscSetup at 4888");
static_assert(offsetof(VK_STDSETUP, DWaveMonSetup) == 4936, "DWaveMonSetup at 4936");
static_assert(offsetof(VK_STDSETUP, AWaveMonSetup) == 4972, "AWaveMonSetup at 4972");
static_assert(sizeof(VK_STDSETUP) == 4992, "VK_STDSETUP is 4992 bytes");
static_assert(sizeof(VK_STDSETUPSECTION) == 5000, "VK_STDSETUPSECTION is 5000 bytes");
static_assert(offsetof(VK_STDSETUPSECTION, Body.DisplayControl.fBscTranslate) == 2223,
              "fBscTranslate at 2223 in the section");
#else
static_assert(offsetof(VK_STDSETUP, InterfaceSetup) == 1528, "InterfaceSetup at 1528");
static_assert(offsetof(VK_STDSETUP, CaptureSet) == 1620, "CaptureSet at 1620");
static_assert(offsetof(VK_STDSETUP, RecordControl) == 1640, "RecordControl at 1640");
static_assert(offsetof(VK_STDSETUP, DisplayControl) == 1652, "DisplayControl at 1652");
static_assert(offsetof(VK_STDSETUP, FindSetup) == 1684, "FindSetup after the 32-byte display control");
static_assert(offsetof(VK_STDSETUP, WaveMonSetup) == 1876, "WaveMonSetup at 1876");
static_assert(sizeof(VK_STDSETUP) == 1908, "VK_STDSETUP is 1908 bytes in the earlier layout");
static_assert(sizeof(VK_STDSETUPSECTION) == 1916, "VK_STDSETUPSECTION is 1916 bytes in the earlier layout");
static_assert(offsetof(VK_STDSETUPSECTION, Body.DisplayControl.fBscTranslate) == 1671,
              "fBscTranslate at 1671 in the section");
#endif

/* Reads a section headed "STUP" or "SUP2" (dwSize = bytes available at pBuffer). Returns
 * IRESULT_NOERROR, IRESULT_INVALIDDATA for a structural fault, or VK_RESULT_INVALIDDATA when
 * the function or protocol does not fit the model; with fStrict, a mode the model would have
 * to have replaced is refused too. */
VK_EXPORT IRESULT ReadStdSetupSection(const VK_MODELSELECTION* pModelSelection, VK_STDSETUPSECTION* pSection,
                                      const BYTE* pBuffer, DWORD dwSize, bool fStrict);
/* Header "SUP2" with the body size, body defaulted for the model. */
VK_EXPORT void InitializeStdSetupSection(const VK_MODELSELECTION* pModelSelection, VK_STDSETUPSECTION* pSection);

VK_EXPORT void InitializeStdSetup(const VK_MODELSELECTION* pModelSelection, VK_STDSETUP* pStdSetup);
VK_EXPORT IRESULT ReadStdSetup(const VK_MODELSELECTION* pModelSelection, VK_STDSETUP* pStdSetup, const BYTE* pBuffer,
                               DWORD dwSize, bool fStrict);
/* Brings the mode and every child into range; true when anything changed. */
VK_EXPORT bool CheckStdSetup(const VK_MODELSELECTION* pModelSelection, VK_STDSETUP* pStdSetup);

/* The interface that data captured under pSetup (may be null) is attributed to. */
VK_EXPORT VK_INTERFACE GetProvisionalInterface(const VK_MODELSELECTION* pModelSelection, const VK_STDSETUP* pSetup);

VK_EXPORT void CopyMemory(void* pDst, const void* pSrc, uint32_t len);
VK_EXPORT void FillMemory(void* pDst, uint32_t len, unsigned char fill);

}  // namespace TALOREN

#endif /* VK_SETUPM_TALOREN_H */
