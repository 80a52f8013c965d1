#include "remote/platform/PCSysDep.h"

#include <csignal>

VK_RESULT PCSysDep_Initialize(void)
{
    // Only the default disposition ends the process; a handler the application installed
    // already keeps it alive (the write still fails with EPIPE), so it is left in place.
    struct sigaction current {};
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler != SIG_DFL)
        return VK_RESULT_NOERROR;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    return VK_RESULT_NOERROR;
}

void PCSysDep_Finalize(void) {}
