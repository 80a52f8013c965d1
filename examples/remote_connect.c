/* Connects to an analyzer given as host:port, prints what it is, reads its measurement setup
 * block and disconnects again.
 * The remote API is asynchronous; this program waits for each request's completion on a
 * condition variable signalled from the OnRequestComplete callback. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "VKRemote.h"

/* State shared between main and the two callbacks, which receive its address as their parameter.
   The mutex guards the other fields, and the condition is signalled only for a completed request.
   It has to outlive the remote object, since callbacks may use it until then. */
typedef struct Waiter {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    /* A single flag is enough because the program has only one request outstanding at a time; Run
       clears it before each submission. */
    int done;
    VKREMOTE_MODELINFO model;
    /* Tells a filled model from the zeroes set at the start, so main prints the model only if it
       was reported. */
    int haveModel;
} Waiter;

static void OnRequestComplete(VK_INTPTR param, VKREMOTE_REQUEST* request)
{
    Waiter* w = (Waiter*)param;
    (void)request;
    pthread_mutex_lock(&w->mutex);
    w->done = 1;
    pthread_cond_signal(&w->cond);
    pthread_mutex_unlock(&w->mutex);
}

/* Copies the whole structure, so main can print it later without relying on the caller's pointer.
   Nothing is signalled because no code waits for the model alone. */
static void OnModelChanged(VK_INTPTR param, const VKREMOTE_MODELINFO* info)
{
    Waiter* w = (Waiter*)param;
    pthread_mutex_lock(&w->mutex);
    w->model = *info;
    w->haveModel = 1;
    pthread_mutex_unlock(&w->mutex);
}

/* Submits the request and waits at most ten seconds for its completion. */
static VK_RESULT Run(VKREMOTE* remote, Waiter* w, VKREMOTE_REQUEST* request, int code)
{
    struct timespec deadline;
    VK_RESULT result;
    /* Cleared before the request is submitted. Doing it afterwards could erase a completion that
       had already arrived, and the wait would then run into its timeout. */
    pthread_mutex_lock(&w->mutex);
    w->done = 0;
    pthread_mutex_unlock(&w->mutex);
    request->nCode = code;
    /* Called without the mutex, because the completion callback needs it. If the submission is
       refused, the function returns at once rather than wait for a completion. */
    result = VKRemote_Request(remote, request);
    if (VK_FAILED(result))
        return result;
    /* A condition variable with default attributes measures its timeout on the realtime clock. The
       deadline is an absolute time, so waking up early and waiting again does not extend the ten
       seconds. */
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 10;
    pthread_mutex_lock(&w->mutex);
    while (!w->done) {
        if (pthread_cond_timedwait(&w->cond, &w->mutex, &deadline) != 0)
            break;
    }
    /* The flag is tested again with the mutex held, so a completion that arrives just as the
       deadline passes still delivers its own result. */
    result = w->done ? request->vkResult : VK_RESULT_TIMEOUT;
    pthread_mutex_unlock(&w->mutex);
    return result;
}

int main(int argc, char** argv)
{
    VKREMOTE* remote = NULL;
    VKREMOTE_REQUEST* request = NULL;
    VKREMOTE_PORTOPTION port;
    VKREMOTE_CALLBACK_FUNCTIONS callbacks;
    /* Static storage keeps these 65536 bytes off the stack and valid for the whole run of the
       program. */
    static unsigned char setup[64 * 1024];
    Waiter w;
    const char* colon;
    VK_RESULT result;
    int speed = 0;
    /* Stays at failure until the disconnect has succeeded, so each jump to the cleanup returns 1. */
    int status = 1;
    int owned = 0;

    memset(&port, 0, sizeof port);
    port.cbSize = sizeof port;
    if (argc == 2 && argv[1][0] == '/') {
        /* A serial device, such as the pseudo-terminal that "vksim --pty" serves. */
        port.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
        snprintf(port.ComPortName, sizeof port.ComPortName, "%s", argv[1]);
        port.Baudrate = 115200;
        port.Parity = VKREMOTE_NOPARITY;
    } else if (argc == 2 && (colon = strrchr(argv[1], ':')) != NULL && colon != argv[1] && colon[1] != '\0') {
        port.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        /* The split is at the last colon. For "analyzer:1234" the colon is at offset 8, so the
           precision limits the copy to the 8 characters of the host, and the port text follows
           from offset 9. */
        snprintf(port.HostName, sizeof port.HostName, "%.*s", (int)(colon - argv[1]), argv[1]);
        snprintf(port.SerialService, sizeof port.SerialService, "%s", colon + 1);
    } else {
        fprintf(stderr, "usage: %s host:port | /dev/serial-device\n", argv[0]);
        /* Nothing has been initialized yet, so this exit needs no cleanup. */
        return 2;
    }

    memset(&w, 0, sizeof w);
    pthread_mutex_init(&w.mutex, NULL);
    pthread_cond_init(&w.cond, NULL);
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.OnRequestComplete = OnRequestComplete;
    callbacks.OnModelChanged = OnModelChanged;

    /* The library may already be initialised for its simple API; then it is not ours to end. */
    result = VKRemote_Initialize();
    owned = result == VK_RESULT_NOERROR;
    if (VK_FAILED(result) && result != VK_RESULT_ALREADYINITIALIZED) {
        fprintf(stderr, "VKRemote_Initialize failed: 0x%08X\n", (unsigned)result);
        return 1;
    }
    /* Each step runs only if the previous one succeeded, and result keeps the code of the one that
       failed. The callbacks are attached before the object is opened, so they are in place for the
       first event. */
    if (VK_FAILED(result = VKRemote_Create(&remote)) || VK_FAILED(result = VKRemote_SetPortOption(remote, &port)) ||
        VK_FAILED(result = VKRemote_AttachCallback(remote, &callbacks, sizeof callbacks, (VK_INTPTR)&w)) ||
        VK_FAILED(result = VKRemote_Open(remote)) || VK_FAILED(result = VKRemote_CreateRequest(remote, &request))) {
        fprintf(stderr, "setting up the remote object failed: 0x%08X\n", (unsigned)result);
        goto done;
    }
    result = Run(remote, &w, request, VKREMOTE_REQUEST_CONNECT);
    if (VK_FAILED(result)) {
        fprintf(stderr, "connecting to %s failed: 0x%08X\n", argv[1], (unsigned)result);
        goto done;
    }
    /* OnModelChanged may write the model from another thread, so it is printed under the same
       mutex. */
    pthread_mutex_lock(&w.mutex);
    if (w.haveModel) {
        printf("model      0x%08X %s\n", (unsigned)w.model.dwModel, w.model.szModel);
        printf("board      0x%08X %s\n", (unsigned)w.model.dwExboard, w.model.szExboard);
        /* The digits are hexadecimal: 0x01234567 gives 0x12 from the top bits and 0x34 from the
           next eight, printed as 12.34. */
        printf("version    %X.%02X (0x%08X) %s\n", (unsigned)(w.model.dwVersion >> 20),
               (unsigned)((w.model.dwVersion >> 12) & 0xFF), (unsigned)w.model.dwVersion, w.model.szVersion);
        printf("facilities 0x%08X 0x%08X 0x%08X 0x%08X\n", (unsigned)w.model.dwFacility[0],
               (unsigned)w.model.dwFacility[1], (unsigned)w.model.dwFacility[2], (unsigned)w.model.dwFacility[3]);
    }
    pthread_mutex_unlock(&w.mutex);
    if (VK_SUCCEEDED(VKRemote_GetRemoteSpeed(remote, &speed)))
        printf("link speed %d kbit/s\n", speed);
    /* A block transfer: the setup block into the program's own buffer. */
    request->GetBlock.dwItem = VKREMOTE_ITEMCODE_SETUPBLOCK;
    /* The transfer writes straight into this buffer. cbSize states its capacity, and cbCount holds
       the number of bytes received once the request has completed. */
    request->GetBlock.pDestination = setup;
    request->GetBlock.cbSize = sizeof setup;
    result = Run(remote, &w, request, VKREMOTE_REQUEST_GETBLOCK);
    if (VK_FAILED(result)) {
        fprintf(stderr, "reading the setup block failed: 0x%08X\n", (unsigned)result);
        goto done;
    }
    /* The section line needs eight bytes: a four-character name, which has no terminator and is
       therefore printed with a precision, and a size with its lowest byte first. The bytes 88 13
       00 00 give 5000. */
    if (request->GetBlock.cbCount >= 8)
        printf("setup      %lu bytes, section \"%.4s\" of %lu bytes\n", (unsigned long)request->GetBlock.cbCount,
               (const char*)setup,
               (unsigned long)setup[4] | (unsigned long)setup[5] << 8 | (unsigned long)setup[6] << 16 |
                   (unsigned long)setup[7] << 24);
    else
        printf("setup      %lu bytes\n", (unsigned long)request->GetBlock.cbCount);
    result = Run(remote, &w, request, VKREMOTE_REQUEST_DISCONNECT);
    if (VK_FAILED(result)) {
        fprintf(stderr, "disconnecting failed: 0x%08X\n", (unsigned)result);
        goto done;
    }
    status = 0;
/* Success and failure both pass through here. The request is released while the remote object
   still exists, the object is closed before its release, and the library is finalized last. */
done:
    VKRemote_ReleaseRequest(request);
    if (remote != NULL) {
        VKRemote_Close(remote);
        VKRemote_Release(remote);
    }
    if (owned)
        VKRemote_Finalize();
    /* Destroyed only after the remote object is gone, because its callbacks lock this mutex and
       signal this condition. */
    pthread_cond_destroy(&w.cond);
    pthread_mutex_destroy(&w.mutex);
    return status;
}
