/*
 * Checks that after PCSysDep_Initialize a write to a pipe without a reader returns EPIPE instead
 * of ending the process, and that a SIGPIPE handler set by the application stays in place. The
 * signal's disposition belongs to the whole process, so each test sets its own starting state
 * before initializing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "remote/platform/PCSysDep.h"

namespace {

std::atomic<int> g_handled{0};
void CountSigpipe(int) { g_handled++; }

void SetSigpipe(void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &sa, nullptr), 0);
}

void (*CurrentSigpipe())(int)
{
    struct sigaction now {};
    sigaction(SIGPIPE, nullptr, &now);
    return now.sa_handler;
}

// Writes to a pipe whose reader is gone; returns errno of the failed write.
int WriteToClosedPipe()
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    close(fds[0]);
    errno = 0;
    const ssize_t n = write(fds[1], "x", 1);
    // Saved before close, which may change errno.
    const int err = n < 0 ? errno : 0;
    close(fds[1]);
    return err;
}

TEST(PCSysDep, WritingToClosedPipeFailsInsteadOfEndingProcess)
{
    SetSigpipe(SIG_DFL);
    EXPECT_EQ(PCSysDep_Initialize(), VK_RESULT_NOERROR);
    EXPECT_EQ(CurrentSigpipe(), SIG_IGN);
    EXPECT_EQ(WriteToClosedPipe(), EPIPE);
    PCSysDep_Finalize();
}

TEST(PCSysDep, ApplicationHandlerIsKept)
{
    SetSigpipe(CountSigpipe);
    g_handled = 0;
    EXPECT_EQ(PCSysDep_Initialize(), VK_RESULT_NOERROR);
    EXPECT_EQ(CurrentSigpipe(), &CountSigpipe);
    EXPECT_EQ(WriteToClosedPipe(), EPIPE);
    // The handler really ran, once, and the write still reported its error.
    EXPECT_EQ(g_handled.load(), 1);
    PCSysDep_Finalize();
    SetSigpipe(SIG_DFL);
}

}  // namespace
