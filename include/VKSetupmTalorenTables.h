/*
 * Stored layouts of the standard analyzers beside the setup: the user table sets ("STB1",
 * extended "STB2"), the program set ("SPG1"), the measurement results, the capture data
 * description ("DINF") and the waveform descriptions ("DWI2", "AWDI"; "WINF" in the earlier
 * layout). Every record is its stored little-endian image; gaps are explicit filler members.
 */
#ifndef VK_SETUPM_TALOREN_TABLES_H
#define VK_SETUPM_TALOREN_TABLES_H

#include <cstddef>

#include "VKSetupSection.h"
#include "VKSetupmTalorenConfig.h"
#include "VKSetupmTalorenFuncOption.h"
#include "VKSetupmTalorenSections.h"

namespace TALOREN {

// Both setup types are used here through pointers alone, so these declarations are enough for the
// prototypes below. Code that reads a member of a setup has to include the full definition.
struct VK_STDSETUP;
struct VK_STDSETUPSECTION;

/* ---- Table sets -------------------------------------------------------------------------- */

enum : int {
    // The bound has to stay within a signed 16-bit index, because VK_STDTABLEPOS stores word
    // positions as short int. A full set puts 16384 in the end marker, which fits; a pool of 32768
    // words would push that marker past 32767.
    NOF_VK_DATATABLEDATA = 16384, /* words shared by all tables of a set */
    NOF_VK_STDEXTABLE = 160       /* tables of the extended set */
};

struct VK_STDTABLEPOS {
    // Counted in words from the start of wData, not in bytes from the start of the record. An sTop
    // of 10 therefore refers to byte 72 + 20 = 92 of a standard set, but to byte 648 + 20 = 668 of
    // an extended one.
    short int sTop;     /* index of the table's first word in wData */
    short int sCurrent; /* the table's current length or cursor */
};

/* Pos[nTable] is the end marker: its sTop is the number of words in use. */
struct VK_STDTABLEINFO {
    // Also the index of the end marker, so a value outside 0 to NOF_VK_STDTABLENO_USER makes the
    // lookup of the used length leave Pos. Check it before using it as an index.
    short int nTable;
    short int sPadding;
    // The extra entry leaves room for the end marker when the set is full: with 16 tables the
    // marker sits in Pos[16]. Dropping the + 1 would also move wData from 72 to 68.
    VK_STDTABLEPOS Pos[NOF_VK_STDTABLENO_USER + 1];
};

// In memory the word pool has its full size, while the stored form ends after the words in use.
// With an end marker of 35 the header announces 72 + 2 x 35 = 142 bytes, so sizeof is the upper
// limit of the stored length and not the length to expect.
struct VK_STDTABLESET {
    VK_STDTABLEINFO Info;
    WORD wData[NOF_VK_DATATABLEDATA];
};

struct VK_STDTABLESETSECTION {
    VK_FILESECTIONHEADER Header;
    VK_STDTABLESET Body;
};

// Has the same form as VK_STDTABLEINFO with a longer position array. The two are separate types
// with wData at different offsets, so a pointer to one set must not be cast to the other.
struct VK_STDEXTABLEINFO {
    short int nTable;
    short int sPadding;
    VK_STDTABLEPOS Pos[NOF_VK_STDEXTABLE + 1];
};

struct VK_STDEXTABLESET {
    VK_STDEXTABLEINFO Info;
    // The pool is no larger than that of the standard set, so 160 tables share the same 16384
    // words. More tables do not mean more data.
    WORD wData[NOF_VK_DATATABLEDATA];
};

struct VK_STDEXTABLESETSECTION {
    VK_FILESECTIONHEADER Header;
    VK_STDEXTABLESET Body;
};

static_assert(sizeof(VK_STDTABLEPOS) == 4, "VK_STDTABLEPOS is 4 bytes");
// Two short members take 4 bytes and 17 positions of 4 bytes take 68, which gives 72. This is the
// fixed part of the length announced for a standard set.
static_assert(sizeof(VK_STDTABLEINFO) == 72, "VK_STDTABLEINFO is 72 bytes");
static_assert(offsetof(VK_STDTABLEINFO, Pos) == 4, "Pos at 4");
static_assert(sizeof(VK_STDTABLESET) == 32840, "VK_STDTABLESET is 32840 bytes");
static_assert(offsetof(VK_STDTABLESET, wData) == 72, "wData at 72");
static_assert(sizeof(VK_STDTABLESETSECTION) == 32848, "VK_STDTABLESETSECTION is 32848 bytes");
static_assert(offsetof(VK_STDTABLESETSECTION, Body) == 8, "Body at 8");
// 4 bytes of counters plus 161 positions of 4 bytes make 648. Changing NOF_VK_STDEXTABLE moves the
// word pool and breaks the stored layout.
static_assert(sizeof(VK_STDEXTABLEINFO) == 648, "VK_STDEXTABLEINFO is 648 bytes");
static_assert(sizeof(VK_STDEXTABLESET) == 33416, "VK_STDEXTABLESET is 33416 bytes");
static_assert(offsetof(VK_STDEXTABLESET, wData) == 648, "wData at 648");
static_assert(sizeof(VK_STDEXTABLESETSECTION) == 33424, "VK_STDEXTABLESETSECTION is 33424 bytes");

/* ---- Program set ------------------------------------------------------------------------- */

enum : int {
    NOF_VK_PROGRAMSTEP = 512, /* statements per program */
    // The total for the whole set, 512 x 4 = 2048 statements. Use it for the bounds of Step, and
    // NOF_VK_PROGRAMSTEP for the bounds inside one program.
    NOF_VK_PROGRAMSTEP_ALL = NOF_VK_PROGRAMSTEP * NOF_VK_PROGRAM
};

// Three views of the same 16 bytes, so writing through one changes the others. In the
// little-endian image, dw[0] = 0x11223344 shows up as w[0] = 0x3344 and b[0] = 0x44.
union VK_STDSTATEMENT {
    DWORD dw[4];
    WORD w[8];
    BYTE b[16];
};

struct VK_STDPROGRAMPOS {
    short int sTop;
    short int sCurrent;
};

struct VK_STDPROGRAMINFO {
    short int nProgram;
    short int sPadding;
    // Like the table positions, this array has one entry more than there are programs: 5 entries
    // of 4 bytes after the two short members put Step at 24.
    VK_STDPROGRAMPOS Pos[NOF_VK_PROGRAM + 1];
};

struct VK_STDPROGRAMSET {
    VK_STDPROGRAMINFO Info;
    // One flat array holds the four programs one after the other. With fixed blocks of 512
    // statements, the program with zero-based index 2 begins at Step[1024]; a step index that runs
    // past 511 inside a program lands in the next one.
    VK_STDSTATEMENT Step[NOF_VK_PROGRAMSTEP_ALL];
};

struct VK_STDPROGRAMSETSECTION {
    VK_FILESECTIONHEADER Header;
    VK_STDPROGRAMSET Body;
};

static_assert(sizeof(VK_STDSTATEMENT) == 16, "VK_STDSTATEMENT is 16 bytes");
static_assert(sizeof(VK_STDPROGRAMINFO) == 24, "VK_STDPROGRAMINFO is 24 bytes");
static_assert(sizeof(VK_STDPROGRAMSET) == 32792, "VK_STDPROGRAMSET is 32792 bytes");
static_assert(offsetof(VK_STDPROGRAMSET, Step) == 24, "Step at 24");
static_assert(sizeof(VK_STDPROGRAMSETSECTION) == 32800, "VK_STDPROGRAMSETSECTION is 32800 bytes");

/* ---- Selected records of the capture data setup ------------------------------------------ */

/* The configuration of one protocol; which member is valid follows the protocol. */
struct VK_CONFIGUNION {
    // Lies outside the inner union, so it stays readable whichever protocol is configured. The
    // record itself does not say which member is valid; that must be known from the protocol
    // before Generic is touched.
    DWORD dwSize;
    union {
        VK_CONFIG_ASYNC Async;
        VK_CONFIG_SYNC Sync;
        VK_CONFIG_HDLC Hdlc;
        VK_CONFIG_PPP Ppp;
        VK_CONFIG_IRDA Irda;
        VK_CONFIG_I2C I2c;
        VK_CONFIG_BURST Burst;
        VK_CONFIG_SPI Spi;
    } Generic;
};

/* The option record of one interface; which member is valid follows the interface. */
struct VK_IFOPTIONUNION {
    DWORD dwSize;
    union {
        VK_IFOPTION_RS232 Rs232;
        VK_IFOPTION_RS530 Rs530;
        VK_IFOPTION_PROBE Probe;
    } Generic;
};

// The size word plus 56 bytes for the largest protocol record. A protocol record that grows beyond
// 56 bytes would shift the function options and what follows them in VK_CAPTUREDATASETUP.
static_assert(sizeof(VK_CONFIGUNION) == 60, "VK_CONFIGUNION is 60 bytes");
static_assert(offsetof(VK_CONFIGUNION, Generic) == 4, "Generic at 4");
static_assert(sizeof(VK_IFOPTIONUNION) == 24, "VK_IFOPTIONUNION is 24 bytes");
static_assert(offsetof(VK_IFOPTIONUNION, Generic) == 4, "Generic at 4");

/* ---- Capture data setup ------------------------------------------------------------------ */

/* How a capture was made: mode, recording, and the records its protocol, function and
 * interface select. */
struct VK_CAPTUREDATASETUP {
    DWORD dwSize;
    // Needed to bring the one-byte eInterface to offset 6. The compiler would not insert this gap
    // itself, since a single byte needs no alignment.
    BYTE _filler1[2];
    // Decides which member of InterfaceOption is valid, so the two have to be changed together.
    VK_INTERFACE eInterface;
    BYTE _filler2[1];
    VK_MODESETUP ModeSetup;
    VK_RECORDCONTROL RecordControl;
    VK_CONFIGUNION Config;
    // Takes 496 of the 640 bytes, from 88 up to InterfaceSetup at 584, so a change to the function
    // options is what most easily disturbs this layout.
    VK_FUNCOPTIONUNION FuncOption;
    VK_INTERFACESETUP InterfaceSetup;
    VK_IFOPTIONUNION InterfaceOption;
};

static_assert(sizeof(VK_CAPTUREDATASETUP) == 640, "VK_CAPTUREDATASETUP is 640 bytes");
static_assert(offsetof(VK_CAPTUREDATASETUP, eInterface) == 6, "eInterface at 6");
static_assert(offsetof(VK_CAPTUREDATASETUP, ModeSetup) == 8, "ModeSetup at 8");
static_assert(offsetof(VK_CAPTUREDATASETUP, RecordControl) == 16, "RecordControl at 16");
static_assert(offsetof(VK_CAPTUREDATASETUP, Config) == 28, "Config at 28");
static_assert(offsetof(VK_CAPTUREDATASETUP, FuncOption) == 88, "FuncOption at 88");
static_assert(offsetof(VK_CAPTUREDATASETUP, InterfaceSetup) == 584, "InterfaceSetup at 584");
static_assert(offsetof(VK_CAPTUREDATASETUP, InterfaceOption) == 616, "InterfaceOption at 616");

/* ---- Measurement results ----------------------------------------------------------------- */

enum : int { NOF_VK_ANALOGCHANNEL = 4, NOF_VK_REGISTER = 100, NOF_VK_FLOWCOUNT = 17, NOF_VK_POLLINGSTATION = 32 };
// Well below what the ULONG registers can hold, so the storage type does not enforce it. Code that
// writes a register has to apply the limit itself.
#define VK_REGISTER_MAX_VALUE 999999

struct VK_TIMERRESULT {
    // The current value is kept beside a copy of the timer's settings, so the result can be
    // interpreted without the setup it was measured with.
    ULONG ulNow;
    VK_TIMERSETUP Setup;
};

struct VK_COUNTERRESULT {
    ULONG ulNow;
    VK_COUNTERSETUP Setup;
};

struct VK_FUNCRESULT_ONLINE {
    DWORD dwSize;
};
// These names are aliases of one type, not distinct types. Overloads cannot tell them apart, and
// the function a record belongs to has to be known from elsewhere.
typedef VK_FUNCRESULT_ONLINE VK_FUNCRESULT_MANUAL;
typedef VK_FUNCRESULT_ONLINE VK_FUNCRESULT_BUFSIM;
typedef VK_FUNCRESULT_ONLINE VK_FUNCRESULT_ECHO;

struct VK_FUNCRESULT_DELAY {
    DWORD dwSize;
    ULONG ulTimes;
    ULONG ulCurTime;
    ULONG ulMaxTime;
    ULONG ulAveTime;
    ULONG ulMinTime;
};

struct VK_ANALOGDATA {
    DWORD dwSize;
    LONG lCurrent;
    LONG lMinimum;
    LONG lMaximum;
};

/* Delay figures extended by analog channel readings; the delay record's size leads it. */
struct VK_FUNCRESULT_AIDELAY {
    VK_FUNCRESULT_DELAY Delay;
    ULONG ulAnalogChannel;
    // Four records of 16 bytes, each with its own size word. Together with the 24 bytes of delay
    // figures and the channel word they make 92.
    VK_ANALOGDATA AnalogData[NOF_VK_ANALOGCHANNEL];
};

struct VK_FUNCRESULT_TREND {
    DWORD dwSize;
    DATETIME StartTime;
    DATETIME EndTime;
    // Keeps sCount at 22. Without it sCount would move to 20 while trailing padding still brought
    // the size to 24, so the size check would pass and just the offset check would catch the
    // change.
    BYTE _filler1[2];
    short int sCount;
};

struct VK_BERTDATA {
    ULONG ulSavail;
    ULONG ulLoss;
    ULONG ulESec;
    // Kept as two 32-bit words because a real 64-bit member could be aligned to 8 bytes and open a
    // gap after the three counters before it. The value is ulRBit[1] x 4294967296 + ulRBit[0], so
    // the words 5 and 1 mean 4294967301.
    ULONG ulRBit[2]; /* low word first: one 64-bit count */
    ULONG ulEBit[2];
    ULONG ulRBlock[2];
    ULONG ulEBlock[2];
};

struct VK_FUNCRESULT_BERT {
    DWORD dwSize;
    VK_BERTDATA Data;
};

struct VK_FUNCRESULT_PROGRAM {
    DWORD dwSize;
    ULONG ulReg[NOF_VK_REGISTER];
};

struct VK_FUNCRESULT_FLOW {
    DWORD dwSize;
    ULONG ulTimes;
    ULONG ulCount[NOF_VK_FLOWCOUNT];
};

struct VK_FUNCRESULT_POLLING_SLAVE {
    DWORD dwSize;
    ULONG ulReceive;
    ULONG ulError;
};

struct VK_POLLINGMASTERDATA {
    ULONG ulOkMsg;
    ULONG ulNgMsg;
    ULONG ulErrorMsg;
    ULONG ulTimeOut;
};

struct VK_FUNCRESULT_POLLING_MASTER {
    DWORD dwSize;
    // With 32 stations of 16 bytes plus the size word this is the largest result record, 516
    // bytes, and it therefore sets the size of the result union.
    VK_POLLINGMASTERDATA Data[NOF_VK_POLLINGSTATION];
};

/* The result record of the measured function; every member starts with its size. */
union VK_FUNCRESULT_GENERIC {
    // Overlays the leading size word of the members, including Delay.dwSize inside AiDelay, so the
    // size can be read before the valid member is known. It does not identify the function:
    // Online, Manual, BufSim and Echo share one layout.
    DWORD dwSize;
    VK_FUNCRESULT_ONLINE Online;
    VK_FUNCRESULT_MANUAL Manual;
    VK_FUNCRESULT_BUFSIM BufSim;
    VK_FUNCRESULT_ECHO Echo;
    VK_FUNCRESULT_DELAY Delay;
    VK_FUNCRESULT_AIDELAY AiDelay;
    VK_FUNCRESULT_TREND Trend;
    VK_FUNCRESULT_BERT Bert;
    VK_FUNCRESULT_PROGRAM Program;
    VK_FUNCRESULT_FLOW Flow;
    VK_FUNCRESULT_POLLING_SLAVE PollingSlave;
    VK_FUNCRESULT_POLLING_MASTER PollingMaster;
};

/* The earlier result record: its counters, timers and counters are also held, in full, by
 * the extended records of VK_MEASURERESULTSEX. */
struct VK_MEASURERESULTS {
    DWORD dwSize;
    ULONG _ulSdCounter;
    ULONG _ulRdCounter;
    // The bounds here and on _Counter are a literal 2 and do not follow NOF_VK_TIMERRESULT. That
    // keeps FuncResult at 68 in both layouts; further timers and counters have a place only in the
    // extended sets.
    VK_TIMERRESULT _Timer[2];
    VK_COUNTERRESULT _Counter[2];
    VK_FUNCRESULT_GENERIC FuncResult;
};

struct VK_MEASUREINFO {
    VK_DWORD dwSize;
    VK_DATETIME StartTime;
    VK_DATETIME StopTime;
    VK_DWORD dwFlags;
    VK_DWORD dwModel;
    VK_DWORD dwExboard;
    // A 16-byte field, so a terminated string has at most 15 characters. Limit reads to the field,
    // because dwVersion follows it directly.
    char szSerialNumber[16];
    VK_DWORD dwVersion;
};

struct VK_DATACOUNTER {
    DWORD dwSize;
    ULONG ulSdCounter;
    ULONG ulRdCounter;
};

#if VKPC_LEGACY_LAYOUT
// The layout switch must have the same value in every source file that shares these records.
// Otherwise one side sees two slots and the other four, and the offsets differ from the counter
// set onward.
enum : int { NOF_VK_TIMERRESULT = 2, NOF_VK_COUNTERRESULT = 2 };
#else
// Also the branch taken when the macro is not defined, since an undefined name counts as 0 in #if.
enum : int { NOF_VK_TIMERRESULT = 4, NOF_VK_COUNTERRESULT = 4 };
#endif

struct VK_TIMERRESULTSET {
    DWORD dwSize;
    // The number of entries is stored apart from the array bound. Limit it to 0 to
    // NOF_VK_TIMERRESULT before looping over Timer, as a count of 4 is valid in one layout and too
    // large in the other.
    int32_t nTimers;
    VK_TIMERRESULT Timer[NOF_VK_TIMERRESULT];
};

struct VK_COUNTERRESULTSET {
    DWORD dwSize;
    int32_t nCounters;
    VK_COUNTERRESULT Counter[NOF_VK_COUNTERRESULT];
};

// The earlier record comes first and keeps its full size, so its fields have the same offsets as
// in a plain VK_MEASURERESULTS. The additions follow it, and the two sets whose size depends on
// the layout are placed last so that the parts before them do not move.
struct VK_MEASURERESULTSEX {
    VK_MEASURERESULTS Results;
    VK_MEASUREINFO MeasureInfo;
    VK_DATACOUNTER DataCounter;
    VK_TIMERRESULTSET TimerResultSet;
    VK_COUNTERRESULTSET CounterResultSet;
};

static_assert(sizeof(VK_TIMERRESULT) == 16, "VK_TIMERRESULT is 16 bytes");
static_assert(sizeof(VK_COUNTERRESULT) == 12, "VK_COUNTERRESULT is 12 bytes");
static_assert(sizeof(VK_FUNCRESULT_DELAY) == 24, "VK_FUNCRESULT_DELAY is 24 bytes");
static_assert(sizeof(VK_FUNCRESULT_AIDELAY) == 92, "VK_FUNCRESULT_AIDELAY is 92 bytes");
static_assert(sizeof(VK_FUNCRESULT_TREND) == 24, "VK_FUNCRESULT_TREND is 24 bytes");
static_assert(offsetof(VK_FUNCRESULT_TREND, sCount) == 22, "sCount at 22");
static_assert(sizeof(VK_BERTDATA) == 44, "VK_BERTDATA is 44 bytes");
static_assert(sizeof(VK_FUNCRESULT_BERT) == 48, "VK_FUNCRESULT_BERT is 48 bytes");
static_assert(sizeof(VK_FUNCRESULT_PROGRAM) == 404, "VK_FUNCRESULT_PROGRAM is 404 bytes");
static_assert(sizeof(VK_FUNCRESULT_FLOW) == 76, "VK_FUNCRESULT_FLOW is 76 bytes");
static_assert(sizeof(VK_FUNCRESULT_POLLING_SLAVE) == 12, "VK_FUNCRESULT_POLLING_SLAVE is 12 bytes");
static_assert(sizeof(VK_FUNCRESULT_POLLING_MASTER) == 516, "VK_FUNCRESULT_POLLING_MASTER is 516 bytes");
// Equal to the largest member, the polling master. Enlarging another result beyond 516 bytes would
// change the union and shift MeasureInfo and the parts behind it.
static_assert(sizeof(VK_FUNCRESULT_GENERIC) == 516, "VK_FUNCRESULT_GENERIC is 516 bytes");
static_assert(sizeof(VK_MEASURERESULTS) == 584, "VK_MEASURERESULTS is 584 bytes");
static_assert(offsetof(VK_MEASURERESULTS, _Timer) == 12, "_Timer at 12");
static_assert(offsetof(VK_MEASURERESULTS, _Counter) == 44, "_Counter at 44");
static_assert(offsetof(VK_MEASURERESULTS, FuncResult) == 68, "FuncResult at 68");
static_assert(sizeof(VK_MEASUREINFO) == 52, "VK_MEASUREINFO is 52 bytes");
static_assert(offsetof(VK_MEASUREINFO, dwFlags) == 20, "dwFlags at 20");
static_assert(offsetof(VK_MEASUREINFO, szSerialNumber) == 32, "szSerialNumber at 32");
static_assert(offsetof(VK_MEASUREINFO, dwVersion) == 48, "dwVersion at 48");
static_assert(sizeof(VK_DATACOUNTER) == 12, "VK_DATACOUNTER is 12 bytes");
static_assert(offsetof(VK_MEASURERESULTSEX, MeasureInfo) == 584, "MeasureInfo at 584");
static_assert(offsetof(VK_MEASURERESULTSEX, DataCounter) == 636, "DataCounter at 636");
static_assert(offsetof(VK_MEASURERESULTSEX, TimerResultSet) == 648, "TimerResultSet at 648");
#if VKPC_LEGACY_LAYOUT
static_assert(sizeof(VK_TIMERRESULTSET) == 40, "VK_TIMERRESULTSET is 40 bytes");
static_assert(sizeof(VK_COUNTERRESULTSET) == 32, "VK_COUNTERRESULTSET is 32 bytes");
// 648 + 40 + 32 = 720, which is 56 bytes less than the other layout: two timers of 16 bytes and
// two counters of 12 bytes fewer.
static_assert(sizeof(VK_MEASURERESULTSEX) == 720, "VK_MEASURERESULTSEX is 720 bytes");
#else
static_assert(sizeof(VK_TIMERRESULTSET) == 72, "VK_TIMERRESULTSET is 72 bytes");
static_assert(sizeof(VK_COUNTERRESULTSET) == 56, "VK_COUNTERRESULTSET is 56 bytes");
static_assert(offsetof(VK_MEASURERESULTSEX, CounterResultSet) == 720, "CounterResultSet at 720");
static_assert(sizeof(VK_MEASURERESULTSEX) == 776, "VK_MEASURERESULTSEX is 776 bytes");
#endif

/* ---- Capture data description ------------------------------------------------------------ */

struct VK_CAPTUREDATAINFO {
    DWORD dwSize;
    VK_CAPTUREDATASETUP Setup;
    // The part whose size varies with the layout comes last, so Setup at 4 and ResultsEx at 644
    // hold in both.
    VK_MEASURERESULTSEX ResultsEx;
};

struct VK_CAPTUREDATAINFOSECTION {
    VK_FILESECTIONHEADER Header;
    VK_CAPTUREDATAINFO Body;
};

static_assert(offsetof(VK_CAPTUREDATAINFO, ResultsEx) == 644, "ResultsEx at 644");
#if VKPC_LEGACY_LAYOUT
static_assert(sizeof(VK_CAPTUREDATAINFO) == 1364, "VK_CAPTUREDATAINFO is 1364 bytes");
#else
static_assert(sizeof(VK_CAPTUREDATAINFO) == 1420, "VK_CAPTUREDATAINFO is 1420 bytes");
#endif
// Written relative to the body because the body has two possible sizes: 1364 + 8 = 1372 or 1420 +
// 8 = 1428 bytes.
static_assert(sizeof(VK_CAPTUREDATAINFOSECTION) == sizeof(VK_CAPTUREDATAINFO) + 8, "header and body");

/* ---- Waveform descriptions --------------------------------------------------------------- */

#if VKPC_LEGACY_LAYOUT
struct VK_WAVEMONDATAINFO {
    DWORD dwSize;
    VK_WAVEMONSETUP Setup;
    // The field is signed so that -1 can mark the unknown case, and 0 remains an ordinary
    // position. Test for -1 before using it as an index.
    LONG lTriggerPosition; /* -1 when unknown */
};

struct VK_WAVEMONDATAINFOSECTION {
    VK_FILESECTIONHEADER Header;
    VK_WAVEMONDATAINFO Body;
};

static_assert(sizeof(VK_WAVEMONDATAINFO) == 40, "VK_WAVEMONDATAINFO is 40 bytes");
static_assert(sizeof(VK_WAVEMONDATAINFOSECTION) == 48, "VK_WAVEMONDATAINFOSECTION is 48 bytes");
#else
// Stores the interface with the waveform, which the earlier layout's description does not. The
// record can then be read without the capture data description.
struct VK_DWAVEMONDATAINFO {
    DWORD dwSize;
    VK_DWAVEMONSETUP Setup;
    LONG lTriggerPosition; /* -1 when unknown */
    VK_INTERFACE eInterface;
    // Fills bytes 45 to 47 after the one-byte interface. As a named member it can be set
    // explicitly, so no undefined bytes reach the stored image.
    BYTE _filler1[3];
};

struct VK_DWAVEMONDATAINFOSECTION {
    VK_FILESECTIONHEADER Header;
    VK_DWAVEMONDATAINFO Body;
};

struct VK_AWAVECALIBDATA {
    DWORD dwSize;
    LONG lOffsetFirst;
    LONG lOffsetLatter;
};

struct VK_AWAVEMONDATAINFO {
    DWORD dwSize;
    VK_AWAVEMONSETUP Setup;
    LONG lTriggerPosition; /* -1 when unknown */
    VK_INTERFACE eInterface;
    // Brings CalibData to a multiple of four: the interface is at 28, these bytes are 29 to 31,
    // and the calibration begins at 32.
    BYTE _filler1[3];
    // Two records of 12 bytes fill 32 to 55, and lZeroPosition follows at 56. Each carries its own
    // size word.
    VK_AWAVECALIBDATA CalibData[2];
    LONG lZeroPosition;
};

struct VK_AWAVEMONDATAINFOSECTION {
    VK_FILESECTIONHEADER Header;
    VK_AWAVEMONDATAINFO Body;
};

// The parentheses keep the minus sign attached to the number when the macro is used inside a
// larger expression.
#define VK_AWAVECALIB_OFFSETLATTER_DEFAULT (-8388608)

static_assert(sizeof(VK_DWAVEMONDATAINFO) == 48, "VK_DWAVEMONDATAINFO is 48 bytes");
static_assert(offsetof(VK_DWAVEMONDATAINFO, lTriggerPosition) == 40, "lTriggerPosition at 40");
static_assert(offsetof(VK_DWAVEMONDATAINFO, eInterface) == 44, "eInterface at 44");
static_assert(sizeof(VK_DWAVEMONDATAINFOSECTION) == 56, "VK_DWAVEMONDATAINFOSECTION is 56 bytes");
static_assert(sizeof(VK_AWAVECALIBDATA) == 12, "VK_AWAVECALIBDATA is 12 bytes");
static_assert(sizeof(VK_AWAVEMONDATAINFO) == 60, "VK_AWAVEMONDATAINFO is 60 bytes");
static_assert(offsetof(VK_AWAVEMONDATAINFO, lTriggerPosition) == 24, "lTriggerPosition at 24");
static_assert(offsetof(VK_AWAVEMONDATAINFO, CalibData) == 32, "CalibData at 32");
static_assert(offsetof(VK_AWAVEMONDATAINFO, lZeroPosition) == 56, "lZeroPosition at 56");
static_assert(sizeof(VK_AWAVEMONDATAINFOSECTION) == 68, "VK_AWAVEMONDATAINFOSECTION is 68 bytes");
#endif

/* ---- Functions --------------------------------------------------------------------------- */
/*
 * Readers take the bytes available at pBuffer (not a record size) and never look past them;
 * they return IRESULT_NOERROR or IRESULT_INVALIDDATA. Checks repair and return true when they
 * changed a field. A null model selection or reference setup means none is known.
 * Functions without VK_EXPORT serve the library itself and are not exported.
 */

/* Standard table set: 16 tables; the header announces 72 + 2 x the words in use. */
void InitializeStdTableSet(VK_STDTABLESET* p);
// dwSize counts the bytes left from pBuffer, not sizeof(VK_STDTABLESET). A shortened set is a
// normal stored form, so a caller must not demand 32840 bytes before calling.
IRESULT ReadStdTableSet(VK_STDTABLESET* p, const BYTE* pBuffer, DWORD dwSize);
// The result reports whether something was repaired, not whether the set was valid. True means
// that the contents now differ from what was passed in, so treating it as success inverts the
// meaning.
bool CheckStdTableSet(VK_STDTABLESET* p);
VK_EXPORT void InitializeStdTableSetSection(VK_STDTABLESETSECTION* pSection);
// Here pBuffer points at the section header, whereas ReadStdTableSet starts at the body 8 bytes
// further on. Mixing the two would make header bytes be taken for the table count.
VK_EXPORT IRESULT ReadStdTableSetSection(VK_STDTABLESETSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);

/* Extended table set: 160 tables; the header announces 648 + 2 x the words in use. */
void InitializeStdExTableSet(VK_STDEXTABLESET* p);
IRESULT ReadStdExTableSet(VK_STDEXTABLESET* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckStdExTableSet(VK_STDEXTABLESET* p);
void InitializeStdExTableSetSection(VK_STDEXTABLESETSECTION* pSection);
IRESULT ReadStdExTableSetSection(VK_STDEXTABLESETSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);

/* Program set: four programs of 512 statements at fixed positions. */
void InitializeStdProgramSet(VK_STDPROGRAMSET* p);
IRESULT ReadStdProgramSet(VK_STDPROGRAMSET* p, const BYTE* pBuffer, DWORD dwSize);
// Follows the same convention as the table checks: false means that nothing had to be changed.
bool CheckStdProgramSet(VK_STDPROGRAMSET* p);
VK_EXPORT void InitializeStdProgramSetSection(VK_STDPROGRAMSETSECTION* pSection);
VK_EXPORT IRESULT ReadStdProgramSetSection(VK_STDPROGRAMSETSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);

/* Which record a selector chooses, and the size the initializers give it. */
DWORD GetFuncResultSize(int eFunction, int ePollingMode);

/* Capture data setup. */
void InitializeStdDataSetup(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATASETUP* p);
// Told apart from the two-argument form by the number of arguments, so an explicit null reference
// still selects this one.
VK_EXPORT void InitializeStdDataSetup(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATASETUP* p,
                                      const VK_STDSETUP* pReference);
IRESULT ReadStdDataSetup(VK_CAPTUREDATASETUP* p, const BYTE* pBuffer, DWORD dwSize);

/* Measurement results and their parts. */
void InitializeStdResults(VK_MEASURERESULTS* p, const VK_STDSETUP* pReference);
IRESULT ReadStdResults(VK_MEASURERESULTS* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeStdResultsEx(VK_MEASURERESULTSEX* p, const VK_STDSETUP* pReference);
// Differs from the overload above just in the pointer type of the second argument. A bare nullptr
// is therefore ambiguous and does not compile; cast it to the intended type. The data setup is
// also taken as non-const, so a const one cannot be passed.
VK_EXPORT void InitializeStdResultsEx(VK_MEASURERESULTSEX* p, VK_CAPTUREDATASETUP* pDataSetup);
IRESULT ReadStdResultsEx(VK_MEASURERESULTSEX* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeMeasureInfo(VK_MEASUREINFO* p);
IRESULT ReadMeasureInfo(VK_MEASUREINFO* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeDataCounter(VK_DATACOUNTER* p);
IRESULT ReadDataCounter(VK_DATACOUNTER* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeTimerResultSet(VK_TIMERRESULTSET* p);
void InitializeTimerResultSet(VK_TIMERRESULTSET* p, const VK_STDSETUP* pReference);
IRESULT ReadTimerResultSet(VK_TIMERRESULTSET* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeCounterResultSet(VK_COUNTERRESULTSET* p);
void InitializeCounterResultSet(VK_COUNTERRESULTSET* p, const VK_STDSETUP* pReference);
IRESULT ReadCounterResultSet(VK_COUNTERRESULTSET* p, const BYTE* pBuffer, DWORD dwSize);

/* Capture data description: data setup plus extended results. */
void InitializeStdDataInfo(const VK_MODELSELECTION* pModelSelection, VK_CAPTUREDATAINFO* p,
                           const VK_STDSETUP* pReference);
// Expects the body without its section header. When a nested part is read, the size has to shrink
// with the position: of 1420 bytes available at the start of the description, 776 remain at
// ResultsEx.
VK_EXPORT IRESULT ReadStdDataInfo(VK_CAPTUREDATAINFO* p, const BYTE* pBuffer, DWORD dwSize);
// Takes the reference as a whole setup section, while InitializeStdDataInfo takes the setup inside
// it. The two pointer types are not interchangeable.
VK_EXPORT void InitializeStdDataInfoSection(const VK_MODELSELECTION* pModelSelection,
                                            VK_CAPTUREDATAINFOSECTION* pSection, const VK_STDSETUPSECTION* pReference);
VK_EXPORT IRESULT ReadStdDataInfoSection(VK_CAPTUREDATAINFOSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);

/* Waveform descriptions. */
#if VKPC_LEGACY_LAYOUT
VK_EXPORT void InitializeWaveInfo(const VK_MODELSELECTION* pModelSelection, VK_WAVEMONDATAINFO* p,
                                  const VK_STDSETUP* pReference);
VK_EXPORT void InitializeWaveInfoSection(const VK_MODELSELECTION* pModelSelection, VK_WAVEMONDATAINFOSECTION* pSection,
                                         const VK_STDSETUPSECTION* pReference);
VK_EXPORT IRESULT ReadWaveInfo(VK_WAVEMONDATAINFO* p, const BYTE* pBuffer, DWORD dwSize);
#else
// Exists only in the layout with separate digital and analog descriptions. Code that must build
// for both layouts needs the same #if around its calls, because the earlier one declares
// InitializeWaveInfo instead.
VK_EXPORT void InitializeDWaveInfo(const VK_MODELSELECTION* pModelSelection, VK_DWAVEMONDATAINFO* p,
                                   const VK_STDSETUP* pReference);
VK_EXPORT void InitializeDWaveInfoSection(const VK_MODELSELECTION* pModelSelection,
                                          VK_DWAVEMONDATAINFOSECTION* pSection, const VK_STDSETUPSECTION* pReference);
VK_EXPORT IRESULT ReadDWaveInfo(VK_DWAVEMONDATAINFO* p, const BYTE* pBuffer, DWORD dwSize);

VK_EXPORT void InitializeAWaveInfo(const VK_MODELSELECTION* pModelSelection, VK_AWAVEMONDATAINFO* p,
                                   const VK_STDSETUP* pReference);
VK_EXPORT void InitializeAWaveInfoSection(const VK_MODELSELECTION* pModelSelection,
                                          VK_AWAVEMONDATAINFOSECTION* pSection, const VK_STDSETUPSECTION* pReference);
VK_EXPORT IRESULT ReadAWaveInfo(VK_AWAVEMONDATAINFO* p, const BYTE* pBuffer, DWORD dwSize);
// Handles one calibration record, so an analog description with its two records needs it once for
// each, with the remaining size reduced for the second.
IRESULT ReadAWaveCalibData(VK_AWAVECALIBDATA* p, const BYTE* pBuffer, DWORD dwSize);
#endif

}  // namespace TALOREN

#endif /* VK_SETUPM_TALOREN_TABLES_H */
