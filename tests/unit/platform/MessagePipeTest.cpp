#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "remote/platform/VKMessagePipe.h"

namespace {

VK_MESSAGE MakeRecord(std::uint32_t poster, std::uint32_t seq)
{
    // The code names poster and sequence; every filler byte repeats the poster, so a record
    // torn between two posters shows up as mixed bytes.
    VK_MESSAGE m;
    m.dwCode = (poster << 24) | seq;
    std::memset(m.abReserved, static_cast<int>(0xA0 + poster), sizeof m.abReserved);
    return m;
}

bool WaitReadable(int fd, int timeoutMs)
{
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, timeoutMs) == 1;
}

TEST(MessagePipe, RecordsOfConcurrentPostersNeverInterleave)
{
    VK_MESSAGE_PIPE pipe = VK_MESSAGE_PIPE_INIT;
    ASSERT_EQ(VKMessage_Open(&pipe), VK_RESULT_NOERROR);

    constexpr std::uint32_t kPosters = 6;
    constexpr std::uint32_t kPerPoster = 4000;  // far more than the pipe holds at once
    std::vector<std::thread> posters;
    std::atomic<int> postFailures{0};
    for (std::uint32_t p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            for (std::uint32_t s = 0; s < kPerPoster; ++s) {
                const VK_MESSAGE m = MakeRecord(p, s);
                if (VKMessage_Post(&pipe, &m) != VK_RESULT_NOERROR)
                    ++postFailures;
            }
        });
    }

    std::vector<std::uint32_t> next(kPosters, 0);
    std::uint32_t received = 0;
    int bad = 0;
    while (received < kPosters * kPerPoster && bad == 0) {
        if (!WaitReadable(pipe.fdRead, 2000))
            break;
        VK_MESSAGE m;
        const VK_RESULT r = VKMessage_Get(&pipe, &m);
        if (r == VK_RESULT_PENDING)
            continue;
        ASSERT_EQ(r, VK_RESULT_NOERROR);
        const std::uint32_t p = m.dwCode >> 24;
        const std::uint32_t s = m.dwCode & 0xFFFFFF;
        const VK_MESSAGE expect = MakeRecord(p, s);
        if (p >= kPosters || s != next[p] || std::memcmp(&m, &expect, sizeof m) != 0) {
            ++bad;
            break;
        }
        ++next[p];
        ++received;
    }
    for (auto& t : posters)
        t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(postFailures.load(), 0);
    EXPECT_EQ(received, kPosters * kPerPoster);
    VK_MESSAGE extra;
    EXPECT_EQ(VKMessage_Get(&pipe, &extra), VK_RESULT_PENDING);
    VKMessage_Close(&pipe);
}

TEST(MessagePipe, OpenCloseAndDescriptorsCloseOnExec)
{
    VK_MESSAGE_PIPE pipe;
    VKMessage_Init(&pipe);
    EXPECT_EQ(pipe.fdRead, -1);
    EXPECT_EQ(pipe.fdWrite, -1);
    VKMessage_Close(&pipe);  // never opened: nothing happens
    EXPECT_EQ(pipe.fdRead, -1);

    ASSERT_EQ(VKMessage_Open(&pipe), VK_RESULT_NOERROR);
    ASSERT_GE(pipe.fdRead, 0);
    ASSERT_GE(pipe.fdWrite, 0);
    for (int fd : {pipe.fdRead, pipe.fdWrite}) {
        const int flags = fcntl(fd, F_GETFD);
        ASSERT_NE(flags, -1);
        EXPECT_TRUE(flags & FD_CLOEXEC) << "descriptor " << fd << " would leak into a child";
    }
    const int readFd = pipe.fdRead;
    const int writeFd = pipe.fdWrite;

    VKMessage_Close(&pipe);
    EXPECT_EQ(pipe.fdRead, -1);
    EXPECT_EQ(pipe.fdWrite, -1);
    errno = 0;
    EXPECT_EQ(fcntl(readFd, F_GETFD), -1);
    EXPECT_EQ(fcntl(writeFd, F_GETFD), -1);

    // A descriptor opened after the first close may reuse a number; a second close must not
    // close it.
    int other[2];
    ASSERT_EQ(::pipe(other), 0);
    VKMessage_Close(&pipe);
    EXPECT_NE(fcntl(other[0], F_GETFD), -1);
    EXPECT_NE(fcntl(other[1], F_GETFD), -1);
    close(other[0]);
    close(other[1]);
}

TEST(MessagePipe, FailuresAreReported)
{
    VK_MESSAGE_PIPE pipe = VK_MESSAGE_PIPE_INIT;
    VK_MESSAGE m = MakeRecord(1, 1);
    EXPECT_EQ(VKMessage_Post(&pipe, &m), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKMessage_Get(&pipe, &m), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKMessage_Post(nullptr, &m), VK_RESULT_INVALIDPOINTER);

    ASSERT_EQ(VKMessage_Open(&pipe), VK_RESULT_NOERROR);
    EXPECT_EQ(VKMessage_Get(&pipe, &m), VK_RESULT_PENDING) << "an empty pipe must not block the reader";

    // A partial record (never written by Post) is not handed out as a whole one.
    ASSERT_EQ(write(pipe.fdWrite, "abc", 3), 3);
    EXPECT_EQ(VKMessage_Get(&pipe, &m), VK_RESULT_IOERROR);

    // Reading after the write end is gone reports the end rather than an empty success.
    close(pipe.fdWrite);
    pipe.fdWrite = -1;
    EXPECT_EQ(VKMessage_Get(&pipe, &m), VK_RESULT_IOERROR);
    VKMessage_Close(&pipe);
}

TEST(MessagePipe, PostToFullPipeGivesUpAfterBoundedWait)
{
    VK_MESSAGE_PIPE pipe = VK_MESSAGE_PIPE_INIT;
    ASSERT_EQ(VKMessage_Open(&pipe), VK_RESULT_NOERROR);
    const VK_MESSAGE m = MakeRecord(2, 7);
    int posted = 0;
    // Fill without waiting: stop at the first post that does not return at once.
    for (;;) {
        pollfd pfd{pipe.fdWrite, POLLOUT, 0};
        if (poll(&pfd, 1, 0) != 1)
            break;
        ASSERT_EQ(VKMessage_Post(&pipe, &m), VK_RESULT_NOERROR);
        ASSERT_LT(++posted, 1 << 20);
    }
    const auto start = std::chrono::steady_clock::now();
    VK_RESULT r = VK_RESULT_NOERROR;
    // The kernel may still take a few records after POLLOUT went away.
    for (int i = 0; i < 256; ++i) {
        r = VKMessage_Post(&pipe, &m);
        if (r != VK_RESULT_NOERROR)
            break;
        ++posted;
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r, VK_RESULT_TIMEOUT);
    EXPECT_LT(waited, std::chrono::seconds(10));

    // Every record that was accepted is there, whole, and nothing else.
    int drained = 0;
    VK_MESSAGE got;
    while ((r = VKMessage_Get(&pipe, &got)) == VK_RESULT_NOERROR) {
        ASSERT_EQ(std::memcmp(&got, &m, sizeof m), 0);
        ++drained;
    }
    EXPECT_EQ(r, VK_RESULT_PENDING);
    EXPECT_EQ(drained, posted);
    EXPECT_EQ(VKMessage_Post(&pipe, &m), VK_RESULT_NOERROR);
    VKMessage_Close(&pipe);
}

}  // namespace
