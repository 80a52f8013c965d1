// Words for the remote API's result codes, and the exit code each failure gives.
#ifndef VKCTL_RESULTNAMES_H
#define VKCTL_RESULTNAMES_H

#include <string>

#include "VKRemote.h"

namespace vkctl {

enum ExitCode { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitNotConnected = 3 };

// "VK_RESULT_TIMEOUT" and so on; unknown codes as "0x%08X".
std::string ResultName(VK_RESULT result);
// kExitNotConnected for the results that mean the analyzer was not found or the connection is
// gone, kExitFailed for every other failure.
ExitCode ExitCodeFor(VK_RESULT result);

}  // namespace vkctl

#endif
