/*
 * Reads the analyzer's protocol setup, changes one setting, writes it back and reads it again.
 * Usage: simple_setup <connection>   (for example 127.0.0.1:10101, /dev/ttyUSB0 or "")
 */
#include <stdio.h>
#include <string.h>

#include "VKPC.h"

static void Show(const char* what, const VK_SETUP_PROTOCOL* p)
{
    if (p->eProtocol == VK_LPROTOCOL_ASYNC)
        printf("%s: asynchronous, %ld bit/s send, %ld bit/s receive\n", what, (long)p->async.lSpeedSd / 10,
               (long)p->async.lSpeedRd / 10);
    else
        printf("%s: protocol %d\n", what, (int)p->eProtocol);
}

int main(int argc, char** argv)
{
    char target[256] = "";
    VK_SETUP_PROTOCOL protocol;
    int rc = 1;

    if (argc > 1)
        snprintf(target, sizeof target, "%s", argv[1]);
    if (!VKConnect(target)) {
        fprintf(stderr, "cannot connect to \"%s\"\n", target);
        return 1;
    }
    memset(&protocol, 0, sizeof protocol);
    if (!VKGetProtocolSetup(&protocol)) {
        fprintf(stderr, "cannot read the protocol setup\n");
        goto done;
    }
    Show("before", &protocol);

    /* Asynchronous at 19200 bit/s both ways (speeds are stored in tenths of a bit per second);
     * every other setting stays as the analyzer has it. */
    if (protocol.eProtocol != VK_LPROTOCOL_ASYNC) {
        memset(&protocol, 0, sizeof protocol);
        protocol.eProtocol = VK_LPROTOCOL_ASYNC;
    }
    protocol.async.lSpeedSd = 192000;
    protocol.async.lSpeedRd = 192000;
    if (!VKSetProtocolSetup(protocol)) {
        fprintf(stderr, "cannot write the protocol setup\n");
        goto done;
    }

    memset(&protocol, 0, sizeof protocol);
    if (!VKGetProtocolSetup(&protocol)) {
        fprintf(stderr, "cannot read the protocol setup again\n");
        goto done;
    }
    Show("after", &protocol);
    rc = 0;
done:
    VKDisconnect();
    return rc;
}
