// Request/answer round trip through the TCP port against a plain socket ping-pong with the
// same analyzer simulator on loopback, measured in the same run.
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "VKRemote.h"
#include "remote/platform/PCSysDep.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "vksim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Collects the bytes the port receives and wakes the waiting benchmark thread.
struct Receiver {
    std::mutex mu;
    std::condition_variable cv;
    // A running total that is not reset between exchanges, so WaitFor takes a cumulative target.
    size_t received = 0;
    bool connected = false;
    bool failed = false;
    REMOTEPORT_EVENTS table{};

    // The port knows this object only as a RemoteIo pointer, and both callbacks cast it back to
    // Receiver. That holds only while RemotePort_Create is given the address of a Receiver. The
    // lambdas capture nothing, which lets them convert to plain function pointers.
    Receiver()
    {
        table.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            auto* self = reinterpret_cast<Receiver*>(o);
            std::lock_guard<std::mutex> g(self->mu);
            // Both flags are set under one lock, so a waiter sees either outcome of the connection
            // attempt and need not sit out the timeout when it fails.
            self->connected = VK_SUCCEEDED(r);
            self->failed = VK_FAILED(r);
            self->cv.notify_all();
        };
        // Only the length is used. The answer may arrive in several pieces, and their sizes simply
        // add up.
        table.OnReceived = [](RemoteIo* o, VK_RESULT r, const void*, size_t n) {
            auto* self = reinterpret_cast<Receiver*>(o);
            std::lock_guard<std::mutex> g(self->mu);
            if (VK_SUCCEEDED(r))
                self->received += n;
            else
                self->failed = true;
            self->cv.notify_all();
        };
    }
    bool WaitFor(size_t bytes)
    {
        std::unique_lock<std::mutex> g(mu);
        // A failure ends the wait early and makes the result false even if enough bytes had come
        // in. Otherwise the result is false only when two seconds pass without reaching the
        // target.
        return cv.wait_for(g, std::chrono::seconds(2), [&] { return failed || received >= bytes; }) && !failed;
    }
};

// Returns a connected descriptor that the caller must close, or -1 after closing the socket itself
// when the connection is refused.
int RawConnect(std::uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    int one = 1;
    // Without this option small writes can be held back until earlier data is acknowledged, which
    // would add delays to the baseline that have nothing to do with the port.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool RawRoundTrip(int fd, const vksim::Bytes& request, size_t answerSize)
{
    // A partial send counts as failure. MSG_NOSIGNAL turns a broken connection into an error
    // return instead of a SIGPIPE that would end the process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return false;
    unsigned char buf[256];
    size_t got = 0;
    // TCP keeps no message boundaries, so one answer can take several reads. The two-second limit
    // applies to each poll and not to the whole answer.
    while (got < answerSize) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0)
            return false;
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        // Zero means the peer closed the connection, which ends the exchange just as an error
        // does.
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    // The index is rounded down, with no interpolation. For 5000 samples, q = 0.5 gives 2499.5 and
    // picks index 2499, while q = 0.99 gives 4949.01 and picks index 4949, leaving 50 larger
    // samples.
    size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
    return v[i];
}

void BM_TcpPortRoundTrip(benchmark::State& state)
{
    PCSysDep_Initialize();
    RemoteFrame_ClassInitialize();
    vksim::Simulator sim;
    if (!sim.Start()) {
        state.SkipWithError("simulator did not start");
        return;
    }
    const vksim::Bytes request = vksim::EncodeV2Control(0x28, {'p', 'i', 'n', 'g'});
    // The answer is encoded only to learn its size. Both sides of the comparison wait for that
    // many bytes and do not compare the content.
    const size_t answerSize = vksim::EncodeV2Control(0x29, {'p', 'i', 'n', 'g'}).size();

    Receiver rx;
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    option.cbSize = sizeof(option);
    option.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    std::snprintf(option.HostName, sizeof(option.HostName), "127.0.0.1");
    std::snprintf(option.SerialService, sizeof(option.SerialService), "%u", static_cast<unsigned>(sim.Port()));
    RemotePort* port = nullptr;
    if (RemotePort_Create(&port, reinterpret_cast<RemoteIo*>(&rx), &rx.table, &option) != VK_RESULT_NOERROR ||
        RemotePort_Open(port) != VK_RESULT_NOERROR || RemotePort_Connect(port) != VK_RESULT_NOERROR) {
        state.SkipWithError("port did not open");
        RemotePort_Release(port);
        return;
    }
    {
        // RemotePort_Connect succeeding does not yet mean a usable link; the outcome arrives
        // through OnConnected, which sets one of the two flags.
        std::unique_lock<std::mutex> g(rx.mu);
        rx.cv.wait_for(g, std::chrono::seconds(2), [&] { return rx.connected || rx.failed; });
    }
    if (!rx.connected) {
        state.SkipWithError("port did not connect");
        RemotePort_Close(port);
        RemotePort_Release(port);
        return;
    }

    // The baseline talks to a second simulator of its own, interleaved with the port's
    // exchanges so that both see the same machine load.
    vksim::Simulator rawSim;
    // A simulator that does not start and a refused connection both end up as -1, so a single
    // check covers them.
    int rawFd = rawSim.Start() ? RawConnect(rawSim.Port()) : -1;
    if (rawFd < 0) {
        state.SkipWithError("baseline did not connect");
        RemotePort_Close(port);
        RemotePort_Release(port);
        return;
    }
    std::vector<double> portUs, rawUs;
    size_t expected = 0;
    bool ok = true;
    for (auto _ : state) {
        RemoteFrame* f = nullptr;
        if (RemoteFrame_Create(&f) != VK_RESULT_NOERROR) {
            ok = false;
            break;
        }
        // The frame is filled by hand: the bytes go into its own buffer and cbLength says how many
        // are valid, so the encoded request has to fit that buffer.
        std::memcpy(f->abBuffer, request.data(), request.size());
        f->cbLength = request.size();
        auto t0 = Clock::now();
        RemotePort_SendFrame(port, f);
        // Grows in step with the receiver's running total: in the third iteration the wait is for
        // three times answerSize.
        expected += answerSize;
        ok = rx.WaitFor(expected);
        auto t1 = Clock::now();
        RemoteFrame_Release(f);
        // The raw exchange is skipped when the port's exchange failed, and the loop then ends
        // without recording a sample, so both vectors keep the same length.
        ok = ok && RawRoundTrip(rawFd, request, answerSize);
        auto t2 = Clock::now();
        if (!ok)
            break;
        portUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        rawUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    close(rawFd);
    RemotePort_Close(port);
    RemotePort_Release(port);
    if (!ok) {
        state.SkipWithError("round trip failed");
        return;
    }
    double portMedian = Percentile(portUs, 0.5), rawMedian = Percentile(rawUs, 0.5);
    double portP99 = Percentile(portUs, 0.99), rawP99 = Percentile(rawUs, 0.99);
    state.counters["port_median_us"] = portMedian;
    state.counters["raw_median_us"] = rawMedian;
    // Above 1 the port is slower than the bare socket: 60 us against 40 us gives 1.5. The guard
    // covers the case without samples, where Percentile returns 0.
    state.counters["median_ratio"] = rawMedian > 0 ? portMedian / rawMedian : 0;
    state.counters["port_p99_us"] = portP99;
    state.counters["raw_p99_us"] = rawP99;
    state.counters["p99_ratio"] = rawP99 > 0 ? portP99 / rawP99 : 0;
    RemoteFrame_ClassFinalize();
}
BENCHMARK(BM_TcpPortRoundTrip)->Iterations(VkBenchIterations(5000))->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
