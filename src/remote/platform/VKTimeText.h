// UTC time text for log lines.
#ifndef VK_TIME_TEXT_H
#define VK_TIME_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "VK_new_common_header.h"

VK_EXTERN_C_BEGIN

// Writes t (seconds since 1970-01-01 UTC) as "YYYY-MM-DD hh:mm:ss", or "<error>" when it
// cannot be converted, cut to the buffer as snprintf cuts. Returns the length of the full
// text. A null buffer counts as size 0.
VK_EXPORT int UnixTimeToText(char* pszText, size_t cbText, int64_t t);

VK_EXTERN_C_END

#endif
