/* Initialises the remote API, prints its version and finalises it again. */
#include <stdio.h>

#include "VKRemote.h"

int main(void)
{
    /* The library may already be initialised for its simple API; then it is not ours to end. */
    VK_RESULT result = VKRemote_Initialize();
    int owned = result == VK_RESULT_NOERROR;
    if (VK_FAILED(result) && result != VK_RESULT_ALREADYINITIALIZED) {
        fprintf(stderr, "VKRemote_Initialize failed: 0x%08X\n", (unsigned)result);
        return 1;
    }
    VK_DWORD version = VKRemote_GetAPIVersion();
    printf("libVKPC2 remote API version %u.%u.%u (0x%08X)\n", (unsigned)(version >> 16),
           (unsigned)((version >> 8) & 0xFF), (unsigned)(version & 0xFF), (unsigned)version);
    if (owned)
        VKRemote_Finalize();
    return 0;
}
