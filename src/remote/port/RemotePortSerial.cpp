#include "remote/port/RemotePortSerial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "remote/platform/RemoteLog.h"
#include "remote/object/RemoteClassSeam.h"
#include "remote/platform/VKErrors.h"

namespace {

bool g_fClassReady = false;

// Reads in a row, each of which filled the receive buffer, before the thread waits again.
constexpr int kReadsWithoutWait = 16;

RemotePortSerial* Serial(RemotePort* pPort) { return reinterpret_cast<RemotePortSerial*>(pPort); }

speed_t SpeedOf(int baudrate)
{
    switch (baudrate) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 230400:
        return B230400;
    default:
        return B115200;
    }
}

VK_RESULT ResultOfOpenError(int error)
{
    switch (error) {
    case EACCES:
        return VK_RESULT_PORTBUSY;
    case ENXIO:
    case ENODEV:
        return VK_RESULT_PORTNOTFOUND;
    default:
        return VKResultFromErrNo(error);
    }
}

// Errors after which the line will not come back while it stays open.
bool IsLineGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

// Closes the device, putting back the settings it had before Open.
void CloseDevice(RemotePortSerial* pSerial)
{
    if (pSerial->fd < 0)
        return;
    int fd = pSerial->fd;
    pSerial->fd = -1;
    if (pSerial->fSavedValid)
        (void)tcsetattr(fd, TCSANOW, &pSerial->saved);
    pSerial->fSavedValid = 0;
    close(fd);  // also releases the lock
}

// What the thread leaves behind when it ends: the frame in transmission is completed as
// cancelled with the bytes sent, the frames still queued as cancelled with none.
void EndThreadWork(RemotePort* pPort)
{
    if (pPort->pCurrentFrame != nullptr)
        pPort->pMethods->OnSent(pPort, VK_RESULT_CANCELLED, pPort->pCurrentFrame, pPort->cbSent);
    RemotePort_CancelQueue_(pPort);
}

// The line hung up or keeps failing: it leaves the wait set for good and the link hears of
// it once, as a removed device, which it treats as the loss of the connection.
void LoseDevice(RemotePortSerial* pSerial, bool fReport)
{
    RemotePort* pPort = &pSerial->base;
    if (pSerial->fDeviceLost)
        return;
    pSerial->fDeviceLost = 1;
    if (fReport && pPort->fConnected)
        pPort->pMethods->OnReceived(pPort, VK_RESULT_DEVICEREMOVED, nullptr, 0);
}

// Returns whether the read filled the receive buffer, so that more may be waiting.
bool Receive(RemotePortSerial* pSerial, short revents)
{
    RemotePort* pPort = &pSerial->base;
    ssize_t n = read(pSerial->fd, pPort->abReceive, sizeof(pPort->abReceive));
    if (n > 0) {
        pSerial->nReadErrors = 0;
        // Bytes of a line nobody is connected to are dropped, so that a later connection
        // does not start with stale input.
        if (pPort->fConnected)
            pPort->pMethods->OnReceived(pPort, VK_RESULT_NOERROR, pPort->abReceive, static_cast<size_t>(n));
        return static_cast<size_t>(n) == sizeof(pPort->abReceive);
    }
    int error = n == 0 ? 0 : errno;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
        return false;
    // With VMIN and VTIME as set, a read of 0 bytes after poll said readable means the
    // other end hung up; so does a hang-up without data.
    if (n == 0 || IsLineGone(error) || (revents & POLLHUP) || ++pSerial->nReadErrors >= 2) {
        LoseDevice(pSerial, true);
        return false;
    }
    if (pPort->fConnected)
        pPort->pMethods->OnReceived(pPort, VKResultFromErrNo(error), nullptr, 0);
    return false;
}

void Send(RemotePortSerial* pSerial)
{
    RemotePort* pPort = &pSerial->base;
    RemoteFrame* pFrame = pPort->pCurrentFrame;
    size_t cbLength = RemoteFrame_Length(pFrame);
    if (pPort->cbSent < cbLength) {
        ssize_t n = write(pSerial->fd, RemoteFrame_Bytes(pFrame) + pPort->cbSent, cbLength - pPort->cbSent);
        if (n < 0) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                return;  // the device is full; the frame stays current
            if (IsLineGone(error)) {
                // The frame carries the one report of the loss.
                LoseDevice(pSerial, false);
                pPort->pMethods->OnSent(pPort, VK_RESULT_DEVICEREMOVED, pFrame, pPort->cbSent);
                return;
            }
            pPort->pMethods->OnSent(pPort, VKResultFromErrNo(error), pFrame, pPort->cbSent);
            return;
        }
        pPort->cbSent += static_cast<size_t>(n);
        if (pPort->cbSent < cbLength)
            return;
    }
    pPort->pMethods->OnSent(pPort, VK_RESULT_NOERROR, pFrame, cbLength);
}

void ThreadLoop(RemotePortSerial* pSerial)
{
    RemotePort* pPort = &pSerial->base;
    REMOTEPORT_THREAD* pThread = &pSerial->thread;
    // Every event may close the port from inside it; the exit flag is checked after each
    // one, before the device is touched again.
    while (!RemotePortThread_ExitRequested(pThread)) {
        if (pPort->pCurrentFrame == nullptr)
            (void)pPort->pMethods->GetNextFrame(pPort);
        RemoteFrame* pFrame = pPort->pCurrentFrame;
        if (pFrame != nullptr && (!pPort->fConnected || pSerial->fDeviceLost)) {
            pPort->pMethods->OnSent(pPort, pPort->fConnected ? VK_RESULT_DEVNOTCONNECTED : VK_RESULT_INVALIDHANDLE,
                                    pFrame, pPort->cbSent);
            continue;
        }
        short events = 0;
        if (!pSerial->fDeviceLost)
            events = static_cast<short>(POLLIN | (pFrame != nullptr ? POLLOUT : 0));
        pollfd fds[2] = {{pPort->pipe.fdRead, POLLIN, 0}, {pSerial->fd, events, 0}};
        if (RemotePortThread_Poll(fds, events != 0 ? 2 : 1, REMOTEPORT_THREAD_WAKE_MS) == 0)
            continue;
        bool fContinue = true;
        if (fds[0].revents != 0)
            fContinue = RemotePortThread_AnswerRequest(&pSerial->base, pSerial->fDeviceLost != 0);
        if (!fContinue || RemotePortThread_ExitRequested(pThread))
            return;
        short revents = events != 0 ? fds[1].revents : 0;
        if (revents & POLLNVAL) {
            LoseDevice(pSerial, true);
            continue;
        }
        if (revents & (POLLIN | POLLHUP | POLLERR)) {
            // A full buffer means more is likely waiting: read on, a bounded number of times,
            // before the next wait, so that a block arriving at full speed costs no poll per
            // chunk while requests and frames to send still get their turn.
            for (int i = 0; i < kReadsWithoutWait; ++i) {
                const bool fMore = Receive(pSerial, i == 0 ? revents : 0);
                if (RemotePortThread_ExitRequested(pThread))
                    return;
                if (!fMore || pSerial->fDeviceLost)
                    break;
            }
        }
        if ((revents & POLLOUT) && !pSerial->fDeviceLost && pPort->pCurrentFrame != nullptr && pPort->fConnected)
            Send(pSerial);
    }
}

void* ThreadMain(void* pArg)
{
    auto* pPort = static_cast<RemotePort*>(pArg);
    RemotePortSerial* pSerial = Serial(pPort);
    RemotePortThread_Enter(&pSerial->thread);
    RemoteLog_Printf(pPort, "-- Begin of thread (Port:serial)\n");
    ThreadLoop(pSerial);
    EndThreadWork(pPort);
    RemoteLog_Printf(pPort, "-- End of thread (Port:serial)\n");
    RemotePortThread_Leave(&pSerial->thread, pPort);
    return nullptr;
}

VK_RESULT OpenDevice(RemotePortSerial* pSerial, const char* pszName)
{
    RemotePort* pPort = &pSerial->base;
    // Non-blocking: the thread waits in poll, and an open must not hang on a modem line.
    int fd = open(pszName, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return ResultOfOpenError(errno);
    // Two programs on one line would corrupt each other's frames. An advisory lock rather than
    // exclusive terminal mode, which would keep a pseudo-terminal from being opened again.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? VK_RESULT_PORTBUSY : VKResultFromErrNo(error);
    }
    pSerial->fd = fd;
    if (tcgetattr(fd, &pSerial->saved) != 0)
        return VKResultFromErrNo(errno);
    pSerial->fSavedValid = 1;
    struct termios attributes;
    RemotePortSerial_BuildAttributes_(&pPort->option, &attributes);
    if (tcflush(fd, TCIOFLUSH) != 0 || tcsetattr(fd, TCSANOW, &attributes) != 0)
        return VKResultFromErrNo(errno);
    return VK_RESULT_NOERROR;
}

}  // namespace

VK_RESULT RemotePortSerial_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemotePortSerial");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemotePortSerial");
    return VK_RESULT_NOERROR;
}

void RemotePortSerial_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemotePortSerial");
}

VK_RESULT RemotePortSerial_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                  const VKREMOTE_PORTOPTION* pOption)
{
    return RemotePort_CreateObject_(ppPort, sizeof(RemotePortSerial), RemotePortSerial_Initialize, pOwner, pEvents,
                                    pOption);
}

VK_RESULT RemotePortSerial_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                      const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result))
        return result;
    RemotePortSerial* pSerial = Serial(pPort);
    RemotePortThread_Init(&pSerial->thread);
    pSerial->fd = -1;
    pSerial->fSavedValid = 0;
    pSerial->fDeviceLost = 0;
    pSerial->nReadErrors = 0;
    pPort->pMethods = &RemotePortSerial_Methods;
    RemoteLog_Printf(pPort, "Port object (serial) created\n");
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePortSerial_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    return RemotePort_IsTextSet_(pOption->ComPortName, sizeof(pOption->ComPortName)) &&
                   RemotePort_IsLineSettingValid_(pOption)
               ? VK_RESULT_NOERROR
               : VK_RESULT_INVALIDARG;
}

void RemotePortSerial_BuildAttributes_(const VKREMOTE_PORTOPTION* pOption, struct termios* pAttributes)
{
    std::memset(pAttributes, 0, sizeof(*pAttributes));
    pAttributes->c_iflag = IGNBRK | IGNPAR;
    if (pOption->XControl)
        pAttributes->c_iflag |= IXON | IXOFF;
    pAttributes->c_oflag = 0;
    pAttributes->c_lflag = 0;
    pAttributes->c_cflag = CS8 | CREAD | CLOCAL | CRTSCTS;
    if (pOption->Parity == VKREMOTE_ODDPARITY)
        pAttributes->c_cflag |= PARENB | PARODD;
    else if (pOption->Parity == VKREMOTE_EVENPARITY)
        pAttributes->c_cflag |= PARENB;
    pAttributes->c_cc[VMIN] = 0;
    pAttributes->c_cc[VTIME] = 1;
    pAttributes->c_cc[VSTART] = 0x11;
    pAttributes->c_cc[VSTOP] = 0x13;
    speed_t speed = SpeedOf(pOption->Baudrate);
    cfsetispeed(pAttributes, speed);
    cfsetospeed(pAttributes, speed);
}

void RemotePortSerial_Finalize_(RemotePort* pPort)
{
    pPort->pMethods->Close(pPort);
    RemoteLog_Printf(pPort, "Port object (serial) destroyed\n");
    RemotePort_Finalize_(pPort);
}

VK_RESULT RemotePortSerial_Open_(RemotePort* pPort)
{
    RemotePortSerial* pSerial = Serial(pPort);
    // The stored name may fill its field; the copy is always terminated.
    char szName[sizeof(pPort->option.ComPortName) + 1];
    std::memcpy(szName, pPort->option.ComPortName, sizeof(pPort->option.ComPortName));
    szName[sizeof(pPort->option.ComPortName)] = '\0';
    VK_RESULT result = VK_RESULT_ALREADYOPEN;
    if (!pPort->fOpened) {
        RemotePort_SetTimeout(pPort, 0);
        result = RemotePortThread_IsAlive(&pSerial->thread) ? VK_RESULT_BUSY : OpenDevice(pSerial, szName);
        if (VK_SUCCEEDED(result)) {
            pSerial->fDeviceLost = 0;
            pSerial->nReadErrors = 0;
            result = VKMessage_Open(&pPort->pipe);
        }
        if (VK_SUCCEEDED(result))
            result = RemotePortThread_Start(&pSerial->thread, pPort, ThreadMain);
        if (VK_SUCCEEDED(result)) {
            VKCriticalSectionLock lock(&pPort->csQueue);
            pPort->fOpened = 1;
        } else if (result != VK_RESULT_BUSY) {
            RemotePortThread_Stop(&pSerial->thread, pPort, EndThreadWork);
            CloseDevice(pSerial);
            pPort->pMethods->Close(pPort);
        }
    }
    RemoteLog_Printf(pPort, "Open serial port \"%s\" (Result=0x%08x)\n", szName, static_cast<unsigned>(result));
    return result;
}

VK_RESULT RemotePortSerial_Close_(RemotePort* pPort)
{
    RemotePortSerial* pSerial = Serial(pPort);
    bool fWasOpen;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        fWasOpen = pPort->fOpened != 0;
        pPort->fOpened = 0;
    }
    RemotePortThread_Stop(&pSerial->thread, pPort, EndThreadWork);
    // A thread closing its own port is detached and still on its way out; it checks the exit
    // flag before it touches the device again.
    CloseDevice(pSerial);
    if (!fWasOpen)
        return VK_RESULT_INVALIDHANDLE;
    RemoteLog_Printf(pPort, "Close serial port (Result=0x%08x)\n", 0u);
    return VK_RESULT_NOERROR;
}
