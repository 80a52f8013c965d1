/*
 * Setup layout of analyzers fitted with the gigabit LAN option board (VK_EXBOARD_XB7G).
 *
 * The layout follows the first LAN board's (NemoraSetup.h) with a packet generator, pattern
 * triggers, port filters in every capture filter and gigabit interface settings. Every record
 * begins with its own dwSize so that older (shorter) and newer (longer) stored records can be
 * read; the in-memory structures are byte-for-byte the stored layouts. Readers check every leaf
 * record right after copying it; they never reject a value, only a malformed structure. All
 * functions work on caller-owned memory and may run on any thread.
 */
#ifndef XB7G_SETUP_H
#define XB7G_SETUP_H

#include "VKSetupSection.h"
#include "VKSetupmTalorenConfig.h"
#include "VKSetupmTalorenSections.h"

namespace XB7G {

// Sizes the array in VK_FILTER_NEMORA and therefore the stored layout: 8 + 2 * 76 = 160 bytes.
// Another value shifts the records behind the filters and trips the layout checks below.
constexpr int NOF_VK_CAPTUREFILTER = 2;
constexpr int NOF_VK_CONFIG = 1;
// Agrees with the seven option records held in VK_FUNCOPTION; a new option has to be added in both
// places and in VK_FUNCOPTIONUNION.
constexpr int NOF_VK_FUNCOPTION = 7;
constexpr int NOF_VK_IFOPTION = 1;
constexpr int NOF_VK_TRENDEVENT = 2;
constexpr int NOF_VK_DESTADDR = 1;
// Fits the 16-bit usPayloadLength of the ping option.
constexpr int VK_PINGPAYLOAD_MAX = 1472;
constexpr ULONG VK_TIMER_MAX_VALUE = 999999;
constexpr ULONG VK_COUNTER_MAX_VALUE = 999999;
// Works out to 4194304, which needs the 32-bit ulRecordCount field; a 16-bit count could not hold
// it.
constexpr ULONG NOF_VK_POEDATA = 0x400000;
// Sizes the trigger array, so it contributes 4 * 92 = 368 bytes to the trigger set. Trigger
// numbers run from 0 to one less than this.
constexpr int NOF_VK_TRIGGER = 4;
constexpr int NOF_VK_TIMER = 2;
constexpr int NOF_VK_COUNTER = 2;
constexpr int NOF_VK_PGENDATA = 16000;

/* The identifier that starts a setup file on the analyzer's media. */
inline constexpr char FileHeaderSetup[16] = "VESKORA SETUP  ";

// The code types here are aliases of char so that each takes exactly one byte in the stored
// records. They are not distinct types: the compiler accepts a speed where a duplex code is
// expected, and functions cannot be overloaded on them.
typedef char VK_LANSPEED;
constexpr VK_LANSPEED VK_LANSPEED_10M = 0;
constexpr VK_LANSPEED VK_LANSPEED_100M = 1;
constexpr VK_LANSPEED VK_LANSPEED_1000M = 2;

typedef char VK_LANDUPLEX;
constexpr VK_LANDUPLEX VK_LANDUPLEX_HALF = 0;
constexpr VK_LANDUPLEX VK_LANDUPLEX_FULL = 1;

typedef char VK_LANNEGO;
constexpr VK_LANNEGO VK_LANNEGO_OFF = 0;
constexpr VK_LANNEGO VK_LANNEGO_SINGLE = 1;
constexpr VK_LANNEGO VK_LANNEGO_MULTI = 2;

typedef char VK_LANPORTAIF;
constexpr VK_LANPORTAIF VK_LANPORTAIF_MDI = 0;
constexpr VK_LANPORTAIF VK_LANPORTAIF_MDIX = 1;

typedef char VK_LANPORT;
// Port B is 0 and port A is 1, the reverse of alphabetical order, so use the names and never
// derive the code from the letter.
constexpr VK_LANPORT VK_LANPORT_PORTB = 0;
constexpr VK_LANPORT VK_LANPORT_PORTA = 1;
constexpr VK_LANPORT VK_LANPORT_BOTH = 2;

typedef char VK_CAPTUREFILTER_TYPE;
// These codes serve both the capture filter and the find data. The values 1 and 2 also agree with
// VK_TRGFACTOR_LAYER2 and VK_TRGFACTOR_IPV4, but 3 exists only for triggers.
constexpr VK_CAPTUREFILTER_TYPE VK_FILTER_NONE = 0;
constexpr VK_CAPTUREFILTER_TYPE VK_FILTER_L2 = 1;
constexpr VK_CAPTUREFILTER_TYPE VK_FILTER_IPV4 = 2;

typedef char VK_L2TYPE;
// A list position, not the Ethernet type number: IPv4 is 0 here, while its Ethernet type is
// 0x0800. Numbers of that width need the separate 16-bit usL2Type field.
constexpr VK_L2TYPE VK_L2TYPE_IPV4 = 0;
constexpr VK_L2TYPE VK_L2TYPE_ARP = 1;
constexpr VK_L2TYPE VK_L2TYPE_NETBIOS = 2;
constexpr VK_L2TYPE VK_L2TYPE_IPV6 = 3;
// Custom and don't-care sit at the top of the positive signed range here, whereas the protocol and
// port codes below use -2 and -1. A shared test for these two cases would therefore be wrong for
// one of the groups.
constexpr VK_L2TYPE VK_L2TYPE_CUSTOM = 126;
constexpr VK_L2TYPE VK_L2TYPE_DONTCARE = 127;

typedef char VK_IPPROTOCOL;
// Unlike the layer-2 and port codes, these are the real IP protocol numbers. Zero has no name
// here, so a zero-filled record does not select a named protocol.
constexpr VK_IPPROTOCOL VK_IPPROTOCOL_ICMP = 1;
constexpr VK_IPPROTOCOL VK_IPPROTOCOL_IGMP = 2;
constexpr VK_IPPROTOCOL VK_IPPROTOCOL_TCP = 6;
constexpr VK_IPPROTOCOL VK_IPPROTOCOL_UDP = 17;
// Where plain char is unsigned, this is held as 254 and the next one as 255. Compare fields with
// the named constants, which convert the same way, and not with the literals -2 and -1.
constexpr VK_IPPROTOCOL VK_IPPROTOCOL_CUSTOM = -2;
constexpr VK_IPPROTOCOL VK_IPPROTOCOL_DONTCARE = -1;

typedef char VK_TCPPORT;
// A list position, not a port number: HTTP is 4, not 80. Zero is a real choice, so clearing a
// filter with zeros selects FTP data rather than don't care.
constexpr VK_TCPPORT VK_TCPPORT_FTPDATA = 0;
constexpr VK_TCPPORT VK_TCPPORT_FTPCONTROL = 1;
constexpr VK_TCPPORT VK_TCPPORT_TELNET = 2;
constexpr VK_TCPPORT VK_TCPPORT_SMTP = 3;
constexpr VK_TCPPORT VK_TCPPORT_HTTP = 4;
constexpr VK_TCPPORT VK_TCPPORT_POP3 = 5;
constexpr VK_TCPPORT VK_TCPPORT_CUSTOM = -2;
constexpr VK_TCPPORT VK_TCPPORT_DONTCARE = -1;

typedef char VK_UDPPORT;
// The UDP list has its own numbering, so the same byte means different things in the two port
// filters: 0 is BOOTPS here and FTP data for TCP, 2 is SNMP here and Telnet there.
constexpr VK_UDPPORT VK_UDPPORT_BOOTPS = 0;
constexpr VK_UDPPORT VK_UDPPORT_BOOTPC = 1;
constexpr VK_UDPPORT VK_UDPPORT_SNMP = 2;
constexpr VK_UDPPORT VK_UDPPORT_CUSTOM = -2;
constexpr VK_UDPPORT VK_UDPPORT_DONTCARE = -1;

typedef char VK_IPV4FILTERADDRTYPE;
constexpr VK_IPV4FILTERADDRTYPE VK_IPV4ADDRFILTER_HOST = 0;
constexpr VK_IPV4FILTERADDRTYPE VK_IPV4ADDRFILTER_SUBNET = 1;

typedef char VK_IPVERSION;
// The codes are 0 and 1, not the version numbers 4 and 6.
constexpr VK_IPVERSION VK_IPVERSION_4 = 0;
constexpr VK_IPVERSION VK_IPVERSION_6 = 1;

typedef char VK_POERESOLUTION;
// The codes climb in 1-2-5 steps: take 1, 2 or 5 by code % 3 and multiply by 10 to the power code
// / 3 to get milliseconds. Code 7 gives 2 * 100 = 200 ms, and code 9 gives 1 * 1000 = 1 s.
constexpr VK_POERESOLUTION VK_POERESOLUTION_1MS = 0;
constexpr VK_POERESOLUTION VK_POERESOLUTION_2MS = 1;
constexpr VK_POERESOLUTION VK_POERESOLUTION_5MS = 2;
constexpr VK_POERESOLUTION VK_POERESOLUTION_10MS = 3;
constexpr VK_POERESOLUTION VK_POERESOLUTION_20MS = 4;
constexpr VK_POERESOLUTION VK_POERESOLUTION_50MS = 5;
constexpr VK_POERESOLUTION VK_POERESOLUTION_100MS = 6;
constexpr VK_POERESOLUTION VK_POERESOLUTION_200MS = 7;
constexpr VK_POERESOLUTION VK_POERESOLUTION_500MS = 8;
constexpr VK_POERESOLUTION VK_POERESOLUTION_1SEC = 9;

typedef char VK_POESPEC;
constexpr VK_POESPEC VK_POESPEC_TYPE1 = 0;
constexpr VK_POESPEC VK_POESPEC_TYPE2 = 1;

typedef char VK_TRENDTARGET;
constexpr VK_TRENDTARGET VK_TRENDTARGET_TX = 0;
constexpr VK_TRENDTARGET VK_TRENDTARGET_RX = 1;

typedef char VK_RMONTYPE;
constexpr VK_RMONTYPE VK_RMONTYPE_TOTAL = 0;
constexpr VK_RMONTYPE VK_RMONTYPE_GOOD = 1;
constexpr VK_RMONTYPE VK_RMONTYPE_BROADCAST = 2;
constexpr VK_RMONTYPE VK_RMONTYPE_MULTICAST = 3;
constexpr VK_RMONTYPE VK_RMONTYPE_PAUSE = 4;
// The eight length classes are consecutive, so class n has code n + 4: class 3 is 7 and class 8 is
// 12. Inserting a code before them would break that and change the meaning of stored setups.
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH1 = 5;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH2 = 6;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH3 = 7;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH4 = 8;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH5 = 9;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH6 = 10;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH7 = 11;
constexpr VK_RMONTYPE VK_RMONTYPE_LENGTH8 = 12;
constexpr VK_RMONTYPE VK_RMONTYPE_CRCERR = 13;
constexpr VK_RMONTYPE VK_RMONTYPE_ALIGNERR = 14;
constexpr VK_RMONTYPE VK_RMONTYPE_FRAGMENTERR = 15;

typedef char VK_PINGTIMEOUT;
// Codes 0 to 4 mean the same times as in VK_PINGINTERVAL, but 5 and 6 exist only for the timeout,
// so the two need separate range checks.
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_10MS = 0;
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_50MS = 1;
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_100MS = 2;
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_500MS = 3;
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_1S = 4;
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_5S = 5;
constexpr VK_PINGTIMEOUT VK_PINGTIMEOUT_10S = 6;

typedef char VK_PINGINTERVAL;
constexpr VK_PINGINTERVAL VK_PINGINTERVAL_10MS = 0;
constexpr VK_PINGINTERVAL VK_PINGINTERVAL_50MS = 1;
constexpr VK_PINGINTERVAL VK_PINGINTERVAL_100MS = 2;
constexpr VK_PINGINTERVAL VK_PINGINTERVAL_500MS = 3;
constexpr VK_PINGINTERVAL VK_PINGINTERVAL_1S = 4;

typedef char VK_TRGFACTOR;
// Numbering starts at 1; a zero-filled factor record therefore holds no named factor and has to be
// given one explicitly.
constexpr VK_TRGFACTOR VK_TRGFACTOR_LAYER2 = 1;
constexpr VK_TRGFACTOR VK_TRGFACTOR_IPV4 = 2;
constexpr VK_TRGFACTOR VK_TRGFACTOR_EXTIN = 3;

typedef char VK_TRGEDGE;
constexpr VK_TRGEDGE VK_TRGEDGE_RISING = 0;
constexpr VK_TRGEDGE VK_TRGEDGE_FALLING = 1;

typedef char VK_TRGACTION;
constexpr VK_TRGACTION VK_TRGACTION_STOP = 0;

typedef char VK_TRGSTOP;
constexpr VK_TRGSTOP VK_TRGSTOP_QUICK = 0;

typedef char VK_TIMERSCALE;
// A higher code means a finer unit: the unit is 10 to the power (2 - code) milliseconds, so code 0
// is 100 ms and code 2 is 1 ms.
constexpr VK_TIMERSCALE VK_TIMERSCALE_100ms = 0;
constexpr VK_TIMERSCALE VK_TIMERSCALE_10ms = 1;
constexpr VK_TIMERSCALE VK_TIMERSCALE_1ms = 2;

typedef char VK_CAPTUREBUF;
constexpr VK_CAPTUREBUF VK_CAPTUREBUF_0 = 0;
constexpr VK_CAPTUREBUF VK_CAPTUREBUF_1 = 1;
constexpr VK_CAPTUREBUF VK_CAPTUREBUF_2 = 2;

typedef char VK_AUTOSAVEMODE;
constexpr VK_AUTOSAVEMODE VK_AUTOSAVEMODE_OFF = 0;
constexpr VK_AUTOSAVEMODE VK_AUTOSAVEMODE_CONTINUOUS = 1;
constexpr VK_AUTOSAVEMODE VK_AUTOSAVEMODE_FULLSTOP = 2;
constexpr VK_AUTOSAVEMODE VK_AUTOSAVEMODE_APPEND = 3;

typedef char VK_AUTOSAVESIZE;
// Code 0 stands apart as the buffer-sized choice; from code 1 on, the size doubles, 1 << (code -
// 1) in M. Code 5 gives 16 and code 7 gives 64.
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_BUF = 0;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_1M = 1;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_2M = 2;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_4M = 3;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_8M = 4;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_16M = 5;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_32M = 6;
constexpr VK_AUTOSAVESIZE VK_AUTOSAVESIZE_64M = 7;

typedef char VK_AUTOBACKUP;
constexpr VK_AUTOBACKUP VK_AUTOBACKUP_OFF = 0;
constexpr VK_AUTOBACKUP VK_AUTOBACKUP_CFCARD = 1;
// Same value as VK_AUTOBACKUP_CFCARD, so the stored byte cannot tell the two apart and a switch
// listing both as cases does not compile.
constexpr VK_AUTOBACKUP VK_AUTOBACKUP_FILE = 1;
constexpr VK_AUTOBACKUP VK_AUTOBACKUP_SRAM = 2;

typedef char VK_TIMESTAMPREC;
// Numbering starts at 1, so 0 is not a named precision. Steps are tenfold down to 1 us, but the
// last goes straight to 40 ns, so the precision cannot be computed from the code by one formula.
constexpr VK_TIMESTAMPREC VK_TIMESTAMPREC_1ms = 1;
constexpr VK_TIMESTAMPREC VK_TIMESTAMPREC_100us = 2;
constexpr VK_TIMESTAMPREC VK_TIMESTAMPREC_10us = 3;
constexpr VK_TIMESTAMPREC VK_TIMESTAMPREC_1us = 4;
constexpr VK_TIMESTAMPREC VK_TIMESTAMPREC_40ns = 5;

typedef char VK_RUNSAVEDRIVE;
constexpr VK_RUNSAVEDRIVE VK_RUNSAVEDRIVE_CF0 = 0;
constexpr VK_RUNSAVEDRIVE VK_RUNSAVEDRIVE_USB0 = 1;

typedef char VK_FINDFACTOR;
// Numbered differently from VK_TRGFACTOR although the names overlap: only the external input is 3
// in both. Do not copy a trigger factor into a find factor.
constexpr VK_FINDFACTOR VK_FINDFACTOR_TRIGGER = 0;
constexpr VK_FINDFACTOR VK_FINDFACTOR_ERROR = 1;
constexpr VK_FINDFACTOR VK_FINDFACTOR_DATA = 2;
constexpr VK_FINDFACTOR VK_FINDFACTOR_EXTIN = 3;

typedef char VK_FINDACTION;
constexpr VK_FINDACTION VK_FINDACTION_DISPLAY = 0;
constexpr VK_FINDACTION VK_FINDACTION_COUNT = 1;

typedef char VK_FINDDIRECTION;
constexpr VK_FINDDIRECTION VK_FINDDIRECTION_FORWARD = 0;
constexpr VK_FINDDIRECTION VK_FINDDIRECTION_BACKWARD = 1;

typedef char VK_TBLEDITCMD;
constexpr VK_TBLEDITCMD VK_TBLEDITCMD_COPYTABLE = 0;
// The value 1 is skipped. A plain range test from 0 to 2 would let it through, so commands have to
// be compared one by one.
constexpr VK_TBLEDITCMD VK_TBLEDITCMD_FILL = 2;

/* Frames of the packet generator, 0 to F. */
typedef char VK_PGENFRAMENO;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_0 = 0;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_1 = 1;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_2 = 2;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_3 = 3;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_4 = 4;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_5 = 5;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_6 = 6;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_7 = 7;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_8 = 8;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_9 = 9;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_A = 10;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_B = 11;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_C = 12;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_D = 13;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_E = 14;
constexpr VK_PGENFRAMENO VK_PGENFRAMENO_F = 15;
// One more than the highest frame number; a frame number is valid when it is at least 0 and below
// this.
constexpr int NOF_VK_PGENFRAMENO = 16;

/* Number of a trigger, 0 to 3; the first one can watch for a frame pattern. */
typedef char VK_TRIGGER;

typedef char VK_FILETYPE;
constexpr VK_FILETYPE VK_FILETYPE_DT = 0;
constexpr VK_FILETYPE VK_FILETYPE_SU = 1;
constexpr VK_FILETYPE VK_FILETYPE_ST = 2;
constexpr VK_FILETYPE VK_FILETYPE_SP = 3;

typedef char VK_SAVERANGE;
constexpr VK_SAVERANGE VK_SAVERANGE_ALL = 0;
constexpr VK_SAVERANGE VK_SAVERANGE_CUR = 1;

/* Address filters: building blocks of the capture filter and the find data. */
struct VK_L2ADDR_FILTER {
    BOOL8 fSw;
    // The filler bytes in these records spell out gaps that belong to the stored format. This one
    // puts the six address bytes at offset 2 and rounds the record to 8 bytes.
    BYTE _filler1[1];
    BYTE L2Address[6];
};

struct VK_IPV4ADDR_FILTER {
    BOOL8 fSw;
    VK_IPV4FILTERADDRTYPE eType;
    BYTE _filler1[2];
    // Address and mask are byte arrays, so they are kept in stored byte order and need no
    // alignment of their own. A byte swap on reading would be wrong.
    BYTE ipv4Address[4];
    BYTE ipv4SubnetMask[4];
};

struct VK_TCP_FILTER {
    // Reserved, but it still takes four bytes and gives the record its 4-byte alignment. Removing
    // it would move the port fields and everything behind them.
    DWORD dwReserved;
    VK_TCPPORT eDestinationPort;
    VK_TCPPORT eSourcePort;
    // A port number needs 16 bits and the code fields above have only 8, so a port outside the
    // named list has to be carried here. It sits at offset 6, directly behind the two codes.
    USHORT usCustomDestinationPort;
    USHORT usCustomSourcePort;
    BYTE _filler1[2];
};

// Laid out exactly like VK_TCP_FILTER but kept as its own type, because the port codes come from a
// different list.
struct VK_UDP_FILTER {
    DWORD dwReserved;
    VK_UDPPORT eDestinationPort;
    VK_UDPPORT eSourcePort;
    USHORT usCustomDestinationPort;
    USHORT usCustomSourcePort;
    BYTE _filler1[2];
};

// The layer-2, IPv4, TCP and UDP parts are stored side by side rather than in a union, so the
// record is 76 bytes whatever eFilterType says and a part that is not selected still has content.
// From byte 8 on, the layout matches VK_TRGFACTORSETUP and VK_FINDDATA.
struct VK_CAPTUREFILTER {
    DWORD dwSize;
    BOOL8 fSw;
    VK_CAPTUREFILTER_TYPE eFilterType;
    VK_L2TYPE eL2Type;
    BYTE _filler1[1];
    VK_L2ADDR_FILTER L2Destination;
    VK_L2ADDR_FILTER L2Source;
    USHORT usL2Type;
    VK_IPPROTOCOL eIpProtocol;
    BYTE ipProtocol;
    VK_IPV4ADDR_FILTER Ipv4Destination;
    VK_IPV4ADDR_FILTER Ipv4Source;
    VK_TCP_FILTER Tcp;
    VK_UDP_FILTER Udp;
};

/* The capture filter set. */
struct VK_FILTER_NEMORA {
    DWORD dwSize;
    // This count sits at byte 4, directly after the size, while the counts of VK_CONFIG,
    // VK_FUNCOPTION and VK_IFOPTION sit at byte 7.
    BYTE nCount;
    BYTE _filler1[3];
    VK_CAPTUREFILTER Filter[NOF_VK_CAPTUREFILTER];
};

struct VK_CONFIG_NEMORA {
    DWORD dwSize;
    VK_FILTER_NEMORA Filter;
};

struct VK_CONFIG {
    DWORD dwSize;
    BYTE _filler1[3];
    // The filler comes first here, which puts the count in the last byte of its four-byte group,
    // at offset 7.
    BYTE nConfigs;
    VK_CONFIG_NEMORA Lan;
};

// Holds one configuration record on its own. The outer dwSize precedes the union and the record
// inside carries its own, so the total is 4 + 164 = 168 bytes. Nothing in it names the active
// member; the matching ReadConfig overload gets that as eProtocol.
struct VK_CONFIGUNION {
    DWORD dwSize;
    union {
        VK_CONFIG_NEMORA Lan;
    } Generic;
};

// Holds nothing but its size, yet its four bytes count in the stored layout: without them the PoE
// record would start at 8 instead of 12.
struct VK_FUNCOPTION_ONLINE {
    DWORD dwSize;
};

struct VK_FUNCOPTION_CABLE {
    DWORD dwSize;
};

struct VK_FUNCOPTION_PORT {
    DWORD dwSize;
};

/* Power-over-Ethernet measurement. */
struct VK_FUNCOPTION_POE {
    DWORD dwSize;
    VK_POERESOLUTION eResolution;
    VK_POESPEC ePoeSpec;
    BYTE _filler1[2];
    ULONG ulRecordCount;
};

struct VK_TRENDEVENTSET {
    VK_TRENDTARGET eTarget;
    VK_RMONTYPE eRmon;
    BYTE _filler1[2];
};

struct VK_FUNCOPTION_TREND {
    DWORD dwSize;
    // Two filler bytes come first so that the 16-bit resolution lands on offset 6 and the event
    // array on offset 8.
    BYTE _fillter1[2];
    short int sTimeResolution;
    VK_TRENDEVENTSET EventSet[NOF_VK_TRENDEVENT];
};

// Both address forms always have room, 4 and 16 bytes, and eVer tells which one applies. The
// record is therefore 24 bytes for either version.
struct VK_DESTADDR {
    VK_IPVERSION eVer;
    BYTE _filler1[3];
    BYTE Ipv4[4];
    BYTE Ipv6[16];
};

struct VK_FUNCOPTION_PING {
    DWORD dwSize;
    // Entries in DestAddr; the array has room for NOF_VK_DESTADDR, which is 1, so a larger stored
    // count must not be used as a loop bound.
    BYTE nDestAddr;
    VK_LANPORT ePort;
    BYTE _filler1[2];
    VK_PINGTIMEOUT eTimeout;
    VK_PINGINTERVAL eInterval;
    USHORT usPayloadLength;
    VK_DESTADDR DestAddr[NOF_VK_DESTADDR];
};

/* Packet generator. */
struct VK_FUNCOPTION_PGEN {
    DWORD dwSize;
    BOOL8 fContinue;
    BYTE _filler1[3];
    DWORD dwRepeatCount;
};

// The options follow each other in fixed order with no gaps: Online at 8, Poe at 12, Cable at 24,
// Trend at 28, Ping at 44, Port at 80 and PGen at 84, 96 bytes in all. Reordering members or
// growing one moves those behind it.
struct VK_FUNCOPTION {
    DWORD dwSize;
    BYTE _filler1[3];
    BYTE nFuncOptions;
    VK_FUNCOPTION_ONLINE Online;
    VK_FUNCOPTION_POE Poe;
    VK_FUNCOPTION_CABLE Cable;
    VK_FUNCOPTION_TREND Trend;
    VK_FUNCOPTION_PING Ping;
    VK_FUNCOPTION_PORT Port;
    VK_FUNCOPTION_PGEN PGen;
};

// Sized by its largest member, the 36-byte ping record, plus the outer dwSize: 40 bytes. The
// caller has to remember which option it asked for, because the record does not say.
struct VK_FUNCOPTIONUNION {
    DWORD dwSize;
    union {
        VK_FUNCOPTION_ONLINE Online;
        VK_FUNCOPTION_POE Poe;
        VK_FUNCOPTION_CABLE Cable;
        VK_FUNCOPTION_TREND Trend;
        VK_FUNCOPTION_PING Ping;
        VK_FUNCOPTION_PORT Port;
        VK_FUNCOPTION_PGEN PGen;
    } Generic;
};

/* Trigger 0 fires on a layer-2 or IPv4 frame pattern, the others on the external input. */
struct VK_TRGFACTORSETUP {
    DWORD dwSize;
    VK_TRGFACTOR eFactor;
    // Takes the place of the filter type in VK_CAPTUREFILTER, so eL2Type is at byte 6 in both
    // records; in VK_FINDDATA it is at byte 5. Copying between them as raw bytes is only possible
    // from byte 8 on.
    VK_TRGEDGE eEdge;
    VK_L2TYPE eL2Type;
    BYTE _filler2[1];
    VK_L2ADDR_FILTER L2Destination;
    VK_L2ADDR_FILTER L2Source;
    USHORT usL2Type;
    VK_IPPROTOCOL eIpProtocol;
    BYTE ipProtocol;
    VK_IPV4ADDR_FILTER Ipv4Destination;
    VK_IPV4ADDR_FILTER Ipv4Source;
    VK_TCP_FILTER Tcp;
    VK_UDP_FILTER Udp;
};

struct VK_TRGACTIONSETUP {
    DWORD dwSize;
    VK_TRGACTION eAction;
    BYTE bNumber;
    BYTE _filler1[1];
    // Sits behind the filler at byte 7 and closes the record at 8 bytes.
    VK_TRGSTOP eStopOffset;
};

// The switch is stored apart from the factor and action, so a trigger that is off still keeps
// both. The size is 8 + 76 + 8 = 92 bytes.
struct VK_TRIGGERSETUP {
    DWORD dwSize;
    BOOL8 fSw;
    BYTE _filler1[3];
    VK_TRGFACTORSETUP Factor;
    VK_TRGACTIONSETUP Action;
};

struct VK_TIMERSETUP {
    DWORD dwSize;
    // ULONG has to be exactly 32 bits here and in VK_COUNTERSETUP; with an 8-byte unsigned long
    // the size checks for both records would fail.
    ULONG ulValue;
    VK_TIMERSCALE eScale;
    BYTE _filler1[3];
};

struct VK_COUNTERSETUP {
    DWORD dwSize;
    ULONG ulValue;
};

// The three arrays follow the counts without gaps: triggers at 8, timers at 8 + 4 * 92 = 376,
// counters at 376 + 2 * 12 = 400, end at 416. The counts describe a stored set, while the room in
// memory is fixed by the array bounds.
struct VK_TRIGGERSETSETUP {
    DWORD dwSize;
    BYTE _filler1[1];
    BYTE nTrigger;
    BYTE nTimer;
    BYTE nCounter;
    VK_TRIGGERSETUP Trigger[NOF_VK_TRIGGER];
    VK_TIMERSETUP Timer[NOF_VK_TIMER];
    VK_COUNTERSETUP Counter[NOF_VK_COUNTER];
};

struct VK_INTERFACESETUP {
    DWORD dwSize;
};

struct VK_IFOPTION_NEMORA {
    DWORD dwSize;
    // The four settings are single bytes at offsets 4 to 7, so they need no filler. Negotiation is
    // stored beside speed and duplex and does not replace them.
    VK_LANNEGO eNegotiation;
    VK_LANSPEED eSpeed;
    VK_LANDUPLEX eDuplex;
    VK_LANPORTAIF ePortAIf;
};

struct VK_IFOPTION {
    DWORD dwSize;
    BYTE _filler1[3];
    BYTE nOptions;
    VK_IFOPTION_NEMORA Lan;
};

// The outer dwSize and the 8-byte LAN record give 12 bytes, against 16 for VK_IFOPTION, which has
// a count group in between. The two are not interchangeable as raw bytes.
struct VK_IFOPTIONUNION {
    DWORD dwSize;
    union {
        VK_IFOPTION_NEMORA Lan;
    } Generic;
};

struct VK_CAPTUREBUFSETUP {
    DWORD dwSize;
    VK_CAPTUREBUF eCaptureBuf;
    // One flag for each capture buffer, indexed by a VK_CAPTUREBUF code from 0 to 2. The code has
    // to be range-checked first, because index 3 would already land on fFullStop.
    BOOL8 fProtect[3];
    BOOL8 fFullStop;
    BYTE _filler1[2];
    BOOL8 fAutoSaveAppend;
    BOOL8 fAutoSaveSw;
    VK_AUTOSAVESIZE eAutoSaveSize;
    // Falls on offset 14 only because ten single bytes stand between it and dwSize. Adding or
    // removing one of them would make the compiler insert padding or shift the field.
    short int sAutoSaveFiles;
    // Off, full stop and append exist as modes here and also as separate flags above. They are
    // independent bytes, so changing one form leaves the other as it was.
    VK_AUTOSAVEMODE eAutoSaveMode;
    VK_AUTOBACKUP eAutoBackup;
    char cAutoSaveMaxTime;
    BYTE _filler2[1];
};

struct VK_RECORDCONTROL {
    DWORD dwSize;
    BYTE _filler1[2];
    VK_TIMESTAMPREC eTimeStampRec;
    // The last byte of the record, offset 7. The USB choice depends on IsUsbHostEnabled, declared
    // below.
    VK_RUNSAVEDRIVE eRunSaveDrive;
};

struct VK_DISPLAYCONTROL {
    DWORD dwSize;
};

struct VK_FINDDATA {
    DWORD dwSize;
    VK_CAPTUREFILTER_TYPE eType;
    VK_L2TYPE eL2Type;
    // Two filler bytes, where the capture filter has one, because this record has no switch or
    // edge byte. They bring the addresses back to offset 8.
    BYTE _filler1[2];
    VK_L2ADDR_FILTER L2Destination;
    VK_L2ADDR_FILTER L2Source;
    USHORT usL2Type;
    VK_IPPROTOCOL eIpProtocol;
    BYTE ipProtocol;
    VK_IPV4ADDR_FILTER Ipv4Destination;
    VK_IPV4ADDR_FILTER Ipv4Source;
    VK_TCP_FILTER Tcp;
    VK_UDP_FILTER Udp;
};

struct VK_FINDSETUP {
    DWORD dwSize;
    VK_FINDFACTOR eFactor;
    VK_FINDACTION eAction;
    VK_FINDDIRECTION eDirection;
    BYTE _filler1[1];
    // The search pattern is stored whichever factor is chosen, so the record is 8 + 76 = 84 bytes
    // even when eFactor is not VK_FINDFACTOR_DATA.
    VK_FINDDATA Data;
};

/* Editing of the packet generator's frame table. */
struct VK_TBLEDITCMDSETUP {
    DWORD dwSize;
    VK_TBLEDITCMD eCommand;
    VK_PGENFRAMENO eSrcTable;
    BYTE _filler1[4];
    // An array of one element, so it must be read as cFillBegin[0]; the bare name yields a
    // pointer.
    char cFillBegin[1];
    char cFillEnd[1];
    USHORT usFillSize;
    BYTE _filler2[2];
};

struct VK_FILESAVESETUP {
    DWORD dwSize;
    // Exactly eight characters with no room for a terminator when all are used, so reads must be
    // limited to the field's size and not rely on a closing zero.
    char cFilename[8];
    VK_FILETYPE eFileType;
    VK_SAVERANGE eSaveRange;
    BYTE _filler1[2];
    ULONG ulSavePage;
};

// The whole setup is one block of 916 bytes that can be copied as raw memory, since it holds no
// pointers of its own records. ModeSetup takes 8 bytes and MiscSetup 48; both types come from the
// shared headers, so a change there moves or resizes this record too.
struct VK_ANASETUP {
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
};

// The section header takes the first 8 bytes, so the setup starts at offset 8 and the total is 8 +
// 916 = 924.
struct VK_ANASETUPSECTION {
    VK_FILESECTIONHEADER Header;
    VK_ANASETUP Body;
};

// These checks pin the in-memory records to the stored format at compile time. If one fails, the
// record or a type it uses has changed, and adjusting the number here would only hide that files
// no longer match.
static_assert(sizeof(VK_L2ADDR_FILTER) == 8, "L2 address filter layout");
static_assert(sizeof(VK_IPV4ADDR_FILTER) == 12, "IPv4 address filter layout");
static_assert(offsetof(VK_IPV4ADDR_FILTER, ipv4SubnetMask) == 8, "IPv4 address filter layout");
static_assert(sizeof(VK_TCP_FILTER) == 12 && sizeof(VK_UDP_FILTER) == 12, "port filter layout");
static_assert(offsetof(VK_TCP_FILTER, usCustomDestinationPort) == 6, "port filter layout");
static_assert(sizeof(VK_CAPTUREFILTER) == 76, "capture filter layout");
// Offsets are checked besides the size, because swapping fields or moving filler can leave the
// total unchanged. Here 8 + 8 + 8 = 24 for the type field, and 28 + 12 = 40 for the source
// address.
static_assert(offsetof(VK_CAPTUREFILTER, usL2Type) == 24 && offsetof(VK_CAPTUREFILTER, Ipv4Source) == 40,
              "capture filter layout");
static_assert(offsetof(VK_CAPTUREFILTER, Tcp) == 52 && offsetof(VK_CAPTUREFILTER, Udp) == 64, "capture filter layout");
static_assert(sizeof(VK_FUNCOPTION_POE) == 12, "PoE option layout");
static_assert(offsetof(VK_FUNCOPTION_POE, ePoeSpec) == 5 && offsetof(VK_FUNCOPTION_POE, ulRecordCount) == 8,
              "PoE option layout");
static_assert(sizeof(VK_FUNCOPTION_TREND) == 16 && offsetof(VK_FUNCOPTION_TREND, EventSet) == 8, "trend option layout");
static_assert(sizeof(VK_FUNCOPTION_PING) == 36 && offsetof(VK_FUNCOPTION_PING, DestAddr) == 12, "ping option layout");
static_assert(offsetof(VK_FUNCOPTION_PING, usPayloadLength) == 10, "ping option layout");
static_assert(sizeof(VK_FUNCOPTION_PGEN) == 12 && offsetof(VK_FUNCOPTION_PGEN, dwRepeatCount) == 8,
              "generator option layout");
static_assert(offsetof(VK_FUNCOPTION, Online) == 8 && offsetof(VK_FUNCOPTION, Poe) == 12, "function option layout");
static_assert(offsetof(VK_FUNCOPTION, Cable) == 24 && offsetof(VK_FUNCOPTION, Trend) == 28, "function option layout");
static_assert(offsetof(VK_FUNCOPTION, Ping) == 44 && offsetof(VK_FUNCOPTION, Port) == 80, "function option layout");
static_assert(offsetof(VK_FUNCOPTION, PGen) == 84, "function option layout");
static_assert(sizeof(VK_FUNCOPTIONUNION) == 40, "function option union layout");
static_assert(sizeof(VK_TRGFACTORSETUP) == 76, "trigger factor layout");
static_assert(offsetof(VK_TRGFACTORSETUP, eL2Type) == 6 && offsetof(VK_TRGFACTORSETUP, L2Destination) == 8,
              "trigger factor layout");
static_assert(offsetof(VK_TRGFACTORSETUP, usL2Type) == 24 && offsetof(VK_TRGFACTORSETUP, Ipv4Destination) == 28,
              "trigger factor layout");
static_assert(offsetof(VK_TRGFACTORSETUP, Tcp) == 52 && offsetof(VK_TRGFACTORSETUP, Udp) == 64,
              "trigger factor layout");
static_assert(sizeof(VK_TRGACTIONSETUP) == 8, "trigger action layout");
static_assert(sizeof(VK_TRIGGERSETUP) == 92, "trigger layout");
static_assert(offsetof(VK_TRIGGERSETUP, Factor) == 8 && offsetof(VK_TRIGGERSETUP, Action) == 84, "trigger layout");
static_assert(sizeof(VK_TIMERSETUP) == 12 && sizeof(VK_COUNTERSETUP) == 8, "timer and counter layout");
static_assert(sizeof(VK_TRIGGERSETSETUP) == 416 && offsetof(VK_TRIGGERSETSETUP, Trigger) == 8, "trigger set layout");
static_assert(offsetof(VK_TRIGGERSETSETUP, Timer) == 376 && offsetof(VK_TRIGGERSETSETUP, Counter) == 400,
              "trigger set layout");
static_assert(sizeof(VK_INTERFACESETUP) == 4 && sizeof(VK_DISPLAYCONTROL) == 4, "size-only records");
static_assert(sizeof(VK_CAPTUREBUFSETUP) == 20 && offsetof(VK_CAPTUREBUFSETUP, sAutoSaveFiles) == 14,
              "capture buffer layout");
static_assert(sizeof(VK_RECORDCONTROL) == 8 && offsetof(VK_RECORDCONTROL, eRunSaveDrive) == 7, "recording layout");
static_assert(sizeof(VK_FINDDATA) == 76 && offsetof(VK_FINDDATA, Tcp) == 52, "find data layout");
static_assert(sizeof(VK_FINDSETUP) == 84 && offsetof(VK_FINDSETUP, Data) == 8, "find layout");
static_assert(sizeof(VK_TBLEDITCMDSETUP) == 16 && offsetof(VK_TBLEDITCMDSETUP, eSrcTable) == 5, "table editing layout");
static_assert(offsetof(VK_TBLEDITCMDSETUP, cFillBegin) == 10 && offsetof(VK_TBLEDITCMDSETUP, usFillSize) == 12,
              "table editing layout");
static_assert(sizeof(VK_FILESAVESETUP) == 20, "file save layout");
static_assert(offsetof(VK_CONFIG, nConfigs) == 7 && offsetof(VK_FUNCOPTION, nFuncOptions) == 7, "count positions");
static_assert(offsetof(VK_IFOPTION, nOptions) == 7 && offsetof(VK_FILTER_NEMORA, nCount) == 4, "count positions");
static_assert(offsetof(VK_TRIGGERSETSETUP, nTrigger) == 5 && offsetof(VK_TRIGGERSETSETUP, nTimer) == 6,
              "count positions");
static_assert(offsetof(VK_TRIGGERSETSETUP, nCounter) == 7, "count positions");
static_assert(sizeof(VK_FILTER_NEMORA) == 160 && offsetof(VK_FILTER_NEMORA, Filter) == 8, "filter set layout");
static_assert(sizeof(VK_CONFIG_NEMORA) == 164, "LAN configuration layout");
static_assert(sizeof(VK_CONFIG) == 172 && offsetof(VK_CONFIG, Lan) == 8, "configuration layout");
static_assert(sizeof(VK_CONFIGUNION) == 168, "configuration union layout");
static_assert(sizeof(VK_FUNCOPTION) == 96, "function option layout");
static_assert(sizeof(VK_IFOPTION_NEMORA) == 8 && offsetof(VK_IFOPTION_NEMORA, ePortAIf) == 7,
              "LAN interface option layout");
static_assert(sizeof(VK_IFOPTION) == 16 && sizeof(VK_IFOPTIONUNION) == 12, "interface option layout");
// The sum of all the parts, so a size change in a nested record shows up here as well as in its
// own check. The offset checks that follow narrow down which part moved.
static_assert(sizeof(VK_ANASETUP) == 916, "setup layout");
static_assert(offsetof(VK_ANASETUP, Config) == 12 && offsetof(VK_ANASETUP, FuncOption) == 184, "setup layout");
static_assert(offsetof(VK_ANASETUP, TriggerSet) == 280 && offsetof(VK_ANASETUP, InterfaceSetup) == 696, "setup layout");
static_assert(offsetof(VK_ANASETUP, InterfaceOption) == 700 && offsetof(VK_ANASETUP, CaptureSet) == 716,
              "setup layout");
static_assert(offsetof(VK_ANASETUP, RecordControl) == 736 && offsetof(VK_ANASETUP, DisplayControl) == 744,
              "setup layout");
static_assert(offsetof(VK_ANASETUP, FindSetup) == 748 && offsetof(VK_ANASETUP, TblEditCmdSetup) == 832, "setup layout");
static_assert(offsetof(VK_ANASETUP, FileSaveSetup) == 848 && offsetof(VK_ANASETUP, MiscSetup) == 868, "setup layout");
static_assert(sizeof(VK_ANASETUPSECTION) == 924, "setup section layout");

/* Exported functions. */
VK_EXPORT void InitializeAnaSetup(VK_ANASETUP* pSetup);
VK_EXPORT void InitializeNemoraSetupSection(VK_ANASETUPSECTION* pSection);
// The buffer is const and dwSize gives its length in bytes. The result has to be tested, since a
// malformed structure is reported through it, whereas questionable values are not.
VK_EXPORT IRESULT ReadNemoraSetupSection(VK_ANASETUPSECTION* pSection, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT IRESULT ReadAnaSetup(VK_ANASETUP* pSetup, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT IRESULT ReadModeSetup(VK_MODESETUP* pModeSetup, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT IRESULT ReadConfig(VK_CONFIG* pConfig, const BYTE* pBuffer, DWORD dwSize);
// Chosen over the previous overload by the union pointer and the extra argument. eProtocol is a
// plain int, so the compiler does not check that it names a configuration that exists in the
// union.
VK_EXPORT IRESULT ReadConfig(VK_CONFIGUNION* pConfig, const BYTE* pBuffer, DWORD dwSize, int eProtocol);
VK_EXPORT IRESULT ReadFuncOption(VK_FUNCOPTION* pFuncOption, const BYTE* pBuffer, DWORD dwSize);
// Reads a single option into the union, while the overload above fills the whole option set. The
// caller must afterwards use the union member that matches eFunction.
VK_EXPORT IRESULT ReadFuncOption(VK_FUNCOPTIONUNION* pFuncOption, const BYTE* pBuffer, DWORD dwSize, int eFunction);
VK_EXPORT IRESULT ReadInterfaceSetup(VK_INTERFACESETUP* pInterfaceSetup, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT IRESULT ReadIfOption(VK_IFOPTION* pIfOption, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT IRESULT ReadIfOption(VK_IFOPTIONUNION* pIfOption, const BYTE* pBuffer, DWORD dwSize, int eInterface);
VK_EXPORT IRESULT ReadRecordControl(VK_RECORDCONTROL* pRecordControl, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT IRESULT ReadMiscSetup(VK_MISCSETUP* pMiscSetup, const BYTE* pBuffer, DWORD dwSize);
VK_EXPORT void InitializeMiscSetup(VK_MISCSETUP* pMiscSetup);
// Takes a pointer to non-const because a check may correct the record in place; pass a copy if the
// stored values still matter.
VK_EXPORT bool CheckMiscSetup(VK_MISCSETUP* pMiscSetup);
VK_EXPORT void CopyMemory(void* pDst, const void* pSrc, uint32_t len);
// The length comes before the fill byte, the reverse of memset. Both are integers, so arguments in
// memset order compile without an error and fill the wrong number of bytes.
VK_EXPORT void FillMemory(void* pDst, uint32_t len, unsigned char fill);

/* Whether the analyzer's USB host drive may be chosen; this library never enables it. */
bool IsUsbHostEnabled();

/* Record functions used by the readers above; initializers store defaults, checks repair. */
void InitializeConfig(VK_CONFIG* p);
// From here on the functions lack VK_EXPORT, so they are for use inside the library only.
void InitializeCaptureFilter(VK_CAPTUREFILTER* p);
IRESULT ReadCaptureFilter(VK_CAPTUREFILTER* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckCaptureFilter(VK_CAPTUREFILTER* p);
void InitializeFilterNemora(VK_FILTER_NEMORA* p);
IRESULT ReadFilterNemora(VK_FILTER_NEMORA* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeConfigNemora(VK_CONFIG_NEMORA* p);
IRESULT ReadConfigNemora(VK_CONFIG_NEMORA* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeFuncOption(VK_FUNCOPTION* p);
void InitializeFuncOptionPoe(VK_FUNCOPTION_POE* p);
IRESULT ReadFuncOptionPoe(VK_FUNCOPTION_POE* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckFuncOptionPoe(VK_FUNCOPTION_POE* p);
void InitializeFuncOptionTrend(VK_FUNCOPTION_TREND* p);
IRESULT ReadFuncOptionTrend(VK_FUNCOPTION_TREND* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckFuncOptionTrend(VK_FUNCOPTION_TREND* p);
void InitializeFuncOptionPing(VK_FUNCOPTION_PING* p);
IRESULT ReadFuncOptionPing(VK_FUNCOPTION_PING* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckFuncOptionPing(VK_FUNCOPTION_PING* p);
void InitializeFuncOptionPGen(VK_FUNCOPTION_PGEN* p);
IRESULT ReadFuncOptionPGen(VK_FUNCOPTION_PGEN* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckFuncOptionPGen(VK_FUNCOPTION_PGEN* p);
// The trigger number is passed along because the record does not store it, and the permitted
// factors differ between trigger 0 and the others. Initializer, reader and check must be given the
// same number for the same record.
void InitializeTrgFactorSetup(VK_TRGFACTORSETUP* p, VK_TRIGGER eTrigger);
IRESULT ReadTrgFactorSetup(VK_TRGFACTORSETUP* p, const BYTE* pBuffer, DWORD dwSize, VK_TRIGGER eTrigger);
bool CheckTrgFactorSetup(VK_TRGFACTORSETUP* p, VK_TRIGGER eTrigger);
void InitializeTrgActionSetup(VK_TRGACTIONSETUP* p);
IRESULT ReadTrgActionSetup(VK_TRGACTIONSETUP* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckTrgActionSetup(VK_TRGACTIONSETUP* p);
void InitializeTriggerSetup(VK_TRIGGERSETUP* p, VK_TRIGGER eTrigger);
// The number passed here is the trigger's index in the set and is needed for the factor record
// inside. The size and switch of the trigger itself do not depend on it.
IRESULT ReadTriggerSetup(VK_TRIGGERSETUP* p, const BYTE* pBuffer, DWORD dwSize, VK_TRIGGER eTrigger);
void InitializeTimerSetup(VK_TIMERSETUP* p);
IRESULT ReadTimerSetup(VK_TIMERSETUP* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckTimerSetup(VK_TIMERSETUP* p);
void InitializeCounterSetup(VK_COUNTERSETUP* p);
IRESULT ReadCounterSetup(VK_COUNTERSETUP* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckCounterSetup(VK_COUNTERSETUP* p);
void InitializeTriggerSet(VK_TRIGGERSETSETUP* p);
IRESULT ReadTriggerSet(VK_TRIGGERSETSETUP* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeIfOptionNemora(VK_IFOPTION_NEMORA* p);
IRESULT ReadIfOptionNemora(VK_IFOPTION_NEMORA* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckIfOptionNemora(VK_IFOPTION_NEMORA* p);
void InitializeIfOption(VK_IFOPTION* p);
void InitializeCaptureBufSetup(VK_CAPTUREBUFSETUP* p);
IRESULT ReadCaptureBufSetup(VK_CAPTUREBUFSETUP* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckCaptureBufSetup(VK_CAPTUREBUFSETUP* p);
void InitializeRecordControl(VK_RECORDCONTROL* p);
bool CheckRecordControl(VK_RECORDCONTROL* p);
// The record has no field besides dwSize, so there are no values to repair and no check function
// goes with it.
IRESULT ReadDisplayControl(VK_DISPLAYCONTROL* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeFindData(VK_FINDDATA* p);
IRESULT ReadFindData(VK_FINDDATA* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckFindData(VK_FINDDATA* p);
void InitializeFindSetup(VK_FINDSETUP* p);
// The nested find data has its own reader and check above; this level adds the factor, action and
// direction bytes.
IRESULT ReadFindSetup(VK_FINDSETUP* p, const BYTE* pBuffer, DWORD dwSize);
void InitializeTblEditCmdSetup(VK_TBLEDITCMDSETUP* p);
IRESULT ReadTblEditCmdSetup(VK_TBLEDITCMDSETUP* p, const BYTE* pBuffer, DWORD dwSize);
bool CheckTblEditCmdSetup(VK_TBLEDITCMDSETUP* p);
void InitializeFileSaveSetup(VK_FILESAVESETUP* p);

}  // namespace XB7G

#endif /* XB7G_SETUP_H */
