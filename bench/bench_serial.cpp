// Block transfer through the serial port over a pseudo-terminal against plain read and write
// loops over the same pseudo-terminal, alternating in the same run. Each iteration moves one
// block each way through the port, then the same block each way with plain calls; the
// counters are the medians of the per-iteration throughput ratios (port / plain).
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VKRemote.h"
#include "remote/platform/PCSysDep.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kBlock = 1 << 20;
// Applies to each wait or transfer loop separately, not to an iteration as a whole.
constexpr auto kDeadline = std::chrono::seconds(10);

// Stands in for the port's owner. Its address is handed over as a RemoteIo pointer and only cast
// back in Self, and the callbacks in table update its state. It has to outlive the port, which is
// given pointers to both the object and its table.
struct Receiver {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<size_t> received{0};
    size_t target = kBlock;
    bool connected = false;
    bool sent = false;
    REMOTEPORT_EVENTS table{};
    Receiver()
    {
        // A failed connect leaves connected false, so the waiter gives up at the deadline.
        table.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Set([&](Receiver* s) { s->connected = VK_SUCCEEDED(r); });
        };
        // Counted without a lock; the waiter is woken only once the block is complete, so that
        // the measurement is not the cost of waking it per chunk.
        table.OnReceived = [](RemoteIo* o, VK_RESULT r, const void*, size_t n) {
            Receiver* s = Self(o);
            // fetch_add returns the count before the addition, so n is added to get the new total:
            // 1044480 + 4096 = 1048576 reaches the target.
            size_t total = s->received.fetch_add(VK_SUCCEEDED(r) ? n : 0) + n;
            // The empty Set matters for its lock: received changes outside mu, and a bare notify
            // could fall between the waiter's test and its sleep and be lost. Taking mu first
            // rules that out.
            if (total >= s->target)
                s->Set([](Receiver*) {});
        };
        table.OnDataSent = [](RemoteIo* o, VK_RESULT, const void*, size_t) {
            Self(o)->Set([](Receiver* s) { s->sent = true; });
        };
    }
    static Receiver* Self(RemoteIo* o) { return reinterpret_cast<Receiver*>(o); }
    template <typename F>
    void Set(F f)
    {
        {
            std::lock_guard<std::mutex> g(mu);
            f(this);
        }
        cv.notify_all();
    }
    // Returns the predicate's final value, so false means the deadline passed without it holding.
    template <typename P>
    bool Wait(P pred)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, kDeadline, [&] { return pred(this); });
    }
};

// Expects a non-blocking descriptor. When nothing can be written it polls for at most 100 ms and
// then looks at the deadline again, so a stalled peer cannot hang the benchmark. Partial writes
// continue from done.
bool WriteAll(int fd, const unsigned char* p, size_t n)
{
    size_t done = 0;
    auto until = Clock::now() + kDeadline;
    while (done < n && Clock::now() < until) {
        ssize_t k = write(fd, p + done, n - done);
        if (k > 0) {
            done += static_cast<size_t>(k);
            continue;
        }
        pollfd q{fd, POLLOUT, 0};
        poll(&q, 1, 100);
    }
    return done == n;
}

// Counts the bytes and discards them; the contents are not compared. Success needs exactly n
// bytes, so extra input within the last read makes it false.
bool ReadAll(int fd, size_t n)
{
    unsigned char buf[4096];
    size_t done = 0;
    auto until = Clock::now() + kDeadline;
    while (done < n && Clock::now() < until) {
        ssize_t k = read(fd, buf, sizeof buf);
        if (k > 0) {
            done += static_cast<size_t>(k);
            continue;
        }
        pollfd q{fd, POLLIN, 0};
        poll(&q, 1, 100);
    }
    return done == n;
}

// Takes the upper middle value for an even count: index 50 of 100 samples. An empty input gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_SerialBlockOverPty(benchmark::State& state)
{
    PCSysDep_Initialize();
    RemoteFrame_ClassInitialize();
    RemotePort_ClassInitialize();
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    // Non-blocking so that WriteAll and ReadAll can keep to their deadline on the master side.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The harness keeps the slave open and names it by its /proc link, as the tests do.
    const std::string path = "/proc/self/fd/" + std::to_string(slave);
    std::vector<unsigned char> block(kBlock);
    // i * 31 alone repeats every 256 bytes; the shifted term moves the pattern by one every 2048
    // bytes, so byte 2048 is 1 where byte 0 is 0.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i * 31 + (i >> 11));

    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof option);
    option.cbSize = sizeof option;
    option.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
    std::snprintf(option.ComPortName, sizeof option.ComPortName, "%s", path.c_str());
    option.Baudrate = 230400;

    std::vector<double> rxRatio, txRatio, rxPortMBs, rxRawMBs;
    bool ok = true;
    for (auto _ : state) {
        // Through the port.
        Receiver rx;
        RemotePort* port = nullptr;
        // The chain stops at the first step that fails. The connect is confirmed by the callback,
        // so the wait is needed before any data is sent.
        ok = RemotePort_Create(&port, reinterpret_cast<RemoteIo*>(&rx), &rx.table, &option) == VK_RESULT_NOERROR &&
             RemotePort_Open(port) == VK_RESULT_NOERROR && RemotePort_Connect(port) == VK_RESULT_NOERROR &&
             rx.Wait([](Receiver* s) { return s->connected; });
        if (!ok) {
            RemotePort_Release(port);
            break;
        }
        auto t0 = Clock::now();
        // The block is far larger than the terminal's buffer, so the writer needs its own thread
        // and makes progress only as the port reads.
        std::thread writer([&] { WriteAll(master, block.data(), block.size()); });
        ok = rx.Wait([](Receiver* s) { return s->received >= kBlock; });
        writer.join();
        auto t1 = Clock::now();
        // The master is drained on this same thread after RemotePort_SendData, so that call has to
        // return before the whole block is on the line. block stays alive past the sent callback.
        ok = ok && RemotePort_SendData(port, block.data(), block.size()) == VK_RESULT_NOERROR &&
             ReadAll(master, kBlock) && rx.Wait([](Receiver* s) { return s->sent; });
        auto t2 = Clock::now();
        // The port is closed before the plain calls begin, since two readers on the same slave
        // would split the bytes between them.
        RemotePort_Close(port);
        RemotePort_Release(port);
        if (!ok)
            break;

        // Plain calls on the same line, set raw as the port sets it.
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        termios t;
        tcgetattr(fd, &t);
        // Without raw mode the line discipline would echo input back to the master, translate line
        // ends and act on control characters, all of which occur in this binary block.
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        auto r0 = Clock::now();
        std::thread rawWriter([&] { WriteAll(master, block.data(), block.size()); });
        ok = ReadAll(fd, kBlock);
        rawWriter.join();
        auto r1 = Clock::now();
        // Here the reader gets the thread, because the write on the slave can finish only while
        // the master is being drained.
        std::thread rawReader([&] { ReadAll(master, kBlock); });
        ok = ok && WriteAll(fd, block.data(), block.size());
        rawReader.join();
        auto r2 = Clock::now();
        close(fd);
        if (!ok)
            break;
        auto secs = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        // The byte counts are equal, so plain time over port time is the throughput ratio port /
        // plain: 2 ms plain against 4 ms through the port gives 0.5.
        rxRatio.push_back(secs(r1 - r0) / secs(t1 - t0));
        txRatio.push_back(secs(r2 - r1) / secs(t2 - t1));
        rxPortMBs.push_back(kBlock / secs(t1 - t0) / 1e6);
        rxRawMBs.push_back(kBlock / secs(r1 - r0) / 1e6);
    }
    close(master);
    close(slave);
    // The classes are finalized in the reverse of their initialization order, after the last port
    // has been released.
    RemotePort_ClassFinalize();
    RemoteFrame_ClassFinalize();
    if (!ok) {
        state.SkipWithError("transfer failed");
        return;
    }
    state.counters["receive_ratio"] = Median(rxRatio);
    state.counters["send_ratio"] = Median(txRatio);
    state.counters["receive_port_MBps"] = Median(rxPortMBs);
    state.counters["receive_plain_MBps"] = Median(rxRawMBs);
}
BENCHMARK(BM_SerialBlockOverPty)->Iterations(VkBenchIterations(100))->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
