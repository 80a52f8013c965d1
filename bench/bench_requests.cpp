// Requests through the remote API against the simulated analyzer on loopback, each beside a
// baseline measured in the same run:
// - download and upload of a 256 MiB block against a plain socket pair that moves the same bytes in the
//   same pattern (one send per 1030-byte frame, 1024-byte receives); counter "ratio_to_socket"
//   is the median over iterations of the baseline's time divided by the library's (1.0 = as
//   fast), "MBps" the library's rate,
//   and raw bulk TCP (64 KiB sends and receives) is reported as "bulk_MBps" for scale;
// - a GETDWORD round trip against a ping-pong of the same sizes: counters "median_ratio" and
//   "p99_us";
// - the CPU time of 16 idle connected remote objects (screen polling off) over 10 s, as
//   "cpu_percent" of one core, counting the library's threads only;
// - scale: 64 remote objects connected to 64 simulators in one process (the simulators in a
//   child process): every request of a round on all of them completes exactly once; the idle
//   CPU time of 16 and of 64 objects beside that of as many bare 5 ms tick threads measured
//   right after ("idle_to_ticks_16", "idle_to_ticks_64"); and the download of one object while
//   the other 63 stay connected and idle against the same download once they are gone
//   ("download_with_idle_ratio", 1.0 = full rate).
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VKRemote.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimItems.h"
#include "vksim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// The simulator streams the generated block; its window keeps at most this much of it between
// its output buffer and the library, which is more than the loopback socket buffers hold at
// the start of a transfer, so the stream never waits on its own pacing.
const size_t kBlock = VkBenchSize(256u << 20, 1u << 20);
const size_t kWindow = VkBenchSize(4u << 20, 256u << 10);
constexpr unsigned kSeed = 1;
// A block travels as 1014-byte portions, each in a 1030-byte frame, so 16 bytes per frame are
// overhead that the socket baseline has to move as well.
constexpr size_t kFrame = 1030;
constexpr size_t kPortion = 1014;

// done counts completions and is guarded by mu; it is a counter rather than a flag so that a
// waiter can tell a new completion from an earlier one on the same object. blocks stays null
// unless a benchmark paces a simulator in this process.
struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
    vksim::SimBlocks* blocks = nullptr;  // told how far the library has read a download
};

// Called during a transfer without taking mu, so blocks has to be set before the transfer starts
// and left alone until it ends.
void OnProgress(VK_INTPTR p, VKREMOTE_REQUEST*, VK_DWORD current, VK_DWORD)
{
    auto* w = reinterpret_cast<Waiter*>(p);
    if (w->blocks != nullptr)
        w->blocks->Consumed(current);
}

// The simulator records every byte and frame for tests; during a transfer of this size the
// record is emptied from a thread of its own, so it neither grows without end nor costs the
// library's threads anything.
class RecordJanitor {
public:
    // The lock is held except during ClearRecord, so a slow clear does not keep the destructor
    // from setting stop_. The simulator has to outlive this object.
    explicit RecordJanitor(vksim::Simulator& sim)
        : thread_([this, &sim] {
              std::unique_lock<std::mutex> g(mu_);
              while (!stop_) {
                  // The wait has no predicate because an early wake only empties the record
                  // sooner. The loop condition reads stop_ under the lock after each pass, so a
                  // stop set while ClearRecord runs is seen even though its notification found
                  // nobody waiting.
                  cv_.wait_for(g, std::chrono::milliseconds(50));
                  g.unlock();
                  sim.ClearRecord();
                  g.lock();
              }
          })
    {}
    // Once the join returns, no clear from this thread can overlap what follows, such as the
    // benchmarks' own ClearRecord between iterations.
    ~RecordJanitor()
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    // Declared last because members are constructed in this order: the thread uses the mutex, the
    // condition variable and the flag from its first instruction.
    std::thread thread_;
};

// p is the Waiter address given to VKRemote_AttachCallback. The count changes under the mutex, so
// a waiter cannot miss it between testing its predicate and going to sleep.
void OnComplete(VK_INTPTR p, VKREMOTE_REQUEST*)
{
    auto* w = reinterpret_cast<Waiter*>(p);
    std::lock_guard<std::mutex> g(w->mu);
    ++w->done;
    w->cv.notify_all();
}

class Connected {
public:
    explicit Connected(vksim::Simulator& sim) : Connected(sim.Port()) {}
    // Sets options and callbacks before opening, then connects synchronously through Run, so the
    // object is ready for requests when construction ends. A failed connect does not throw; it
    // leaves ok false, which callers test before using the object.
    explicit Connected(std::uint16_t port)
    {
        VKRemote_Create(&handle);
        VKREMOTE_PORTOPTION po;
        std::memset(&po, 0, sizeof po);
        po.cbSize = sizeof po;
        po.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        std::snprintf(po.HostName, sizeof po.HostName, "127.0.0.1");
        // The TCP port goes into SerialService as decimal text, for instance "5000" for port 5000.
        std::snprintf(po.SerialService, sizeof po.SerialService, "%u", static_cast<unsigned>(port));
        VKRemote_SetPortOption(handle, &po);
        VKREMOTE_REMOTEOPTION ro{VKREMOTE_REMOTEOPTION_VALID_FLAGS, VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH, 0, -1};
        VKRemote_SetRemoteOption(handle, &ro);
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = OnComplete;
        t.OnProgressChanged = OnProgress;
        // The library keeps the address of waiter as callback context, so a Connected must stay
        // where it was built; the benchmarks that hold many of them store unique_ptr for that
        // reason.
        VKRemote_AttachCallback(handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&waiter));
        VKRemote_Open(handle);
        VKRemote_CreateRequest(handle, &request);
        request->nCode = VKREMOTE_REQUEST_CONNECT;
        ok = Run() == VK_RESULT_NOERROR;
    }
    ~Connected()
    {
        // The connection is closed before the request and then the handle are released. waiter is
        // a member, so it is destroyed only after this body and is still there for a completion
        // that arrives during the close.
        VKRemote_Close(handle);
        VKRemote_ReleaseRequest(request);
        VKRemote_Release(handle);
    }

    // Turns the asynchronous request into a blocking call. It starts whatever nCode and parameters
    // the caller put into request, and relies on one request in flight per object, since any
    // completion raises the count it waits for.
    VK_RESULT Run()
    {
        std::unique_lock<std::mutex> g(waiter.mu);
        // The count is taken before the request is issued, so a completion that beats the wait
        // still counts: with before at 3 and done already 4, the predicate holds at once and
        // nothing sleeps.
        const int before = waiter.done;
        // OnComplete takes this mutex, so it cannot be held across VKRemote_Request; a completion
        // delivered inside the call would deadlock.
        g.unlock();
        const VK_RESULT r = VKRemote_Request(handle, request);
        // A request refused at the start is reported directly, without waiting for a completion.
        if (VK_FAILED(r))
            return r;
        g.lock();
        if (!waiter.cv.wait_for(g, std::chrono::seconds(30), [&] { return waiter.done > before; }))
            return VK_RESULT_TIMEOUT;
        return request->vkResult;
    }

    Waiter waiter;
    VKREMOTE* handle = nullptr;
    VKREMOTE_REQUEST* request = nullptr;
    bool ok = false;
};

// A connected loopback socket pair.
bool SocketPair(int& a, int& b)
{
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the kernel choose a free one at bind; getsockname then writes it back
    // into addr, which the connect below uses.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (l < 0 || bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    a = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // One thread can do both ends because the kernel completes the handshake from the listen
    // backlog, so connect returns before accept4 is called.
    if (connect(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    b = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    close(l);
    int one = 1;
    // Without this, Nagle's algorithm could hold back small sends until earlier data is
    // acknowledged, which would distort both the ping-pong and the per-frame baseline.
    setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return b >= 0;
}

// Seconds to move total bytes in sends of sendSize and receives of recvSize.
double SocketSeconds(size_t total, size_t sendSize, size_t recvSize)
{
    int a = -1;
    int b = -1;
    // Zero means no measurement; Report turns it into zero counters instead of dividing by it.
    if (!SocketPair(a, b))
        return 0;
    std::vector<char> out(sendSize, 0x5A);
    std::vector<char> in(recvSize);
    const auto t0 = Clock::now();
    // Sending needs its own thread: the total is far larger than the socket buffers, so a single
    // thread would block in send with nobody receiving.
    std::thread sender([&] {
        size_t sent = 0;
        while (sent < total) {
            // Trims the last send so that exactly total bytes go out; a partial send just advances
            // sent by what the kernel accepted.
            const size_t n = std::min(sendSize, total - sent);
            // MSG_NOSIGNAL makes a broken connection an error return rather than a SIGPIPE that
            // ends the process.
            const ssize_t r = send(a, out.data(), n, MSG_NOSIGNAL);
            if (r <= 0)
                break;
            sent += static_cast<size_t>(r);
        }
    });
    size_t got = 0;
    while (got < total) {
        const ssize_t r = recv(b, in.data(), in.size(), 0);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    // Read as soon as the receiver has its last byte, before the join, so thread teardown is not
    // part of the transfer time.
    const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    sender.join();
    close(a);
    close(b);
    return sec;
}

// Seconds per iteration. The same index in lib and base belongs to the same iteration, which
// Report relies on when it pairs them.
struct Timings {
    std::vector<double> lib;
    std::vector<double> base;
    std::vector<double> bulk;
};

// Sorts its own copy, so the caller's vectors keep their iteration order. An even count averages
// the two middle values: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. An empty input gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t h = v.size() / 2;
    return v.size() % 2 != 0 ? v[h] : (v[h - 1] + v[h]) / 2;
}

// Rates from the medians; the ratio is the median of each iteration's own ratio, so that a
// change of machine load between iterations does not tilt it.
void Report(benchmark::State& state, const Timings& t)
{
    // The rates count payload only, in units of 10^6 bytes, so the frame overhead the baseline
    // also moves does not raise socket_MBps.
    const double mb = static_cast<double>(kBlock) / 1e6;
    std::vector<double> ratios;
    // A baseline of 0.5 s beside a library time of 1.0 s gives 0.5, that is, half the socket's
    // speed.
    for (size_t i = 0; i < t.lib.size() && i < t.base.size(); ++i)
        ratios.push_back(t.lib[i] > 0 ? t.base[i] / t.lib[i] : 0);
    const double lib = Median(t.lib);
    const double base = Median(t.base);
    const double bulk = Median(t.bulk);
    state.counters["MBps"] = lib > 0 ? mb / lib : 0;
    state.counters["socket_MBps"] = base > 0 ? mb / base : 0;
    state.counters["bulk_MBps"] = bulk > 0 ? mb / bulk : 0;
    state.counters["ratio_to_socket"] = Median(ratios);
}

void BM_Download(benchmark::State& state)
{
    VKRemote_Initialize();
    {
        // The inner scope destroys the connection, then the blocks, then the simulator, all before
        // VKRemote_Finalize.
        vksim::Simulator sim;
        vksim::SimBlocks blocks(sim);
        blocks.SetGenerated(vksim::kItemSetupBlock, kBlock, kSeed);
        blocks.SetStreamWindow(kWindow);
        sim.Start();
        Connected c(sim);
        // Set after the connect and before the first download, so that OnProgress reports the read
        // position from the first block on and the simulator's window can advance.
        c.waiter.blocks = &blocks;
        const std::vector<VK_BYTE> expected = vksim::GeneratedBlock(kBlock, kSeed);
        std::vector<VK_BYTE> dest(kBlock);
        Timings t;
        for (auto _ : state) {
            c.request->nCode = VKREMOTE_REQUEST_GETBLOCK;
            c.request->GetBlock.dwItem = vksim::kItemSetupBlock;
            c.request->GetBlock.pDestination = dest.data();
            c.request->GetBlock.cbSize = dest.size();
            // Clears the previous iteration's bytes; otherwise a download that wrote nothing would
            // still compare equal to expected. It is done before t0 and so stays out of the
            // measured time.
            std::fill(dest.begin(), dest.end(), 0);
            VK_RESULT r;
            double seconds;
            {
                // The janitor lives only for the transfer. The time is read before its destructor
                // joins the thread, so up to one last clear is not charged to the library.
                RecordJanitor janitor(sim);
                const auto t0 = Clock::now();
                r = c.ok ? c.Run() : VK_RESULT_FAILED;
                seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            }
            // The comparison runs after the clock has stopped; the counters use seconds, not the
            // framework's own iteration time, which includes the fill and this check.
            if (r != VK_RESULT_NOERROR || c.request->GetBlock.cbCount != kBlock || dest != expected) {
                state.SkipWithError("download failed or delivered other bytes");
                break;
            }
            t.lib.push_back(seconds);
            state.PauseTiming();
            sim.ClearRecord();
            // Whole portions times the frame size: 268435456 / 1014 = 264729 frames, or 272670870
            // bytes with their overhead. The integer division leaves out the last partial portion
            // of 250 bytes.
            t.base.push_back(SocketSeconds(kBlock / kPortion * kFrame, kFrame, 1024));
            t.bulk.push_back(SocketSeconds(kBlock, 65536, 65536));
            state.ResumeTiming();
        }
        if (!t.lib.empty())
            Report(state, t);
    }
    VKRemote_Finalize();
}
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->Iterations(VkBenchIterations(5))->UseRealTime();

// The mirror of BM_Download: the library sends the generated block and the simulator checks what
// arrives. No stream window is set and waiter.blocks stays null, since the library is the sender
// here.
void BM_Upload(benchmark::State& state)
{
    VKRemote_Initialize();
    {
        vksim::Simulator sim;
        vksim::SimBlocks blocks(sim);
        // Simulator and source use the same seed, so both sides generate identical bytes and the
        // simulator can check the upload without being given a copy.
        blocks.SetGenerated(vksim::kItemSetupBlock, kBlock, kSeed + 1);
        sim.Start();
        Connected c(sim);
        const std::vector<VK_BYTE> source = vksim::GeneratedBlock(kBlock, kSeed + 1);
        Timings t;
        for (auto _ : state) {
            c.request->nCode = VKREMOTE_REQUEST_SETBLOCK;
            c.request->SetBlock.dwItem = vksim::kItemSetupBlock;
            c.request->SetBlock.pSource = const_cast<VK_BYTE*>(source.data());
            c.request->SetBlock.cbSize = source.size();
            VK_RESULT r;
            double seconds;
            {
                RecordJanitor janitor(sim);
                const auto t0 = Clock::now();
                r = c.ok ? c.Run() : VK_RESULT_FAILED;
                seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            }
            // A successful result alone does not show what arrived, so the length, the contents
            // and the end-of-block mark are all checked. bytes has to equal kBlock on every
            // iteration, so the check has to cover one upload, not a running sum.
            const vksim::SimBlocks::UploadCheck check = blocks.Checked(vksim::kItemSetupBlock);
            if (r != VK_RESULT_NOERROR || check.bytes != kBlock || check.mismatched != 0 || !check.last) {
                state.SkipWithError("upload failed or the analyzer received other bytes");
                break;
            }
            t.lib.push_back(seconds);
            state.PauseTiming();
            sim.ClearRecord();
            t.base.push_back(SocketSeconds(kBlock / kPortion * kFrame, kFrame, 1024));
            t.bulk.push_back(SocketSeconds(kBlock, 65536, 65536));
            state.ResumeTiming();
        }
        if (!t.lib.empty())
            Report(state, t);
    }
    VKRemote_Finalize();
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->Iterations(VkBenchIterations(5))->UseRealTime();

// Nearest-rank without interpolation, rounding the index down; q has to lie in 0 to 1. For 2000
// samples, q = 0.99 gives index 1979 (0.99 * 1999 = 1979.01) and q = 0.5 gives 999, the lower of
// the two middle values.
double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

// Round trips of a 12-byte request and a 14-byte answer between two threads.
std::vector<double> PingPong(int count)
{
    std::vector<double> t;
    int a = -1;
    int b = -1;
    if (!SocketPair(a, b))
        return t;
    // The echo side runs the same number of rounds as the loop below, so both finish together and
    // the join returns.
    std::thread echo([&] {
        char buf[64];
        for (int i = 0; i < count; ++i) {
            // TCP keeps no message boundaries; MSG_WAITALL holds the call until the full 12 bytes
            // are in, so each round is one request and one answer.
            if (recv(b, buf, 12, MSG_WAITALL) != 12)
                break;
            send(b, buf, 14, MSG_NOSIGNAL);
        }
    });
    char buf[64] = {};
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        send(a, buf, 12, MSG_NOSIGNAL);
        if (recv(a, buf, 14, MSG_WAITALL) != 14)
            break;
        t.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    echo.join();
    close(a);
    close(b);
    return t;
}

void BM_GetDwordRoundTrip(benchmark::State& state)
{
    VKRemote_Initialize();
    {
        vksim::Simulator sim;
        vksim::SimItems items(sim);
        items.Set(0xE400, {1, 2, 3, 4});
        sim.Start();
        Connected c(sim);
        std::vector<double> lib;
        for (auto _ : state) {
            c.request->nCode = VKREMOTE_REQUEST_GETDWORD;
            c.request->DWordValue.dwItem = 0xE400;
            const auto t0 = Clock::now();
            if (!c.ok || c.Run() != VK_RESULT_NOERROR) {
                state.SkipWithError("request failed");
                break;
            }
            lib.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
            // No janitor runs here, as its wakeups could disturb such short round trips; the
            // record is emptied every 256 requests instead, between two timed spans.
            if (lib.size() % 256 == 0) {
                state.PauseTiming();
                sim.ClearRecord();
                state.ResumeTiming();
            }
        }
        // The baseline uses as many rounds as the library completed, but at least 100, so that its
        // median still rests on enough samples after a short run.
        const std::vector<double> base = PingPong(static_cast<int>(std::max<size_t>(lib.size(), 100)));
        const double baseMedian = Percentile(base, 0.5);
        state.counters["median_us"] = Percentile(lib, 0.5) * 1e6;
        state.counters["p99_us"] = Percentile(lib, 0.99) * 1e6;
        state.counters["pingpong_median_us"] = baseMedian * 1e6;
        state.counters["median_ratio"] = baseMedian > 0 ? Percentile(lib, 0.5) / baseMedian : 0;
    }
    VKRemote_Finalize();
}
BENCHMARK(BM_GetDwordRoundTrip)->Iterations(VkBenchIterations(2000))->UseRealTime();

// User plus system time of the whole process. RUSAGE_SELF covers all its threads, including ones
// that have ended, but not child processes, which is what keeps the forked simulators out of the
// figure.
double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The simulators run in a child process, so that the parent's CPU time is the library's alone.
void BM_IdleConnections(benchmark::State& state)
{
    constexpr int kCount = 16;
    int ports[2];
    int stop[2];
    // ports carries one 16-bit port number per simulator from child to parent. stop never carries
    // data: closing its write end is the signal to quit.
    if (pipe2(ports, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    // Forks before VKRemote_Initialize, because fork copies only the calling thread and a child of
    // an initialized library would have its state without its threads.
    const pid_t child = fork();
    if (child == 0) {
        close(ports[0]);
        // The child has to drop its own copy of the write end, or its read on stop would never see
        // end of file.
        close(stop[1]);
        std::vector<std::unique_ptr<vksim::Simulator>> sims;
        for (int i = 0; i < kCount; ++i) {
            sims.push_back(std::make_unique<vksim::Simulator>());
            sims.back()->Start();
            const std::uint16_t port = sims.back()->Port();
            if (write(ports[1], &port, sizeof port) != sizeof port)
                _exit(1);
        }
        char c;
        // Blocks until the parent closes stop[1] or dies; read then returns 0 and the loop ends.
        // Only an interrupting signal makes it try again.
        while (read(stop[0], &c, 1) < 0 && errno == EINTR) {}
        for (auto& sim : sims)
            sim->Stop();
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which could otherwise print the benchmark's output twice.
        _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the port read
    // below return short instead of blocking forever.
    close(ports[1]);
    close(stop[0]);
    VKRemote_Initialize();
    {
        std::vector<std::unique_ptr<Connected>> remotes;
        for (int i = 0; i < kCount; ++i) {
            std::uint16_t port = 0;
            if (read(ports[0], &port, sizeof port) != sizeof port)
                break;
            remotes.push_back(std::make_unique<Connected>(port));
        }
        for (auto _ : state) {
            const double c0 = CpuSeconds();
            const auto t0 = Clock::now();
            // No requests are issued during the span and this thread sleeps, so the CPU time
            // measured is what the connected objects use on their own.
            std::this_thread::sleep_for(std::chrono::milliseconds(VkBenchSmoke() ? 200 : 10000));
            const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
            // Percent of one core: 0.2 s of CPU time over 10 s is 2.0. With several busy threads
            // the value can exceed 100.
            state.counters["cpu_percent"] = (CpuSeconds() - c0) / wall * 100.0;
        }
        int connected = 0;
        for (auto& r : remotes)
            connected += r->ok ? 1 : 0;
        // Reported beside cpu_percent because the figure describes the intended load only if all
        // 16 objects connected.
        state.counters["connected"] = connected;
    }
    VKRemote_Finalize();
    // Has to come before waitpid: the child leaves its read only on this close, so the reverse
    // order would wait forever.
    close(stop[1]);
    close(ports[0]);
    int status = 0;
    waitpid(child, &status, 0);
}
BENCHMARK(BM_IdleConnections)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Threads that do nothing but wake on absolute 5 ms deadlines, the least a tick per object
// costs; their CPU time over the same span is the baseline of the idle objects' cost.
double BareTickCpuPercent(int count, std::chrono::milliseconds span)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const double c0 = CpuSeconds();
    const auto t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&stop] {
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            // Relaxed order is enough, as the flag publishes no other data.
            while (!stop.load(std::memory_order_relaxed)) {
                // The next deadline follows from the last one, not from the current time, so late
                // wakeups do not add up to drift. tv_nsec has to stay below 10^9: 998000000 +
                // 5000000 becomes 3000000 with one more second.
                deadline.tv_nsec += 5000000L;
                if (deadline.tv_nsec >= 1000000000L) {
                    deadline.tv_nsec -= 1000000000L;
                    ++deadline.tv_sec;
                }
                clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
            }
        });
    }
    std::this_thread::sleep_for(span);
    stop = true;
    // Joined before the clocks are read, so the CPU time and the wall time both include each
    // thread's last tick.
    for (auto& t : threads)
        t.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return (CpuSeconds() - c0) / wall * 100.0;
}

double IdleCpuPercent(std::chrono::milliseconds span)
{
    const double c0 = CpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return (CpuSeconds() - c0) / wall * 100.0;
}

constexpr std::uint16_t kScaleItem = 0xE400;

// Seconds for a download of the scale block by one object, or a negative value on failure.
double ScaleDownloadSeconds(Connected& c, size_t size)
{
    std::vector<VK_BYTE> dest(size);
    c.request->nCode = VKREMOTE_REQUEST_GETBLOCK;
    c.request->GetBlock.dwItem = vksim::kItemSetupBlock;
    c.request->GetBlock.pDestination = dest.data();
    c.request->GetBlock.cbSize = dest.size();
    const auto t0 = Clock::now();
    const VK_RESULT r = c.Run();
    const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
    if (r != VK_RESULT_NOERROR || c.request->GetBlock.cbCount != size || dest != vksim::GeneratedBlock(size, kSeed))
        return -1;
    return sec;
}

// One child serves 64 simulators while the parent connects in two steps, 16 and then 64, measuring
// idle cost at each. It then checks completions on all of them and finally compares a download
// before and after the other 63 objects are dropped.
void BM_Scale64(benchmark::State& state)
{
    constexpr int kCount = 64;
    constexpr int kFew = 16;
    const size_t kScaleBlock = VkBenchSize(64u << 20, 1u << 20);
    const auto span = std::chrono::milliseconds(VkBenchSmoke() ? 200 : 3000);
    int ports[2];
    int stop[2];
    if (pipe2(ports, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ports[0]);
        close(stop[1]);
        std::vector<std::unique_ptr<vksim::Simulator>> sims;
        std::vector<std::unique_ptr<vksim::SimItems>> items;
        std::vector<std::unique_ptr<vksim::SimBlocks>> blocks;
        for (int i = 0; i < kCount; ++i) {
            sims.push_back(std::make_unique<vksim::Simulator>());
            items.push_back(std::make_unique<vksim::SimItems>(*sims.back()));
            // The last byte is the simulator's index, so an answer shows which simulator it came
            // from.
            items.back()->Set(kScaleItem, {1, 2, 3, static_cast<std::uint8_t>(i)});
            blocks.push_back(std::make_unique<vksim::SimBlocks>(*sims.back()));
            blocks.back()->SetGenerated(vksim::kItemSetupBlock, kScaleBlock, kSeed);
            sims.back()->Start();
            const std::uint16_t port = sims.back()->Port();
            if (write(ports[1], &port, sizeof port) != sizeof port)
                _exit(1);
        }
        char c;
        while (read(stop[0], &c, 1) < 0 && errno == EINTR) {}
        for (auto& sim : sims)
            sim->Stop();
        _exit(0);
    }
    close(ports[1]);
    close(stop[0]);
    VKRemote_Initialize();
    {
        std::vector<std::unique_ptr<Connected>> remotes;
        // Grows remotes to n and does nothing if it is already that long. Ports are read in the
        // order the child wrote them, so remotes[i] talks to simulator i; those not yet needed
        // wait in the pipe.
        auto connectUpTo = [&](int n) {
            while (static_cast<int>(remotes.size()) < n) {
                std::uint16_t port = 0;
                if (read(ports[0], &port, sizeof port) != sizeof port)
                    return false;
                remotes.push_back(std::make_unique<Connected>(port));
                if (!remotes.back()->ok)
                    return false;
            }
            return true;
        };
        for (auto _ : state) {
            if (!connectUpTo(kFew)) {
                state.SkipWithError("connect failed");
                break;
            }
            const double idleFew = IdleCpuPercent(span);
            const double ticksFew = BareTickCpuPercent(kFew, span);
            if (!connectUpTo(kCount)) {
                state.SkipWithError("connect failed");
                break;
            }
            const double idleAll = IdleCpuPercent(span);
            const double ticksAll = BareTickCpuPercent(kCount, span);

            // A round of one GETDWORD on every object at once; each must complete once.
            bool once = true;
            for (int round = 0; round < 5 && once; ++round) {
                std::vector<int> before;
                for (auto& r : remotes) {
                    std::lock_guard<std::mutex> g(r->waiter.mu);
                    before.push_back(r->waiter.done);
                }
                // All requests go out before any is waited for, so they overlap. After a failure
                // the && stops further requests from being issued.
                for (auto& r : remotes) {
                    r->request->nCode = VKREMOTE_REQUEST_GETDWORD;
                    r->request->DWordValue.dwItem = kScaleItem;
                    once = once && VKRemote_Request(r->handle, r->request) == VK_RESULT_NOERROR;
                }
                for (size_t i = 0; i < remotes.size() && once; ++i) {
                    auto& w = remotes[i]->waiter;
                    std::unique_lock<std::mutex> g(w.mu);
                    // Waiting in index order costs nothing extra: an object that completed earlier
                    // already satisfies its predicate.
                    once = w.cv.wait_for(g, std::chrono::seconds(10), [&] { return w.done > before[i]; });
                    // The bytes 1, 2, 3, i read as a little-endian value: object 5 has to return
                    // 0x05030201. An answer routed to the wrong object therefore fails.
                    once = once && remotes[i]->request->vkResult == VK_RESULT_NOERROR &&
                           remotes[i]->request->DWordValue.dwGet == (0x030201u | (static_cast<VK_DWORD>(i) << 24));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a second completion would show
                // The wait above accepts any increase, while this asks for exactly one, which
                // catches a request completed twice.
                for (size_t i = 0; i < remotes.size() && once; ++i) {
                    std::lock_guard<std::mutex> g(remotes[i]->waiter.mu);
                    once = remotes[i]->waiter.done == before[i] + 1;
                }
            }
            if (!once) {
                state.SkipWithError("a request did not complete exactly once");
                break;
            }

            const double withIdle = ScaleDownloadSeconds(*remotes[0], kScaleBlock);
            // Destroys objects 1 to 63 and so closes their connections; object 0 stays at its
            // address because the vector holds pointers.
            remotes.resize(1);
            const double alone = ScaleDownloadSeconds(*remotes[0], kScaleBlock);
            // Also keeps the divisions below from seeing zero.
            if (withIdle <= 0 || alone <= 0) {
                state.SkipWithError("download failed");
                break;
            }
            state.counters["idle_cpu_percent_16"] = idleFew;
            state.counters["ticks_cpu_percent_16"] = ticksFew;
            state.counters["idle_cpu_percent_64"] = idleAll;
            state.counters["ticks_cpu_percent_64"] = ticksAll;
            state.counters["idle_to_ticks_16"] = ticksFew > 0 ? idleFew / ticksFew : 0;
            state.counters["idle_to_ticks_64"] = ticksAll > 0 ? idleAll / ticksAll : 0;
            state.counters["download_MBps_with_idle"] = static_cast<double>(kScaleBlock) / withIdle / 1e6;
            // Same size both times, so the inverse ratio of times is the ratio of rates: 0.5 s
            // alone and 0.625 s with idle objects gives 0.8.
            state.counters["download_with_idle_ratio"] = alone / withIdle;
        }
    }
    VKRemote_Finalize();
    close(stop[1]);
    close(ports[0]);
    int status = 0;
    waitpid(child, &status, 0);
}
// The body supports a single iteration only: each port is written to the pipe once, and a second
// pass, left with one object, would block reading more.
BENCHMARK(BM_Scale64)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
