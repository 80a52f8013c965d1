#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <unistd.h>

#include "remote/platform/PCSysDep.h"

namespace {

TEST(PCSysDep, WritingToClosedPipeFailsInsteadOfEndingProcess)
{
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, nullptr), 0);

    EXPECT_EQ(PCSysDep_Initialize(), VK_RESULT_NOERROR);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    PCSysDep_Finalize();
}

}
