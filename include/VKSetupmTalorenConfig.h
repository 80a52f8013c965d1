/*
 * Mode of the standard setup (function and protocol, shared with the LAN-board layouts) and
 * the protocol configurations of the standard analyzers. Every record is its stored
 * little-endian image; gaps are explicit filler members. Speeds are in tenths of a bit per
 * second (9600 bit/s is 96000).
 */
#ifndef VK_SETUPM_TALOREN_CONFIG_H
#define VK_SETUPM_TALOREN_CONFIG_H

#include <cstddef>

#include "VKSetupSection.h"

// The alias is plain char and the constants form an unnamed enum over it, so a field takes one
// byte and can hold any byte a file contains; the compiler rejects none. Range tests are therefore
// the reader's job. UNKNOWN is -1, which needs a signed char: where char is unsigned the enum does
// not compile. A zeroed field means ONLINE, not unknown.
typedef char VK_FUNCTION;
enum : VK_FUNCTION {
    VK_FUNCTION_UNKNOWN = -1,
    VK_FUNCTION_ONLINE = 0,
    VK_FUNCTION_DELAY = 1,
    VK_FUNCTION_TREND = 2,
    VK_FUNCTION_BERT = 3,
    VK_FUNCTION_MANUAL = 4,
    VK_FUNCTION_BUFSIM = 5,
    VK_FUNCTION_PROGRAM = 6,
    VK_FUNCTION_FLOW = 7,
    VK_FUNCTION_ECHO = 8,
    VK_FUNCTION_POLLING = 9,
    VK_FUNCTION_POE = 10,
    VK_FUNCTION_CABLE = 11,
    VK_FUNCTION_PING = 12,
    VK_FUNCTION_PORT = 13,
    VK_FUNCTION_REPEAT = 14,
    VK_FUNCTION_USBVBUS = 15,
    VK_FUNCTION_ANALOG = 16,
    VK_FUNCTION_PGEN = 17
};

// Same one-byte scheme as VK_FUNCTION: -1 is unknown and 0 is already a real protocol, ASYNC. The
// numbers are stored in setups, so a new protocol takes the next free value, 23, and existing ones
// keep theirs.
typedef char VK_PROTOCOL;
enum : VK_PROTOCOL {
    VK_PROTOCOL_UNKNOWN = -1,
    VK_PROTOCOL_ASYNC = 0,
    VK_PROTOCOL_SYNC = 1,
    VK_PROTOCOL_HDLC = 2,
    VK_PROTOCOL_PPP = 3,
    VK_PROTOCOL_IRDA = 4,
    VK_PROTOCOL_I2C = 5,
    VK_PROTOCOL_BURST = 6,
    VK_PROTOCOL_CAN = 7,
    VK_PROTOCOL_HSHDLC = 8,
    VK_PROTOCOL_CANLIN = 9,
    VK_PROTOCOL_SPI = 10,
    VK_PROTOCOL_FLEXRAY = 11,
    VK_PROTOCOL_LAN = 12,
    VK_PROTOCOL_HSSPI = 13,
    VK_PROTOCOL_USB = 14,
    VK_PROTOCOL_MODBUS = 15,
    VK_PROTOCOL_GBLAN = 16,
    VK_PROTOCOL_PROFIBUS = 17,
    VK_PROTOCOL_HSASYNC = 18,
    VK_PROTOCOL_HSPROFIBUS = 19,
    VK_PROTOCOL_LANE = 20,
    VK_PROTOCOL_CANCXPI = 21,
    VK_PROTOCOL_CANLIN2 = 22
};

// Here unknown is 0, not -1 as in the function and the protocol, so a zeroed interface field reads
// as unknown. The values jump from 12 to 32; a plain range test from 0 to 40 would also let
// through 13 to 31, which name nothing.
typedef char VK_INTERFACE;
enum : VK_INTERFACE {
    VK_INTERFACE_UNKNOWN = 0,
    VK_INTERFACE_UNKNOWNS = 1,
    VK_INTERFACE_OPTION = 2,
    VK_INTERFACE_V24 = 3,
    VK_INTERFACE_X21 = 4,
    VK_INTERFACE_PROBE = 5,
    // Shares value 5 with VK_INTERFACE_PROBE, as RS530_485 shares 11 with RS530. The stored byte
    // cannot tell the two names apart, and a switch that lists both as cases does not compile.
    VK_INTERFACE_PROBE_TTL = 5,
    VK_INTERFACE_RS449 = 6,
    VK_INTERFACE_V35 = 7,
    VK_INTERFACE_IRDA = 8,
    VK_INTERFACE_I2C = 9,
    VK_INTERFACE_BURST = 10,
    VK_INTERFACE_RS530 = 11,
    VK_INTERFACE_RS530_485 = 11,
    VK_INTERFACE_SPI = 12,
    VK_INTERFACE_CAN = 32,
    VK_INTERFACE_CANLIN = 33,
    VK_INTERFACE_FLEXRAY = 34,
    VK_INTERFACE_LAN = 35,
    VK_INTERFACE_USB = 36,
    VK_INTERFACE_GBLAN = 37,
    VK_INTERFACE_LAN2T = 38,
    VK_INTERFACE_CANCXPI = 39,
    VK_INTERFACE_GBLAN2 = 40
};

/* What is measured: the function and the protocol. */
struct VK_MODESETUP {
    // Counts the whole record including itself, so it is 8 for the layout below.
    VK_DWORD dwSize;
    VK_FUNCTION eFunction;
    VK_PROTOCOL eProtocol;
    // Function and protocol take bytes 4 and 5; these two bytes bring the record to 8, a multiple
    // of its 4-byte alignment. Spelled out, they belong to the stored image instead of being
    // padding with unspecified content.
    BYTE _filler1[2];
};
// These checks tie the structure to its stored form. Inserting or widening a member stops the
// build here instead of silently shifting the fields of setups already saved.
static_assert(sizeof(VK_MODESETUP) == 8, "VK_MODESETUP is 8 bytes");
static_assert(offsetof(VK_MODESETUP, eFunction) == 4, "eFunction at 4");
static_assert(offsetof(VK_MODESETUP, eProtocol) == 5, "eProtocol at 5");

// In tenths of a bit per second, 500 is 50 bit/s and 96000 is 9600 bit/s. The STDSPEED pair below
// repeats the same two numbers under other names, so a change to one pair has to be made in the
// other as well.
#define VKSTDANA_SPEED_MINIMUM 500
#define VKSTDANA_SPEED_DEFAULT 96000
#define MINIMUM_STDSPEED_VALUE 500
#define DEFAULT_STDSPEED_VALUE 96000
// 1152000 stands for 115200 bit/s and the default 1560000 for 156000 bit/s. The minimum lies above
// DEFAULT_STDSPEED_VALUE, so the standard default is out of range for a high-speed line and cannot
// serve as its fallback.
#define MINIMUM_HIGHSPEED_VALUE 1152000
#define DEFAULT_HIGHSPEED_VALUE 1560000

namespace TALOREN {

typedef char VK_DATACODE;
enum : VK_DATACODE {
    VK_DATACODE_ASCII = 0,
    VK_DATACODE_EBCDIC = 1,
    VK_DATACODE_EBCDIK = 2,
    VK_DATACODE_JIS7 = 3,
    VK_DATACODE_JIS8 = 4,
    VK_DATACODE_HEX = 5,
    VK_DATACODE_EBCD = 6,
    VK_DATACODE_TRANSCODE = 7,
    VK_DATACODE_IPARS = 8,
    VK_DATACODE_BAUDOT = 9,
    // A count, not a code: valid values run from 0 to 9, so the test is value < NOF_VK_DATACODE.
    // Since the alias may be signed, a negative byte needs its own test.
    NOF_VK_DATACODE = 10
};

// The stored value is the number of data bits less 5, so 8 bits are stored as 3 and a zeroed field
// means 5 bits, not "unset".
typedef char VK_DATABIT;
enum : VK_DATABIT { VK_DATABIT_5 = 0, VK_DATABIT_6 = 1, VK_DATABIT_7 = 2, VK_DATABIT_8 = 3 };

typedef char VK_PARITY;
enum : VK_PARITY {
    VK_PARITY_NONE = 0,
    VK_PARITY_ODD = 1,
    VK_PARITY_EVEN = 2,
    VK_PARITY_MARK = 3,
    VK_PARITY_SPACE = 4,
    VK_PARITY_MP = 5
};

// Stored as the number of stop bits less 1: a 0 byte means one stop bit.
typedef char VK_STOPBIT;
enum : VK_STOPBIT { VK_STOPBIT_1 = 0, VK_STOPBIT_2 = 1 };

typedef char VK_BCC;
enum : VK_BCC {
    VK_BCC_NONE = 0,
    VK_BCC_LRC_ODD = 1,
    VK_BCC_LRC_EVEN = 2,
    VK_BCC_CRC_16 = 3,
    VK_BCC_CRC_ITUT = 4,
    VK_BCC_CRC_6 = 5,
    VK_BCC_CRC_12 = 6
};

typedef char VK_DATASEQUENCE;
enum : VK_DATASEQUENCE { VK_DATASEQUENCE_LSBFIRST = 0, VK_DATASEQUENCE_MSBFIRST = 1 };

typedef char VK_DATAFORMAT;
enum : VK_DATAFORMAT {
    VK_DATAFORMAT_NRZ = 0,
    VK_DATAFORMAT_NRZI = 1,
    VK_DATAFORMAT_FM0 = 2,
    VK_DATAFORMAT_FM1 = 3,
    VK_DATAFORMAT_MANCHESTER0 = 4,
    VK_DATAFORMAT_MANCHESTER1 = 5
};

typedef char VK_CLOCK;
enum : VK_CLOCK { VK_CLOCK_ST1 = 0, VK_CLOCK_ST2 = 1, VK_CLOCK_RT = 2, VK_CLOCK_AR = 3 };

typedef char VK_FCS;
enum : VK_FCS { VK_FCS_NONE = 0, VK_FCS_16 = 1, VK_FCS_32 = 2 };

typedef char VK_HDLCIDLEMODE;
enum : VK_HDLCIDLEMODE { VK_HDLCIDLEMODE_MARK = 0, VK_HDLCIDLEMODE_FLAG = 1 };

// NONE is -1, while 0 selects SDLC. Clearing a record to zero therefore switches frame decoding to
// SDLC; "no protocol" has to be written explicitly. VK_HDLCPACKET follows the same rule with X25
// at 0.
typedef char VK_HDLCFRAME;
enum : VK_HDLCFRAME {
    VK_HDLCFRAME_NONE = -1,
    VK_HDLCFRAME_SDLC = 0,
    VK_HDLCFRAME_SDLCX = 1,
    VK_HDLCFRAME_X25 = 2,
    VK_HDLCFRAME_X25X = 3,
    VK_HDLCFRAME_LAPD = 4
};

typedef char VK_HDLCPACKET;
enum : VK_HDLCPACKET { VK_HDLCPACKET_NONE = -1, VK_HDLCPACKET_X25 = 0, VK_HDLCPACKET_LAPD = 1 };

typedef char VK_I2CSIMMODE;
enum : VK_I2CSIMMODE { VK_I2CSIMMODE_SLAVE = 0, VK_I2CSIMMODE_MASTER = 1 };

typedef char VK_SPISIMMODE;
enum : VK_SPISIMMODE { VK_SPISIMMODE_SLAVE = 0, VK_SPISIMMODE_MASTER = 1 };

typedef char VK_SPICPOL;
enum : VK_SPICPOL { VK_SPICPOL_0 = 0, VK_SPICPOL_1 = 1 };

typedef char VK_SPICPHA;
enum : VK_SPICPHA { VK_SPICPHA_0 = 0, VK_SPICPHA_1 = 1 };

// Like the other protocol records up to SPI, this one begins with its size and two 32-bit speed
// slots, which puts eDataCode at offset 12 throughout. Speeds are signed 32-bit tenths, so the
// largest that fits is 2147483647, about 214.7 Mbit/s.
struct VK_CONFIG_ASYNC {
    DWORD dwSize;
    int32_t lSpeedSd;
    int32_t lSpeedRd;
    VK_DATACODE eDataCode;
    VK_DATABIT eDataBit;
    VK_PARITY eParity;
    VK_STOPBIT eStopBit;
    VK_DATAFORMAT eDataFormat;
    // Character lists are stored as a count beside a fixed array, so a count read from a file has
    // to be held to the array length before it is used as a loop bound. Frame end has two arrays:
    // cFrmEndChar with one element and mbFrmEndChar with two, so a count of 2 fits only the
    // second.
    BYTE bFrmEndCharCount;
    char cFrmEndChar[1];
    // A one-byte frame end time; lFrmEndTime at offset 48 is a separate 32-bit one. Nothing in the
    // structure links them, so code that sets one has to decide what happens to the other. A
    // signed byte stops at 127.
    char cFrmEndTime;
    BYTE _filler1[5];
    VK_BCC eBcc;
    BYTE bBeginCharCount;
    char cBeginChar[2];
    BYTE _filler2[1];
    BYTE bEndCharCount;
    char cEndChar[2];
    BYTE _filler3[1];
    BYTE bItbCharCount;
    char cItbChar[1];
    BOOL8 fTransparent;
    char cDleChar[1];
    VK_DATASEQUENCE eSequence;
    BYTE _filler4[1];
    // Two entries of 4 bytes, offsets 40 to 47, followed by the 32-bit time at 48. These last 12
    // bytes are the whole size difference to the 40-byte synchronous record.
    VK_MBYTE mbFrmEndChar[2];
    int32_t lFrmEndTime;
};
static_assert(sizeof(VK_CONFIG_ASYNC) == 52, "VK_CONFIG_ASYNC is 52 bytes");
static_assert(offsetof(VK_CONFIG_ASYNC, eDataCode) == 12, "eDataCode at 12");
static_assert(offsetof(VK_CONFIG_ASYNC, cFrmEndTime) == 19, "cFrmEndTime at 19");
static_assert(offsetof(VK_CONFIG_ASYNC, eBcc) == 25, "eBcc at 25");
static_assert(offsetof(VK_CONFIG_ASYNC, cBeginChar) == 27, "cBeginChar at 27");
static_assert(offsetof(VK_CONFIG_ASYNC, bEndCharCount) == 30, "bEndCharCount at 30");
static_assert(offsetof(VK_CONFIG_ASYNC, bItbCharCount) == 34, "bItbCharCount at 34");
static_assert(offsetof(VK_CONFIG_ASYNC, eSequence) == 38, "eSequence at 38");
static_assert(offsetof(VK_CONFIG_ASYNC, mbFrmEndChar) == 40, "mbFrmEndChar at 40");
static_assert(offsetof(VK_CONFIG_ASYNC, lFrmEndTime) == 48, "lFrmEndTime at 48");

// From eBcc at 25 to eSequence at 38 the fields match the asynchronous record in order and offset.
// The bytes between differ: offset 15 is the clock here and the stop bit there, and 17 counts sync
// characters instead of frame end characters. Bytes of one record must not be interpreted as the
// other.
struct VK_CONFIG_SYNC {
    DWORD dwSize;
    int32_t lSpeedSd;
    int32_t lSpeedRd;
    VK_DATACODE eDataCode;
    VK_DATABIT eDataBit;
    VK_PARITY eParity;
    VK_CLOCK eClock;
    VK_DATAFORMAT eDataFormat;
    BYTE bSynCharCount;
    char cSynChar[2];
    char cRstChar[1];
    BYTE bRstRepeat;
    BYTE bSuppressCharCount;
    char cSuppressChar[1];
    BYTE _filler1[1];
    VK_BCC eBcc;
    BYTE bBeginCharCount;
    char cBeginChar[2];
    BYTE _filler2[1];
    BYTE bEndCharCount;
    char cEndChar[2];
    BYTE _filler3[1];
    BYTE bItbCharCount;
    char cItbChar[1];
    BOOL8 fTransparent;
    char cDleChar[1];
    VK_DATASEQUENCE eSequence;
    BYTE _filler4[1];
};
static_assert(sizeof(VK_CONFIG_SYNC) == 40, "VK_CONFIG_SYNC is 40 bytes");
static_assert(offsetof(VK_CONFIG_SYNC, eClock) == 15, "eClock at 15");
static_assert(offsetof(VK_CONFIG_SYNC, cSynChar) == 18, "cSynChar at 18");
static_assert(offsetof(VK_CONFIG_SYNC, bRstRepeat) == 21, "bRstRepeat at 21");
// Compares with the other record instead of a literal number, so moving eBcc in only one of the
// two structures fails the build.
static_assert(offsetof(VK_CONFIG_SYNC, eBcc) == offsetof(VK_CONFIG_ASYNC, eBcc), "eBcc where the async record has it");
static_assert(offsetof(VK_CONFIG_SYNC, eSequence) == 38, "eSequence at 38");

struct VK_CONFIG_HDLC {
    DWORD dwSize;
    int32_t lSpeedSd;
    int32_t lSpeedRd;
    VK_DATACODE eDataCode;
    BYTE _filler1[2];
    VK_CLOCK eClock;
    VK_DATAFORMAT eDataFormat;
    BYTE _filler2[8];
    VK_FCS eFcs;
    // The flag is kept apart from the address because 0 is a possible address byte: a zero in
    // cFilterSdAddr alone does not say that filtering is off. The receive side at offsets 28 and
    // 29 works the same way.
    BOOL8 fFilterSd;
    char cFilterSdAddr[1];
    BOOL8 fFilterRd;
    char cFilterRdAddr[1];
    VK_HDLCIDLEMODE eIdleMode;
    char cLeadingCount;
    BYTE _filler3[2];
    VK_HDLCFRAME eFrameProtocol;
    VK_HDLCPACKET ePacketProtocol;
    // Each direction has two 4-byte entries here in addition to the single address byte at 27 or
    // 29. Offsets are 36 to 43 for send and 44 to 51 for receive.
    VK_MBYTE mbFilterSdEx[2];
    VK_MBYTE mbFilterRdEx[2];
    BOOL8 fShortAbort;
    BYTE _filler4[3];
};
static_assert(sizeof(VK_CONFIG_HDLC) == 56, "VK_CONFIG_HDLC is 56 bytes");
static_assert(offsetof(VK_CONFIG_HDLC, eClock) == 15, "eClock at 15");
static_assert(offsetof(VK_CONFIG_HDLC, eFcs) == 25, "eFcs at 25");
static_assert(offsetof(VK_CONFIG_HDLC, cLeadingCount) == 31, "cLeadingCount at 31");
static_assert(offsetof(VK_CONFIG_HDLC, eFrameProtocol) == 34, "eFrameProtocol at 34");
static_assert(offsetof(VK_CONFIG_HDLC, mbFilterSdEx) == 36, "mbFilterSdEx at 36");
static_assert(offsetof(VK_CONFIG_HDLC, mbFilterRdEx) == 44, "mbFilterRdEx at 44");
static_assert(offsetof(VK_CONFIG_HDLC, fShortAbort) == 52, "fShortAbort at 52");

struct VK_CONFIG_PPP {
    DWORD dwSize;
    int32_t lSpeedSd;
    int32_t lSpeedRd;
    VK_DATACODE eDataCode;
    // Nine bytes, offsets 13 to 21, keep fSuppress at 22. With the two bytes after it, eFcs lands
    // at 25, the offset it also has in the HDLC record.
    BYTE _filler1[9];
    BOOL8 fSuppress;
    BYTE _filler2[2];
    VK_FCS eFcs;
    BYTE _filler3[2];
};
static_assert(sizeof(VK_CONFIG_PPP) == 28, "VK_CONFIG_PPP is 28 bytes");
static_assert(offsetof(VK_CONFIG_PPP, fSuppress) == 22, "fSuppress at 22");
static_assert(offsetof(VK_CONFIG_PPP, eFcs) == 25, "eFcs at 25");

struct VK_CONFIG_IRDA {
    DWORD dwSize;
    int32_t lSpeed;
    // Holds the place of the second speed, so eDataCode stays at offset 12 although this record
    // has one speed.
    int32_t lSpeedDummy;
    VK_DATACODE eDataCode;
    BYTE _filler1[9];
    BOOL8 fSuppress;
    BYTE _filler2[1];
};
static_assert(sizeof(VK_CONFIG_IRDA) == 24, "VK_CONFIG_IRDA is 24 bytes");
static_assert(offsetof(VK_CONFIG_IRDA, fSuppress) == 22, "fSuppress at 22");

struct VK_CONFIG_I2C {
    DWORD dwSize;
    int32_t lSpeed;
    int32_t lSpeedDummy;
    VK_DATACODE eDataCode;
    BYTE _filler1[3];
    VK_I2CSIMMODE eI2cSimMode;
    BOOL8 f10BitAddr;
    // Sixteen bits wide because a 10-bit address reaches 1023 and does not fit in a byte. The
    // valid range depends on f10BitAddr: a 7-bit address ends at 127, so changing the flag can put
    // a stored address out of range.
    short int sSlaveAddr;
};
static_assert(sizeof(VK_CONFIG_I2C) == 20, "VK_CONFIG_I2C is 20 bytes");
static_assert(offsetof(VK_CONFIG_I2C, eI2cSimMode) == 16, "eI2cSimMode at 16");
static_assert(offsetof(VK_CONFIG_I2C, sSlaveAddr) == 18, "sSlaveAddr at 18");

// Both speed slots are placeholders, and the frame end fields sit earlier than in the asynchronous
// record: the count is at 15 instead of 17 and eSequence at 18 instead of 38.
struct VK_CONFIG_BURST {
    DWORD dwSize;
    int32_t lSpeedDummy1;
    int32_t lSpeedDummy2;
    VK_DATACODE eDataCode;
    VK_DATABIT eDataBit;
    VK_PARITY eParity;
    BYTE bFrmEndCharCount;
    char cFrmEndChar[1];
    char cFrmEndTime;
    VK_DATASEQUENCE eSequence;
    BYTE _filler2[1];
    VK_MBYTE mbFrmEndChar[2];
};
static_assert(sizeof(VK_CONFIG_BURST) == 28, "VK_CONFIG_BURST is 28 bytes");
static_assert(offsetof(VK_CONFIG_BURST, bFrmEndCharCount) == 15, "bFrmEndCharCount at 15");
static_assert(offsetof(VK_CONFIG_BURST, eSequence) == 18, "eSequence at 18");
static_assert(offsetof(VK_CONFIG_BURST, mbFrmEndChar) == 20, "mbFrmEndChar at 20");

struct VK_CONFIG_SPI {
    DWORD dwSize;
    int32_t lSpeed;
    int32_t lSpeedDummy;
    VK_DATACODE eDataCode;
    BYTE _filler1[3];
    VK_SPISIMMODE eSpiSimMode;
    // Polarity and phase together give the usual SPI mode number, polarity times 2 plus phase:
    // polarity 1 with phase 0 is mode 2.
    VK_SPICPOL eSpiCPol;
    VK_SPICPHA eSpiCPha;
    // Brings the 32-bit time that follows to offset 20, a multiple of 4; without this byte the
    // compiler would insert unnamed padding.
    BYTE _filler2[1];
    int32_t lFrmEndTime;
    char cFrmEndTime;
    BYTE _filler3[6];
    VK_DATASEQUENCE eSequence;
};
static_assert(sizeof(VK_CONFIG_SPI) == 32, "VK_CONFIG_SPI is 32 bytes");
static_assert(offsetof(VK_CONFIG_SPI, eSpiSimMode) == 16, "eSpiSimMode at 16");
static_assert(offsetof(VK_CONFIG_SPI, lFrmEndTime) == 20, "lFrmEndTime at 20");
static_assert(offsetof(VK_CONFIG_SPI, cFrmEndTime) == 24, "cFrmEndTime at 24");
static_assert(offsetof(VK_CONFIG_SPI, eSequence) == 31, "eSequence at 31");

/* Declared and counted by the container, but never initialized, read or checked: they stay
 * zero and a stored copy is passed over. */
struct VK_CONFIG_MODBUS {
    DWORD dwSize;
    BYTE _filler1[12];
};
static_assert(sizeof(VK_CONFIG_MODBUS) == 16, "VK_CONFIG_MODBUS is 16 bytes");

struct VK_CONFIG_PROFIBUS {
    DWORD dwSize;
    BYTE _filler1[8];
};
static_assert(sizeof(VK_CONFIG_PROFIBUS) == 12, "VK_CONFIG_PROFIBUS is 12 bytes");

// The records follow an 8-byte head without gaps: 8 + 52 + 40 + 56 + 28 + 24 + 20 + 28 + 32 + 16 +
// 12 = 316. Their order is part of the stored form, and resizing one moves those behind it.
struct VK_CONFIG {
    DWORD dwSize;
    BYTE _filler1[3];
    BYTE nConfigs;
    VK_CONFIG_ASYNC Async;
    VK_CONFIG_SYNC Sync;
    VK_CONFIG_HDLC Hdlc;
    VK_CONFIG_PPP Ppp;
    VK_CONFIG_IRDA Irda;
    VK_CONFIG_I2C I2c;
    VK_CONFIG_BURST Burst;
    VK_CONFIG_SPI Spi;
    VK_CONFIG_MODBUS Modbus;
    VK_CONFIG_PROFIBUS Profibus;
};
// Equals the number of records in VK_CONFIG, with Modbus and Profibus included. No assertion links
// it to the members, so a new record needs this number raised by hand.
enum : BYTE { NOF_VK_CONFIGS = 10 };
static_assert(sizeof(VK_CONFIG) == 316, "VK_CONFIG is 316 bytes");
static_assert(offsetof(VK_CONFIG, nConfigs) == 7, "nConfigs at 7");
static_assert(offsetof(VK_CONFIG, Async) == 8, "Async at 8");
static_assert(offsetof(VK_CONFIG, Sync) == 60, "Sync at 60");
static_assert(offsetof(VK_CONFIG, Hdlc) == 100, "Hdlc at 100");
static_assert(offsetof(VK_CONFIG, Ppp) == 156, "Ppp at 156");
static_assert(offsetof(VK_CONFIG, Irda) == 184, "Irda at 184");
static_assert(offsetof(VK_CONFIG, I2c) == 208, "I2c at 208");
static_assert(offsetof(VK_CONFIG, Burst) == 228, "Burst at 228");
static_assert(offsetof(VK_CONFIG, Spi) == 256, "Spi at 256");
static_assert(offsetof(VK_CONFIG, Modbus) == 288, "Modbus at 288");
static_assert(offsetof(VK_CONFIG, Profibus) == 304, "Profibus at 304");

/* Mode setup. */
VK_EXPORT void InitializeModeSetup(const VK_MODELSELECTION* pModelSelection, VK_MODESETUP* pModeSetup);
// Takes no model, so success says nothing about whether the function and protocol suit the
// analyzer in use. That decision belongs to the standard setup reader, which is given the model
// selection.
VK_EXPORT IRESULT ReadModeSetup(VK_MODESETUP* pModeSetup, const BYTE* pBuffer, DWORD dwSize);
/* All zero, dwSize 8, function and protocol UNKNOWN. */
VK_EXPORT void SetModeSetupStructDefault(VK_MODESETUP* pDist);
/* The unknown default, then one stored mode setup; returns the stored size, or 0 when the
 * bytes do not hold a valid one. */
VK_EXPORT DWORD SetModeSetupStruct(VK_MODESETUP* pDist, const BYTE* pBuffer, DWORD dwCount);

/* The highest line speed of a model; the protocol does not change it. */
VK_EXPORT int32_t GetMaximumSpeedValue(DWORD dwModel, DWORD dwProtocol);

/* Protocol configurations: Initialize stores the defaults, Read copies one stored record
 * (dwSize = bytes available from pBuffer) and converts older records, Check repairs every
 * field and returns true when it changed one. */
VK_EXPORT void InitializeConfigAsync(VK_CONFIG_ASYNC* p);
VK_EXPORT IRESULT ReadConfigAsync(VK_CONFIG_ASYNC* p, const BYTE* pBuffer, DWORD dwSize);
// True reports a repair, not a failure: afterwards the record is usable, but it differs from what
// was passed in.
VK_EXPORT bool CheckConfigAsync(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_ASYNC* p);

VK_EXPORT void InitializeConfigSync(VK_CONFIG_SYNC* p);
VK_EXPORT IRESULT ReadConfigSync(VK_CONFIG_SYNC* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfigSync(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_SYNC* p);

// The one protocol initializer here that takes the model selection, which is why InitializeConfig
// needs it as well.
VK_EXPORT void InitializeConfigHdlc(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_HDLC* p);
VK_EXPORT IRESULT ReadConfigHdlc(VK_CONFIG_HDLC* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfigHdlc(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_HDLC* p);

VK_EXPORT void InitializeConfigPpp(VK_CONFIG_PPP* p);
VK_EXPORT IRESULT ReadConfigPpp(VK_CONFIG_PPP* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfigPpp(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_PPP* p);

VK_EXPORT void InitializeConfigIrda(VK_CONFIG_IRDA* p);
VK_EXPORT IRESULT ReadConfigIrda(VK_CONFIG_IRDA* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfigIrda(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_IRDA* p);

VK_EXPORT void InitializeConfigI2c(VK_CONFIG_I2C* p);
VK_EXPORT IRESULT ReadConfigI2c(VK_CONFIG_I2C* p, const BYTE* pBuffer, DWORD dwSize);
// Takes no model, as with the burst check; the other protocol checks receive the model selection.
VK_EXPORT bool CheckConfigI2c(VK_CONFIG_I2C* p);

VK_EXPORT void InitializeConfigBurst(VK_CONFIG_BURST* p);
VK_EXPORT IRESULT ReadConfigBurst(VK_CONFIG_BURST* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfigBurst(VK_CONFIG_BURST* p);

VK_EXPORT void InitializeConfigSpi(VK_CONFIG_SPI* p);
VK_EXPORT IRESULT ReadConfigSpi(VK_CONFIG_SPI* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfigSpi(const VK_MODELSELECTION* pModelSelection, VK_CONFIG_SPI* p);

VK_EXPORT void InitializeConfig(const VK_MODELSELECTION* pModelSelection, VK_CONFIG* p);
// Reading needs no model, so a configuration that was read successfully may still hold values the
// selected model does not support. Run CheckConfig with the model before using it.
VK_EXPORT IRESULT ReadConfig(VK_CONFIG* p, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT bool CheckConfig(const VK_MODELSELECTION* pModelSelection, VK_CONFIG* p);

}  // namespace TALOREN

#endif /* VK_SETUPM_TALOREN_CONFIG_H */
