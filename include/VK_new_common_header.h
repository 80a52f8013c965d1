/*
 * libVKPC2 common header: fixed-width base types, the result-code scheme, packing helpers
 * and the analyzer date/time records shared by every part of the library.
 * Usable from C and C++.
 */
#ifndef VK_NEW_COMMON_HEADER_H
#define VK_NEW_COMMON_HEADER_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Marks the functions the shared library exports; everything else is hidden. */
#if defined(__GNUC__) || defined(__clang__)
#define VK_EXPORT __attribute__((visibility("default")))
#else
#define VK_EXPORT
#endif

#ifdef __cplusplus
#define VK_EXTERN_C extern "C"
#define VK_EXTERN_C_BEGIN extern "C" {
#define VK_EXTERN_C_END }
#define VK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define VK_EXTERN_C
#define VK_EXTERN_C_BEGIN
#define VK_EXTERN_C_END
/* Both languages get the same check spelling, so the size and offset tests below run whether this
   header is compiled as C or C++. The C branch needs a C11 compiler, because _Static_assert does
   not exist before it. */
#define VK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

typedef int8_t VK_INT8;
typedef uint8_t VK_BYTE;
typedef int8_t VK_BOOL8;
typedef int16_t VK_INT16;
typedef uint16_t VK_WORD;
typedef int32_t VK_INT32;
typedef uint32_t VK_DWORD;
/* The width follows the pointer size of the build, so this type must stay out of stored or
   transmitted records, whose sizes are fixed. */
typedef intptr_t VK_INTPTR;
/* Its size is left to the compiler. Records with a fixed layout need the one-byte VK_BOOL8 for
   their flags instead. */
typedef bool VK_BOOL;
typedef int32_t VK_RESULT;

#define VK_TRUE true
#define VK_FALSE false

#define VK_LOBYTE(w) ((VK_BYTE)((w)&0xFF))
#define VK_HIBYTE(w) ((VK_BYTE)(((w) >> 8) & 0xFF))
#define VK_LOWORD(d) ((VK_WORD)((d)&0xFFFF))
#define VK_HIWORD(d) ((VK_WORD)(((d) >> 16) & 0xFFFF))
/* Each half is masked to 8 bits before joining, so excess high bits in lo cannot spill into hi.
   For example, lo 0x34 and hi 0x12 give 0x1234, and VK_LOBYTE and VK_HIBYTE take that apart again. */
#define VK_MAKEWORD(lo, hi) ((VK_WORD)(((VK_WORD)(lo)&0xFF) | (((VK_WORD)(hi)&0xFF) << 8)))
/* The cast to VK_DWORD comes before the shift on purpose: a high word of 0x8000 or more would
   otherwise be shifted into the sign bit of an int. For example, lo 0x5678 and hi 0x1234 give
   0x12345678. */
#define VK_MAKELONG(lo, hi) ((VK_DWORD)(((VK_DWORD)(lo)&0xFFFF) | (((VK_DWORD)(hi)&0xFFFF) << 16)))

/* Bitmap compression kinds of the screen image and the bitmap writers. */
#define VK_BI_RGB 0
#define VK_BI_RLE8 1
#define VK_BI_RLE4 2
#define VK_BI_BITFIELDS 3

/* ---- Result codes ---------------------------------------------------------------------- */

#define FACILITY_WIN32 7

/* Library-specific failure: severity bit, bit 29 as the "own code" mark, 16-bit code. */
#define MAKE_VK_RESULT(sev, code) ((VK_RESULT)((((VK_DWORD)(sev)&1u) << 31) | 0x20000000u | ((VK_DWORD)(code)&0xFFFFu)))
/* Failure built from a Win32-numbered error (facility 7). */
#define CONV_VK_RESULT(err)                                                                                            \
    ((VK_RESULT)((((VK_DWORD)(err)) & 0xFFFFu) | ((VK_DWORD)FACILITY_WIN32 << 16) | 0x80000000u))

/* Success is decided by the sign bit alone, so VK_RESULT_FALSE (1) also counts as success. Code
   that must tell the two apart has to compare with VK_RESULT_NOERROR, not use this macro. */
#define VK_SUCCEEDED(x) ((VK_RESULT)(x) >= 0)
#define VK_FAILED(x) ((VK_RESULT)(x) < 0)

#define VK_RESULT_NOERROR ((VK_RESULT)0x00000000)
#define VK_RESULT_FALSE ((VK_RESULT)0x00000001)
#define VK_RESULT_NOINTERFACE ((VK_RESULT)0x80004002u)
#define VK_RESULT_INVALIDPOINTER ((VK_RESULT)0x80004003u)
#define VK_RESULT_FAILED ((VK_RESULT)0x80004005u)
/* Works out to 0x80070001: the error number in the low 16 bits, 7 in the facility bits and the
   severity bit on top. CONV_VK_RESULT(0) would still be a failure, 0x80070000, so a zero error
   number must be handled before converting. The values contain casts and cannot be used in #if. */
#define VK_RESULT_INVALIDFUNCTION CONV_VK_RESULT(1)
#define VK_RESULT_FILENOTFOUND CONV_VK_RESULT(2)
#define VK_RESULT_PATHNOTFOUND CONV_VK_RESULT(3)
#define VK_RESULT_ACCESSDENIED CONV_VK_RESULT(5)
#define VK_RESULT_INVALIDHANDLE CONV_VK_RESULT(6)
#define VK_RESULT_INVALIDACCESS CONV_VK_RESULT(12)
#define VK_RESULT_INVALIDDATA CONV_VK_RESULT(13)
#define VK_RESULT_OUTOFMEMORY CONV_VK_RESULT(14)
#define VK_RESULT_NOMOREFILES CONV_VK_RESULT(18)
#define VK_RESULT_WRITEPROTECTED CONV_VK_RESULT(19)
#define VK_RESULT_BADUNIT CONV_VK_RESULT(20)
#define VK_RESULT_NOTREADY CONV_VK_RESULT(21)
#define VK_RESULT_GENFAILURE CONV_VK_RESULT(31)
#define VK_RESULT_SHARINGVIOLATION CONV_VK_RESULT(32)
/* Distinct from VK_RESULT_DISKFULL (112), so a caller that handles a full disk has to test both
   codes. */
#define VK_RESULT_HANDLEDISKFULL CONV_VK_RESULT(39)
#define VK_RESULT_UNSUPPORTED CONV_VK_RESULT(50)
#define VK_RESULT_FILEEXIST CONV_VK_RESULT(80)
#define VK_RESULT_CANNOTMAKE CONV_VK_RESULT(82)
#define VK_RESULT_ALREADYASSIGNED CONV_VK_RESULT(85)
#define VK_RESULT_INVALIDARG CONV_VK_RESULT(87)
#define VK_RESULT_BUFFEROVERFLOW CONV_VK_RESULT(111)
#define VK_RESULT_DISKFULL CONV_VK_RESULT(112)
#define VK_RESULT_INVALIDNAME CONV_VK_RESULT(123)
#define VK_RESULT_BADPATHNAME CONV_VK_RESULT(161)
#define VK_RESULT_BUSY CONV_VK_RESULT(170)
#define VK_RESULT_ALREADYEXIST CONV_VK_RESULT(183)
#define VK_RESULT_TIMEOUT CONV_VK_RESULT(258)
#define VK_RESULT_NOMOREITEMS CONV_VK_RESULT(259)
#define VK_RESULT_ABORTED CONV_VK_RESULT(995)
#define VK_RESULT_INCOMPLETE CONV_VK_RESULT(996)
#define VK_RESULT_PENDING CONV_VK_RESULT(997)
#define VK_RESULT_CANNOTCOMPLETE CONV_VK_RESULT(1003)
#define VK_RESULT_IOERROR CONV_VK_RESULT(1117)
#define VK_RESULT_DEVNOTCONNECTED CONV_VK_RESULT(1167)
#define VK_RESULT_NOTFOUND CONV_VK_RESULT(1168)
#define VK_RESULT_BADDEVICE CONV_VK_RESULT(1200)
#define VK_RESULT_CANCELLED CONV_VK_RESULT(1223)
#define VK_RESULT_REQABORTED CONV_VK_RESULT(1235)
#define VK_RESULT_CONABORTED CONV_VK_RESULT(1236)
#define VK_RESULT_DEVICEREMOVED CONV_VK_RESULT(1617)
/* The largest number in this group still fits the 16-bit code field: 11001 is 0x2AF9, giving
   0x80072AF9. */
#define VK_RESULT_HOSTNOTFOUND CONV_VK_RESULT(11001)
/* Works out to 0xA0000001. Bit 29 is clear in the Win32-style codes above, so the two groups
   cannot collide even where the low 16 bits are equal, as with 0x80070001. */
#define VK_RESULT_PORTNOTFOUND MAKE_VK_RESULT(1, 0x0001)
#define VK_RESULT_DEVICENOTFOUND MAKE_VK_RESULT(1, 0x0002)
#define VK_RESULT_UNITNOTFOUND MAKE_VK_RESULT(1, 0x0003)
#define VK_RESULT_PORTBUSY MAKE_VK_RESULT(1, 0x0004)
#define VK_RESULT_DEVICEBUSY MAKE_VK_RESULT(1, 0x0005)
#define VK_RESULT_UNITBUSY MAKE_VK_RESULT(1, 0x0006)
#define VK_RESULT_ALREADYOPEN MAKE_VK_RESULT(1, 0x0007)
#define VK_RESULT_ALREADYCONNECT MAKE_VK_RESULT(1, 0x0008)
#define VK_RESULT_UNSUPPORTEDMODEL MAKE_VK_RESULT(1, 0x0009)
#define VK_RESULT_UNSUPPORTEDREMOTE MAKE_VK_RESULT(1, 0x000A)
#define VK_RESULT_REMOTEBUSY MAKE_VK_RESULT(1, 0x000B)
#define VK_RESULT_BUFFERPROTECTED MAKE_VK_RESULT(1, 0x000C)
#define VK_RESULT_REMOTEFAILED MAKE_VK_RESULT(1, 0x000D)
#define VK_RESULT_ALREADYINITIALIZED MAKE_VK_RESULT(1, 0x000E)
#define VK_RESULT_ANALYZERNOTFOUND MAKE_VK_RESULT(1, 0x000F)
#define VK_RESULT_MAXBLOCK_EXIST MAKE_VK_RESULT(1, 0x0100)
#define VK_RESULT_BIGNUM_EXIST MAKE_VK_RESULT(1, 0x0101)
#define VK_RESULT_SHARINGVIOLATIONLF MAKE_VK_RESULT(1, 0x0102)
#define VK_RESULT_UNEXPECTEDCHANGE MAKE_VK_RESULT(1, 0x0103)
#define VK_RESULT_CONDITIONMISMATCH MAKE_VK_RESULT(1, 0x0104)
#define VK_RESULT_CANNOTDATAJOINT MAKE_VK_RESULT(1, 0x0105)

/* ---- Date and time records ------------------------------------------------------------- */

typedef struct _VK_SYSTEMTIME {
    /* The members stand in the order of the Windows SYSTEMTIME, with the day of the week between
       month and day. Positional initializers must follow that order. */
    VK_WORD wYear;
    VK_WORD wMonth; /* 1 to 12 */
    VK_WORD wDayOfWeek;
    VK_WORD wDay;
    VK_WORD wHour;
    VK_WORD wMinute;
    VK_WORD wSecond;
    VK_WORD wMilliseconds;
} VK_SYSTEMTIME;
VK_STATIC_ASSERT(sizeof(VK_SYSTEMTIME) == 16, "VK_SYSTEMTIME is 16 bytes");

/* The analyzer clock as it travels on the wire and stands in the analyzer's files. */
typedef union _VK_DATETIME {
    struct {
        /* Units run from smallest to largest, which makes the two DWORD views sortable on a
           little-endian machine: compare dwDate first, then dwTime. For example, 15 March 2021
           reads as dwDate 0x07E5030F and 10:30:00.00 as dwTime 0x0A1E0000. */
        VK_INT8 c10ms; /* hundredths of a second */
        VK_INT8 cSec;
        VK_INT8 cMin;
        VK_INT8 cHour;
        VK_INT8 cDay;
        VK_INT8 cMon;
        VK_INT16 sYear;
    } s;
    struct {
        VK_DWORD dwTime; /* bytes 0 to 3 */
        VK_DWORD dwDate; /* bytes 4 to 7 */
    } d;
} VK_DATETIME;
VK_STATIC_ASSERT(sizeof(VK_DATETIME) == 8, "VK_DATETIME is 8 bytes");
VK_STATIC_ASSERT(offsetof(VK_DATETIME, s.sYear) == 6, "sYear at byte 6");
VK_STATIC_ASSERT(offsetof(VK_DATETIME, d.dwDate) == 4, "dwDate at byte 4");

/* Same 8-byte arrangement as VK_DATETIME but a separate type, so the two cannot be assigned to
   each other directly. Its fields are plain char, whose signedness depends on the platform, while
   VK_DATETIME is signed throughout. */
typedef union _DATETIME {
    struct {
        char c10ms;
        char cSec;
        char cMin;
        char cHour;
        char cDay;
        char cMon;
        short sYear;
    } s;
    struct {
        VK_DWORD dwTime;
        VK_DWORD dwDate;
    } d;
} DATETIME;
VK_STATIC_ASSERT(sizeof(DATETIME) == 8, "DATETIME is 8 bytes");

/* The connected analyzer: model identifier (group and model bits) and option board. */
typedef struct _VK_MODELSELECTION {
    VK_DWORD dwModel;
    VK_DWORD dwExboard;
} VK_MODELSELECTION;
/* A second name for the same type, not a new one, so C++ overloads cannot tell the two apart. */
typedef VK_MODELSELECTION VKPCModelSelectionStruct;
VK_STATIC_ASSERT(sizeof(VK_MODELSELECTION) == 8, "VK_MODELSELECTION is 8 bytes");

#include "windows_def.h"
#include "VKDef.h"

#endif /* VK_NEW_COMMON_HEADER_H */
