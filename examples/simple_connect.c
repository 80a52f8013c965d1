/* Connects to an analyzer with the simple API by a connection string given on the command line
 * ("127.0.0.1:10001", "/dev/ttyUSB0", "COM1" or a USB serial number), prints its model, run
 * state and clock, and disconnects. */
#include <stdio.h>

#include "VKPC.h"

int main(int argc, char** argv)
{
    short version = 0;
    BOOL running = 0;
    VK_SYSTIME now;
    if (argc != 2) {
        fprintf(stderr, "usage: %s connection-string\n", argv[0]);
        return 2;
    }
    VKGetDllVersion(&version);
    printf("libVKPC2 simple API version %d\n", version);
    if (!VKConnect(argv[1])) {
        fprintf(stderr, "cannot connect to %s\n", argv[1]);
        return 1;
    }
    printf("connected to %s\n", argv[1]);
    if (VKGetRunStatus(&running))
        printf("run state  %s\n", running ? "running" : "stopped");
    if (VKGetDateTime(&now))
        printf("clock      %04u-%02u-%02u %02u:%02u:%02u.%03u\n", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond, now.wMilliseconds);
    if (!VKDisconnect()) {
        fprintf(stderr, "disconnecting failed\n");
        return 1;
    }
    printf("disconnected\n");
    return 0;
}
