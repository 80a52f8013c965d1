/*
 * Runs the built vksim program as a child process and judges it from outside: by the line it
 * prints, its answer on a loopback socket and its exit code. Spawn hands back the process id and
 * the read end of a pipe carrying the child's output, ReadAll takes the listening line from that
 * pipe, and WaitExit reaps the child. The pipe stays open until WaitExit has returned, because a
 * child writing to a closed pipe can die of SIGPIPE instead of exiting.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/Sockets.h"
#include "vksim/SimCodec.h"

namespace {

const char* kProgram = VK_BINARY_DIR "/tools/vksim/vksim";

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child Spawn(const std::vector<std::string>& args)
{
    int fds[2];
    Child c;
    if (pipe2(fds, O_CLOEXEC) != 0)
        return c;
    c.pid = fork();
    if (c.pid == 0) {
        // dup2 leaves close-on-exec off on the copies, so stdout and stderr survive execv while
        // both original pipe ends close.
        dup2(fds[1], STDOUT_FILENO);
        dup2(fds[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(kProgram)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kProgram, argv.data());
        _exit(127);
    }
    // If the parent kept this write end, ReadAll would see no end of file after the child exits.
    close(fds[1]);
    c.out = fds[0];
    return c;
}

// Stops at the first newline, end of file or the deadline, so the text may be partial or run past
// the newline.
std::string ReadAll(int fd, int timeoutMs)
{
    std::string s;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        s.append(buf, static_cast<size_t>(n));
        if (s.find('\n') != std::string::npos)
            break;
    }
    return s;
}

// Polls in 10 ms steps. A child still running after the time-out is killed and reaped, and gives
// -1.
int WaitExit(pid_t pid, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

}  // namespace

// Port 0 lets the kernel choose, so the real port comes from the printed line. Exit code 0 shows
// SIGTERM was handled: dying of it would give 128 + 15 = 143.
TEST(VksimProgram, ServesTheGivenPortAndEndsOnTerminate)
{
    Child c = Spawn({"--port", "0", "--interval", "20"});
    ASSERT_GT(c.pid, 0);
    std::string line = ReadAll(c.out, 5000);
    const std::string prefix = "vksim listening on 127.0.0.1:";
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
    int port = std::stoi(line.substr(prefix.size()));

    int fd = vktest::ConnectLoopback(static_cast<std::uint16_t>(port));
    ASSERT_GE(fd, 0);
    vksim::Bytes req = vksim::EncodeV2Data(0x40, 0, {0x03, '1', 100});
    ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
    vksim::Bytes want = vksim::EncodeV2Data(0x41, 0, {0x03, '1', 20});  // the interval it was told to grant
    vksim::Bytes got(want.size());
    size_t have = 0;
    while (have < got.size()) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 3000), 0);
        ssize_t n = recv(fd, got.data() + have, got.size() - have, 0);
        ASSERT_GT(n, 0);
        have += static_cast<size_t>(n);
    }
    EXPECT_EQ(got, want);
    close(fd);

    kill(c.pid, SIGTERM);
    EXPECT_EQ(WaitExit(c.pid, 5000), 0);
    close(c.out);
}

TEST(VksimProgram, RefusesUnknownArguments)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--bogus", "1"}, {"--port", "70000"}, {"--protocol", "v3"}, {"--port"}}) {
        Child c = Spawn(args);
        ASSERT_GT(c.pid, 0);
        EXPECT_EQ(WaitExit(c.pid, 5000), 2) << args[0];
        close(c.out);
    }
}
