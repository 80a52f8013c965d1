#include "SimXPort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace vksim {

namespace {

constexpr std::uint8_t kQuery = 0xF8;
constexpr std::uint8_t kReply = 0xF9;
constexpr std::uint8_t kWrite = 0xFA;
constexpr std::uint8_t kAck = 0xFB;

int BindLoopbackUdp(std::uint16_t port)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Bytes BlankXPortSetup(std::uint16_t tcpPort)
{
    Bytes s(kXPortSetupSize, 0);
    s[3] = kReply;
    s[24] = static_cast<std::uint8_t>(tcpPort & 0xFF);
    s[25] = static_cast<std::uint8_t>(tcpPort >> 8);
    return s;
}

std::vector<std::pair<std::size_t, std::uint8_t>> DravaLFields()
{
    return {{20, 0x4C}, {21, 0x0C}, {22, 2}, {26, 0}, {28, 0},    {29, 0},    {30, 0},    {31, 0},
            {32, 0xC0}, {33, 0},    {34, 0}, {35, 0}, {36, 0x16}, {37, 0x16}, {38, 0xF0}, {39, 0}};
}

SimXPort::SimXPort(XPortOptions options) : options_(std::move(options))
{
    setup_ = options_.setup.empty() ? BlankXPortSetup(0) : options_.setup;
    setup_.resize(kXPortSetupSize, 0);
    answerQueries_ = options_.answerQueries;
    acknowledgeWrites_ = options_.acknowledgeWrites;
    replyDelayMs_ = static_cast<long>(options_.replyDelay.count());
}

SimXPort::~SimXPort() { Stop(); }

bool SimXPort::Start(std::uint16_t port)
{
    if (thread_.joinable())
        return false;
    fd_ = BindLoopbackUdp(port);
    if (fd_ < 0)
        return false;
    if (options_.replyFromOtherPort && (otherFd_ = BindLoopbackUdp(0)) < 0) {
        Stop();
        return false;
    }
    sockaddr_in a{};
    socklen_t cb = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &cb);
    port_ = ntohs(a.sin_port);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void SimXPort::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (fd_ >= 0)
        close(fd_);
    if (otherFd_ >= 0)
        close(otherFd_);
    fd_ = otherFd_ = -1;
}

void SimXPort::SetAnswerQueries(bool on) { answerQueries_ = on; }
void SimXPort::SetAcknowledgeWrites(bool on) { acknowledgeWrites_ = on; }
void SimXPort::SetReplyDelay(std::chrono::milliseconds delay) { replyDelayMs_ = static_cast<long>(delay.count()); }

void SimXPort::SetSetup(const Bytes& setup)
{
    std::lock_guard<std::mutex> g(mu_);
    setup_ = setup;
    setup_.resize(kXPortSetupSize, 0);
}

Bytes SimXPort::Setup() const
{
    std::lock_guard<std::mutex> g(mu_);
    return setup_;
}

void SimXPort::SendToPeer(const Bytes& datagram)
{
    std::lock_guard<std::mutex> g(mu_);
    if (havePeer_)
        (void)!sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(peer_),
                      sizeof(sockaddr_in));
}

std::vector<Bytes> SimXPort::Datagrams() const
{
    std::lock_guard<std::mutex> g(mu_);
    return datagrams_;
}

std::vector<Bytes> SimXPort::Writes() const
{
    std::lock_guard<std::mutex> g(mu_);
    return writes_;
}

int SimXPort::Queries() const
{
    std::lock_guard<std::mutex> g(mu_);
    return queries_;
}

bool SimXPort::WaitForDatagrams(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, timeout, [&] { return datagrams_.size() >= n; });
}

void SimXPort::Run()
{
    std::uint8_t buf[2048];
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // A short wait keeps Stop prompt without a wake-up pipe.
        if (poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t cb = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &cb);
        if (n < 0)
            continue;
        Bytes d(buf, buf + n);
        {
            std::lock_guard<std::mutex> g(mu_);
            std::memcpy(peer_, &from, sizeof from);
            havePeer_ = true;
            datagrams_.push_back(d);
            if (d.size() >= 4 && d[3] == kQuery)
                ++queries_;
            if (d.size() >= 4 && d[3] == kWrite)
                writes_.push_back(d);
        }
        cv_.notify_all();
        Handle(d);
    }
}

void SimXPort::Handle(const Bytes& d)
{
    if (d.size() < 4 || std::chrono::steady_clock::now() < rebootUntil_)
        return;  // a rebooting device server answers nothing
    if (d[3] == kQuery && answerQueries_) {
        Bytes r = Setup();
        r[3] = kReply;
        r.resize(options_.replyLength, 0);
        Reply(r);
    } else if (d[3] == kWrite && d.size() >= kXPortSetupSize && acknowledgeWrites_) {
        for (const auto& [offset, value] : options_.requiredFields) {
            if (d[offset] != value)
                return;  // a set-up this converter cannot run with
        }
        // A write the server does not acknowledge is one it did not take.
        Bytes stored(d.begin(), d.begin() + kXPortSetupSize);
        stored[3] = kReply;
        SetSetup(stored);
        {
            Reply(Bytes{0, 0, 0, kAck});
            rebootUntil_ = std::chrono::steady_clock::now() + options_.rebootDelay;
        }
    }
}

void SimXPort::Reply(const Bytes& datagram)
{
    long delay = replyDelayMs_;
    if (delay > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    std::lock_guard<std::mutex> g(mu_);
    int fd = otherFd_ >= 0 ? otherFd_ : fd_;
    (void)!sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(peer_),
                  sizeof(sockaddr_in));
}

}  // namespace vksim
