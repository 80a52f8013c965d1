/*
 * Function options of the standard setup: one option record per measuring or simulation
 * function, held together in the counted container TALOREN::VK_FUNCOPTION, and the selected
 * record TALOREN::VK_FUNCOPTIONUNION that carries the record of one function.
 * Every record is its stored little-endian image; gaps are explicit filler members.
 */
#ifndef VK_SETUPM_TALOREN_FUNCOPTION_H
#define VK_SETUPM_TALOREN_FUNCOPTION_H

#include <cstddef>

#include "VKSetupSection.h"

namespace TALOREN {

// The options use one-byte aliases with unnamed enums: a field accepts any byte value, and only
// the Check functions bring a stray one back into range.
typedef char VK_AUTOCONFIGMODE;
enum : VK_AUTOCONFIGMODE { VK_AUTOCONFIGMODE_STOP = 0, VK_AUTOCONFIGMODE_RUN = 1 };

typedef char VK_TRENDEVENT;
enum : VK_TRENDEVENT { VK_TRENDEVENT_DATA = 0, VK_TRENDEVENT_FRAME = 1, VK_TRENDEVENT_TRIGGER = 2 };

// Three fixed steps. The trend record also has a number with a unit, sTimeResolution and
// eTimeUnit, which can express times between them.
typedef char VK_TRENDTIMERESO;
enum : VK_TRENDTIMERESO { VK_TRENDTIMERESO_10MIN = 0, VK_TRENDTIMERESO_1HOUR = 1, VK_TRENDTIMERESO_4HOUR = 2 };

typedef char VK_TRENDVRANGE;
// Even values n mean 50 times 10 to the power n/2, odd ones 100 times 10 to the power (n-1)/2. So
// 7 gives 100 x 1000 = 100k and 8 gives 50 x 10000 = 500k. The stored byte is this index, never
// the range itself.
enum : VK_TRENDVRANGE {
    VK_TRENDVRANGE_50 = 0,
    VK_TRENDVRANGE_100 = 1,
    VK_TRENDVRANGE_500 = 2,
    VK_TRENDVRANGE_1000 = 3,
    VK_TRENDVRANGE_5000 = 4,
    VK_TRENDVRANGE_10k = 5,
    VK_TRENDVRANGE_50k = 6,
    VK_TRENDVRANGE_100k = 7,
    VK_TRENDVRANGE_500k = 8,
    VK_TRENDVRANGE_1M = 9,
    VK_TRENDVRANGE_5M = 10,
    VK_TRENDVRANGE_10M = 11,
    VK_TRENDVRANGE_50M = 12,
    VK_TRENDVRANGE_100M = 13
};

typedef char VK_TRENDTIMEUNIT;
enum : VK_TRENDTIMEUNIT { VK_TRENDTIMEUNIT_MIN = 0, VK_TRENDTIMEUNIT_SEC = 1 };

typedef char VK_BERTMODE;
enum : VK_BERTMODE { VK_BERTMODE_CONTINUE = 0, VK_BERTMODE_RBIT = 1, VK_BERTMODE_RUNTIME = 2, NOF_VK_BERTMODE = 3 };

// The first three values equal those of VK_BERTMODE; REPEAT is the addition. Its value 3 is the
// same number as NOF_VK_BERTMODE, so testing an extended mode against the shorter count would
// reject a valid REPEAT.
typedef char VK_BERTMODEEX;
enum : VK_BERTMODEEX {
    VK_BERTMODEEX_CONTINUE = 0,
    VK_BERTMODEEX_R_BIT = 1,
    VK_BERTMODEEX_RUNTIME = 2,
    VK_BERTMODEEX_REPEAT = 3,
    NOF_VK_BERTMODEEX = 4
};

typedef char VK_BERTCOUNT;
// The value is the exponent less 3: 1E6 is stored as 3, and the highest, 6, means 1E9.
enum : VK_BERTCOUNT {
    VK_BERTCOUNT_1E3 = 0,
    VK_BERTCOUNT_1E4 = 1,
    VK_BERTCOUNT_1E5 = 2,
    VK_BERTCOUNT_1E6 = 3,
    VK_BERTCOUNT_1E7 = 4,
    VK_BERTCOUNT_1E8 = 5,
    VK_BERTCOUNT_1E9 = 6
};

typedef char VK_BERTPATTERN;
// There is no count constant in this list; the upper bound for a range test is
// VK_BERTPATTERN_PN23, 13.
enum : VK_BERTPATTERN {
    VK_BERTPATTERN_63 = 0,
    VK_BERTPATTERN_511 = 1,
    VK_BERTPATTERN_2047 = 2,
    VK_BERTPATTERN_MARK = 3,
    VK_BERTPATTERN_SPACE = 4,
    VK_BERTPATTERN_ALT = 5,
    VK_BERTPATTERN_DBLALT = 6,
    VK_BERTPATTERN_3IN24 = 7,
    VK_BERTPATTERN_1IN16 = 8,
    VK_BERTPATTERN_1IN8 = 9,
    VK_BERTPATTERN_1IN4 = 10,
    VK_BERTPATTERN_PN15 = 11,
    VK_BERTPATTERN_PN20 = 12,
    VK_BERTPATTERN_PN23 = 13
};

typedef char VK_BUFSIMDATA;
// Bit 1 selects the buffer and bit 0 the side: BUF2R is 2 + 1 = 3. The four values fill the range
// 0 to 3 without gaps.
enum : VK_BUFSIMDATA {
    VK_BUFSIMDATA_BUF1S = 0,
    VK_BUFSIMDATA_BUF1R = 1,
    VK_BUFSIMDATA_BUF2S = 2,
    VK_BUFSIMDATA_BUF2R = 3
};

typedef char VK_PROGRAM;
enum : VK_PROGRAM { VK_PROGRAM_A = 0, VK_PROGRAM_B = 1, VK_PROGRAM_C = 2, VK_PROGRAM_D = 3, NOF_VK_PROGRAM = 4 };

typedef char VK_FLOWMODE;
enum : VK_FLOWMODE { VK_FLOWMODE_SEND = 0, VK_FLOWMODE_RECEIVE = 1 };

typedef char VK_FLOWCTRL;
enum : VK_FLOWCTRL { VK_FLOWCTRL_CHAR = 0, VK_FLOWCTRL_LINE = 1 };

typedef char VK_FLOWWATCH;
enum : VK_FLOWWATCH { VK_FLOWWATCH_CS = 0, VK_FLOWWATCH_CD = 1 };

typedef char VK_FLOWOPERATE;
enum : VK_FLOWOPERATE { VK_FLOWOPERATE_RS = 0, VK_FLOWOPERATE_ER = 1 };

/* Table numbers: the 16 user tables, then the fixed control-sequence tables. */
typedef char VK_STDTABLENO;
// One number space for two kinds of table: 0 to 15 are user tables, 16 to 29 fixed ones, and -1
// means no table. A zeroed field therefore selects table 0. A test for "user table" has to exclude
// negatives too, because -1 is also below 16.
enum : VK_STDTABLENO {
    VK_STDTABLENO_NULL = -1,
    VK_STDTABLENO_0 = 0,
    VK_STDTABLENO_1 = 1,
    VK_STDTABLENO_2 = 2,
    VK_STDTABLENO_3 = 3,
    VK_STDTABLENO_4 = 4,
    VK_STDTABLENO_5 = 5,
    VK_STDTABLENO_6 = 6,
    VK_STDTABLENO_7 = 7,
    VK_STDTABLENO_8 = 8,
    VK_STDTABLENO_9 = 9,
    VK_STDTABLENO_A = 10,
    VK_STDTABLENO_B = 11,
    VK_STDTABLENO_C = 12,
    VK_STDTABLENO_D = 13,
    VK_STDTABLENO_E = 14,
    VK_STDTABLENO_F = 15,
    // Has the same value as VK_STDTABLENO_ENQ on the next line: the count of user tables is also
    // the first fixed table number. Adding a user table would move the fixed numbers and change
    // the meaning of stored ones.
    NOF_VK_STDTABLENO_USER = 16,
    VK_STDTABLENO_ENQ = 16,
    VK_STDTABLENO_ACK = 17,
    VK_STDTABLENO_NAK = 18,
    VK_STDTABLENO_WACK = 19,
    VK_STDTABLENO_EOT = 20,
    VK_STDTABLENO_ACK0 = 21,
    VK_STDTABLENO_ACK1 = 22,
    VK_STDTABLENO_RVI = 23,
    VK_STDTABLENO_TTD = 24,
    VK_STDTABLENO_FOX = 25,
    VK_STDTABLENO_MSG1 = 26,
    VK_STDTABLENO_MSG2 = 27,
    VK_STDTABLENO_DC1 = 28,
    VK_STDTABLENO_DC3 = 29,
    // One past the last table, DC3 at 29. It is the exclusive upper limit where both user and
    // fixed tables are allowed.
    NOF_VK_STDTABLENO_ALL = 30
};

typedef char VK_STDTABLEGROUP;
enum : VK_STDTABLEGROUP {
    VK_STDTABLEGROUP_0 = 0,
    VK_STDTABLEGROUP_1 = 1,
    VK_STDTABLEGROUP_2 = 2,
    VK_STDTABLEGROUP_3 = 3,
    VK_STDTABLEGROUP_4 = 4,
    VK_STDTABLEGROUP_5 = 5,
    VK_STDTABLEGROUP_6 = 6,
    VK_STDTABLEGROUP_7 = 7,
    VK_STDTABLEGROUP_8 = 8,
    VK_STDTABLEGROUP_9 = 9,
    NOF_VK_STDTABLEGROUP = 10
};

typedef char VK_ECHOMODE;
enum : VK_ECHOMODE { VK_ECHOMODE_BUFFER = 0, VK_ECHOMODE_CHAR = 1, VK_ECHOMODE_LOOPBACK = 2 };

typedef char VK_LOOPBACKLINE;
enum : VK_LOOPBACKLINE { VK_LOOPBACKLINE_ERDR = 0, VK_LOOPBACKLINE_ERCD = 1 };

typedef char VK_POLLINGMODE;
enum : VK_POLLINGMODE { VK_POLLINGMODE_SLAVE = 0, VK_POLLINGMODE_MASTER = 1 };

/* Sample clock of the waveform monitors; its values are listed with the waveform setups. */
typedef char VK_DWAVEMONCLOCK;

// One option byte and three filler bytes. This is also the record the selected form falls back to
// for functions without a record of their own there.
struct VK_FUNCOPTION_ONLINE {
    DWORD dwSize;
    VK_AUTOCONFIGMODE eAutoConfigMode;
    BYTE _filler1[3];
};

struct VK_FUNCOPTION_DELAY {
    DWORD dwSize;
    // Start and stop are 4 bytes each, at offsets 4 and 8, and fill the 12-byte record without
    // filler.
    VK_MWORD mwStart;
    VK_MWORD mwStop;
};

struct VK_FUNCOPTION_TREND {
    DWORD dwSize;
    VK_TRENDEVENT eEvent;
    // A step code from the fixed list, stored apart from the number and unit at offsets 8 and 10.
    // Writing one does not update the other, so code that changes the resolution has to keep the
    // two consistent.
    VK_TRENDTIMERESO eTimeResolution;
    VK_TRENDVRANGE eVRange;
    BYTE _filler1[1];
    short int sTimeResolution;
    // Gives sTimeResolution its meaning: 10 with MIN is ten minutes, 10 with SEC ten seconds. A
    // zeroed byte means minutes.
    VK_TRENDTIMEUNIT eTimeUnit;
    BYTE _filler2[1];
};

struct VK_FUNCOPTION_BERT {
    DWORD dwSize;
    // Can express only the three basic modes. REPEAT exists solely in eModeEx at offset 12, so a
    // reader of this byte alone cannot recognise a repeating test.
    VK_BERTMODE eMode;
    VK_BERTPATTERN ePattern;
    VK_BERTCOUNT eCount;
    BOOL8 fHwFlowCtrl;
    ULONG ulTestTime;
    VK_BERTMODEEX eModeEx;
    // Aligns the 16-bit sTimeResolution to offset 14, which ends the record at exactly 16 bytes.
    BYTE _filler2[1];
    short int sTimeResolution;
};

struct VK_FUNCOPTION_MANUAL {
    DWORD dwSize;
    ULONG ulDelayTime;
    ULONG ulIdleTime;
    BOOL8 fRepeat;
    BYTE _filler1[3];
};

// The first 13 bytes match the manual record, and both are 16 bytes long. The difference is byte
// 13: it selects the data here and is filler there, so the size alone cannot tell the two apart.
struct VK_FUNCOPTION_BUFSIM {
    DWORD dwSize;
    ULONG ulDelayTime;
    ULONG ulIdleTime;
    BOOL8 fRepeat;
    VK_BUFSIMDATA eData;
    BYTE _filler1[2];
};

struct VK_FUNCOPTION_PROGRAM {
    DWORD dwSize;
    VK_PROGRAM eProgram;
    BYTE _filler1[3];
};

// Eight one-byte options at offsets 4 to 11 bring the three 32-bit values to 12, 16 and 20 without
// padding. The table group follows at 24, away from eTable at 11.
struct VK_FUNCOPTION_FLOW {
    DWORD dwSize;
    VK_FLOWMODE eMode;
    BOOL8 fInitial;
    VK_FLOWCTRL eControl;
    char cXon[1];
    char cXoff[1];
    VK_FLOWWATCH eWatch;
    VK_FLOWOPERATE eOperate;
    VK_STDTABLENO eTable;
    ULONG ulIdleTime;
    ULONG ulOnCount;
    ULONG ulOffTime;
    VK_STDTABLEGROUP eTableGroup;
    BYTE _filler[3];
};

struct VK_FUNCOPTION_ECHO {
    DWORD dwSize;
    VK_ECHOMODE eMode;
    // Two unused bytes keep eLoopbackLine at 7, directly before the 32-bit response time at 8.
    BYTE _filler1[2];
    VK_LOOPBACKLINE eLoopbackLine;
    ULONG ulResponseTime;
};

/* One polled station of the polling master: its address characters. */
struct VK_STATION {
    // Number of address characters in use, at most 8 because cAddr has eight places. The array
    // carries no terminator of its own, so its length comes from this count and not from a string
    // function.
    BYTE bCount;
    char cAddr[8];
    // Rounds a station from 9 to 12 bytes. The station table depends on this: 32 x 12 = 384 bytes
    // from offset 108 give the polling record its 492.
    BYTE _filler1[3];
};

// By far the largest option record, and the one that sets the size of the union below. Its parts
// are eight bytes of head, an 8-byte address, four 32-bit values, fifteen 4-byte messages, sixteen
// table numbers and 32 stations.
struct VK_FUNCOPTION_POLLING {
    DWORD dwSize;
    VK_POLLINGMODE eMode;
    BYTE _filler1[1];
    VK_STDTABLENO eSTable;
    // Length of cSAddr, limited to 8 in the same way as bCount of a station.
    BYTE bSAddrCount;
    char cSAddr[8];
    ULONG ulSResponseTime;
    ULONG ulMResponseTime;
    ULONG ulMTimeOutTime;
    ULONG ulMRepeatCount;
    VK_MBYTE mbMMsg[15];
    // Sixteen entries against fifteen in mbMMsg: index 15 is valid here but lies past the end of
    // the message array. An unused entry has to hold VK_STDTABLENO_NULL, since 0 is user table 0.
    VK_STDTABLENO eMMap[16];
    VK_STATION MStation[32];
};

/* Pattern generator options: carried, never defaulted, read or checked. */
struct VK_FUNCOPTION_PGEN {
    DWORD dwSize;
    BOOL8 fRepeat;
    VK_DWAVEMONCLOCK eClock;
    BYTE _filler2[2];
};

// After an 8-byte head the records follow without gaps: 8 + 8 + 12 + 12 + 16 + 16 + 16 + 8 + 28 +
// 12 + 492 + 8 = 636. The head has the form used by VK_CONFIG, with the count in byte 7.
struct VK_FUNCOPTION {
    DWORD dwSize;
    BYTE _filler1[3];
    // Counts the declared records, 11, and so is one higher than the number of records that are
    // read. It cannot serve as the loop bound for reading.
    BYTE nFuncOptions;
    VK_FUNCOPTION_ONLINE Online;
    VK_FUNCOPTION_DELAY Delay;
    VK_FUNCOPTION_TREND Trend;
    VK_FUNCOPTION_BERT Bert;
    VK_FUNCOPTION_MANUAL Manual;
    VK_FUNCOPTION_BUFSIM BufSim;
    VK_FUNCOPTION_PROGRAM Program;
    VK_FUNCOPTION_FLOW Flow;
    VK_FUNCOPTION_ECHO Echo;
    VK_FUNCOPTION_POLLING Polling;
    VK_FUNCOPTION_PGEN PGen;
};

/* Number of option records the container declares and counts (PGen included). */
enum : BYTE { NOF_VK_FUNCOPTIONS = 11 };

/* The option record of one function; which member is valid follows the function. */
struct VK_FUNCOPTIONUNION {
    // Size of the whole structure, 496, whichever member is selected. The selected record has its
    // own dwSize at offset 4, for example 8 for Online, and the two must not be confused.
    DWORD dwSize;
    // Members share the same bytes and nothing in the structure records which one is in use. The
    // caller keeps the function and passes the same one to initialize, read and check; with
    // another function the bytes would be taken for a different record.
    union {
        VK_FUNCOPTION_ONLINE Online;
        VK_FUNCOPTION_DELAY Delay;
        VK_FUNCOPTION_TREND Trend;
        VK_FUNCOPTION_BERT Bert;
        VK_FUNCOPTION_MANUAL Manual;
        VK_FUNCOPTION_BUFSIM BufSim;
        VK_FUNCOPTION_PROGRAM Program;
        VK_FUNCOPTION_FLOW Flow;
        VK_FUNCOPTION_ECHO Echo;
        VK_FUNCOPTION_POLLING Polling;
        VK_FUNCOPTION_PGEN PGen;
    } Generic;
};

static_assert(sizeof(VK_STATION) == 12, "VK_STATION is 12 bytes");
static_assert(sizeof(VK_FUNCOPTION_ONLINE) == 8, "VK_FUNCOPTION_ONLINE is 8 bytes");
static_assert(sizeof(VK_FUNCOPTION_DELAY) == 12, "VK_FUNCOPTION_DELAY is 12 bytes");
static_assert(offsetof(VK_FUNCOPTION_DELAY, mwStop) == 8, "mwStop at 8");
static_assert(sizeof(VK_FUNCOPTION_TREND) == 12, "VK_FUNCOPTION_TREND is 12 bytes");
static_assert(offsetof(VK_FUNCOPTION_TREND, sTimeResolution) == 8, "sTimeResolution at 8");
static_assert(offsetof(VK_FUNCOPTION_TREND, eTimeUnit) == 10, "eTimeUnit at 10");
static_assert(sizeof(VK_FUNCOPTION_BERT) == 16, "VK_FUNCOPTION_BERT is 16 bytes");
static_assert(offsetof(VK_FUNCOPTION_BERT, ulTestTime) == 8, "ulTestTime at 8");
static_assert(offsetof(VK_FUNCOPTION_BERT, eModeEx) == 12, "eModeEx at 12");
static_assert(offsetof(VK_FUNCOPTION_BERT, sTimeResolution) == 14, "sTimeResolution at 14");
static_assert(sizeof(VK_FUNCOPTION_MANUAL) == 16, "VK_FUNCOPTION_MANUAL is 16 bytes");
static_assert(offsetof(VK_FUNCOPTION_MANUAL, fRepeat) == 12, "fRepeat at 12");
static_assert(sizeof(VK_FUNCOPTION_BUFSIM) == 16, "VK_FUNCOPTION_BUFSIM is 16 bytes");
static_assert(offsetof(VK_FUNCOPTION_BUFSIM, eData) == 13, "eData at 13");
static_assert(sizeof(VK_FUNCOPTION_PROGRAM) == 8, "VK_FUNCOPTION_PROGRAM is 8 bytes");
static_assert(sizeof(VK_FUNCOPTION_FLOW) == 28, "VK_FUNCOPTION_FLOW is 28 bytes");
static_assert(offsetof(VK_FUNCOPTION_FLOW, eTable) == 11, "eTable at 11");
static_assert(offsetof(VK_FUNCOPTION_FLOW, ulIdleTime) == 12, "ulIdleTime at 12");
static_assert(offsetof(VK_FUNCOPTION_FLOW, ulOffTime) == 20, "ulOffTime at 20");
static_assert(offsetof(VK_FUNCOPTION_FLOW, eTableGroup) == 24, "eTableGroup at 24");
static_assert(sizeof(VK_FUNCOPTION_ECHO) == 12, "VK_FUNCOPTION_ECHO is 12 bytes");
static_assert(offsetof(VK_FUNCOPTION_ECHO, eLoopbackLine) == 7, "eLoopbackLine at 7");
static_assert(offsetof(VK_FUNCOPTION_ECHO, ulResponseTime) == 8, "ulResponseTime at 8");
static_assert(sizeof(VK_FUNCOPTION_POLLING) == 492, "VK_FUNCOPTION_POLLING is 492 bytes");
static_assert(offsetof(VK_FUNCOPTION_POLLING, cSAddr) == 8, "cSAddr at 8");
static_assert(offsetof(VK_FUNCOPTION_POLLING, ulSResponseTime) == 16, "ulSResponseTime at 16");
static_assert(offsetof(VK_FUNCOPTION_POLLING, mbMMsg) == 32, "mbMMsg at 32");
static_assert(offsetof(VK_FUNCOPTION_POLLING, eMMap) == 92, "eMMap at 92");
static_assert(offsetof(VK_FUNCOPTION_POLLING, MStation) == 108, "MStation at 108");
static_assert(sizeof(VK_FUNCOPTION_PGEN) == 8, "VK_FUNCOPTION_PGEN is 8 bytes");
static_assert(sizeof(VK_FUNCOPTION) == 636, "VK_FUNCOPTION is 636 bytes");
static_assert(offsetof(VK_FUNCOPTION, nFuncOptions) == 7, "nFuncOptions at 7");
static_assert(offsetof(VK_FUNCOPTION, Online) == 8, "Online at 8");
static_assert(offsetof(VK_FUNCOPTION, Delay) == 16, "Delay at 16");
static_assert(offsetof(VK_FUNCOPTION, Trend) == 28, "Trend at 28");
static_assert(offsetof(VK_FUNCOPTION, Bert) == 40, "Bert at 40");
static_assert(offsetof(VK_FUNCOPTION, Manual) == 56, "Manual at 56");
static_assert(offsetof(VK_FUNCOPTION, BufSim) == 72, "BufSim at 72");
static_assert(offsetof(VK_FUNCOPTION, Program) == 88, "Program at 88");
static_assert(offsetof(VK_FUNCOPTION, Flow) == 96, "Flow at 96");
static_assert(offsetof(VK_FUNCOPTION, Echo) == 124, "Echo at 124");
static_assert(offsetof(VK_FUNCOPTION, Polling) == 136, "Polling at 136");
static_assert(offsetof(VK_FUNCOPTION, PGen) == 628, "PGen at 628");
// The 4-byte size plus the largest member, Polling with 492. If another record grew beyond that,
// this check and the next would fail.
static_assert(sizeof(VK_FUNCOPTIONUNION) == 496, "VK_FUNCOPTIONUNION is 496 bytes");
static_assert(sizeof(VK_FUNCOPTIONUNION::Generic) == 492, "the function option union is 492 bytes");
static_assert(offsetof(VK_FUNCOPTIONUNION, Generic) == 4, "Generic at 4");

/*
 * Per record: Initialize stores the current size and the defaults; Read copies one stored
 * record from pBuffer (dwSize = bytes available there) and turns older records into the
 * current form; Check brings every field into range and returns true when it changed one.
 */
VK_EXPORT void InitializeFuncOptionOnline(VK_FUNCOPTION_ONLINE* p);
// dwSize is the number of bytes left in the buffer, not the size of the record, which is stored in
// the record itself. The two differ whenever more records follow, as in the container.
VK_EXPORT IRESULT ReadFuncOptionOnline(VK_FUNCOPTION_ONLINE* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionOnline(VK_FUNCOPTION_ONLINE* p);

VK_EXPORT void InitializeFuncOptionDelay(VK_FUNCOPTION_DELAY* p);
VK_EXPORT IRESULT ReadFuncOptionDelay(VK_FUNCOPTION_DELAY* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionDelay(VK_FUNCOPTION_DELAY* p);

VK_EXPORT void InitializeFuncOptionTrend(VK_FUNCOPTION_TREND* p);
VK_EXPORT IRESULT ReadFuncOptionTrend(VK_FUNCOPTION_TREND* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionTrend(VK_FUNCOPTION_TREND* p);

VK_EXPORT void InitializeFuncOptionBert(VK_FUNCOPTION_BERT* p);
VK_EXPORT IRESULT ReadFuncOptionBert(VK_FUNCOPTION_BERT* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionBert(VK_FUNCOPTION_BERT* p);

VK_EXPORT void InitializeFuncOptionManual(VK_FUNCOPTION_MANUAL* p);
VK_EXPORT IRESULT ReadFuncOptionManual(VK_FUNCOPTION_MANUAL* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionManual(VK_FUNCOPTION_MANUAL* p);

VK_EXPORT void InitializeFuncOptionBufSim(VK_FUNCOPTION_BUFSIM* p);
VK_EXPORT IRESULT ReadFuncOptionBufSim(VK_FUNCOPTION_BUFSIM* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionBufSim(VK_FUNCOPTION_BUFSIM* p);

VK_EXPORT void InitializeFuncOptionProgram(VK_FUNCOPTION_PROGRAM* p);
VK_EXPORT IRESULT ReadFuncOptionProgram(VK_FUNCOPTION_PROGRAM* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionProgram(VK_FUNCOPTION_PROGRAM* p);

VK_EXPORT void InitializeFuncOptionFlow(VK_FUNCOPTION_FLOW* p);
VK_EXPORT IRESULT ReadFuncOptionFlow(VK_FUNCOPTION_FLOW* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionFlow(VK_FUNCOPTION_FLOW* p);

VK_EXPORT void InitializeFuncOptionEcho(VK_FUNCOPTION_ECHO* p);
VK_EXPORT IRESULT ReadFuncOptionEcho(VK_FUNCOPTION_ECHO* p, const BYTE* pBuffer, DWORD dwSize);
// As with the other checks, true means that a value was replaced, not that the record is unusable.
// A caller that wants to know whether the stored data was in order has to look at this result.
VK_EXPORT bool CheckFuncOptionEcho(VK_FUNCOPTION_ECHO* p);

VK_EXPORT void InitializeFuncOptionPolling(VK_FUNCOPTION_POLLING* p);
VK_EXPORT IRESULT ReadFuncOptionPolling(VK_FUNCOPTION_POLLING* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOptionPolling(VK_FUNCOPTION_POLLING* p);

/* The container: ten records read in order, the stored PGen never looked at. */
VK_EXPORT void InitializeFuncOption(VK_FUNCOPTION* p);
// Shares its name with the reader of the selected record; the type of the first pointer and the
// extra function argument pick the overload. This one reads the container with its head, so a
// buffer holding a single option record does not suit it.
VK_EXPORT IRESULT ReadFuncOption(VK_FUNCOPTION* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFuncOption(VK_FUNCOPTION* p);

/*
 * The selected record, keyed by the function (a VK_FUNCTION value): DELAY ... POLLING select
 * the record of that name, every other function the Online record. Initialize sets the
 * record size 496 and the defaults of the selected member.
 */
VK_EXPORT void InitializeFuncOption(VK_FUNCOPTIONUNION* p, int eFunction);
// The function is an int, so a one-byte VK_FUNCTION converts without loss, -1 included. 9 selects
// Polling; -1 and 17, the pattern generator, select Online, although the union also has a PGen
// member.
VK_EXPORT IRESULT ReadFuncOption(VK_FUNCOPTIONUNION* p, const BYTE* pBuffer, DWORD dwSize, int eFunction);
// Only the member chosen by eFunction is checked. After switching to another function, initialize
// or read the record again first, because its bytes still belong to the previous one.
VK_EXPORT bool CheckFuncOption(VK_FUNCOPTIONUNION* p, int eFunction);

}  // namespace TALOREN

#endif /* VK_SETUPM_TALOREN_FUNCOPTION_H */
