// The communication log: a process-wide text file of everything the remote stack does on the
// wire. Off until an application opens it; while off every call costs one test.
#ifndef REMOTE_LOG_H
#define REMOTE_LOG_H

#include <stddef.h>

#include "VK_new_common_header.h"

#if defined(__GNUC__) || defined(__clang__)
#define VK_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VK_PRINTF_FORMAT(fmt, args)
#endif

VK_EXTERN_C_BEGIN

// Creates or truncates the file and writes the start line. A file that cannot be created
// leaves the log as it was. Opening while open switches to the new file and ends the old
// one with its end line. Call before any remote object exists.
VK_EXPORT void RemoteLog_Open(const char* pszPath);
// Writes the end line and closes the file; nothing when the log is off.
VK_EXPORT void RemoteLog_Close(void);

// One line: header for pObject (null for none), then the message, which brings its own '\n'.
VK_EXPORT void RemoteLog_Printf(const void* pObject, const char* pszFormat, ...) VK_PRINTF_FORMAT(2, 3);
// Like RemoteLog_Printf without the header.
VK_EXPORT void RemoteLog_PrintfRaw(const char* pszFormat, ...) VK_PRINTF_FORMAT(1, 2);

// Hexadecimal dump, 32 bytes a line; the first line carries the header and the marker
// ("<=" received, "=>" sent, "<-"/"->" converter set-up), the others are indented to match.
VK_EXPORT void RemoteLog_Dump(const void* pObject, const char* pszMarker, const void* pBytes, size_t cbBytes);

// Whether the log is open, for callers that would otherwise format something costly.
VK_BOOL RemoteLog_IsOpen(void);

// Log text of a connection state; "Unknown" for values outside 0..7.
VK_EXPORT const char* RemoteLog_ConnectionStateText(int state);

VK_EXTERN_C_END

#endif
