/* Receives monitor data with the simple API: starts an on-line measurement whose data comes to a
 * callback in VK_MONDATA_FORMAT_2 records, counts the records of each kind for about a second,
 * stops and prints the counts. Usage: simple_monitor connection-string
 * (against the simulator: vksim --monitor, then simple_monitor 127.0.0.1:PORT). */
#include <stdatomic.h>
#include <stdio.h>
#include <time.h>

#include "VKPC.h"

static atomic_ulong g_characters, g_times, g_lines, g_calls;

/* Runs on the library's callback thread, one block at a time. */
static void OnData(void* pData, int32_t iSize)
{
    const VK_MONDATAFORMAT2* r = (const VK_MONDATAFORMAT2*)pData;
    int32_t i;
    atomic_fetch_add(&g_calls, 1);
    for (i = 0; i < iSize / (int32_t)sizeof *r; ++i) {
        if (r[i].framestatus & (VK_MONSTATUS_SD_DATA_VISIBLE | VK_MONSTATUS_RD_DATA_VISIBLE))
            atomic_fetch_add(&g_characters, 1);
        else if (r[i].framestatus == VK_MONSTATUS_CHANGE_CONTROLLINE)
            atomic_fetch_add(&g_lines, 1);
        else
            atomic_fetch_add(&g_times, 1);
    }
}

int main(int argc, char** argv)
{
    const struct timespec tenth = {0, 100000000};
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: %s connection-string\n", argv[0]);
        return 2;
    }
    if (!VKConnect(argv[1])) {
        fprintf(stderr, "cannot connect to %s\n", argv[1]);
        return 1;
    }
    if (!VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_2)) {
        fprintf(stderr, "the measurement did not start\n");
        VKDisconnect();
        return 1;
    }
    for (i = 0; i < 10; ++i)
        nanosleep(&tenth, NULL);
    if (!VKStop())
        fprintf(stderr, "the analyzer did not report stopped\n");
    printf("monitor data: %lu blocks, %lu characters, %lu times, %lu line changes\n", atomic_load(&g_calls),
           atomic_load(&g_characters), atomic_load(&g_times), atomic_load(&g_lines));
    VKDisconnect();
    return atomic_load(&g_calls) > 0 ? 0 : 1;
}
