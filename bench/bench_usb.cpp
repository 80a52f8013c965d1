// Block reception through the USB port over the emulated device file system of the tests,
// against the emulation's own transport (the socket behind the bulk IN endpoint read in
// chunks of the same 1,024 bytes), alternating in the same run. The ratio is the port's cost
// per URB (submit, reap, event) next to bare reads; it says nothing about a real bus, where
// one IN URB of 1,024 bytes in flight bounds the rate.
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "VKRemote.h"
#include "integration/usb/FakeUsb.h"
#include "remote/platform/PCSysDep.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"

namespace {

using Clock = std::chrono::steady_clock;
// 4194304 bytes, or 4096 chunks of 1024 bytes.
constexpr size_t kBlock = 4 << 20;

// The byte count is atomic so that the receive callback can add to it without taking the mutex for
// each chunk. The mutex protects the connected flag and the wakeup. A new object is built in each
// iteration, so the count starts from zero.
struct Receiver {
    std::mutex mu;
    std::condition_variable cv;
    std::atomic<size_t> received{0};
    bool connected = false;
    REMOTEPORT_EVENTS table{};
    Receiver()
    {
        table.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            Receiver* s = reinterpret_cast<Receiver*>(o);
            std::lock_guard<std::mutex> g(s->mu);
            s->connected = VK_SUCCEEDED(r);
            s->cv.notify_all();
        };
        table.OnReceived = [](RemoteIo* o, VK_RESULT r, const void*, size_t n) {
            Receiver* s = reinterpret_cast<Receiver*>(o);
            // fetch_add returns the old total, so n is added once more to get the new one: 4193280
            // + 1024 reaches 4194304 and triggers the wakeup. Smaller totals wake nobody, which
            // keeps the cost per chunk low.
            if (s->received.fetch_add(VK_SUCCEEDED(r) ? n : 0) + n >= kBlock) {
                // The total changes outside the mutex, so the lock is needed before notifying.
                // Otherwise the wakeup could fall between the waiter's test and its sleep and be
                // lost.
                std::lock_guard<std::mutex> g(s->mu);
                s->cv.notify_all();
            }
        };
    }
    // The predicate runs with the mutex held, so it may read connected directly. The result is
    // false if it still does not hold after ten seconds.
    template <typename P>
    bool Wait(P pred)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::seconds(10), pred);
    }
};

// A stream socket may accept only part of the data, so the loop continues from the first unsent
// byte. On a send error it returns early with the rest unsent.
void Feed(int fd, const std::vector<unsigned char>& block)
{
    size_t done = 0;
    while (done < block.size()) {
        ssize_t k = send(fd, block.data() + done, block.size() - done, MSG_NOSIGNAL);
        if (k <= 0)
            return;
        done += static_cast<size_t>(k);
    }
}

// Sorts a copy and takes the element at half the size: 20 samples give index 10, the eleventh
// smallest. No samples give 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_UsbReceiveThroughEmulation(benchmark::State& state)
{
    PCSysDep_Initialize();
    RemoteFrame_ClassInitialize();
    RemotePort_ClassInitialize();
    std::vector<unsigned char> block(kBlock, 0x5A);
    std::vector<double> ratio, portMBs, rawMBs;
    bool ok = true;
    for (auto _ : state) {
        // One socket pair per iteration carries both measurements. The feeder writes into sv[1],
        // and the data comes out at sv[0], first through the emulated device and then by direct
        // reads.
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
            ok = false;
            break;
        }
        double portSecs = 0;
        {
            // This inner block ends the life of the fake device system and the receiver before the
            // direct reads begin, so the two do not compete for the data on sv[0].
            usbtest::FakeUsb fake;
            usbtest::FakeDevice d;
            d.product = 0x010A;
            d.serial = "BENCH";
            d.peer = sv[0];
            fake.Add(d);
            Receiver rx;
            VKREMOTE_PORTOPTION option;
            std::memset(&option, 0, sizeof option);
            option.cbSize = sizeof option;
            option.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_USB;
            option.USBModel = 0xFFFFFFFF;
            // The same text as the serial number of the fake device added above; the two have to
            // stay equal.
            std::snprintf(option.SerialNumber, sizeof option.SerialNumber, "BENCH");
            RemotePort* port = nullptr;
            // The chain stops at the first step that fails. The wait comes last because the
            // connection is reported through OnConnected and not by the return value of
            // RemotePort_Connect.
            ok = RemotePort_Create(&port, reinterpret_cast<RemoteIo*>(&rx), &rx.table, &option) == VK_RESULT_NOERROR &&
                 RemotePort_Open(port) == VK_RESULT_NOERROR && RemotePort_Connect(port) == VK_RESULT_NOERROR &&
                 rx.Wait([&] { return rx.connected; });
            // The clock starts before the feeder thread is created and stops after it is joined.
            // The direct reads below are timed the same way, so thread overhead weighs on both
            // sides.
            auto t0 = Clock::now();
            std::thread feeder([&] { Feed(sv[1], block); });
            ok = ok && rx.Wait([&] { return rx.received.load() >= kBlock; });
            feeder.join();
            portSecs = std::chrono::duration<double>(Clock::now() - t0).count();
            RemotePort_Close(port);
            RemotePort_Release(port);
        }
        // The bare transport of the emulation, read the way the emulation reads it.
        auto r0 = Clock::now();
        std::thread feeder([&] { Feed(sv[1], block); });
        size_t got = 0;
        unsigned char buf[1024];
        // A read may return less than the buffer holds, so the loop counts bytes and not calls;
        // 4096 reads is the minimum.
        while (got < kBlock) {
            ssize_t k = recv(sv[0], buf, sizeof buf, 0);
            if (k <= 0)
                break;
            got += static_cast<size_t>(k);
        }
        feeder.join();
        const double rawSecs = std::chrono::duration<double>(Clock::now() - r0).count();
        close(sv[0]);
        close(sv[1]);
        if (!ok || got < kBlock)
            break;
        // Bare time over port time, so higher is better and 1 would mean no added cost: 0.010 s
        // against 0.025 s gives 0.4.
        ratio.push_back(rawSecs / portSecs);
        // Megabytes here are 1000000 bytes: 4194304 bytes in 0.025 s is about 167.8.
        portMBs.push_back(kBlock / portSecs / 1e6);
        rawMBs.push_back(kBlock / rawSecs / 1e6);
    }
    // The classes are finalized in the reverse order of their initialization, after the ports and
    // receivers of all iterations are gone.
    RemotePort_ClassFinalize();
    RemoteFrame_ClassFinalize();
    if (!ok) {
        state.SkipWithError("transfer failed");
        return;
    }
    state.counters["receive_ratio"] = Median(ratio);
    state.counters["port_MBps"] = Median(portMBs);
    state.counters["emulation_MBps"] = Median(rawMBs);
}
BENCHMARK(BM_UsbReceiveThroughEmulation)
    ->Iterations(VkBenchIterations(20))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
