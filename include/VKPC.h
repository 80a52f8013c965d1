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

#endif /* VK_PC_H */
