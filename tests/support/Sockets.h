// Loopback sockets and bounded waits for the tests that talk over real sockets: every socket is
// bound to or connects to 127.0.0.1, on a port the kernel picks, and every wait has a deadline.
// Needs nothing of the library, so the simulator's own tests use it too.
#ifndef VK_TEST_SUPPORT_SOCKETS_H
#define VK_TEST_SUPPORT_SOCKETS_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vktest {

using Millis = std::chrono::milliseconds;

// Polls a condition that no event announces, every couple of milliseconds until the deadline.
inline bool Eventually(const std::function<bool()>& pred, Millis timeout = Millis(3000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(2000);
    }
}

// A TCP socket bound to an ephemeral loopback port; listening with the given backlog unless
// it is negative. Returns the descriptor and stores the port number.
inline int BindLoopback(int backlog, std::uint16_t* port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    if (backlog >= 0) {
        EXPECT_EQ(listen(fd, backlog), 0);
    }
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    *port = ntohs(a.sin_port);
    return fd;
}

// A loopback listener that takes one connection at a time, and the peer's side of it, reading
// and writing raw bytes.
class LoopbackPeer {
public:
    explicit LoopbackPeer(int backlog = 4) : listener_(BindLoopback(backlog, &port)) {}
    ~LoopbackPeer()
    {
        if (fd >= 0)
            close(fd);
        close(listener_);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    std::string Service() const { return std::to_string(port); }

    // Accepts the next connection (closing the previous one) within the deadline.
    bool Accept(Millis timeout = Millis(3000))
    {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        if (fd >= 0)
            close(fd);
        fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return fd >= 0;
    }
    // Reads until want bytes arrived, the connection ended or the deadline passed.
    std::vector<unsigned char> ReadUpTo(size_t want, Millis timeout)
    {
        std::vector<unsigned char> all;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        unsigned char buf[65536];
        while (all.size() < want && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) != 1)
                continue;
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0)
                break;
            all.insert(all.end(), buf, buf + n);
        }
        return all;
    }
    bool SendAll(const std::vector<unsigned char>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int fd = -1;  // the accepted connection
    std::uint16_t port = 0;

private:
    int listener_ = -1;
};

// A loopback port on which nobody listens: bound, so nobody else takes it, but not listening,
// so a connection attempt is refused.
class ClosedPort {
public:
    ClosedPort() : fd(BindLoopback(-1, &port)) {}
    ~ClosedPort() { close(fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    std::string Service() const { return std::to_string(port); }

    std::uint16_t port = 0;
    int fd = -1;
};

// A loopback listener whose accept queue is full, so a further connection attempt stays in
// progress and is never answered.
class FullListener {
public:
    FullListener() : fd(BindLoopback(0, &port))
    {
        filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        EXPECT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    }
    ~FullListener()
    {
        close(filler);
        close(fd);
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    std::string Service() const { return std::to_string(port); }

    std::uint16_t port = 0;
    int fd = -1;
    int filler = -1;
};

// A TCP connection from this process to 127.0.0.1:port: its descriptor, or -1.
inline int ConnectLoopback(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    close(fd);
    return -1;
}

}  // namespace vktest

#endif
