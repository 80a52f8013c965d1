/*
 * libVKPC2 simple API: blocking calls for one analyzer per process. Usable from C and C++.
 *
 * Every function returns VK_SUCCESS (1) or VK_FAIL (0) unless its comment says otherwise. The
 * functions share one global wrapper object and are meant for one application thread; none of
 * them may be called from inside a data or progress callback of this API unless its comment
 * says so. A few functions have C++ linkage (overloadable names); they are declared only when
 * the header is compiled as C++.
 *
 * Sections: connection and run control; measurement setup; triggers, timers, counters, tables
 * and programs; function modes and monitor data delivery; screen capture; loading and importing
 * data files; protocol setup. Each section is self-contained.
 */
#ifndef VK_PC_H
#define VK_PC_H

#include <stddef.h>
#include <stdint.h>

#include "VKRemote.h"
#include "VK_new_common_header.h"

#define VK_SUCCESS 1
#define VK_FAIL 0

/* ==== Connection and run control ========================================================= */

/* The library version VKGetDllVersion reports. */
#define VK_DLL_VERSION 118

/* Analyzer clock as the simple API exchanges it; the same layout as SYSTEMTIME. */
typedef struct _VK_SYSTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} VK_SYSTIME;
VK_STATIC_ASSERT(sizeof(VK_SYSTIME) == 16, "VK_SYSTIME is 16 bytes");
VK_STATIC_ASSERT(offsetof(VK_SYSTIME, wMilliseconds) == 14, "wMilliseconds at 14");

/* Connection state of the simple API. */
typedef enum CONNECTSTATE { NO_CONNECT = 0, CONNECTED = 1 } CONNECTSTATE;

/* State word of VKGetState: the highest of the three that the analyzer reports. */
#define STATE_RUN 0x00000100u
#define STATE_BERT 0x00000800u
#define STATE_BERTSYNC 0x00001000u

/* Key codes of VKEmulationKey (the analyzer's front-panel keys); add VK_REMOTE_KEY_SHIFT for
 * the shifted key. */
#define VK_REMOTE_KEY_0 0x00
#define VK_REMOTE_KEY_1 0x01
#define VK_REMOTE_KEY_2 0x02
#define VK_REMOTE_KEY_3 0x03
#define VK_REMOTE_KEY_4 0x04
#define VK_REMOTE_KEY_5 0x05
#define VK_REMOTE_KEY_6 0x06
#define VK_REMOTE_KEY_7 0x07
#define VK_REMOTE_KEY_8 0x08
#define VK_REMOTE_KEY_9 0x09
#define VK_REMOTE_KEY_A 0x0A
#define VK_REMOTE_KEY_B 0x0B
#define VK_REMOTE_KEY_C 0x0C
#define VK_REMOTE_KEY_D 0x0D
#define VK_REMOTE_KEY_E 0x0E
#define VK_REMOTE_KEY_F 0x0F
#define VK_REMOTE_KEY_LEFT 0x10
#define VK_REMOTE_KEY_RIGHT 0x11
#define VK_REMOTE_KEY_UP 0x12
#define VK_REMOTE_KEY_DOWN 0x13
#define VK_REMOTE_KEY_ENTER 0x14
#define VK_REMOTE_KEY_PAGEUP 0x15
#define VK_REMOTE_KEY_PAGEDOWN 0x16
#define VK_REMOTE_KEY_MENU 0x17
#define VK_REMOTE_KEY_DISPLAY 0x18
#define VK_REMOTE_KEY_TIMECOUNT 0x19
#define VK_REMOTE_KEY_HEXCODE 0x1A
#define VK_REMOTE_KEY_DATACODE 0x1B
#define VK_REMOTE_KEY_ZOOM 0x1B
#define VK_REMOTE_KEY_DELETE 0x1C
#define VK_REMOTE_KEY_TOP 0x1C
#define VK_REMOTE_KEY_DONTCARE 0x1D
#define VK_REMOTE_KEY_BOTTOM 0x1D
#define VK_REMOTE_KEY_LOADSAVE 0x1E
#define VK_REMOTE_KEY_FIND 0x1F
#define VK_REMOTE_KEY_PRINT 0x20
#define VK_REMOTE_KEY_RUN 0x21
#define VK_REMOTE_KEY_STOP 0x22
#define VK_REMOTE_KEY_SHIFTON 0x23
#define VK_REMOTE_KEY_ESC 0x24
#define VK_REMOTE_KEY_POWER 0x30
#define VK_REMOTE_KEY_F1 0x31
#define VK_REMOTE_KEY_F2 0x32
#define VK_REMOTE_KEY_F3 0x33
#define VK_REMOTE_KEY_F4 0x34
#define VK_REMOTE_KEY_F5 0x35
#define VK_REMOTE_KEY_SHIFT 0x80

VK_EXTERN_C_BEGIN

/* Port option handed to the remote object at VKConnect. VKConnect changes only the connection
 * method and the name fields; speed, parity and flow control keep their initial values
 * (115200 bit/s, no parity, no flow control). */
VK_EXPORT extern VKREMOTE_PORTOPTION g_PortOption;

/* *version = 118. */
VK_EXPORT int VKGetDllVersion(short* version);
/* Connects by one string: a serial device path ("/dev/ttyUSB0"), "COMn", an IPv4 address with
 * an optional ":port" (default 10101), or a USB serial number ("" takes the first USB analyzer).
 * Refused while connected, for null or strings of 256 characters or more, and for a serial
 * number longer than 15 characters. A running analyzer is stopped. */
VK_EXPORT int VKConnect(char* tmp);
VK_EXPORT int VKDisconnect(void);
/* Starts an on-line measurement whose data stays in the analyzer; 1 once the analyzer reports
 * running (within 3 s). */
VK_EXPORT int VKStartOnline(void);
/* 1 once the analyzer reports stopped (within 3 s). */
VK_EXPORT int VKStop(void);
/* Asks the analyzer; *fRun = 1 running, 0 stopped. A read that gets no answer closes the
 * connection. */
VK_EXPORT int VKGetRunStatus(BOOL* fRun);
/* The last state the analyzer reported (nothing is sent); 0 when not connected. */
VK_EXPORT int VKGetState(unsigned long* state);
/* Refused for the display, file and function keys on models without them. */
VK_EXPORT int VKEmulationKey(int iCode);
VK_EXPORT int VKGetDateTime(VK_SYSTIME* pTime);
VK_EXPORT int VKSetDateTime(VK_SYSTIME Time);
/* 1 after the connection was lost, until the next successful VKConnect. */
VK_EXPORT int VKIsAbort(void);
/* TRUE for an IPv4 address with optional ":port" (1 to 65535); portstr (at least 8 bytes)
 * receives the port text and str is cut at the ':'. */
VK_EXPORT BOOL IsIpAddress2(char* str, char* portstr);
/* Upper-cases s in place; returns s. */
VK_EXPORT char* ToUpperString(char* s);

VK_EXTERN_C_END

#ifdef __cplusplus
/* The same as VKGetRunStatus. */
VK_EXPORT int VKGetStateRunning(BOOL* staterunning);
/* USB enumeration callback of VKConnect: copies the device's serial number (at most 15
 * characters) into the 256-byte buffer lParam points at and ends the enumeration. */
VK_EXPORT VK_BOOL VKEnumUSBDevices(const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO* pDeviceInfo, VK_INTPTR lParam);
#endif

#ifndef VKPC_BOOL8_T_DEFINED
#define VKPC_BOOL8_T_DEFINED
typedef uint8_t bool8_t;
#endif

/* ==== Measurement setup =================================================================== */

/* A setter reads the whole setup from the analyzer, changes the named fields and sends the
 * whole setup back in the layout it came in; a getter sends nothing; a refusal (LAN board,
 * model without the function, value out of range) sends nothing. */

/* One byte each; the values are those of the analyzer's setup and are passed unchanged. */
typedef char VK_IDLETIMEREC;
typedef char VK_TIMESTAMPREC;
typedef char VK_IFPORT;
typedef char VK_IFMODE;
typedef char VK_IFPOLARITY;
typedef char VK_IFDRVCTRL;
typedef char VK_IFLEVELEX;
typedef char VK_IFOUTTYPE;

enum { VK_IFPORT_MAIN = 0, VK_IFPORT_SUB = 1 };

VK_EXTERN_C_BEGIN

/* TRUE when the connected option board is one of the LAN boards (their setups have no
 * serial-line settings). */
VK_EXPORT BOOL IsLanBoard(void);
/* TRUE unless the connected model lacks the function (a VK_FUNCTION code). */
VK_EXPORT BOOL ModelFuncCheck(char eFunction);

/* Refused while a measurement runs. */
VK_EXPORT int VKSetCaptureBuf(bool8_t eCaptureBuf);
VK_EXPORT int VKGetCaptureBuf(bool8_t* eCaptureBuf);
VK_EXPORT int VKSetIdleTimeRec(VK_IDLETIMEREC eIdleTimeRec);
VK_EXPORT int VKGetIdleTimeRec(VK_IDLETIMEREC* eIdleTimeRec);
VK_EXPORT int VKSetTimeStampRec(VK_TIMESTAMPREC eTimeStampRec);
VK_EXPORT int VKGetTimeStampRec(VK_TIMESTAMPREC* eTimeStampRec);
VK_EXPORT int VKSetLineRec(char fLineStateRec);
VK_EXPORT int VKGetLineRec(char* fLineStateRec);
VK_EXPORT int VKSetBscTranslate(char fBscTranslate);
VK_EXPORT int VKGetBscTranslate(char* fBscTranslate);
/* *ePort is 0 (RS-232C), 1 (RS-530/V.35) or 2 (TTL probe). */
VK_EXPORT int VKGetInterfaceMode(VK_IFPORT* ePort, VK_IFMODE* eMode, VK_IFPOLARITY* ePolarity, char* fV35Select,
                                 VK_IFDRVCTRL* eDrvCtrl);
VK_EXPORT int VKInterfaceRS232C(VK_IFMODE eMode, VK_IFPOLARITY ePolarity);
VK_EXPORT int VKInterfaceRS530(VK_IFMODE eMode, VK_IFPOLARITY ePolarity, char fV35Select, VK_IFDRVCTRL eDrvCtrl);
VK_EXPORT int VKInterfaceTTL(VK_IFLEVELEX eLevelEx, VK_IFPOLARITY ePolarity, VK_IFPOLARITY eClockPolarity,
                             VK_IFOUTTYPE eOutType);
VK_EXPORT int VKInterfaceLineControlOff(void);
VK_EXPORT int VKInterfaceLineControlDTE(uint16_t usDelayRsOn, uint16_t usDelaySd, uint16_t usDelayRsOff, char fErSw);
VK_EXPORT int VKInterfaceLineControlDCE(uint16_t usDelayCsOn, uint16_t usDelayCsOff, uint16_t usDelayCdOn,
                                        uint16_t usDelayRd, uint16_t usDelayCdOff);

VK_EXTERN_C_END

/* ==== Triggers, timers, counters, tables and programs ==================================== */

typedef char VK_TRGFACTOR;
typedef unsigned char VK_TRGERROR;
typedef char VK_TIMERCOUNTER;
typedef char VK_TRGEDGE;
typedef char VK_TRGACTION;
typedef char VK_TRGSTOP;
typedef char VK_TIMER;
typedef char VK_TRGTIMERACTION;
typedef char VK_COUNTER;
typedef char VK_TRGCOUNTERACTION;
typedef char VK_TRIGGER;
typedef char VK_TRGSW;
typedef char VK_STDTABLENO;
typedef char VK_TRGLED;
typedef char VK_TRGLEDACT;

enum {
    VK_TRGERROR_NULL = 0,
    VK_TRGERROR_PARITY = 1,
    VK_TRGERROR_FRAMING = 2,
    VK_TRGERROR_BCC = 4,
    VK_TRGERROR_BRK_ABT = 8,
    VK_TRGERROR_SHORTF = 16,
    VK_TRGERROR_ALL = 31
};
enum {
    VK_TRGERRORBIT_PARITY = 0,
    VK_TRGERRORBIT_FRAMING = 1,
    VK_TRGERRORBIT_BCC = 2,
    VK_TRGERRORBIT_BRK_ABT = 3,
    VK_TRGERRORBIT_SHORTF = 4
};
enum {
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

/* A masked byte: the bits set in bMask must equal those of bPattern. */
typedef struct {
    unsigned char bMask;
    unsigned char bPattern;
} VK_LMBYTE;

/* The condition of one trigger. */
typedef struct {
    VK_TRGFACTOR eFactor;
    VK_TRGERROR mfError;
    char fSequence;
    VK_LMBYTE mbSd[8];
    VK_LMBYTE mbRd[8];
    VK_LMBYTE mbW[3];
    VK_LMBYTE mbLine;
    VK_TIMERCOUNTER eTimerCounter;
    VK_TRGEDGE eEdge;
    uint16_t usIdleTime;
} VK_TRIGGERFACTOR;

/* What one trigger does. */
typedef struct {
    VK_TRGACTION eAction;
    unsigned char bNumber;
    VK_TRGSTOP eStopOffset;
    uint16_t usSaveOffsetM;
    uint16_t usSaveOffsetP;
    VK_TIMER eTimer;
    VK_TRGTIMERACTION eTimerAction;
    VK_COUNTER eCounter;
    VK_TRGCOUNTERACTION eCounterAction;
    VK_TRIGGER eTriggerNo;
    VK_TRGSW eTriggerSw;
    VK_STDTABLENO eTable;
    uint32_t ulResponseTime;
    VK_TRGLED eLed;
    VK_TRGLEDACT eLedAct;
} VK_TRIGGERACTION;

VK_STATIC_ASSERT(sizeof(VK_TRIGGERFACTOR) == 48, "VK_TRIGGERFACTOR is 48 bytes");
VK_STATIC_ASSERT(offsetof(VK_TRIGGERFACTOR, mbLine) == 41, "mbLine at 41");
VK_STATIC_ASSERT(offsetof(VK_TRIGGERFACTOR, usIdleTime) == 46, "usIdleTime at 46");
VK_STATIC_ASSERT(sizeof(VK_TRIGGERACTION) == 24, "VK_TRIGGERACTION is 24 bytes");
VK_STATIC_ASSERT(offsetof(VK_TRIGGERACTION, usSaveOffsetM) == 4, "usSaveOffsetM at 4");
VK_STATIC_ASSERT(offsetof(VK_TRIGGERACTION, eTable) == 14, "eTable at 14");
VK_STATIC_ASSERT(offsetof(VK_TRIGGERACTION, ulResponseTime) == 16, "ulResponseTime at 16");
VK_STATIC_ASSERT(offsetof(VK_TRIGGERACTION, eLedAct) == 21, "eLedAct at 21");

VK_EXTERN_C_BEGIN

/* number 0 to 7. */
VK_EXPORT int VKSetTrigger(int number, VK_TRIGGERFACTOR factor, VK_TRIGGERACTION action);
VK_EXPORT int VKGetTrigger(int number, char* fSw, VK_TRIGGERFACTOR* factor, VK_TRIGGERACTION* action);
/* Switches the trigger off; its condition and action stay in the setup. */
VK_EXPORT int VKSetTriggerOff(int number);
/* The current value of timer or counter number (0 to 3) of the running measurement. */
VK_EXPORT int VKGetTimer(int number, DWORD* val);
VK_EXPORT int VKGetCounter(int number, DWORD* val);
/* tm_ct 0: timer, otherwise counter. VK_RESULT_NOERROR or VK_RESULT_FAILED. */
VK_EXPORT HRESULT GetTimerCounter(int tm_ct, int number, DWORD* val);

VK_EXTERN_C_END

/* User tables and programs. */

enum {
    VK_LTABLE_MAX = 16384, /* characters of all tables together */
    NOF_VK_LTABLE = 160,   /* tables of the extended set; the standard set has 16 */
    VK_LTABLE_FLAG_BCC_FCS = 0x01,
    VK_LTABLE_FLAG_PARITY_MP = 0x02
};

/* One table: length characters with one flag byte each. */
typedef struct {
    int length;
    unsigned char character[VK_LTABLE_MAX];
    unsigned char flag[VK_LTABLE_MAX];
} VK_LTABLE;

/* All tables, one after another in character/flag in table order. */
typedef struct {
    int start[NOF_VK_LTABLE];
    int length[NOF_VK_LTABLE];
    BYTE character[VK_LTABLE_MAX];
    BYTE flag[VK_LTABLE_MAX];
} VK_TABLE;

enum {
    VK_PROGRAM_A = 0,
    VK_PROGRAM_B = 1,
    VK_PROGRAM_C = 2,
    VK_PROGRAM_D = 3,
    NOF_VK_PROGRAM = 4,
    VK_LPROGRAM_MAX = 512,     /* statements of one program */
    VK_LPROGRAM_ALL_MAX = 2048 /* statements of the four together */
};

/* One program: length statements of 16 bytes in the analyzer's stored form. */
typedef struct {
    int length;
    unsigned char program_step[VK_LPROGRAM_MAX][16];
} VK_LPROGRAM;

typedef struct {
    VK_LPROGRAM program[NOF_VK_PROGRAM];
} VK_PROGRAMALL;

VK_STATIC_ASSERT(sizeof(VK_LTABLE) == 32772, "VK_LTABLE is 32772 bytes");
VK_STATIC_ASSERT(sizeof(VK_TABLE) == 34048, "VK_TABLE is 34048 bytes");
VK_STATIC_ASSERT(sizeof(VK_LPROGRAM) == 8196, "VK_LPROGRAM is 8196 bytes");
VK_STATIC_ASSERT(sizeof(VK_PROGRAMALL) == 32784, "VK_PROGRAMALL is 32784 bytes");

VK_EXTERN_C_BEGIN

/* number 0 to 159 (0 to 15 with only the standard set). */
VK_EXPORT int VKGetTable(int number, VK_LTABLE* tableelem);
/* Replaces one table; the tables after it move. */
VK_EXPORT int VKSetTable(int number, VK_LTABLE tableelem);
/* A table of the string's characters (1 to 16383 of them), all flags 0. */
VK_EXPORT int VKSetTableString(int number, char* str);
/* number 0 to 3 (VK_PROGRAM_A to VK_PROGRAM_D). */
VK_EXPORT int VKGetProgram(int number, VK_LPROGRAM* programelem);
VK_EXPORT int VKSetProgram(int number, VK_LPROGRAM programelem);

VK_EXTERN_C_END

#ifdef __cplusplus
/* Exported under C++ names. The record's tables must lie one after another from index 0 in
 * table order (as VKGetTableAll delivers them); at most 16384 characters together. */
VK_EXPORT int VKGetTableAll(VK_TABLE* rettable);
VK_EXPORT int VKSetTableAll(VK_TABLE* table);
/* At most 512 statements per program and 2048 together. */
VK_EXPORT int VKGetProgramAll(VK_PROGRAMALL* retprogram);
VK_EXPORT int VKSetProgramAll(VK_PROGRAMALL* program);
#endif

/* ==== Protocol setup ====================================================================== */

typedef signed char VK_LPROTOCOL;
enum {
    VK_LPROTOCOL_UNKNOWN = -1,
    VK_LPROTOCOL_ASYNC = 0,
    VK_LPROTOCOL_SYNC = 1,
    VK_LPROTOCOL_HDLC = 2,
    VK_LPROTOCOL_PPP = 3,
    VK_LPROTOCOL_IRDA = 4,
    VK_LPROTOCOL_I2C = 5,
    VK_LPROTOCOL_BURST = 6,
    VK_LPROTOCOL_SPI = 10,
    VK_LPROTOCOL_MODBUS = 15,
    VK_LPROTOCOL_PROFIBUS = 17
};

typedef char VK_DATACODE;
typedef char VK_DATABIT;
typedef char VK_PARITY;
typedef char VK_STOPBIT;
typedef char VK_DATAFORMAT;
typedef char VK_BCC;
typedef char VK_DATASEQUENCE;
typedef char VK_CLOCK;
typedef char VK_FCS;
typedef char VK_HDLCIDLEMODE;
typedef char VK_HDLCFRAME;
typedef char VK_HDLCPACKET;
typedef char VK_I2CSIMMODE;
typedef char VK_SPISIMMODE;
typedef char VK_SPICPOL;
typedef char VK_SPICPHA;
typedef char VK_MODBUSTRANSM;

/* One protocol and its configuration; the member of eProtocol is the valid one. Speeds are
 * in tenths of a bit per second, as the analyzer stores them. */
typedef struct {
    VK_LPROTOCOL eProtocol;
    union {
        struct {
            int32_t lSpeedSd;
            int32_t lSpeedRd;
            VK_DATACODE eDataCode;
            VK_DATABIT eDataBit;
            VK_PARITY eParity;
            VK_STOPBIT eStopBit;
            VK_DATAFORMAT eDataFormat;
            unsigned char bFrmEndCharCount;
            char cFrmEndChar[1];
            char cFrmEndTime;
            VK_BCC eBcc;
            unsigned char bBeginCharCount;
            char cBeginChar[2];
            unsigned char bEndCharCount;
            char cEndChar[2];
            unsigned char bItbCharCount;
            char cItbChar[1];
            char fTransparent;
            char cDleChar[1];
            VK_DATASEQUENCE eSequence;
        } async;
        struct {
            int32_t lSpeedSd;
            int32_t lSpeedRd;
            VK_DATACODE eDataCode;
            VK_DATABIT eDataBit;
            VK_PARITY eParity;
            VK_CLOCK eClock;
            VK_DATAFORMAT eDataFormat;
            unsigned char bSynCharCount;
            char cSynChar[2];
            char cRstChar[1];
            unsigned char bRstRepeat;
            unsigned char bSuppressCharCount;
            char cSuppressChar[1];
            VK_BCC eBcc;
            unsigned char bBeginCharCount;
            char cBeginChar[2];
            unsigned char bEndCharCount;
            char cEndChar[2];
            unsigned char bItbCharCount;
            char cItbChar[1];
            char fTransparent;
            char cDleChar[1];
            VK_DATASEQUENCE eSequence;
        } sync;
        struct {
            int32_t lSpeedSd;
            int32_t lSpeedRd;
            VK_DATACODE eDataCode;
            VK_CLOCK eClock;
            VK_DATAFORMAT eDataFormat;
            VK_FCS eFcs;
            char fFilterSd;
            char cFilterSdAddr[1];
            char fFilterRd;
            char cFilterRdAddr[1];
            VK_HDLCIDLEMODE eIdleMode;
            char cLeadingCount;
            VK_HDLCFRAME eFrameProtocol;
            VK_HDLCPACKET ePacketProtocol;
            VK_LMBYTE mbFilterSdEx[2];
            VK_LMBYTE mbFilterRdEx[2];
        } hdlc;
        struct {
            int32_t lSpeedSd;
            int32_t lSpeedRd;
            VK_DATACODE eDataCode;
            char fSuppress;
            VK_FCS eFcs;
        } ppp;
        struct {
            int32_t lSpeed;
            VK_DATACODE eDataCode;
            char fSuppress;
        } irda;
        struct {
            int32_t lSpeed;
            VK_DATACODE eDataCode;
            VK_I2CSIMMODE eI2cSimMode;
            char f10BitAddr;
            int16_t sSlaveAddr;
        } i2c;
        struct {
            VK_DATACODE eDataCode;
            VK_DATABIT eDataBit;
            VK_PARITY eParity;
            unsigned char bFrmEndCharCount;
            char cFrmEndChar[1];
            char cFrmEndTime;
            VK_DATASEQUENCE eSequence;
        } burst;
        struct {
            int32_t lSpeed;
            VK_DATACODE eDataCode;
            VK_SPISIMMODE eSpiSimMode;
            VK_SPICPOL eSpiCPol;
            VK_SPICPHA eSpiCPha;
            int32_t lFrmEndTime;
            char cFrmEndTime;
            VK_DATASEQUENCE eSequence;
        } spi;
        struct {
            long lSpeed;
            VK_MODBUSTRANSM eTransMode;
            VK_PARITY eParity;
        } modbus;
        struct {
            long lSpeed;
        } profibus;
    };
} VK_SETUP_PROTOCOL;

#if defined(__LP64__)
VK_STATIC_ASSERT(sizeof(VK_SETUP_PROTOCOL) == 40, "VK_SETUP_PROTOCOL is 40 bytes");
VK_STATIC_ASSERT(offsetof(VK_SETUP_PROTOCOL, async) == 8, "the union at 8");
#elif defined(__i386__)
/* 32-bit libVKPC: long is 4 bytes, so the union is 4-aligned. */
VK_STATIC_ASSERT(sizeof(VK_SETUP_PROTOCOL) == 36, "VK_SETUP_PROTOCOL is 36 bytes");
VK_STATIC_ASSERT(offsetof(VK_SETUP_PROTOCOL, async) == 4, "the union at 4");
#endif

VK_EXTERN_C_BEGIN

/* Refused (FALSE) when the connected model cannot decode the protocol (a VK_PROTOCOL code). */
VK_EXPORT BOOL ModelProtocolCheck(char eProtocol);
VK_EXPORT int VKGetProtocol(VK_LPROTOCOL* eProtocol);
/* Changes only the protocol; the configurations stay as the analyzer has them. */
VK_EXPORT int VKSetProtocol(VK_LPROTOCOL eProtocol);
/* 0 with only eProtocol filled when the analyzer's protocol is none of the ten above. */
VK_EXPORT int VKGetProtocolSetup(VK_SETUP_PROTOCOL* protocol);
VK_EXPORT int VKSetProtocolSetup(VK_SETUP_PROTOCOL protocol);

/* Copies between the record and the protocol's configuration in a standard setup section. */
VK_EXPORT void GetASYNC(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetASYNC(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetSYNC(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetSYNC(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetHDLC(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetHDLC(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetPPP(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetPPP(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetIRDA(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetIRDA(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetI2C(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetI2C(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetBURST(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetBURST(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetSPI(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetSPI(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetMODBUS(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetMODBUS(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void GetPROFIBUS(void* setup, VK_SETUP_PROTOCOL* protocol);
VK_EXPORT void SetPROFIBUS(void* setup, VK_SETUP_PROTOCOL* protocol);

/* ==== Screen capture ====================================================================== */

/* Saves the analyzer's display as a BMP file: the analyzer's own image for the newer models,
 * a 256 x 80 monochrome bitmap of the 240 x 64 display for the older ones; 0 for the models
 * without a screen or when no screen arrived within about half a second. */
VK_EXPORT int VKGetScreen(char* sFilename);

VK_EXTERN_C_END

#ifdef __cplusplus
/* Exported under C++ names. */
VK_EXPORT int VKSetProtocolSetupRef(VK_SETUP_PROTOCOL* protocol);
/* Writes the analyzer's own BMP image (1,152,054 bytes: the image and the rest of the copy). */
VK_EXPORT int VKGetScreen2(char* sFilename);
/* Turns 1920 bytes of 240 x 64 display memory into the pixel map MakeBitmapFile reads. */
VK_EXPORT void MakeBitmap(const BYTE* pScreenData);
/* Builds the monochrome bitmap (info header, palette, rows) into pBuffer. Returns the size
 * needed (2608) when pBuffer is null or smaller, else the offset of the rows (48). dwFlags
 * bit 0 draws a frame around the display. */
VK_EXPORT DWORD MakeBitmapFile(DWORD dwFlags, void* pBuffer, DWORD cbBuffer);
VK_EXPORT DWORD MakeBitmapFileMonochrome(DWORD dwFlags, void* pBuffer, DWORD cbBuffer);
#endif

/* ==== Loading and importing data files ================================================= */
/* Reads the first data section ("MOND" or "BERT") of a capture data file and converts it into
 * dst: *iSize is the room at dst on entry and the bytes converted on success (unchanged on
 * failure). iFormat is VK_MONDATA_FORMAT_1 or VK_MONDATA_FORMAT_2; a BERT repeat capture is
 * converted to BERT records whatever the format. Needs no analyzer (the connected board only
 * tells where the description keeps the BERT option). */
VK_EXTERN_C_BEGIN
VK_EXPORT int VKLoadDT(char* sFilename, BYTE* dst, int* iSize, int iFormat);
/* Imports the capture buffer of a connected, stopped LAN board and converts it into sFilename,
 * as pcapng when the name contains ".pcapng" (any letter case), else as pcap. */
VK_EXPORT int VKImportPcap(char* sFilename);
VK_EXTERN_C_END

#ifdef __cplusplus
/* Writes the capture buffer (description and data) of a connected, stopped analyzer into a new
 * capture data file; a failed import leaves no file. */
VK_EXPORT int VKImportDT(char* sFilename);
/* Converts a LAN-board capture data file into pcap or pcapng (chosen by the name, as above);
 * an existing output file is replaced, and a failed conversion leaves none. */
VK_EXPORT int VKConvertPcap(char* dt_filename, char* pcap_filename);
#endif

/* ==== Function modes and monitor data delivery ========================================== */

/* Record formats of the data callbacks and VKRawDataConvert. Any other format is accepted by
 * the starts; the data is then dropped. */
#define VK_MONDATA_FORMAT_1 1
#define VK_MONDATA_FORMAT_2 2
#define VK_MONDATA_BERT 11

/* VK_MONDATA_FORMAT_1: one character time; a status is 0x80 when that side's character is
 * present, and an absent character is 0. */
#define VK_MONSTATUS_DATA_VISIBLE 0x80
typedef struct _VK_MONDATAFORMAT1 {
    BYTE statusSD;
    BYTE statusRD;
    BYTE SD;
    BYTE RD;
} VK_MONDATAFORMAT1;
VK_STATIC_ASSERT(sizeof(VK_MONDATAFORMAT1) == 4, "VK_MONDATAFORMAT1 is 4 bytes");

/* VK_MONDATA_FORMAT_2: framestatus says which member of the union is meant. */
#define VK_MONSTATUS_SD_DATA_VISIBLE 0x80
#define VK_MONSTATUS_RD_DATA_VISIBLE 0x40
#define VK_MONSTATUS_SD_TIMESTAMP 1
#define VK_MONSTATUS_RD_TIMESTAMP 2
#define VK_MONSTATUS_IDLETIME 3
#define VK_MONSTATUS_CHANGE_CONTROLLINE 4
#define VK_MONSTATUS_DATASTATUS_SD_PARITY 0x01
#define VK_MONSTATUS_DATASTATUS_RD_PARITY 0x02
#define VK_CONTROLLINE_RS 0x01
#define VK_CONTROLLINE_CS 0x02
#define VK_CONTROLLINE_DR 0x04
#define VK_CONTROLLINE_CD 0x08
#define VK_CONTROLLINE_ER 0x10
#define VK_CONTROLLINE_SQ 0x20
#define VK_CONTROLLINE_CI 0x40
#define VK_CONTROLLINE_EX 0x80
typedef struct _VK_MONDATAFORMAT2 {
    BYTE framestatus;
    union {
        struct {
            BYTE datastatus;
            BYTE SD;
            BYTE RD;
        } data;
        struct { /* a 24-bit value, high byte first */
            BYTE h;
            BYTE m;
            BYTE l;
        } time;
        struct {
            BYTE oldstate;
            BYTE newstate;
        } change_controlline;
    };
} VK_MONDATAFORMAT2;
VK_STATIC_ASSERT(sizeof(VK_MONDATAFORMAT2) == 4, "VK_MONDATAFORMAT2 is 4 bytes");

/* VK_MONDATA_BERT: one BERT history record, with the rates computed (0 for a zero count). */
typedef struct _VK_MONDATABERT {
    short sYear;
    char cMon, cDay, cHour, cMin, cSec, c10ms;
    long lSavail;
    double dR_Bit, dE_Bit, dBit_ER;
    short sLoss;
    double dR_Blk, dE_Blk, dBlk_ER;
    short sE_Sec;
    double dEFS;
} VK_MONDATABERT;

/* One BERT result, filled by VKGetBertData. The rates are computed as they are; a zero count
 * gives an infinite or not-a-number rate. */
typedef struct _VK_DATABERT {
    long Savail;
    int64_t R_Bit, E_Bit;
    double Bit_ER;
    short Loss;
    int64_t R_Blk, E_Blk;
    double Blk_ER;
    short E_Sec;
    double EFS;
} VK_DATABERT;
#if defined(__x86_64__) || defined(__aarch64__)
VK_STATIC_ASSERT(sizeof(VK_MONDATABERT) == 88, "VK_MONDATABERT is 88 bytes");
VK_STATIC_ASSERT(sizeof(VK_DATABERT) == 80, "VK_DATABERT is 80 bytes");
#elif defined(__i386__)
/* 32-bit libVKPC: long is 4 bytes and doubles and 64-bit integers are aligned to 4. */
VK_STATIC_ASSERT(sizeof(VK_MONDATABERT) == 76, "VK_MONDATABERT is 76 bytes");
VK_STATIC_ASSERT(offsetof(VK_MONDATABERT, dEFS) == 68, "dEFS at 68");
VK_STATIC_ASSERT(sizeof(VK_DATABERT) == 68, "VK_DATABERT is 68 bytes");
VK_STATIC_ASSERT(offsetof(VK_DATABERT, EFS) == 60, "EFS at 60");
#endif

/* Items of the progress callback. */
#define VK_PROGRESS_SDCOUNTER 0x01
#define VK_PROGRESS_RDCOUNTER 0x02
#define VK_PROGRESS_TIMER0 0x10
#define VK_PROGRESS_TIMER1 0x11
#define VK_PROGRESS_TIMER2 0x12
#define VK_PROGRESS_TIMER3 0x13
#define VK_PROGRESS_TIMERSET0 0x18
#define VK_PROGRESS_TIMERSET1 0x19
#define VK_PROGRESS_TIMERSET2 0x1A
#define VK_PROGRESS_TIMERSET3 0x1B
#define VK_PROGRESS_COUNTER0 0x20
#define VK_PROGRESS_COUNTER1 0x21
#define VK_PROGRESS_COUNTER2 0x22
#define VK_PROGRESS_COUNTER3 0x23
#define VK_PROGRESS_COUNTERSET0 0x28
#define VK_PROGRESS_COUNTERSET1 0x29
#define VK_PROGRESS_COUNTERSET2 0x2A
#define VK_PROGRESS_COUNTERSET3 0x2B
#define VK_PROGRESS_REGISTER0 0x30
#define VK_PROGRESS_REGISTERF 0x3F

/* A line pattern of the delay measurement: bits numbered by VK_DELAYCHECKLINEBIT_*. */
typedef struct _VK_LMWORD {
    uint16_t wMask;
    uint16_t wPattern;
} VK_LMWORD;
enum {
    VK_DELAYCHECKLINEBIT_EX = 0,
    VK_DELAYCHECKLINEBIT_CI = 1,
    VK_DELAYCHECKLINEBIT_SQ = 2,
    VK_DELAYCHECKLINEBIT_ER = 3,
    VK_DELAYCHECKLINEBIT_CD = 4,
    VK_DELAYCHECKLINEBIT_DR = 5,
    VK_DELAYCHECKLINEBIT_CS = 6,
    VK_DELAYCHECKLINEBIT_RS = 7,
    VK_DELAYCHECKLINEBIT_RD = 8,
    VK_DELAYCHECKLINEBIT_SD = 9
};
enum { VK_BERTMODEEX_CONTINUE = 0, VK_BERTMODEEX_RBIT = 1, VK_BERTMODEEX_RUNTIME = 2, VK_BERTMODEEX_REPEAT = 3 };

/* One-byte option values, stored into the setup unchanged (the values of the setup layout). */
typedef char VK_TRENDEVENT;
typedef char VK_TRENDTIMERESO;
typedef char VK_BERTPATTERN;
typedef char VK_BERTCOUNT;
typedef char VK_BUFSIMDATA;
typedef char VK_PROGRAM;
typedef char VK_FLOWWATCH;
typedef char VK_FLOWOPERATE;
typedef char VK_LOOPBACKLINE;

/* The application's data callback: converted records and their size in bytes. It runs on the
 * library's callback thread, one block at a time, and must copy what it keeps; while it runs
 * the next block waits (the stream is held back, nothing is dropped). It may call
 * VKReStartCallBack and VKStop. */
typedef void (*VK_CALLBACK_FUNCTION)(void* pData, int32_t iSize);
/* The progress callback: a VK_PROGRESS_* item and its value. It runs on the remote stack's
 * thread, possibly at the same time as the data callback, and must not call this API. */
typedef void (*VK_CALLBACK_PROGRESS)(unsigned long item, unsigned long value);

VK_EXTERN_C_BEGIN

/* Callback measurements: each writes the function and its options into the setup, sets the
 * data callback and format, and starts the measurement; 1 when it started. Refused on LAN
 * boards and for functions the model lacks. A start refused because the analyzer already runs
 * (0) has changed the setup and the callback all the same. */
VK_EXPORT int VKStartOnlineCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat);
VK_EXPORT int VKStartManualCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, uint32_t ulDelayTime,
                                    uint32_t ulIdleTime, char fRepeat);
VK_EXPORT int VKStartBufferCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, uint32_t ulDelayTime,
                                    uint32_t ulIdleTime, char fRepeat, VK_BUFSIMDATA eData);
VK_EXPORT int VKStartProgramCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_PROGRAM eProgram);
/* The same, and counter, timer and register values go to CallBackProgress while it runs. */
VK_EXPORT int VKStartProgramCallBack2(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_PROGRAM eProgram,
                                      VK_CALLBACK_PROGRESS CallBackProgress);
VK_EXPORT int VKStartFlowSendCharCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial, char cXon,
                                          char cXoff, VK_STDTABLENO eTable, uint32_t ulIdleTime);
VK_EXPORT int VKStartFlowSendLineCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial,
                                          VK_FLOWWATCH eWatch, VK_FLOWOPERATE eOperate, VK_STDTABLENO eTable,
                                          uint32_t ulIdleTime);
VK_EXPORT int VKStartFlowRecvCharCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial, char cXon,
                                          char cXoff, uint32_t ulOnCount, uint32_t ulOffTime);
VK_EXPORT int VKStartFlowRecvLineCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, char fInitial,
                                          VK_FLOWWATCH eWatch, VK_FLOWOPERATE eOperate, uint32_t ulOnCount,
                                          uint32_t ulOffTime);
VK_EXPORT int VKStartEchoBufferCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, uint32_t ulResponseTime);
VK_EXPORT int VKStartEchoCharCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat);
VK_EXPORT int VKStartEchoLoopbackCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat,
                                          VK_LOOPBACKLINE eLoopbackLine);

/* BERT runs: no data reaches the application; 1 once the analyzer reports the test running
 * (within 10 s). The results are read afterwards with VKGetBertDataCount and VKGetBertData. */
VK_EXPORT int VKStartBertContinue(VK_BERTPATTERN ePattern, int flow);
VK_EXPORT int VKStartBertRbit(VK_BERTPATTERN ePattern, VK_BERTCOUNT eCount, int flow);
VK_EXPORT int VKStartBertRuntime(VK_BERTPATTERN ePattern, uint32_t ulTestTime, int flow);
VK_EXPORT int VKStartBertRepeat(VK_BERTPATTERN ePattern, int16_t sTimeResolution, int flow);

/* Starts the function the setup holds again, with this callback and format. May be called
 * from inside the data callback. */
VK_EXPORT int VKReStartCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat);
/* *count = the number of BERT results of the last test: 1, or the records of a repeat test. */
VK_EXPORT int VKGetBertDataCount(int* count);
/* *bertdatacount: the room in records on entry (a negative room fails), the records filled on
 * return. A single result is written whatever the room. */
VK_EXPORT int VKGetBertData(VK_DATABERT* bertdata, int* bertdatacount);

VK_EXTERN_C_END

#ifdef __cplusplus
VK_EXPORT int VKStartDelayCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_LMWORD mwStart, VK_LMWORD mwStop);
VK_EXPORT int VKStartTrendCallBack(VK_CALLBACK_FUNCTION CallBackFunc, int iFormat, VK_TRENDEVENT eEvent,
                                   VK_TRENDTIMERESO eTimeResolution);
/* Converts raw monitor records into VK_MONDATA_FORMAT_1 or _2 records; the bytes written to pDst,
 * never more than iDstSize (whole records only). A record cut off by the end of the input is
 * not converted. 0 for any other format. */
VK_EXPORT int VKRawDataConvert(void* pSrc, int iSrcSize, void* pDst, int iDstSize, int iFormat);
/* Reads the capture description into buf_header, which must have room for 1428 bytes (1468 with
 * the XB9R board; a longer description is refused), and the captured data, left in the
 * library's buffer (*buf_body, valid until the next block request). */
VK_EXPORT int VKGetMon2(BYTE* buf_header, DWORD* len_header, BYTE** buf_body, DWORD* len_body);
#endif

#endif /* VK_PC_H */
