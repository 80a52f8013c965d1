// Setup layouts of the exchangeable-board analyzers (namespaces ZEN1, XB9X, ZEN1RT, XB5T,
// XB6F). Each is a section header and a body whose members are size-prefixed elements. The
// library knows the inner layout only of the elements it edits; every other element is carried
// as an opaque image between analyzer and application, so the layouts are mostly sizes.
//
// ZEN1RT shares its first seven elements with the standard layout, so those are the standard
// records. The four LAN-type layouts share the shape of their capture and record elements.
#ifndef VK_SIMPLE_EXBOARD_SETUP_H
#define VK_SIMPLE_EXBOARD_SETUP_H

#include <cstddef>

#include "VKSetupmTaloren.h"

namespace EXBOARD {

// An element whose inner layout the library does not interpret: its size word and the rest.
template <std::size_t N>
struct VK_OPAQUEELEMENT {
    DWORD dwSize;
    BYTE Data[N - 4];
};

// Capture buffer element of the LAN-type layouts.
struct VK_LANCAPTURESET {
    DWORD dwSize;
    BYTE eCaptureBuf;
    BYTE Data[15];
};
static_assert(sizeof(VK_LANCAPTURESET) == 20, "LAN capture element is 20 bytes");
static_assert(offsetof(VK_LANCAPTURESET, eCaptureBuf) == 4, "eCaptureBuf at 4");

// Record control element of the LAN-type layouts.
struct VK_LANRECORDCONTROL {
    DWORD dwSize;
    BYTE _filler1[2];
    BYTE eTimeStampRec;
    BYTE eRunSaveDrive;
    BYTE eTimeSyncMode;
    BYTE fRisingPPS;
    BYTE _filler2[2];
};
static_assert(sizeof(VK_LANRECORDCONTROL) == 12, "LAN record element is 12 bytes");
static_assert(offsetof(VK_LANRECORDCONTROL, eTimeStampRec) == 6, "eTimeStampRec at 6");
static_assert(offsetof(VK_LANRECORDCONTROL, fRisingPPS) == 9, "fRisingPPS at 9");

// The body shared by the LAN-type layouts; they differ only in three element sizes.
template <std::size_t FuncOptionSize, std::size_t IfOptionSize>
struct VK_LANSETUP {
    DWORD dwSize;
    VK_MODESETUP ModeSetup;
    VK_OPAQUEELEMENT<636> Config;
    VK_OPAQUEELEMENT<FuncOptionSize> FuncOption;
    VK_OPAQUEELEMENT<416> TriggerSet;
    VK_OPAQUEELEMENT<4> InterfaceSetup;
    VK_OPAQUEELEMENT<IfOptionSize> InterfaceOption;
    VK_LANCAPTURESET CaptureSet;
    VK_LANRECORDCONTROL RecordControl;
    VK_OPAQUEELEMENT<4> DisplayControl;
    VK_OPAQUEELEMENT<192> FindSetup;
    VK_OPAQUEELEMENT<4> TblEditCmdSetup;
    VK_OPAQUEELEMENT<4> FileSaveSetup;
    VK_OPAQUEELEMENT<48> MiscSetup;
};

}  // namespace EXBOARD

namespace ZEN1 {
struct VK_ANASETUP : EXBOARD::VK_LANSETUP<144, 24> {};
struct VK_ANASETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_ANASETUP Body;
};
static_assert(sizeof(VK_ANASETUP) == 1520, "ZEN1 body is 1520 bytes");
static_assert(sizeof(VK_ANASETUPSECTION) == 1528, "ZEN1 section is 1528 bytes");
}  // namespace ZEN1

namespace XB9X {
struct VK_ANASETUP : EXBOARD::VK_LANSETUP<108, 20> {};
struct VK_ANASETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_ANASETUP Body;
};
static_assert(sizeof(VK_ANASETUP) == 1480, "XB9X body is 1480 bytes");
static_assert(sizeof(VK_ANASETUPSECTION) == 1488, "XB9X section is 1488 bytes");
static_assert(offsetof(VK_ANASETUPSECTION, Body.CaptureSet.eCaptureBuf) == 1208, "capture buffer at 1208");
}  // namespace XB9X

namespace XB5T {
struct VK_ANASETUP : EXBOARD::VK_LANSETUP<140, 24> {};
struct VK_ANASETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_ANASETUP Body;
};
static_assert(sizeof(VK_ANASETUP) == 1516, "XB5T body is 1516 bytes");
static_assert(sizeof(VK_ANASETUPSECTION) == 1524, "XB5T section is 1524 bytes");
}  // namespace XB5T

namespace XB6F {
struct VK_ANASETUP : EXBOARD::VK_LANSETUP<108, 24> {};
struct VK_ANASETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_ANASETUP Body;
};
static_assert(sizeof(VK_ANASETUP) == 1484, "XB6F body is 1484 bytes");
static_assert(sizeof(VK_ANASETUPSECTION) == 1492, "XB6F section is 1492 bytes");
}  // namespace XB6F

namespace ZEN1RT {

// Record control: the standard fields at the standard places, then the time-sync fields.
struct VK_RECORDCONTROL {
    DWORD dwSize;
    BYTE eIdleTimeRec;
    BYTE eTimeStampRec;
    BYTE eHsTimeStampRec;
    BYTE fLineStateRec;
    BYTE fTimeStampExtend;
    BYTE eRunSaveDrive;
    BYTE eCapCtrl;
    BYTE _filler1;
    BYTE eTimeSyncMode;
    BYTE fRisingPPS;
    BYTE _filler2[2];
};
static_assert(sizeof(VK_RECORDCONTROL) == 16, "ZEN1RT record element is 16 bytes");
static_assert(offsetof(VK_RECORDCONTROL, eRunSaveDrive) == 9, "eRunSaveDrive at 9");
static_assert(offsetof(VK_RECORDCONTROL, eTimeSyncMode) == 12, "eTimeSyncMode at 12");

struct VK_DISPLAYCONTROL {
    DWORD dwSize;
    BYTE Data1[7];
    BYTE fBscTranslate;
    BYTE Data2[2792];
};
static_assert(sizeof(VK_DISPLAYCONTROL) == 2804, "ZEN1RT display element is 2804 bytes");
static_assert(offsetof(VK_DISPLAYCONTROL, fBscTranslate) == 11, "fBscTranslate at 11");

struct VK_ANASETUP {
    DWORD dwSize;
    VK_MODESETUP ModeSetup;
    TALOREN::VK_CONFIG Config;
    TALOREN::VK_FUNCOPTION FuncOption;
#if VKPC_LEGACY_LAYOUT
    // The board's trigger set (8 triggers) is larger than the earlier standard revision's, so the
    // 32-bit library carries it whole and unread.
    EXBOARD::VK_OPAQUEELEMENT<1116> TriggerSet;
#else
    TALOREN::VK_TRIGGERSETSETUP TriggerSet;
#endif
    TALOREN::VK_INTERFACESETUP InterfaceSetup;
    TALOREN::VK_IFOPTION InterfaceOption;
    TALOREN::VK_CAPTUREBUFSETUP CaptureSet;
    VK_RECORDCONTROL RecordControl;
    VK_DISPLAYCONTROL DisplayControl;
    EXBOARD::VK_OPAQUEELEMENT<168> FindSetup;
    EXBOARD::VK_OPAQUEELEMENT<4> TblEditCmdSetup;
    EXBOARD::VK_OPAQUEELEMENT<4> FileSaveSetup;
    EXBOARD::VK_OPAQUEELEMENT<48> MiscSetup;
    EXBOARD::VK_OPAQUEELEMENT<36> DWaveMonSetup;
    EXBOARD::VK_OPAQUEELEMENT<20> AWaveMonSetup;
};
struct VK_ANASETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_ANASETUP Body;
};
static_assert(sizeof(VK_ANASETUP) == 5292, "ZEN1RT body is 5292 bytes");
static_assert(sizeof(VK_ANASETUPSECTION) == 5300, "ZEN1RT section is 5300 bytes");
static_assert(offsetof(VK_ANASETUP, TriggerSet) == offsetof(TALOREN::VK_STDSETUP, TriggerSet),
              "mode setup to function options where the standard layout has them");
#if !VKPC_LEGACY_LAYOUT
static_assert(offsetof(VK_ANASETUP, CaptureSet) == offsetof(TALOREN::VK_STDSETUP, CaptureSet),
              "capture element where the standard layout has it");
#endif

}  // namespace ZEN1RT

#endif
