/*
 * Carries fixed-size records from posting threads to one reader over a non-blocking pipe. Open
 * creates both ends, Post writes a record and waits in poll only when the pipe is full, and Get
 * reads a record or returns at once. A descriptor of -1 marks a closed end, which Post and Get
 * reject before any system call.
 */
#include "remote/platform/VKMessagePipe.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include "remote/platform/VKErrors.h"

namespace {

// How long a poster waits for room in a full pipe; a reader that leaves thousands of
// records unread is stuck, and the poster must not wait for it for ever.
constexpr int kPostWaitMs = 2000;

// Monotonic time, so a change of the wall clock neither shortens nor stretches a wait.
long long MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void VKMessage_Init(VK_MESSAGE_PIPE* pPipe)
{
    if (pPipe == nullptr)
        return;
    pPipe->fdRead = -1;
    pPipe->fdWrite = -1;
}

VK_RESULT VKMessage_Open(VK_MESSAGE_PIPE* pPipe)
{
    if (pPipe == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int err = errno;
        pPipe->fdRead = -1;
        pPipe->fdWrite = -1;
        return VKResultFromErrNo(err);
    }
    pPipe->fdRead = fds[0];
    pPipe->fdWrite = fds[1];
    return VK_RESULT_NOERROR;
}

void VKMessage_Close(VK_MESSAGE_PIPE* pPipe)
{
    if (pPipe == nullptr)
        return;
    if (pPipe->fdWrite >= 0) {
        close(pPipe->fdWrite);
        // Marked at once, because the system may reuse the number and a second close would then
        // hit an unrelated descriptor.
        pPipe->fdWrite = -1;
    }
    if (pPipe->fdRead >= 0) {
        close(pPipe->fdRead);
        pPipe->fdRead = -1;
    }
}

VK_RESULT VKMessage_Post(VK_MESSAGE_PIPE* pPipe, const VK_MESSAGE* pMessage)
{
    if (pPipe == nullptr || pMessage == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pPipe->fdWrite < 0)
        return VK_RESULT_INVALIDHANDLE;
    // Fixed once for all retries: if a first wait uses 500 ms and another poster takes the room,
    // the next poll gets at most 1500 ms.
    const long long deadline = MonotonicMs() + kPostWaitMs;
    for (;;) {
        // Below PIPE_BUF a pipe write is all or nothing, also when non-blocking.
        const ssize_t n = write(pPipe->fdWrite, pMessage, sizeof(VK_MESSAGE));
        if (n == static_cast<ssize_t>(sizeof(VK_MESSAGE)))
            return VK_RESULT_NOERROR;
        if (n >= 0)
            return VK_RESULT_IOERROR;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EAGAIN)
            return VKResultFromErrNo(err);
        const long long left = deadline - MonotonicMs();
        if (left <= 0)
            return VK_RESULT_TIMEOUT;
        pollfd pfd{pPipe->fdWrite, POLLOUT, 0};
        const int rc = poll(&pfd, 1, static_cast<int>(left));
        // A poll that timed out or was interrupted also loops, so the write is tried once more
        // before the deadline check gives up.
        if (rc < 0 && errno != EINTR)
            return VKResultFromErrNo(errno);
    }
}

VK_RESULT VKMessage_Get(VK_MESSAGE_PIPE* pPipe, VK_MESSAGE* pMessage)
{
    if (pPipe == nullptr || pMessage == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pPipe->fdRead < 0)
        return VK_RESULT_INVALIDHANDLE;
    for (;;) {
        const ssize_t n = read(pPipe->fdRead, pMessage, sizeof(VK_MESSAGE));
        if (n == static_cast<ssize_t>(sizeof(VK_MESSAGE)))
            return VK_RESULT_NOERROR;
        if (n >= 0)
            return VK_RESULT_IOERROR;
        const int err = errno;
        // An empty pipe gives EAGAIN, which leaves here as the pending result; only an interrupted
        // read is repeated.
        if (err != EINTR)
            return VKResultFromErrNo(err);
    }
}
