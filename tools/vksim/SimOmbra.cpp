/*
 * Plays a converter on a loopback TCP port, translating between packets from the PC and the raw
 * byte line of a simulated analyzer. One thread, in Run, owns the client connection, the input and
 * output buffers and the open state. Other threads reach it through members guarded by mu_, a few
 * separate settings, and a pipe that wakes its poll. Client bytes are cut into packets, recorded,
 * then acted on; answers and line data gather in out_ until Flush sends them. Start must succeed
 * before bytes are injected, and Stop joins the thread before closing any descriptor.
 */
#include "SimOmbra.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Simulator.h"

namespace vksim {

namespace {

constexpr std::uint8_t kCreate = 1;
constexpr std::uint8_t kWrite = 2;
constexpr std::uint8_t kSetDtr = 10;
constexpr std::uint8_t kSetRts = 12;
constexpr std::uint8_t kData = 17;

// Output the converter holds before it stops reading the analyzer's line.
constexpr std::size_t kOutLimit = 256 * 1024;

// The header is type, length with the high byte first, then status: 300 bytes of payload give the
// length 01 2C. n must stay within 65535 to fit.
void AppendPacket(Bytes* out, std::uint8_t type, std::uint8_t status, const std::uint8_t* p, std::size_t n)
{
    out->push_back(type);
    out->push_back(static_cast<std::uint8_t>(n >> 8));
    out->push_back(static_cast<std::uint8_t>(n));
    out->push_back(status);
    out->insert(out->end(), p, p + n);
}

}  // namespace

// These three get members of their own because the Set methods may change them while the thread
// runs; options_ itself is only read.
SimOmbra::SimOmbra(OmbraOptions options) : options_(options)
{
    rtsStatus_ = options_.rtsStatus;
    answerWrites_ = options_.answerWrites;
    chunk_ = options_.chunk;
}

SimOmbra::~SimOmbra() { Stop(); }

// Port 0 lets the system choose a free port, which getsockname reads back into port_. Without an
// analyzer there is no line, and writes are just counted as taken. Returns false if already
// running or if a step fails.
bool SimOmbra::Start(Simulator* analyzer, std::uint16_t port)
{
    if (thread_.joinable())
        return false;
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t cb = sizeof a;
    int pipeFds[2];
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 4) != 0 ||
        getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &cb) != 0 ||
        pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        Stop();
        return false;
    }
    // Both ends are non-blocking: Run drains the pipe until read fails, which would otherwise hang
    // once it was empty.
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    port_ = ntohs(a.sin_port);
    if (analyzer != nullptr) {
        int line[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) {
            Stop();
            return false;
        }
        lineFd_ = line[0];
        if (!analyzer->StartOnDescriptor(line[1])) {
            Stop();
            return false;
        }
    }
    // Stop leaves this flag true, so it must be cleared before the thread starts or Run would
    // return at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// The order matters: raise the flag, wake the poll, which could otherwise sleep for up to a
// second, join, and only then close the descriptors the thread was using. Each is set to -1, so a
// second call, such as the destructor's, closes nothing twice.
void SimOmbra::Stop()
{
    stop_ = true;
    if (wakeWrite_ >= 0) {
        char c = 1;
        (void)!write(wakeWrite_, &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    for (int* fd : {&clientFd_, &listenFd_, &lineFd_, &wakeRead_, &wakeWrite_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
}

void SimOmbra::SetRtsStatus(std::uint8_t status) { rtsStatus_ = status; }
void SimOmbra::SetAnswerWrites(bool on) { answerWrites_ = on; }
void SimOmbra::SetChunk(std::size_t bytes) { chunk_ = bytes; }

// The bytes go out as they are, with no packet header, behind output already queued. With no
// client connected they wait in injected_ for the next one.
void SimOmbra::SendRaw(const Bytes& bytes)
{
    {
        std::lock_guard<std::mutex> g(mu_);
        injected_.insert(injected_.end(), bytes.begin(), bytes.end());
    }
    char c = 1;
    (void)!write(wakeWrite_, &c, 1);
}

// Only leaves a request, because the descriptor belongs to the thread; Run does the closing on its
// next round.
void SimOmbra::CloseClient()
{
    {
        std::lock_guard<std::mutex> g(mu_);
        closeClient_ = true;
    }
    char c = 1;
    (void)!write(wakeWrite_, &c, 1);
}

std::vector<OmbraPacket> SimOmbra::Packets() const
{
    std::lock_guard<std::mutex> g(mu_);
    return packets_;
}

Bytes SimOmbra::ReceivedBytes() const
{
    std::lock_guard<std::mutex> g(mu_);
    return received_;
}

int SimOmbra::Connections() const
{
    std::lock_guard<std::mutex> g(mu_);
    return connections_;
}

// Looks at the total recorded, so packets that came before the call count too. Returns false if
// the time runs out first.
bool SimOmbra::WaitForPackets(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> g(mu_);
    return cv_.wait_for(g, timeout, [&] { return packets_.size() >= n; });
}

// Runs on the Run thread. Clearing both buffers keeps half a packet or unsent output from reaching
// the next client, and the line isn't polled again until a kSetRts succeeds.
void SimOmbra::DropClient()
{
    if (clientFd_ >= 0)
        close(clientFd_);
    clientFd_ = -1;
    open_ = false;
    in_.clear();
    out_.clear();
}

void SimOmbra::Run()
{
    std::uint8_t buf[16384];
    while (!stop_) {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (closeClient_) {
                closeClient_ = false;
                DropClient();
            }
            if (clientFd_ >= 0 && !injected_.empty()) {
                out_.insert(out_.end(), injected_.begin(), injected_.end());
                injected_.clear();
            }
        }
        // Sending before the poll means POLLOUT is requested only for output the socket wouldn't
        // take.
        Flush();
        // poll ignores entries with a negative descriptor, so the unused slots can stay in the
        // array.
        pollfd fds[4] = {{wakeRead_, POLLIN, 0}, {listenFd_, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        if (clientFd_ >= 0)
            fds[2] = {clientFd_, static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
        // The line is left unread while closed or while out_ holds kOutLimit bytes or more. Data
        // then backs up in the socket pair towards the analyzer instead of growing out_ without
        // limit.
        if (lineFd_ >= 0 && open_ && out_.size() < kOutLimit)
            fds[3] = {lineFd_, POLLIN, 0};
        if (poll(fds, 4, 1000) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            while (read(wakeRead_, buf, sizeof buf) > 0)
                continue;
        }
        if (fds[1].revents & POLLIN) {
            // The client must be non-blocking: after a replacement, the poll result below still
            // belongs to the old descriptor, and recv on the new one may find nothing. It then
            // fails with EAGAIN, which is ignored.
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                DropClient();  // one PC at a time, as the converter serves one channel
                clientFd_ = fd;
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::lock_guard<std::mutex> g(mu_);
                ++connections_;
            }
        }
        if (clientFd_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = recv(clientFd_, buf, sizeof buf, 0);
            if (n > 0)
                OnClientBytes(buf, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                DropClient();
        }
        // clientFd_ is tested again because the recv step above may have dropped the client.
        if (fds[3].fd >= 0 && (fds[3].revents & POLLIN) && clientFd_ >= 0) {
            // Limited by buf as well, so a data packet carries at most 16384 bytes and its length
            // fits the two-byte field.
            std::size_t max = options_.maxDataPayload < sizeof buf ? options_.maxDataPayload : sizeof buf;
            ssize_t n = read(lineFd_, buf, max);
            if (n > 0)
                AppendPacket(&out_, kData, 0, buf, static_cast<std::size_t>(n));
        }
    }
}

// A chunk of 0 sends all that is queued. With chunk 3 and 8 bytes queued, the sends are 3, 3 and 2
// bytes if the socket takes each in full, with a pause after the first two. The pauses hold up the
// whole thread.
void SimOmbra::Flush()
{
    std::size_t chunk = chunk_;
    while (clientFd_ >= 0 && !out_.empty()) {
        std::size_t n = chunk != 0 && chunk < out_.size() ? chunk : out_.size();
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that could end the process.
        ssize_t k = send(clientFd_, out_.data(), n, MSG_NOSIGNAL);
        if (k <= 0) {
            if (k < 0 && errno != EAGAIN && errno != EINTR)
                DropClient();
            // On EAGAIN the rest stays in out_, and Run waits for POLLOUT before trying again.
            return;
        }
        out_.erase(out_.begin(), out_.begin() + k);
        if (chunk != 0 && !out_.empty()) {
            // Apart in time, so that the PC is likely to read each piece by itself.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// TCP doesn't keep packet boundaries, so in_ collects bytes until a header and its payload are
// complete. A length field of 00 05 needs 9 bytes in all; with fewer, the remainder waits for the
// next call. Consumed packets are erased together at the end.
void SimOmbra::OnClientBytes(const std::uint8_t* p, std::size_t n)
{
    {
        std::lock_guard<std::mutex> g(mu_);
        received_.insert(received_.end(), p, p + n);
    }
    in_.insert(in_.end(), p, p + n);
    std::size_t at = 0;
    while (in_.size() - at >= 4) {
        std::size_t len = (static_cast<std::size_t>(in_[at + 1]) << 8) | in_[at + 2];
        if (in_.size() - at < 4 + len)
            break;
        OmbraPacket packet;
        packet.type = in_[at];
        packet.status = in_[at + 3];
        packet.payload.assign(in_.begin() + static_cast<long>(at) + 4, in_.begin() + static_cast<long>(at + 4 + len));
        at += 4 + len;
        {
            std::lock_guard<std::mutex> g(mu_);
            packets_.push_back(packet);
        }
        // Waiters are woken before the packet is acted on, so WaitForPackets can return before the
        // answer has been queued.
        cv_.notify_all();
        OnPacket(packet);
        if (clientFd_ < 0)
            return;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<long>(at));
}

// kCreate closes the channel and only a kSetRts answered with status 0 opens it. Types without a
// case are recorded by the caller but get no answer.
void SimOmbra::OnPacket(const OmbraPacket& packet)
{
    switch (packet.type) {
    case kCreate:
        open_ = false;
        Respond(kCreate, options_.createStatus);
        break;
    case kSetDtr:
        Respond(kSetDtr, options_.dtrStatus);
        break;
    case kSetRts: {
        std::uint8_t status = static_cast<std::uint8_t>(rtsStatus_.load());
        open_ = status == 0;
        Respond(kSetRts, status);
        break;
    }
    case kWrite: {
        std::size_t written = 0;
        if (lineFd_ >= 0) {
            const std::uint8_t* p = packet.payload.data();
            std::size_t left = packet.payload.size();
            // write may take only part of the data, so the loop continues until all is passed on
            // or a call fails; written then holds what the line really took.
            while (left > 0) {
                ssize_t k = write(lineFd_, p, left);
                if (k <= 0)
                    break;
                p += k;
                left -= static_cast<std::size_t>(k);
                written += static_cast<std::size_t>(k);
            }
        } else {
            written = packet.payload.size();
        }
        // With answers switched off the bytes have still gone to the line. The answer carries the
        // count, high byte first, while its status comes from the options whatever the count.
        if (answerWrites_)
            Respond(kWrite, options_.writeStatus,
                    Bytes{static_cast<std::uint8_t>(written >> 8), static_cast<std::uint8_t>(written)});
        break;
    }
    default:
        break;
    }
}

// Only queues the packet; Flush sends it at the start of the next round in Run.
void SimOmbra::Respond(std::uint8_t type, std::uint8_t status, const Bytes& payload)
{
    AppendPacket(&out_, type, status, payload.data(), payload.size());
}

}  // namespace vksim
