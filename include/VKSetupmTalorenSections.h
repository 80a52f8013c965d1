/*
 * The children of the standard setup after the mode, the protocol configurations and the
 * function options: triggers with timers and counters, interface and interface options,
 * capture buffer, recording, display (with the user-defined translation), find, table editing,
 * file saving, the miscellaneous instrument settings and the waveform monitors.
 * Every record is its stored little-endian image; gaps are explicit filler members.
 */
#ifndef VK_SETUPM_TALOREN_SECTIONS_H
#define VK_SETUPM_TALOREN_SECTIONS_H

#include <cstddef>

#include "VKSetupSection.h"
#include "VKSetupmTalorenFuncOption.h"

/* Miscellaneous instrument settings, shared with the LAN-board layouts. */

typedef char VK_PRINTER;
// The enum is anonymous and the field type is a plain char, so a record member takes one byte and
// can hold numbers that no enumerator names. Code that switches on such a member needs a path for
// unnamed values. The values are stored in setup files, so they must keep their numbers. The
// selector types below follow the same pattern.
enum : VK_PRINTER {
    VK_PRINTER_DPU411 = 0,
    VK_PRINTER_DPU412 = 1,
    VK_PRINTER_DPU414 = 2,
    VK_PRINTER_ESCP = 3,
    VK_PRINTER_PCPR201 = 4
};

typedef char VK_PRINTPORT;
// Five names share the value 0, so a stored 0 cannot tell them apart. A switch may list just one
// of them, because two case labels with the same value do not compile.
enum : VK_PRINTPORT {
    VK_PRINTPORT_CENTRO = 0,
    VK_PRINTPORT_FILE = 0,
    VK_PRINTPORT_CF0 = 0,
    VK_PRINTPORT_SD0 = 0,
    VK_PRINTPORT_CFSD0 = 0,
    VK_PRINTPORT_AUX = 1,
    VK_PRINTPORT_USB0 = 2
};

typedef char VK_AUXSPEED;
// The values are indexes, not rates: 115200 baud is stored as 4. Code that sets up the port has to
// translate them.
enum : VK_AUXSPEED {
    VK_AUXSPEED_9600 = 0,
    VK_AUXSPEED_19200 = 1,
    VK_AUXSPEED_38400 = 2,
    VK_AUXSPEED_57600 = 3,
    VK_AUXSPEED_115200 = 4,
    VK_AUXSPEED_230400 = 5
};

typedef char VK_AUXDATABIT;
// The stored number is not the bit count: 0 stands for 7 bits and 1 for 8, so a zeroed record
// means 7 data bits.
enum : VK_AUXDATABIT { VK_AUXDATABIT_7 = 0, VK_AUXDATABIT_8 = 1 };

typedef char VK_AUXPARITY;
enum : VK_AUXPARITY { VK_AUXPARITY_NONE = 0, VK_AUXPARITY_ODD = 1, VK_AUXPARITY_EVEN = 2 };

typedef char VK_AUXSTOPBIT;
enum : VK_AUXSTOPBIT { VK_AUXSTOPBIT_1 = 0, VK_AUXSTOPBIT_2 = 1 };

typedef char VK_AUTORUNMODE;
enum : VK_AUTORUNMODE { VK_AUTORUNMODE_MONTHLY = 0, VK_AUTORUNMODE_DAILY = 1, VK_AUTORUNMODE_HOURLY = 2 };

typedef char VK_BWARNINGLOCK;
// There are three states here, not two. This matters in VK_MISCSETUP, where the same byte can also
// be read as a flag.
enum : VK_BWARNINGLOCK { VK_BWARNINGLOCK_OFF = 0, VK_BWARNINGLOCK_ON = 1, VK_BWARNINGLOCK_STOP = 2 };

// The record has no size of its own and relies on the dwSize of the VK_MISCSETUP around it. Making
// it longer than 8 bytes would move AuxSetup and everything after it.
struct VK_PRINTSETUP {
    VK_PRINTER ePrinter;
    VK_BYTE _filler1[1];
    VK_INT16 sWidth;
    VK_INT16 sLines;
    VK_PRINTPORT ePort;
    VK_BOOL8 fAddEofFlag;
};

// Five one-byte settings and three filler bytes make 8 bytes, so the AutoRun member that follows
// in VK_MISCSETUP starts at 12 + 8 = 20.
struct VK_AUXSETUP {
    VK_AUXSPEED eSpeed;
    VK_AUXDATABIT eDataBit;
    VK_AUXPARITY eParity;
    VK_AUXSTOPBIT eStopBit;
    VK_BOOL8 fXControl;
    VK_BYTE _filler1[3];
};

/* Time of an automatic start or stop: minute, hour and day of month. */
struct VK_AUTORUNTIME {
    VK_BOOL8 fSw;
    VK_BYTE bMin;
    VK_BYTE bHour;
    VK_BYTE bDay;
};

// dwSize covers the whole 48 bytes, nested parts included: 4 + 8 + 8 + 4 + 4 = 28 bytes up to
// fBuzzerSw, then four single bytes, so that the 32-bit lPrintOutPage falls on offset 32 without
// hidden padding.
struct VK_MISCSETUP {
    VK_DWORD dwSize;
    VK_PRINTSETUP PrintSetup;
    VK_AUXSETUP AuxSetup;
    VK_AUTORUNTIME AutoRun;
    VK_AUTORUNTIME AutoStop;
    VK_BOOL8 fBuzzerSw;
    VK_BOOL8 fKeyClickSw;
    VK_BYTE bBacklightAutoOffTime;
    VK_BOOL8 fBatteryWarningSw;
    VK_INT32 lPrintOutPage;
    VK_AUTORUNMODE eAutoRunMode;
    VK_BOOL8 fRunKeyCheck;
    VK_BYTE bAutoPowerOffTime;
    VK_BOOL8 fPowerOnRun;
    // Both members are the byte at offset 40, so writing one overwrites the other, and nothing in
    // the record says which reading applies. VK_BWARNINGLOCK_STOP, stored as 2, reads as a true
    // fPOnRunImmediately; a flag stored as 1 reads as VK_BWARNINGLOCK_ON.
    union {
        VK_BWARNINGLOCK eBatteryWarningLock;
        VK_BOOL8 fPOnRunImmediately;
    };
    // Bytes 41 and 42. They hold fOutputFuncInhibit at 43; without them the three flags that
    // follow would be read from the wrong stored bytes.
    VK_BYTE _filler1[2];
    VK_BOOL8 fOutputFuncInhibit;
    VK_BOOL8 fAutoRunPowerOffStandby;
    VK_BOOL8 fAutoRunExPowerCheck;
    VK_BYTE _filler2[2];
};

// These checks tie the structures to the stored image at compile time. A new member, a wider type
// or a different packing setting stops the build here instead of silently shifting what is read
// from existing setups. A new setting therefore has to take over filler bytes, with the filler
// shortened by the same amount.
static_assert(sizeof(VK_PRINTSETUP) == 8, "VK_PRINTSETUP is 8 bytes");
static_assert(offsetof(VK_PRINTSETUP, sWidth) == 2, "sWidth at 2");
static_assert(offsetof(VK_PRINTSETUP, ePort) == 6, "ePort at 6");
static_assert(sizeof(VK_AUXSETUP) == 8, "VK_AUXSETUP is 8 bytes");
static_assert(sizeof(VK_AUTORUNTIME) == 4, "VK_AUTORUNTIME is 4 bytes");
static_assert(sizeof(VK_MISCSETUP) == 48, "VK_MISCSETUP is 48 bytes");
static_assert(offsetof(VK_MISCSETUP, PrintSetup) == 4, "PrintSetup at 4");
static_assert(offsetof(VK_MISCSETUP, AuxSetup) == 12, "AuxSetup at 12");
static_assert(offsetof(VK_MISCSETUP, AutoRun) == 20, "AutoRun at 20");
static_assert(offsetof(VK_MISCSETUP, AutoStop) == 24, "AutoStop at 24");
static_assert(offsetof(VK_MISCSETUP, fBuzzerSw) == 28, "fBuzzerSw at 28");
static_assert(offsetof(VK_MISCSETUP, fBatteryWarningSw) == 31, "fBatteryWarningSw at 31");
static_assert(offsetof(VK_MISCSETUP, lPrintOutPage) == 32, "lPrintOutPage at 32");
static_assert(offsetof(VK_MISCSETUP, eAutoRunMode) == 36, "eAutoRunMode at 36");
// The offset of one union member is enough, since fPOnRunImmediately begins at the same address.
static_assert(offsetof(VK_MISCSETUP, eBatteryWarningLock) == 40, "eBatteryWarningLock at 40");
static_assert(offsetof(VK_MISCSETUP, fOutputFuncInhibit) == 43, "fOutputFuncInhibit at 43");
static_assert(offsetof(VK_MISCSETUP, _filler2) == 46, "_filler2 at 46");

namespace TALOREN {

typedef char VK_TRGFACTOR;
// Zero means an error trigger, not "no factor": there is no neutral value, and whether a trigger
// is in use is a separate flag, fSw in VK_TRIGGERSETUP. The numbers differ from VK_FINDFACTOR,
// where an error is 1 and a character 2.
enum : VK_TRGFACTOR {
    VK_TRGFACTOR_ERROR = 0,
    VK_TRGFACTOR_CHARACTER = 1,
    VK_TRGFACTOR_LINE = 2,
    VK_TRGFACTOR_TMCT = 3,
    VK_TRGFACTOR_IDLE = 4,
    VK_TRGFACTOR_EXTERNAL = 5
};

/* Error kinds a trigger or a find reacts to, as a bit set. */
typedef BYTE VK_TRGERROR;
// The values are single bits to be combined with OR: parity and BCC together are 1 + 4 = 5.
// VK_TRGERROR_ALL is 1 + 2 + 4 + 8 + 16 = 31, so a new kind of error needs the next bit, 32, and a
// new total. Bits above 31 have no meaning here.
enum : VK_TRGERROR {
    VK_TRGERROR_NULL = 0,
    VK_TRGERROR_PARITY = 1,
    VK_TRGERROR_FRAMING = 2,
    VK_TRGERROR_BCC = 4,
    VK_TRGERROR_BRK_ABT = 8,
    VK_TRGERROR_SHORTF = 16,
    VK_TRGERROR_ALL = 31
};
// Bit positions of the flags above: each flag is 1 shifted left by its number, so
// VK_TRGERRORBIT_BRK_ABT = 3 gives 1 << 3 = 8 = VK_TRGERROR_BRK_ABT. Both lists have to be changed
// together.
enum {
    VK_TRGERRORBIT_PARITY = 0,
    VK_TRGERRORBIT_FRAMING = 1,
    VK_TRGERRORBIT_BCC = 2,
    VK_TRGERRORBIT_BRK_ABT = 3,
    VK_TRGERRORBIT_SHORTF = 4
};

/* Bit numbers of the control lines in a trigger's mbLine. */
enum {
    VK_TRGLINEBIT_EX = 0,
    VK_TRGLINEBIT_CI = 1,
    VK_TRGLINEBIT_SQ = 2,
    VK_TRGLINEBIT_ER = 3,
    VK_TRGLINEBIT_CD = 4,
    VK_TRGLINEBIT_DR = 5,
    VK_TRGLINEBIT_CS = 6,
    VK_TRGLINEBIT_RS = 7
};

typedef char VK_TRGEDGE;
enum : VK_TRGEDGE { VK_TRGEDGE_RISING = 0, VK_TRGEDGE_FALLING = 1 };

typedef char VK_TIMERCOUNTER;
// Timers and counters come in pairs, with numbers 2 and 3 placed after the first four values, so
// the value is not simply an index. Bit 1 tells a counter from a timer, and the index is bit 0
// plus 2 when bit 2 is set: 6 is binary 110, a counter with index 0 + 2 = 2. The legacy trigger
// set has two timers and two counters, so 4 to 7 name nothing in it.
enum : VK_TIMERCOUNTER {
    VK_TIMERCOUNTER_TIMER0 = 0,
    VK_TIMERCOUNTER_TIMER1 = 1,
    VK_TIMERCOUNTER_COUNTER0 = 2,
    VK_TIMERCOUNTER_COUNTER1 = 3,
    VK_TIMERCOUNTER_TIMER2 = 4,
    VK_TIMERCOUNTER_TIMER3 = 5,
    VK_TIMERCOUNTER_COUNTER2 = 6,
    VK_TIMERCOUNTER_COUNTER3 = 7
};

typedef char VK_TRGACTION;
// The value picks the kind of action; the details are in separate members of VK_TRGACTIONSETUP,
// such as eTimer and eTimerAction for a timer or eLed and eLedAct for an LED.
enum : VK_TRGACTION {
    VK_TRGACTION_BUZZER = 0,
    VK_TRGACTION_STOP = 1,
    VK_TRGACTION_SAVE = 2,
    VK_TRGACTION_TIMER = 3,
    VK_TRGACTION_COUNTER = 4,
    VK_TRGACTION_TRIGSW = 5,
    VK_TRGACTION_SEND = 6,
    VK_TRGACTION_TRGOUT = 7,
    VK_TRGACTION_LEDOUT = 8
};

typedef char VK_TRGSTOP;
enum : VK_TRGSTOP { VK_TRGSTOP_QUICK = 0, VK_TRGSTOP_BEFORE = 1, VK_TRGSTOP_CENTER = 2, VK_TRGSTOP_AFTER = 3 };

typedef char VK_TRGTIMERACTION;
enum : VK_TRGTIMERACTION { VK_TRGTIMERACTION_START = 0, VK_TRGTIMERACTION_STOP = 1, VK_TRGTIMERACTION_RESTART = 2 };

typedef char VK_TRGCOUNTERACTION;
enum : VK_TRGCOUNTERACTION { VK_TRGCOUNTERACTION_INCREMENT = 0, VK_TRGCOUNTERACTION_CLEAR = 1 };

typedef char VK_TRGSW;
// VK_TRGSW_CHANGE is a third request beside off and on, so the value must not be copied straight
// into a trigger's fSw flag. VK_TRGLEDACT is built the same way.
enum : VK_TRGSW { VK_TRGSW_DISABLE = 0, VK_TRGSW_ENABLE = 1, VK_TRGSW_CHANGE = 2 };

typedef char VK_TRGLED;
enum : VK_TRGLED { VK_TRGLED_1 = 0, VK_TRGLED_2 = 1 };

typedef char VK_TRGLEDACT;
enum : VK_TRGLEDACT { VK_TRGLEDACT_OFF = 0, VK_TRGLEDACT_ON = 1, VK_TRGLEDACT_CHANGE = 2 };

typedef char VK_TRGERRORTARGET;
// Zero stands for both lines, which puts SD and RD one higher than in VK_DATALINE: SD is 1 here
// and 0 there.
enum : VK_TRGERRORTARGET { VK_TRGERRORTARGET_BOTH = 0, VK_TRGERRORTARGET_SD = 1, VK_TRGERRORTARGET_RD = 2 };

typedef char VK_TRIGGER;
// NOF_VK_TRIGGER is the count and not a valid trigger. It stays 8 in both layouts, while the
// legacy trigger set stores four triggers, so loops over the stored array need
// VK_TRIGGERSET_NTRIGGER as their bound.
enum : VK_TRIGGER {
    VK_TRIGGER_0 = 0,
    VK_TRIGGER_1 = 1,
    VK_TRIGGER_2 = 2,
    VK_TRIGGER_3 = 3,
    VK_TRIGGER_4 = 4,
    VK_TRIGGER_5 = 5,
    VK_TRIGGER_6 = 6,
    VK_TRIGGER_7 = 7,
    NOF_VK_TRIGGER = 8
};

typedef char VK_TIMER;
enum : VK_TIMER { VK_TIMER_0 = 0, VK_TIMER_1 = 1, VK_TIMER_2 = 2, VK_TIMER_3 = 3, NOF_VK_TIMER = 4 };

typedef char VK_COUNTER;
enum : VK_COUNTER { VK_COUNTER_0 = 0, VK_COUNTER_1 = 1, VK_COUNTER_2 = 2, VK_COUNTER_3 = 3, NOF_VK_COUNTER = 4 };

typedef char VK_TIMERSCALE;
// The scale gets finer as the number rises. VK_IDLETIMEREC lists the same three steps one higher,
// because its 0 means off: 10 ms is 1 here and 2 there.
enum : VK_TIMERSCALE { VK_TIMERSCALE_100ms = 0, VK_TIMERSCALE_10ms = 1, VK_TIMERSCALE_1ms = 2 };

typedef char VK_IFPORT;
enum : VK_IFPORT { VK_IFPORT_MAIN = 0, VK_IFPORT_SUB = 1 };

typedef char VK_IFPORTEX;
enum : VK_IFPORTEX { VK_IFPORTEX_PORT0 = 0, VK_IFPORTEX_PORT1 = 1, VK_IFPORTEX_PORT2 = 2 };

typedef char VK_IFMODE;
enum : VK_IFMODE { VK_IFMODE_DTE = 0, VK_IFMODE_DCE = 1 };

typedef char VK_IFPOLARITY;
enum : VK_IFPOLARITY { VK_IFPOLARITY_NORMAL = 0, VK_IFPOLARITY_INVERT = 1 };

typedef char VK_IFDRVCTRL;
enum : VK_IFDRVCTRL { VK_IFDRVCTRL_OFF = 0, VK_IFDRVCTRL_MANUAL = 1, VK_IFDRVCTRL_AUTO = 2 };

typedef char VK_IFLEVEL;
enum : VK_IFLEVEL { VK_IFLEVEL_5V = 0, VK_IFLEVEL_3V = 1, VK_IFLEVEL_NOPU = 2 };

typedef char VK_IFEXTSEL;
enum : VK_IFEXTSEL { VK_IFEXTSEL_POD = 0, VK_IFEXTSEL_EXT = 1 };

typedef char VK_CAPTUREBUF;
enum : VK_CAPTUREBUF { VK_CAPTUREBUF_0 = 0, VK_CAPTUREBUF_1 = 1, VK_CAPTUREBUF_2 = 2, NOF_VK_CAPTUREBUF = 3 };

typedef char VK_AUTOSAVEMODE;
// The names overlap with the older-style flags fFullStop, fAutoSaveAppend and fAutoSaveSw in
// VK_CAPTUREBUFSETUP, but this value has its own byte there.
enum : VK_AUTOSAVEMODE {
    VK_AUTOSAVEMODE_OFF = 0,
    VK_AUTOSAVEMODE_CONTINUOUS = 1,
    VK_AUTOSAVEMODE_FULLSTOP = 2,
    VK_AUTOSAVEMODE_APPEND = 3
};

typedef char VK_AUTOSAVESIZE;
// Zero has two names, so the stored value alone does not tell whether the buffer size or 128K is
// meant. From 1 upwards the size doubles with every step: it is 1 shifted left by (value - 1)
// megabytes, so 5 gives 1 << 4 = 16M. Zero does not fit that formula and has to be handled first.
enum : VK_AUTOSAVESIZE {
    VK_AUTOSAVESIZE_BUF = 0,
    VK_AUTOSAVESIZE_128K = 0,
    VK_AUTOSAVESIZE_1M = 1,
    VK_AUTOSAVESIZE_2M = 2,
    VK_AUTOSAVESIZE_4M = 3,
    VK_AUTOSAVESIZE_8M = 4,
    VK_AUTOSAVESIZE_16M = 5,
    VK_AUTOSAVESIZE_32M = 6,
    VK_AUTOSAVESIZE_64M = 7
};

typedef char VK_AUTOBACKUP;
// CFCARD and FILE are two names for the stored value 1, so a switch may use just one of them.
enum : VK_AUTOBACKUP {
    VK_AUTOBACKUP_OFF = 0,
    VK_AUTOBACKUP_CFCARD = 1,
    VK_AUTOBACKUP_FILE = 1,
    VK_AUTOBACKUP_SRAM = 2
};

typedef char VK_IDLETIMEREC;
enum : VK_IDLETIMEREC {
    VK_IDLETIMEREC_OFF = 0,
    VK_IDLETIMEREC_100ms = 1,
    VK_IDLETIMEREC_10ms = 2,
    VK_IDLETIMEREC_1ms = 3
};

typedef char VK_TIMESTAMPREC;
enum : VK_TIMESTAMPREC {
    VK_TIMESTAMPREC_OFF = 0,
    VK_TIMESTAMPREC_DHM = 1,
    VK_TIMESTAMPREC_HMS = 2,
    VK_TIMESTAMPREC_MS10ms = 3,
    VK_TIMESTAMPREC_100us = 4,
    VK_TIMESTAMPREC_10us = 5,
    VK_TIMESTAMPREC_1us = 6
};

typedef char VK_HSTIMESTAMPREC;
// Numbering starts at 1, so a zeroed byte matches no named resolution. The steps are also not
// those of VK_TIMESTAMPREC: 100us is 2 here and 4 there, so the two settings cannot be assigned to
// each other.
enum : VK_HSTIMESTAMPREC {
    VK_HSTIMESTAMPREC_1ms = 1,
    VK_HSTIMESTAMPREC_100us = 2,
    VK_HSTIMESTAMPREC_10us = 3,
    VK_HSTIMESTAMPREC_1us = 4
};

typedef char VK_RUNSAVEDRIVE;
enum : VK_RUNSAVEDRIVE { VK_RUNSAVEDRIVE_CF0 = 0, VK_RUNSAVEDRIVE_USB0 = 1 };

typedef char VK_CTRLLINE;
// Line numbers as used by the display settings. The trigger bits VK_TRGLINEBIT run the opposite
// way, and VK_DWAVEMONLINE numbers the same lines differently again. NOF_VK_CTRLLINE is the count
// and also the length of eLineStateOrder.
enum : VK_CTRLLINE {
    VK_CTRLLINE_RS = 0,
    VK_CTRLLINE_CS = 1,
    VK_CTRLLINE_DR = 2,
    VK_CTRLLINE_CD = 3,
    VK_CTRLLINE_ER = 4,
    VK_CTRLLINE_SQ = 5,
    VK_CTRLLINE_CI = 6,
    VK_CTRLLINE_EX = 7,
    NOF_VK_CTRLLINE = 8
};

typedef char VK_DECIMALTYPE;
enum : VK_DECIMALTYPE {
    VK_DECIMALTYPE_NONE = 0,
    VK_DECIMALTYPE_1BYTE = 1,
    VK_DECIMALTYPE_LITTLE = 2,
    VK_DECIMALTYPE_BIG = 3
};

typedef char VK_FINDFACTOR;
// The list resembles VK_TRGFACTOR but has other numbers and no line or timer entries: an idle time
// is 3 here and 4 there. A factor taken from a trigger must be mapped by name, not copied.
enum : VK_FINDFACTOR {
    VK_FINDFACTOR_TRIGGER = 0,
    VK_FINDFACTOR_ERROR = 1,
    VK_FINDFACTOR_CHARACTER = 2,
    VK_FINDFACTOR_IDLE = 3,
    VK_FINDFACTOR_TMSP = 4
};

typedef char VK_FINDACTION;
enum : VK_FINDACTION { VK_FINDACTION_DISPLAY = 0, VK_FINDACTION_COUNT = 1 };

typedef char VK_FINDDIRECTION;
enum : VK_FINDDIRECTION { VK_FINDDIRECTION_FORWARD = 0, VK_FINDDIRECTION_BACKWARD = 1 };

typedef char VK_TBLEDITCMD;
enum : VK_TBLEDITCMD { VK_TBLEDITCMD_COPYTABLE = 0, VK_TBLEDITCMD_COPYBUFF = 1, VK_TBLEDITCMD_FILL = 2 };

typedef char VK_DATALINE;
enum : VK_DATALINE { VK_DATALINE_SD = 0, VK_DATALINE_RD = 1 };

typedef char VK_FILETYPE;
enum : VK_FILETYPE { VK_FILETYPE_DT = 0, VK_FILETYPE_SU = 1, VK_FILETYPE_ST = 2, VK_FILETYPE_SP = 3 };

typedef char VK_SAVERANGE;
enum : VK_SAVERANGE { VK_SAVERANGE_ALL = 0, VK_SAVERANGE_CUR = 1 };

// The last two entries break the order: after 1ms = 13 come 25ns = 14 and 10ns = 15. Comparing
// values therefore does not compare speeds; the fastest clock has the highest number, and the
// slowest is 13. Renumbering would change the meaning of stored setups.
enum : VK_DWAVEMONCLOCK {
    VK_DWAVEMONCLOCK_50ns = 0,
    VK_DWAVEMONCLOCK_100ns = 1,
    VK_DWAVEMONCLOCK_200ns = 2,
    VK_DWAVEMONCLOCK_500ns = 3,
    VK_DWAVEMONCLOCK_1us = 4,
    VK_DWAVEMONCLOCK_2us = 5,
    VK_DWAVEMONCLOCK_5us = 6,
    VK_DWAVEMONCLOCK_10us = 7,
    VK_DWAVEMONCLOCK_20us = 8,
    VK_DWAVEMONCLOCK_50us = 9,
    VK_DWAVEMONCLOCK_100us = 10,
    VK_DWAVEMONCLOCK_200us = 11,
    VK_DWAVEMONCLOCK_500us = 12,
    VK_DWAVEMONCLOCK_1ms = 13,
    VK_DWAVEMONCLOCK_25ns = 14,
    VK_DWAVEMONCLOCK_10ns = 15
};

typedef char VK_AWAVEMONCLOCK;
// The same numbers as VK_DWAVEMONCLOCK as far as 14, but without the 10ns entry, so a digital
// clock of 15 has no counterpart here.
enum : VK_AWAVEMONCLOCK {
    VK_AWAVEMONCLOCK_50ns = 0,
    VK_AWAVEMONCLOCK_100ns = 1,
    VK_AWAVEMONCLOCK_200ns = 2,
    VK_AWAVEMONCLOCK_500ns = 3,
    VK_AWAVEMONCLOCK_1us = 4,
    VK_AWAVEMONCLOCK_2us = 5,
    VK_AWAVEMONCLOCK_5us = 6,
    VK_AWAVEMONCLOCK_10us = 7,
    VK_AWAVEMONCLOCK_20us = 8,
    VK_AWAVEMONCLOCK_50us = 9,
    VK_AWAVEMONCLOCK_100us = 10,
    VK_AWAVEMONCLOCK_200us = 11,
    VK_AWAVEMONCLOCK_500us = 12,
    VK_AWAVEMONCLOCK_1ms = 13,
    VK_AWAVEMONCLOCK_25ns = 14
};

typedef char VK_DWAVEMONTRGPOS;
enum : VK_DWAVEMONTRGPOS { VK_DWAVEMONTRGPOS_BEFORE = 0, VK_DWAVEMONTRGPOS_CENTER = 1, VK_DWAVEMONTRGPOS_AFTER = 2 };

typedef char VK_AWAVEMONTRGPOS;
enum : VK_AWAVEMONTRGPOS { VK_AWAVEMONTRGPOS_BEFORE = 0, VK_AWAVEMONTRGPOS_CENTER = 1, VK_AWAVEMONTRGPOS_AFTER = 2 };

typedef char VK_DWAVEMONTRGEDGE;
enum : VK_DWAVEMONTRGEDGE { VK_DWAVEMONTRGEDGE_RISING = 0, VK_DWAVEMONTRGEDGE_FALLING = 1 };

typedef char VK_AWAVEMONTRGSLOPE;
enum : VK_AWAVEMONTRGSLOPE { VK_AWAVEMONTRGSLOPE_RISING = 0, VK_AWAVEMONTRGSLOPE_FALLING = 1 };

typedef char VK_DWAVEMONLINE;
// The values 0 to 11 are real lines, which matches the twelve entries of eDWaveDataOrder;
// VK_DWAVEMONLINE_NONE = 12 lies just past them and must not be used as an index into a table of
// twelve. The control lines are numbered differently from VK_CTRLLINE: CD is 6 here and 3 there.
enum : VK_DWAVEMONLINE {
    VK_DWAVEMONLINE_SD = 0,
    VK_DWAVEMONLINE_RD = 1,
    VK_DWAVEMONLINE_RS = 2,
    VK_DWAVEMONLINE_CS = 3,
    VK_DWAVEMONLINE_DR = 4,
    VK_DWAVEMONLINE_ER = 5,
    VK_DWAVEMONLINE_CD = 6,
    VK_DWAVEMONLINE_CI = 7,
    VK_DWAVEMONLINE_ST1 = 8,
    VK_DWAVEMONLINE_ST2 = 9,
    VK_DWAVEMONLINE_RT = 10,
    VK_DWAVEMONLINE_EX = 11,
    VK_DWAVEMONLINE_NONE = 12
};

typedef char VK_DWAVEMONTRGMODE;
enum : VK_DWAVEMONTRGMODE { VK_DWAVEMONTRGMODE_IMMEDIATE = 0, VK_DWAVEMONTRGMODE_FULL = 1 };

typedef char VK_AWAVEMONTRGMODE;
// One value more than VK_DWAVEMONTRGMODE, so the upper limit of a range check is 2 for the analog
// monitor and 1 for the digital one.
enum : VK_AWAVEMONTRGMODE {
    VK_AWAVEMONTRGMODE_IMMEDIATE = 0,
    VK_AWAVEMONTRGMODE_FULL = 1,
    VK_AWAVEMONTRGMODE_CONTINUOUS = 2
};

typedef char VK_DWAVEMONTRGTYPE;
enum : VK_DWAVEMONTRGTYPE { VK_DWAVEMONTRGTYPE_WORD = 0, VK_DWAVEMONTRGTYPE_DATA = 1 };

typedef char VK_AWAVEMONTRGTYPE;
enum : VK_AWAVEMONTRGTYPE { VK_AWAVEMONTRGTYPE_LEVEL = 0, VK_AWAVEMONTRGTYPE_DATA = 1 };

typedef char VK_AWAVEMONRANGE;
enum : VK_AWAVEMONRANGE { VK_AWAVEMONRANGE_6V = 0, VK_AWAVEMONRANGE_12V = 1 };

typedef char VK_AWAVEMONCHANNEL;
enum : VK_AWAVEMONCHANNEL { VK_AWAVEMONCHANNEL_1 = 0, VK_AWAVEMONCHANNEL_2 = 1 };

/* Limits shared by timers and counters. */
enum : ULONG { VK_TIMER_MAX_VALUE = 999999, VK_COUNTER_MAX_VALUE = 999999 };

/* Array sizes of the user-defined translation. */
enum { VK_TRANSLATE_CHAR_MAX = 4, VK_TRANSLATE_STRING_MAX = 7 };

/* How many triggers, timers and counters the stored trigger set holds in this layout. */
#if VKPC_LEGACY_LAYOUT
enum { VK_TRIGGERSET_NTRIGGER = 4, VK_TRIGGERSET_NTIMER = 2, VK_TRIGGERSET_NCOUNTER = 2 };
#else
// The layout is chosen when compiling, and the same structure name then has a different size: 1116
// bytes here against 564 in the legacy layout. Modules that exchange these records must be built
// with the same VKPC_LEGACY_LAYOUT, or they disagree on where Timer, Counter and Option begin.
enum { VK_TRIGGERSET_NTRIGGER = 8, VK_TRIGGERSET_NTIMER = 4, VK_TRIGGERSET_NCOUNTER = 4 };
#endif

/* Trigger set. */

/* What fires a trigger. */
struct VK_TRGFACTORSETUP {
    // The members for the different factors stand side by side and not in a union, so changing
    // eFactor leaves the patterns, line mask and idle time of the other factors in place. A reader
    // has to look at eFactor first to know which of them count.
    DWORD dwSize;
    VK_TRGFACTOR eFactor;
    VK_TRGERROR mfError;
    BYTE _filler1[1];
    BOOL8 fSequence;
    // A VK_MBYTE takes 4 bytes in the image, so eight of them fill 32 bytes and mbRd starts at 8 +
    // 32 = 40. The three mbW entries run from 72 to 84.
    VK_MBYTE mbSd[8];
    VK_MBYTE mbRd[8];
    VK_MBYTE mbW[3];
    // One VK_MBYTE for the eight control lines, with the bits numbered by VK_TRGLINEBIT and not by
    // VK_CTRLLINE.
    VK_MBYTE mbLine;
    VK_TIMERCOUNTER eTimerCounter;
    VK_TRGEDGE eEdge;
    USHORT usIdleTime;
};

/* What a trigger does. */
struct VK_TRGACTIONSETUP {
    // As in the factor record, the settings for the various actions are kept side by side, and
    // eAction says which ones apply. Timer, counter and trigger numbers are zero-based and refer
    // to entries of the same trigger set, so in the legacy layout they have to stay below 2, 2 and
    // 4.
    DWORD dwSize;
    VK_TRGACTION eAction;
    BYTE bNumber;
    BYTE _filler1[1];
    VK_TRGSTOP eStopOffset;
    // An unsigned pair of offsets. The two must be set together with eAction, since nothing else
    // in the record marks them as used or unused.
    USHORT usSaveOffsetM;
    USHORT usSaveOffsetP;
    VK_TIMER eTimer;
    VK_TRGTIMERACTION eTimerAction;
    VK_COUNTER eCounter;
    VK_TRGCOUNTERACTION eCounterAction;
    VK_TRIGGER eTriggerNo;
    VK_TRGSW eTriggerSw;
    VK_STDTABLENO eTable;
    VK_STDTABLEGROUP eTableGroup;
    ULONG ulResponseTime;
    VK_TRGLED eLed;
    VK_TRGLEDACT eLedAct;
    BYTE _filler3[2];
};

// A switch, a condition and an action, each nested record with a dwSize of its own. The sizes add
// up to 4 + 1 + 3 + 92 + 28 = 128, so trigger n of a set starts at 8 + n * 128; trigger 3 is at
// 392.
struct VK_TRIGGERSETUP {
    DWORD dwSize;
    BOOL8 fSw;
    BYTE _filler1[3];
    VK_TRGFACTORSETUP Factor;
    VK_TRGACTIONSETUP Action;
};

// The value and its unit are separate members, so the same ulValue means another time when eScale
// changes. VK_TIMER_MAX_VALUE is one limit with no variant per scale.
struct VK_TIMERSETUP {
    DWORD dwSize;
    ULONG ulValue;
    VK_TIMERSCALE eScale;
    BYTE _filler1[3];
};

// A bare count without a scale, hence 8 bytes against the 12 of a timer.
struct VK_COUNTERSETUP {
    DWORD dwSize;
    ULONG ulValue;
};

/* Trigger options: only a size, never initialized, read or checked. */
struct VK_TRGOPTIONSETUP {
    DWORD dwSize;
};

// The counts in the header and the array lengths are separate things: nTrigger, nTimer and
// nCounter are stored data, while the arrays are fixed when compiling. A count from a stored
// record must not be used as a loop bound for these arrays before it has been limited to the
// VK_TRIGGERSET constants.
struct VK_TRIGGERSETSETUP {
    DWORD dwSize;
    BYTE _filler1[1];
    BYTE nTrigger;
    BYTE nTimer;
    BYTE nCounter;
    VK_TRIGGERSETUP Trigger[VK_TRIGGERSET_NTRIGGER];
    VK_TIMERSETUP Timer[VK_TRIGGERSET_NTIMER];
    VK_COUNTERSETUP Counter[VK_TRIGGERSET_NCOUNTER];
    VK_TRGOPTIONSETUP Option;
};

// The trigger records are the same in both layouts; the set below differs only in how many of them
// it holds. That is why these checks stand outside the #if.
static_assert(sizeof(VK_TRGFACTORSETUP) == 92, "VK_TRGFACTORSETUP is 92 bytes");
static_assert(offsetof(VK_TRGFACTORSETUP, fSequence) == 7, "fSequence at 7");
static_assert(offsetof(VK_TRGFACTORSETUP, mbSd) == 8, "mbSd at 8");
static_assert(offsetof(VK_TRGFACTORSETUP, mbRd) == 40, "mbRd at 40");
static_assert(offsetof(VK_TRGFACTORSETUP, mbW) == 72, "mbW at 72");
static_assert(offsetof(VK_TRGFACTORSETUP, mbLine) == 84, "mbLine at 84");
static_assert(offsetof(VK_TRGFACTORSETUP, eTimerCounter) == 88, "eTimerCounter at 88");
static_assert(offsetof(VK_TRGFACTORSETUP, usIdleTime) == 90, "usIdleTime at 90");
static_assert(sizeof(VK_TRGACTIONSETUP) == 28, "VK_TRGACTIONSETUP is 28 bytes");
static_assert(offsetof(VK_TRGACTIONSETUP, eStopOffset) == 7, "eStopOffset at 7");
static_assert(offsetof(VK_TRGACTIONSETUP, usSaveOffsetM) == 8, "usSaveOffsetM at 8");
static_assert(offsetof(VK_TRGACTIONSETUP, eTimer) == 12, "eTimer at 12");
static_assert(offsetof(VK_TRGACTIONSETUP, eTriggerNo) == 16, "eTriggerNo at 16");
static_assert(offsetof(VK_TRGACTIONSETUP, eTable) == 18, "eTable at 18");
static_assert(offsetof(VK_TRGACTIONSETUP, ulResponseTime) == 20, "ulResponseTime at 20");
static_assert(offsetof(VK_TRGACTIONSETUP, eLed) == 24, "eLed at 24");
static_assert(sizeof(VK_TRIGGERSETUP) == 128, "VK_TRIGGERSETUP is 128 bytes");
static_assert(offsetof(VK_TRIGGERSETUP, Factor) == 8, "Factor at 8");
static_assert(offsetof(VK_TRIGGERSETUP, Action) == 100, "Action at 100");
static_assert(sizeof(VK_TIMERSETUP) == 12, "VK_TIMERSETUP is 12 bytes");
static_assert(sizeof(VK_COUNTERSETUP) == 8, "VK_COUNTERSETUP is 8 bytes");
static_assert(offsetof(VK_TRIGGERSETSETUP, nTrigger) == 5, "nTrigger at 5");
static_assert(offsetof(VK_TRIGGERSETSETUP, nCounter) == 7, "nCounter at 7");
static_assert(offsetof(VK_TRIGGERSETSETUP, Trigger) == 8, "Trigger at 8");
#if VKPC_LEGACY_LAYOUT
// Four triggers, two timers and two counters: 8 + 4 * 128 = 520 for Timer, + 2 * 12 = 544 for
// Counter, + 2 * 8 = 560 for Option, + 4 = 564 in all.
static_assert(sizeof(VK_TRIGGERSETSETUP) == 564, "VK_TRIGGERSETSETUP is 564 bytes");
static_assert(offsetof(VK_TRIGGERSETSETUP, Timer) == 520, "Timer at 520");
static_assert(offsetof(VK_TRIGGERSETSETUP, Counter) == 544, "Counter at 544");
static_assert(offsetof(VK_TRIGGERSETSETUP, Option) == 560, "Option at 560");
#else
// Eight triggers, four timers and four counters: 8 + 8 * 128 = 1032, + 4 * 12 = 1080, + 4 * 8 =
// 1112, + 4 = 1116. Timer starts at 1032 here and at 520 in the legacy layout, so a stored set of
// one layout cannot be copied over the other as a block.
static_assert(sizeof(VK_TRIGGERSETSETUP) == 1116, "VK_TRIGGERSETSETUP is 1116 bytes");
static_assert(offsetof(VK_TRIGGERSETSETUP, Timer) == 1032, "Timer at 1032");
static_assert(offsetof(VK_TRIGGERSETSETUP, Counter) == 1080, "Counter at 1080");
static_assert(offsetof(VK_TRIGGERSETSETUP, Option) == 1112, "Option at 1112");
#endif

/* Interface. */

struct VK_INTERFACESETUP {
    DWORD dwSize;
    VK_IFPORT ePort;
    VK_IFPORTEX ePortEx;
    BYTE _filler1[4];
    BOOL8 fAutoLineCtrl;
    BOOL8 fErSw;
    // Eight 16-bit delays in a row, from offset 12 to 27. Their order is part of the stored image,
    // so they must not be regrouped.
    USHORT usDelayRsOn;
    USHORT usDelaySd;
    USHORT usDelayRsOff;
    USHORT usDelayCsOn;
    USHORT usDelayCsOff;
    USHORT usDelayCdOn;
    USHORT usDelayRd;
    USHORT usDelayCdOff;
    // One flag byte at offset 28 with two names. Setting one member sets the other, and the record
    // does not say which meaning holds.
    union {
        BOOL8 fPowerOut;
        BOOL8 fHalfDuplex;
    };
    BYTE _filler2[3];
};

// The eight filler bytes put eMode at 12 and ePolarity at 13, the same places as in
// VK_IFOPTION_RS530.
struct VK_IFOPTION_RS232 {
    DWORD dwSize;
    BYTE _filler1[8];
    VK_IFMODE eMode;
    VK_IFPOLARITY ePolarity;
    BYTE _filler2[2];
};

// The same 16 bytes as the RS-232 record, with the extra settings placed where that one has
// filler: eDrvCtrl at 4, fV35Select at 14 and fHalfDuplexSim at 15.
struct VK_IFOPTION_RS530 {
    DWORD dwSize;
    VK_IFDRVCTRL eDrvCtrl;
    BYTE _filler1[7];
    VK_IFMODE eMode;
    VK_IFPOLARITY ePolarity;
    BOOL8 fV35Select;
    BOOL8 fHalfDuplexSim;
};

// ePolarity sits at 13 as in the two records above, but this one has no eMode and is 20 bytes
// long, so the three cannot be handled as an array of one element size.
struct VK_IFOPTION_PROBE {
    DWORD dwSize;
    VK_IFLEVEL eLevel;
    VK_IFEXTSEL eExtSelect;
    BYTE _filler1[7];
    VK_IFPOLARITY ePolarity;
    VK_IFPOLARITY eClockPolarity;
    BYTE _filler2[1];
    // Plain chars at offsets 16 and 17. No enumeration for their values is declared in this
    // header, unlike eLevel, which uses VK_IFLEVEL.
    char eLevelEx;
    char eOutType;
    BYTE _filler3[2];
};

// The option records for the three interfaces are stored together, so switching from one interface
// to another does not lose the settings of the others. They are named members in a fixed order,
// which makes nOptions a count of what is stored and not an index range.
struct VK_IFOPTION {
    DWORD dwSize;
    BYTE _filler1[3];
    BYTE nOptions;
    VK_IFOPTION_RS232 Rs232;
    VK_IFOPTION_RS530 Rs530;
    VK_IFOPTION_PROBE Probe;
};

// The type is BYTE so that the constant matches the nOptions member. It has to grow along with
// VK_IFOPTION if another record is appended.
enum : BYTE { NOF_VK_IFOPTIONS = 3 };

static_assert(sizeof(VK_INTERFACESETUP) == 32, "VK_INTERFACESETUP is 32 bytes");
static_assert(offsetof(VK_INTERFACESETUP, fAutoLineCtrl) == 10, "fAutoLineCtrl at 10");
static_assert(offsetof(VK_INTERFACESETUP, usDelayRsOn) == 12, "usDelayRsOn at 12");
static_assert(offsetof(VK_INTERFACESETUP, usDelayCdOff) == 26, "usDelayCdOff at 26");
static_assert(offsetof(VK_INTERFACESETUP, fPowerOut) == 28, "fPowerOut at 28");
static_assert(offsetof(VK_INTERFACESETUP, _filler2) == 29, "_filler2 at 29");
static_assert(sizeof(VK_IFOPTION_RS232) == 16, "VK_IFOPTION_RS232 is 16 bytes");
static_assert(offsetof(VK_IFOPTION_RS232, eMode) == 12, "eMode at 12");
static_assert(sizeof(VK_IFOPTION_RS530) == 16, "VK_IFOPTION_RS530 is 16 bytes");
static_assert(offsetof(VK_IFOPTION_RS530, eMode) == 12, "eMode at 12");
static_assert(offsetof(VK_IFOPTION_RS530, fHalfDuplexSim) == 15, "fHalfDuplexSim at 15");
static_assert(sizeof(VK_IFOPTION_PROBE) == 20, "VK_IFOPTION_PROBE is 20 bytes");
static_assert(offsetof(VK_IFOPTION_PROBE, ePolarity) == 13, "ePolarity at 13");
static_assert(offsetof(VK_IFOPTION_PROBE, eLevelEx) == 16, "eLevelEx at 16");
static_assert(offsetof(VK_IFOPTION_PROBE, eOutType) == 17, "eOutType at 17");
// 8 bytes of header + 16 + 16 + 20 = 60. Lengthening an option record would move those behind it,
// so the offsets of all three are fixed below.
static_assert(sizeof(VK_IFOPTION) == 60, "VK_IFOPTION is 60 bytes");
static_assert(offsetof(VK_IFOPTION, nOptions) == 7, "nOptions at 7");
static_assert(offsetof(VK_IFOPTION, Rs232) == 8, "Rs232 at 8");
static_assert(offsetof(VK_IFOPTION, Rs530) == 24, "Rs530 at 24");
static_assert(offsetof(VK_IFOPTION, Probe) == 40, "Probe at 40");

/* Capture buffer and recording. */

struct VK_CAPTUREBUFSETUP {
    DWORD dwSize;
    VK_CAPTUREBUF eCaptureBuf;
    // One flag per capture buffer. The length is written as a literal and has to stay equal to
    // NOF_VK_CAPTUREBUF.
    BOOL8 fProtect[3];
    BOOL8 fFullStop;
    BYTE _filler1[2];
    // fAutoSaveAppend, fAutoSaveSw and the earlier fFullStop describe things that eAutoSaveMode
    // can also express. They are separate bytes at 11, 12, 8 and 16, so changing one leaves the
    // others as they were, and code that writes one has to consider the rest.
    BOOL8 fAutoSaveAppend;
    BOOL8 fAutoSaveSw;
    VK_AUTOSAVESIZE eAutoSaveSize;
    short int sAutoSaveFiles;
    VK_AUTOSAVEMODE eAutoSaveMode;
    VK_AUTOBACKUP eAutoBackup;
    // A plain char, whose sign depends on the compiler: a stored byte above 127 is negative where
    // char is signed, so a range check needs a lower bound as well as an upper one.
    char cAutoSaveMaxTime;
    BYTE _filler2[1];
};

// Two time stamp settings are kept next to each other, with different numbering. In eTimeStampRec
// 0 means off, while in eHsTimeStampRec 0 is not a named value.
struct VK_RECORDCONTROL {
    DWORD dwSize;
    VK_IDLETIMEREC eIdleTimeRec;
    VK_TIMESTAMPREC eTimeStampRec;
    VK_HSTIMESTAMPREC eHsTimeStampRec;
    BOOL8 fLineStateRec;
    BOOL8 fTimeStampExtend;
    VK_RUNSAVEDRIVE eRunSaveDrive;
    BYTE _filler1[2];
};

static_assert(sizeof(VK_CAPTUREBUFSETUP) == 20, "VK_CAPTUREBUFSETUP is 20 bytes");
static_assert(offsetof(VK_CAPTUREBUFSETUP, fFullStop) == 8, "fFullStop at 8");
static_assert(offsetof(VK_CAPTUREBUFSETUP, fAutoSaveAppend) == 11, "fAutoSaveAppend at 11");
static_assert(offsetof(VK_CAPTUREBUFSETUP, sAutoSaveFiles) == 14, "sAutoSaveFiles at 14");
static_assert(offsetof(VK_CAPTUREBUFSETUP, eAutoSaveMode) == 16, "eAutoSaveMode at 16");
static_assert(offsetof(VK_CAPTUREBUFSETUP, cAutoSaveMaxTime) == 18, "cAutoSaveMaxTime at 18");
static_assert(sizeof(VK_RECORDCONTROL) == 12, "VK_RECORDCONTROL is 12 bytes");
static_assert(offsetof(VK_RECORDCONTROL, eRunSaveDrive) == 9, "eRunSaveDrive at 9");

/* ---- Display control and the user-defined translation ------------------------------------ */

#if !VKPC_LEGACY_LAYOUT
/* One field of captured data shown as a decimal value or a string in an extra column. */
struct VK_TRANSLATEFIELD {
    DWORD dwSize;
    BOOL8 fFieldSw;
    VK_DECIMALTYPE eDecType;
    short int sPosition;
    // Four entries of 4 bytes fill 8 to 23. The filler byte at 24 then pushes cString to 25, so
    // that its seven characters end exactly at the 32nd byte.
    VK_MBYTE mbData[VK_TRANSLATE_CHAR_MAX];
    BYTE _filler1[1];
    char cString[VK_TRANSLATE_STRING_MAX];
};

// Four fields with three mbW entries behind them: 8 + 4 * 32 = 136, four filler bytes, then 12
// bytes from 140 to 152. Field n starts at 8 + n * 32.
struct VK_TRANSLATEDEFINE {
    DWORD dwSize;
    BYTE _filler1[4];
    VK_TRANSLATEFIELD Field[4];
    BYTE _filler2[4];
    VK_MBYTE mbW[3];
};

// The name takes the last seven bytes, 9 to 15, the same length as the cString of a field.
struct VK_COLUMNNAME {
    DWORD dwSize;
    BYTE _filler1[5];
    char cName[7];
};

// A table of up to 16 definitions with four columns each; the column names are kept once for the
// table, not per definition. nField and nDefine are signed 16-bit values from the stored record,
// so a negative or too large count has to be ruled out before it is used to walk the arrays.
struct VK_USERDEFINETRANSLATESETUP {
    DWORD dwSize;
    BOOL8 fUserDefineSw;
    BYTE _filler1[1];
    short int nField;
    VK_COLUMNNAME cColumnName[4];
    // The filler moves nDefine to 74, so that the definitions begin at 76, a multiple of 4, as
    // their leading 32-bit dwSize needs.
    BYTE _filler2[2];
    short int nDefine;
    VK_TRANSLATEDEFINE TranslateDefine[16];
};

// The array lengths above are written as the literals 4 and 16, not with these names. A change
// here alone would let loops run past the arrays, so both places, and Field in VK_TRANSLATEDEFINE,
// must be changed together.
enum { VK_USERDEFINE_NFIELD = 4, VK_USERDEFINE_NDEFINE = 16 };

static_assert(sizeof(VK_TRANSLATEFIELD) == 32, "VK_TRANSLATEFIELD is 32 bytes");
static_assert(offsetof(VK_TRANSLATEFIELD, sPosition) == 6, "sPosition at 6");
static_assert(offsetof(VK_TRANSLATEFIELD, mbData) == 8, "mbData at 8");
static_assert(offsetof(VK_TRANSLATEFIELD, cString) == 25, "cString at 25");
static_assert(sizeof(VK_TRANSLATEDEFINE) == 152, "VK_TRANSLATEDEFINE is 152 bytes");
static_assert(offsetof(VK_TRANSLATEDEFINE, Field) == 8, "Field at 8");
static_assert(offsetof(VK_TRANSLATEDEFINE, _filler2) == 136, "_filler2 at 136");
static_assert(offsetof(VK_TRANSLATEDEFINE, mbW) == 140, "mbW at 140");
static_assert(sizeof(VK_COLUMNNAME) == 16, "VK_COLUMNNAME is 16 bytes");
static_assert(offsetof(VK_COLUMNNAME, cName) == 9, "cName at 9");
// 76 bytes up to the definitions + 16 * 152 = 2432 gives 2508.
static_assert(sizeof(VK_USERDEFINETRANSLATESETUP) == 2508, "VK_USERDEFINETRANSLATESETUP is 2508 bytes");
static_assert(offsetof(VK_USERDEFINETRANSLATESETUP, nField) == 6, "nField at 6");
static_assert(offsetof(VK_USERDEFINETRANSLATESETUP, cColumnName) == 8, "cColumnName at 8");
static_assert(offsetof(VK_USERDEFINETRANSLATESETUP, nDefine) == 74, "nDefine at 74");
static_assert(offsetof(VK_USERDEFINETRANSLATESETUP, TranslateDefine) == 76, "TranslateDefine at 76");
#endif

// The translation table is the last member, so the first 32 bytes are the same in both layouts and
// the current layout merely adds 2508 bytes, for 2540 in all.
struct VK_DISPLAYCONTROL {
    DWORD dwSize;
    VK_CTRLLINE eLineState[4];
    BYTE _filler1[2];
    BOOL8 fAsyncFrameDisplay;
    BOOL8 fBscTranslate;
    // These two arrays hold line numbers in display order: position i gives the line to show
    // there. They use different numberings, VK_DWAVEMONLINE with twelve lines and VK_CTRLLINE with
    // eight, so an entry cannot be moved from one to the other.
    VK_DWAVEMONLINE eDWaveDataOrder[12];
    VK_CTRLLINE eLineStateOrder[8];
#if !VKPC_LEGACY_LAYOUT
    VK_USERDEFINETRANSLATESETUP UseDefineTranslateSetup;
#endif
};

static_assert(offsetof(VK_DISPLAYCONTROL, fAsyncFrameDisplay) == 10, "fAsyncFrameDisplay at 10");
static_assert(offsetof(VK_DISPLAYCONTROL, fBscTranslate) == 11, "fBscTranslate at 11");
static_assert(offsetof(VK_DISPLAYCONTROL, eDWaveDataOrder) == 12, "eDWaveDataOrder at 12");
static_assert(offsetof(VK_DISPLAYCONTROL, eLineStateOrder) == 24, "eLineStateOrder at 24");
#if VKPC_LEGACY_LAYOUT
static_assert(sizeof(VK_DISPLAYCONTROL) == 32, "VK_DISPLAYCONTROL is 32 bytes");
#else
static_assert(offsetof(VK_DISPLAYCONTROL, UseDefineTranslateSetup) == 32, "UseDefineTranslateSetup at 32");
static_assert(sizeof(VK_DISPLAYCONTROL) == 2540, "VK_DISPLAYCONTROL is 2540 bytes");
#endif

/* Find, table editing, file saving. */

struct VK_FINDSETUP {
    // The error mask, the data patterns, mbW and the idle time have the same offsets as in
    // VK_TRGFACTORSETUP: 5, 8, 40, 72 and 90. The six filler bytes at 84 cover what are mbLine,
    // eTimerCounter and eEdge there. eFactor is also at 4, but its numbers differ, so a block copy
    // between the two would select the wrong factor.
    DWORD dwSize;
    VK_FINDFACTOR eFactor;
    VK_TRGERROR mfError;
    BYTE _filler1[2];
    VK_MBYTE mbSd[8];
    VK_MBYTE mbRd[8];
    VK_MBYTE mbW[3];
    BYTE _filler2[6];
    USHORT usIdleTime;
    // Two time stamp arrays of different length exist, three bytes here and six in bTimeStamp2 at
    // 100. They are separate members, and a loop over one must not use the length of the other.
    BYTE bTimeStamp[3];
    BYTE _filler3[1];
    VK_FINDACTION eAction;
    VK_FINDDIRECTION eDirection;
    BYTE _filler4[2];
    BYTE bTimeStamp2[6];
    // A zero byte here means both lines, so a zeroed record does not limit an error search to one
    // side.
    VK_TRGERRORTARGET eTrgErrorTarget;
    BYTE _filler5[1];
};

// The copy commands and the fill command have separate members, usCopySize against cFillBegin,
// cFillEnd and usFillSize; eCommand tells which ones matter.
struct VK_TBLEDITCMDSETUP {
    DWORD dwSize;
    VK_TBLEDITCMD eCommand;
    VK_STDTABLENO eSrcTable;
    BYTE _filler1[1];
    VK_DATALINE eSrcLine;
    USHORT usCopySize;
    // Arrays of one char: the byte is reached as cFillBegin[0], while the bare name turns into a
    // pointer when used as a value.
    char cFillBegin[1];
    char cFillEnd[1];
    USHORT usFillSize;
    BYTE _filler2[2];
};

// cFilename has room for the eight name characters and nothing else. CheckFatFilename expects
// eleven, so passing this member directly would make it take eFileType, eSaveRange and a filler
// byte for the extension; an eleven-character name has to be put together first.
struct VK_FILESAVESETUP {
    DWORD dwSize;
    char cFilename[8];
    VK_FILETYPE eFileType;
    VK_SAVERANGE eSaveRange;
    BYTE _filler1[2];
    ULONG ulSavePage;
};

static_assert(sizeof(VK_FINDSETUP) == 108, "VK_FINDSETUP is 108 bytes");
static_assert(offsetof(VK_FINDSETUP, mbSd) == 8, "mbSd at 8");
static_assert(offsetof(VK_FINDSETUP, mbRd) == 40, "mbRd at 40");
static_assert(offsetof(VK_FINDSETUP, mbW) == 72, "mbW at 72");
static_assert(offsetof(VK_FINDSETUP, usIdleTime) == 90, "usIdleTime at 90");
static_assert(offsetof(VK_FINDSETUP, bTimeStamp) == 92, "bTimeStamp at 92");
static_assert(offsetof(VK_FINDSETUP, eAction) == 96, "eAction at 96");
static_assert(offsetof(VK_FINDSETUP, bTimeStamp2) == 100, "bTimeStamp2 at 100");
static_assert(offsetof(VK_FINDSETUP, eTrgErrorTarget) == 106, "eTrgErrorTarget at 106");
static_assert(sizeof(VK_TBLEDITCMDSETUP) == 16, "VK_TBLEDITCMDSETUP is 16 bytes");
static_assert(offsetof(VK_TBLEDITCMDSETUP, usCopySize) == 8, "usCopySize at 8");
static_assert(offsetof(VK_TBLEDITCMDSETUP, cFillBegin) == 10, "cFillBegin at 10");
static_assert(offsetof(VK_TBLEDITCMDSETUP, usFillSize) == 12, "usFillSize at 12");
static_assert(sizeof(VK_FILESAVESETUP) == 20, "VK_FILESAVESETUP is 20 bytes");
static_assert(offsetof(VK_FILESAVESETUP, eFileType) == 12, "eFileType at 12");
static_assert(offsetof(VK_FILESAVESETUP, ulSavePage) == 16, "ulSavePage at 16");

/* Waveform monitors. */

#if VKPC_LEGACY_LAYOUT
/* The single waveform monitor setting of the earlier layout. */
struct VK_WAVEMONSETUP {
    // The first 32 bytes of VK_DWAVEMONSETUP have the same arrangement, except that the filler
    // byte at 7 is eTrgMode there.
    DWORD dwSize;
    BOOL8 fEnable;
    VK_DWAVEMONCLOCK eClock;
    VK_DWAVEMONTRGPOS eTrgPos;
    BYTE _filler1[1];
    VK_MWORD mwWordTrgPattern;
    VK_DWAVEMONTRGEDGE eEdgeTrgPolarity;
    VK_DWAVEMONLINE eEdgeTrgLine;
    BYTE _filler2[18];
};
static_assert(sizeof(VK_WAVEMONSETUP) == 32, "VK_WAVEMONSETUP is 32 bytes");
static_assert(offsetof(VK_WAVEMONSETUP, mwWordTrgPattern) == 8, "mwWordTrgPattern at 8");
#else
// The legacy record grown by 4 bytes: eTrgMode takes over the former filler at 7, and sPassCount,
// eTrgType and eTriggerNo are appended at 32. The 18 filler bytes from 14 to 31 have to stay,
// since they keep the new members behind the old 32-byte image.
struct VK_DWAVEMONSETUP {
    DWORD dwSize;
    BOOL8 fEnable;
    VK_DWAVEMONCLOCK eClock;
    VK_DWAVEMONTRGPOS eTrgPos;
    VK_DWAVEMONTRGMODE eTrgMode;
    VK_MWORD mwWordTrgPattern;
    VK_DWAVEMONTRGEDGE eEdgeTrgPolarity;
    VK_DWAVEMONLINE eEdgeTrgLine;
    BYTE _filler1[18];
    short int sPassCount;
    VK_DWAVEMONTRGTYPE eTrgType;
    VK_TRIGGER eTriggerNo;
};

// Laid out independently of the digital record: eClock is at 7 and not 5, and eTrgPos at 12 and
// not 6. sTrgLevel is signed, so levels below zero can be stored.
struct VK_AWAVEMONSETUP {
    DWORD dwSize;
    BOOL8 fEnable;
    VK_AWAVEMONRANGE eRange;
    BYTE _filler1[1];
    VK_AWAVEMONCLOCK eClock;
    VK_AWAVEMONCHANNEL eTrgChannel;
    VK_AWAVEMONTRGSLOPE eTrgSlope;
    short int sTrgLevel;
    VK_AWAVEMONTRGPOS eTrgPos;
    VK_AWAVEMONTRGMODE eTrgMode;
    short int sPassCount;
    VK_AWAVEMONTRGTYPE eTrgType;
    VK_TRIGGER eTriggerNo;
    BYTE _filler2[2];
};

static_assert(sizeof(VK_DWAVEMONSETUP) == 36, "VK_DWAVEMONSETUP is 36 bytes");
static_assert(offsetof(VK_DWAVEMONSETUP, mwWordTrgPattern) == 8, "mwWordTrgPattern at 8");
static_assert(offsetof(VK_DWAVEMONSETUP, eEdgeTrgLine) == 13, "eEdgeTrgLine at 13");
static_assert(offsetof(VK_DWAVEMONSETUP, sPassCount) == 32, "sPassCount at 32");
static_assert(offsetof(VK_DWAVEMONSETUP, eTriggerNo) == 35, "eTriggerNo at 35");
static_assert(sizeof(VK_AWAVEMONSETUP) == 20, "VK_AWAVEMONSETUP is 20 bytes");
static_assert(offsetof(VK_AWAVEMONSETUP, eClock) == 7, "eClock at 7");
static_assert(offsetof(VK_AWAVEMONSETUP, sTrgLevel) == 10, "sTrgLevel at 10");
static_assert(offsetof(VK_AWAVEMONSETUP, sPassCount) == 14, "sPassCount at 14");
static_assert(offsetof(VK_AWAVEMONSETUP, eTriggerNo) == 17, "eTriggerNo at 17");
#endif

/*
 * Per record: Initialize stores the current size and the defaults; Read copies one stored
 * record from pBuffer (dwSize = bytes available there, not the record's size) and turns
 * older records into the current form; Check brings every field into range and returns true
 * when it changed one. A null model selection counts as no model.
 */

VK_EXPORT void InitializeTrgFactorSetup(VK_TRGFACTORSETUP* p);
// iNumber is an extra input of the factor functions that the action functions do not have.
// ReadTriggerSetup and CheckTriggerSetup take one too, so the number of the trigger is available
// where its factor is handled.
VK_EXPORT IRESULT ReadTrgFactorSetup(VK_TRGFACTORSETUP* p, const BYTE* pBuffer, DWORD dwSize, int iNumber);
VK_EXPORT bool CheckTrgFactorSetup(const VK_MODELSELECTION* pModelSelection, VK_TRGFACTORSETUP* p, int iNumber);

VK_EXPORT void InitializeTrgActionSetup(VK_TRGACTIONSETUP* p);
VK_EXPORT IRESULT ReadTrgActionSetup(VK_TRGACTIONSETUP* p, const BYTE* pBuffer, DWORD dwSize);
// The model is a parameter of the factor, action, trigger and set checks, but not of the timer and
// counter checks, so the limits of those two cannot depend on the model.
VK_EXPORT bool CheckTrgActionSetup(const VK_MODELSELECTION* pModelSelection, VK_TRGACTIONSETUP* p);

VK_EXPORT void InitializeTriggerSetup(VK_TRIGGERSETUP* p);
VK_EXPORT IRESULT ReadTriggerSetup(VK_TRIGGERSETUP* p, const BYTE* pBuffer, DWORD dwSize, int iNumber);
VK_EXPORT bool CheckTriggerSetup(const VK_MODELSELECTION* pModelSelection, VK_TRIGGERSETUP* p, int iNumber);

VK_EXPORT void InitializeTimerSetup(VK_TIMERSETUP* p);
VK_EXPORT IRESULT ReadTimerSetup(VK_TIMERSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckTimerSetup(VK_TIMERSETUP* p);

VK_EXPORT void InitializeCounterSetup(VK_COUNTERSETUP* p);
VK_EXPORT IRESULT ReadCounterSetup(VK_COUNTERSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckCounterSetup(VK_COUNTERSETUP* p);

// The form without a model sets general defaults, which a later CheckTriggerSet with a model may
// still change. Use the form below when the model is known and the result of that check should
// mean something.
VK_EXPORT void InitializeTriggerSet(VK_TRIGGERSETSETUP* p);
/* The defaults as the model accepts them: the trigger factors and actions the model fixes
 * are already in place, so that a check of a fresh setup changes nothing. */
VK_EXPORT void InitializeTriggerSet(const VK_MODELSELECTION* pModelSelection, VK_TRIGGERSETSETUP* p);
VK_EXPORT IRESULT ReadTriggerSet(VK_TRIGGERSETSETUP* p, const BYTE* pBuffer, DWORD dwSize);
// A true result reports that the setup was altered, not that it was valid, so a caller that has to
// save the changes or warn about them should test for true.
VK_EXPORT bool CheckTriggerSet(const VK_MODELSELECTION* pModelSelection, VK_TRIGGERSETSETUP* p);

// The model is required here, and there is no form without it, in contrast to the trigger set.
// Call it with the selection that CheckInterfaceSetup will get later.
VK_EXPORT void InitializeInterfaceSetup(const VK_MODELSELECTION* pModelSelection, VK_INTERFACESETUP* p);
VK_EXPORT IRESULT ReadInterfaceSetup(VK_INTERFACESETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckInterfaceSetup(const VK_MODELSELECTION* pModelSelection, VK_INTERFACESETUP* p);

VK_EXPORT void InitializeIfOptionRs232(VK_IFOPTION_RS232* p);
VK_EXPORT IRESULT ReadIfOptionRs232(VK_IFOPTION_RS232* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckIfOptionRs232(VK_IFOPTION_RS232* p);

VK_EXPORT void InitializeIfOptionRs530(VK_IFOPTION_RS530* p);
VK_EXPORT IRESULT ReadIfOptionRs530(VK_IFOPTION_RS530* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckIfOptionRs530(VK_IFOPTION_RS530* p);

VK_EXPORT void InitializeIfOptionProbe(VK_IFOPTION_PROBE* p);
VK_EXPORT IRESULT ReadIfOptionProbe(VK_IFOPTION_PROBE* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckIfOptionProbe(VK_IFOPTION_PROBE* p);

VK_EXPORT void InitializeIfOption(VK_IFOPTION* p);
VK_EXPORT IRESULT ReadIfOption(VK_IFOPTION* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckIfOption(VK_IFOPTION* p);

VK_EXPORT void InitializeCaptureBufSetup(VK_CAPTUREBUFSETUP* p);
VK_EXPORT IRESULT ReadCaptureBufSetup(VK_CAPTUREBUFSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckCaptureBufSetup(VK_CAPTUREBUFSETUP* p);

VK_EXPORT void InitializeRecordControl(VK_RECORDCONTROL* p);
VK_EXPORT IRESULT ReadRecordControl(VK_RECORDCONTROL* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckRecordControl(const VK_MODELSELECTION* pModelSelection, VK_RECORDCONTROL* p);

#if !VKPC_LEGACY_LAYOUT
// The read and check functions for fields and for the whole table have Define in their names,
// while the matching Initialize functions follow the structure names. They still work on the same
// records.
VK_EXPORT void InitializeTranslateField(VK_TRANSLATEFIELD* p);
VK_EXPORT IRESULT ReadDefineTranslateField(VK_TRANSLATEFIELD* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckDefineTranslateField(VK_TRANSLATEFIELD* p);

VK_EXPORT void InitializeTranslateDefine(VK_TRANSLATEDEFINE* p);
// nField is passed in because the number of fields is stored once in the table header, not in the
// single definition.
VK_EXPORT IRESULT ReadTranslateDefine(VK_TRANSLATEDEFINE* p, const BYTE* pBuffer, DWORD dwSize, int nField);
VK_EXPORT bool CheckTranslateDefine(VK_TRANSLATEDEFINE* p);

VK_EXPORT void InitializeColumnName(VK_COLUMNNAME* p);
VK_EXPORT IRESULT ReadColumnName(VK_COLUMNNAME* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckColumnName(VK_COLUMNNAME* p);

VK_EXPORT void InitializeUserDefineTranslateSetup(VK_USERDEFINETRANSLATESETUP* p);
VK_EXPORT IRESULT ReadDefineTranslateSetup(VK_USERDEFINETRANSLATESETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckDefineTranslateSetup(VK_USERDEFINETRANSLATESETUP* p);
#endif

VK_EXPORT void InitializeDisplayControl(VK_DISPLAYCONTROL* p);
// The same declaration serves both layouts, but the structure behind p is 32 or 2540 bytes, so
// caller and library have to agree on the layout.
VK_EXPORT IRESULT ReadDisplayControl(VK_DISPLAYCONTROL* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckDisplayControl(VK_DISPLAYCONTROL* p);

VK_EXPORT void InitializeFindSetup(VK_FINDSETUP* p);
VK_EXPORT IRESULT ReadFindSetup(VK_FINDSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckFindSetup(VK_FINDSETUP* p);
/* All 108 bytes zero, then the find defaults. */
VK_EXPORT void SetFindSetupDefault(VK_FINDSETUP* p);

VK_EXPORT void InitializeTblEditCmdSetup(VK_TBLEDITCMDSETUP* p);
VK_EXPORT IRESULT ReadTblEditCmdSetup(VK_TBLEDITCMDSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckTblEditCmdSetup(VK_TBLEDITCMDSETUP* p);

/* File-save settings are never read from a stored setup: they always hold the default. */
VK_EXPORT void InitializeFileSaveSetup(VK_FILESAVESETUP* p);
// With no Read function, this check is for values changed after InitializeFileSaveSetup, not for
// stored ones.
VK_EXPORT bool CheckFileSaveSetup(VK_FILESAVESETUP* p);
/* Whether an 11-character space-padded FAT name (8 + 3, no dot) is acceptable. */
VK_EXPORT bool CheckFatFilename(const char* pFatFilename);

VK_EXPORT void InitializeMiscSetup(VK_MISCSETUP* p);
VK_EXPORT IRESULT ReadMiscSetup(VK_MISCSETUP* p, const BYTE* pBuffer, DWORD dwSize);
// Check takes the model while Initialize does not, so fresh defaults are the same for every model
// and the check may still adjust them.
VK_EXPORT bool CheckMiscSetup(const VK_MODELSELECTION* pModelSelection, VK_MISCSETUP* p);

#if VKPC_LEGACY_LAYOUT
VK_EXPORT void InitializeWaveMonSetup(VK_WAVEMONSETUP* p);
VK_EXPORT IRESULT ReadWaveMonSetup(VK_WAVEMONSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckWaveMonSetup(VK_WAVEMONSETUP* p);
#else
// Two separate sets of functions replace the single legacy one. A legacy build does not declare
// them, so callers need the same #if around their calls.
VK_EXPORT void InitializeDWaveMonSetup(VK_DWAVEMONSETUP* p);
VK_EXPORT IRESULT ReadDWaveMonSetup(VK_DWAVEMONSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckDWaveMonSetup(VK_DWAVEMONSETUP* p);

VK_EXPORT void InitializeAWaveMonSetup(VK_AWAVEMONSETUP* p);
VK_EXPORT IRESULT ReadAWaveMonSetup(VK_AWAVEMONSETUP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckAWaveMonSetup(VK_AWAVEMONSETUP* p);
#endif

}  // namespace TALOREN

#endif /* VK_SETUPM_TALOREN_SECTIONS_H */
