// Time to connect to the simulated analyzer and disconnect again through the remote API
// (port connect, probe, sense interval, identification, registration, disconnection, port
// shutdown) against a bare loopback TCP connect and close to a plain acceptor, both measured
// in the same run. Counter "ratio_to_tcp" is the API cycle's time divided by the bare one.
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "VKRemote.h"
#include "vksim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Accepts and closes connections on a loopback port until stopped.
class Acceptor {
public:
    // Leaves the object either listening with its thread running, or without a thread, which Ok()
    // reports as failure. The destructor copes with both.
    Acceptor()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The port in the address is still 0, so bind lets the system pick a free one; getsockname
        // then fetches the number that Cycle needs to connect.
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 64) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        address_ = a;
        thread_ = std::thread([this] {
            while (!stop_) {
                // The wait ends after 100 ms even without a connection, so that the loop gets to
                // look at stop_. A blocking accept would keep the destructor waiting in join.
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, 100) > 0) {
                    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (c >= 0)
                        close(c);
                }
            }
        });
    }
    ~Acceptor()
    {
        // The thread must have ended before the socket is closed; otherwise it could poll a
        // descriptor number that is closed or already in use for something else.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool Ok() const { return thread_.joinable(); }
    // One connect and close; false on failure.
    bool Cycle() const
    {
        int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c < 0)
            return false;
        // The system completes the handshake from the listen queue, so connect can succeed before
        // the thread has accepted the connection.
        const bool ok = connect(c, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0;
        close(c);
        return ok;
    }

private:
    int fd_ = -1;
    sockaddr_in address_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Shared by the benchmark thread and the completion callback; mu guards the count. Counting,
// instead of setting a flag, lets one object serve any number of requests without a reset in
// between.
struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    int completions = 0;
};

// The parameter is the Waiter address that was given to VKRemote_AttachCallback, so the Waiter has
// to live as long as the callback can be called.
void OnRequestComplete(VK_INTPTR param, VKREMOTE_REQUEST*)
{
    auto* w = reinterpret_cast<Waiter*>(param);
    std::lock_guard<std::mutex> g(w->mu);
    ++w->completions;
    w->cv.notify_all();
}

// Turns the asynchronous request into a blocking call. It returns true only if the request was
// taken, completed within 10 seconds and ended with VK_RESULT_NOERROR.
bool Run(VKREMOTE* remote, Waiter& w, VKREMOTE_REQUEST* r, int code)
{
    int before;
    {
        // The count is read before the request goes out, so that a completion arriving ahead of
        // the wait is not lost: with before = 4 and the callback already at 5, the wait returns at
        // once.
        std::lock_guard<std::mutex> g(w.mu);
        before = w.completions;
    }
    r->nCode = code;
    if (VK_FAILED(VKRemote_Request(remote, r)))
        return false;
    std::unique_lock<std::mutex> g(w.mu);
    if (!w.cv.wait_for(g, std::chrono::seconds(10), [&] { return w.completions > before; }))
        return false;
    // The outcome is read only after the completion has been counted; the return value of
    // VKRemote_Request tells no more than whether the request was accepted.
    return r->vkResult == VK_RESULT_NOERROR;
}

void BM_ConnectDisconnect(benchmark::State& state)
{
    VKRemote_Initialize();
    vksim::Simulator sim;
    Acceptor acceptor;
    VKREMOTE* remote = nullptr;
    VKREMOTE_REQUEST* r = nullptr;
    Waiter w;
    if (!sim.Start() || !acceptor.Ok() || VK_FAILED(VKRemote_Create(&remote))) {
        state.SkipWithError("set-up failed");
        VKRemote_Finalize();
        return;
    }
    VKREMOTE_PORTOPTION po;
    std::memset(&po, 0, sizeof po);
    po.cbSize = sizeof po;
    po.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    std::snprintf(po.HostName, sizeof po.HostName, "127.0.0.1");
    // For a TCP connection the port number travels as decimal text in this field.
    std::snprintf(po.SerialService, sizeof po.SerialService, "%u", static_cast<unsigned>(sim.Port()));
    VKREMOTE_CALLBACK_FUNCTIONS cb;
    std::memset(&cb, 0, sizeof cb);
    cb.OnRequestComplete = OnRequestComplete;
    if (VK_FAILED(VKRemote_SetPortOption(remote, &po)) ||
        VK_FAILED(VKRemote_AttachCallback(remote, &cb, sizeof cb, reinterpret_cast<VK_INTPTR>(&w))) ||
        VK_FAILED(VKRemote_Open(remote)) || VK_FAILED(VKRemote_CreateRequest(remote, &r))) {
        state.SkipWithError("remote object set-up failed");
    } else {
        double apiSeconds = 0;
        double tcpSeconds = 0;
        for (auto _ : state) {
            // The remote object, its open port and the request are reused, so t0 to t1 holds one
            // connect and one disconnect and none of the set-up. The bare cycle follows directly,
            // from t1 to t2.
            const auto t0 = Clock::now();
            if (!Run(remote, w, r, VKREMOTE_REQUEST_CONNECT) || !Run(remote, w, r, VKREMOTE_REQUEST_DISCONNECT)) {
                state.SkipWithError("connection cycle failed");
                // SkipWithError does not leave a range-based benchmark loop by itself, hence the
                // break.
                break;
            }
            const auto t1 = Clock::now();
            if (!acceptor.Cycle()) {
                state.SkipWithError("bare TCP cycle failed");
                break;
            }
            const auto t2 = Clock::now();
            apiSeconds += std::chrono::duration<double>(t1 - t0).count();
            tcpSeconds += std::chrono::duration<double>(t2 - t1).count();
        }
        const double n = static_cast<double>(state.iterations());
        // Guards both divisions when the loop ended before one full cycle. As an example, 0.1 s
        // over 50 cycles gives an api_us of 2000.
        if (n > 0 && tcpSeconds > 0) {
            state.counters["api_us"] = apiSeconds / n * 1e6;
            state.counters["tcp_us"] = tcpSeconds / n * 1e6;
            state.counters["ratio_to_tcp"] = apiSeconds / tcpSeconds;
        }
    }
    VKRemote_ReleaseRequest(r);
    // The remote object is closed and released while the simulator and w still exist, because it
    // is connected to the one and holds the address of the other.
    VKRemote_Close(remote);
    VKRemote_Release(remote);
    sim.Stop();
    VKRemote_Finalize();
}
BENCHMARK(BM_ConnectDisconnect)->Unit(benchmark::kMillisecond)->Iterations(VkBenchIterations(50));

}  // namespace
