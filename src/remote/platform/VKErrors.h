// Mapping of operating-system error numbers, USB request-block status codes and analyzer
// reject reasons to VK_RESULT codes. None of them fails.
#ifndef VK_ERRORS_H
#define VK_ERRORS_H

#include "VK_new_common_header.h"

VK_EXTERN_C_BEGIN

// Linux errno (0 = no error) to VK_RESULT.
VK_EXPORT VK_RESULT VKResultFromErrNo(VK_INT32 e);

// Status of a completed USB request block (0 or a negative errno) to VK_RESULT.
VK_EXPORT VK_RESULT VKResultFromUrbStatus(VK_INT32 status);

// Payload of a V2 reject frame: [frame id, item, reason (1 byte, or 2 bytes little-endian
// when the payload has 4 bytes or more)]. A null payload counts as empty.
VK_EXPORT VK_RESULT VKResultFromRejectReason(const void* pPayload, VK_DWORD cbPayload);

VK_EXTERN_C_END

#endif
