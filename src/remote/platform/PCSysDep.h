// Process-wide set-up done when the remote API is initialised.
#ifndef PC_SYS_DEP_H
#define PC_SYS_DEP_H

#include "VK_new_common_header.h"

VK_EXTERN_C_BEGIN

// Ignores SIGPIPE so that writing to a closed socket or pipe fails with EPIPE instead of
// ending the process; a handler the application installed is kept. Always VK_RESULT_NOERROR.
VK_EXPORT VK_RESULT PCSysDep_Initialize(void);
VK_EXPORT void PCSysDep_Finalize(void);

VK_EXTERN_C_END

#endif
