#include "remote/platform/PCSysDep.h"

#include <csignal>

VK_RESULT PCSysDep_Initialize(void)
{
    struct sigaction sa {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
    return VK_RESULT_NOERROR;
}

void PCSysDep_Finalize(void)
{
}
