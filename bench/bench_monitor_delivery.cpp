// 1 GiB of monitor data from the simulator at full loopback speed, through the library to the
// application's callback and into a capture data file, against a plain loopback TCP stream of
// the same bytes in the same run ("ratio_to_tcp": the library's throughput divided by the plain
// stream's). Every record is checked; "lost", "wrong" and "extra" must stay 0.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "VKPC.h"
#include "capture/CaptureDataFile.h"
#include "capture/CaptureSaveFile.h"
#include "integration/monitor/MonitorStreamCheck.h"
#include "simple/CVKRemote.h"
#include "vksim/SimMonitor.h"
#include "vksim/SimStore.h"
#include "vksim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kRawBytes = std::uint64_t{1} << 30;
// 8 records of the pattern take 28 raw bytes.
constexpr std::uint64_t kRecords = kRawBytes / 28 * 8;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The same number of bytes over a plain loopback TCP connection, written in 4000-byte pieces.
double PlainTcpSeconds(std::uint64_t bytes)
{
    const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at 0, so the system picks a free one; getsockname writes it back into the
    // address that the connect below uses. Listening before the thread starts lets the connect
    // succeed even if accept has not been reached yet.
    if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 1) != 0 ||
        getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    std::thread writer([&] {
        const int s = accept(ls, nullptr, nullptr);
        std::vector<char> block(4000, 0x21);
        for (std::uint64_t sent = 0; sent < bytes;) {
            // The minimum keeps the total exact: for 1 GiB the last piece is 1,824 bytes.
            const ssize_t n = send(s, block.data(), std::min<std::uint64_t>(block.size(), bytes - sent), 0);
            if (n <= 0)
                break;
            sent += static_cast<std::uint64_t>(n);
        }
        close(s);
    });
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto t0 = Clock::now();
    connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::vector<char> buf(1 << 16);
    std::uint64_t got = 0;
    while (got < bytes) {
        const ssize_t n = read(c, buf.data(), buf.size());
        if (n <= 0)
            break;
        got += static_cast<std::uint64_t>(n);
    }
    const double s = Seconds(t0);
    // The thread uses this function's locals by reference, so it must end before they go out of
    // scope.
    writer.join();
    close(c);
    close(ls);
    return s;
}

// Global because the callback receives a pointer and a count but no context argument through which
// a checker could be passed.
monitor_it::StreamChecker g_check;
void OnData(void* p, int32_t n) { g_check.Feed(p, n); }

// A simulator with a live library connection for the length of one iteration. The simulator must
// stay the first member: the store and the monitor are built on a reference to it, and members are
// destroyed in reverse order.
struct Analyzer {
    vksim::Simulator sim;
    vksim::SimStore store{sim};
    vksim::SimMonitor mon{sim};
    bool ok = false;
    Analyzer()
    {
        // Port 0 is passed to the start, so the address has to be built afterwards from the port
        // the simulator reports.
        ok = sim.Start(0);
        std::string address = "127.0.0.1:" + std::to_string(sim.Port());
        ok = ok && VKConnect(&address[0]) == 1;
    }
    ~Analyzer()
    {
        // The library lets go of the connection before its peer is stopped.
        VKDisconnect();
        sim.Stop();
    }
};

vksim::MonPlan Plan(std::uint64_t records)
{
    vksim::MonPlan plan;
    plan.records = records;
    plan.blockMin = 1000;
    plan.blockMax = 4000;
    return plan;
}

// Times from the simulator's start until the checker has counted the expected records. The
// late-arrival check and the plain TCP run follow outside the library's time.
void BM_DeliveryToCallback(benchmark::State& state)
{
    double lib = 0, tcp = 0;
    std::uint64_t lost = 0, wrong = 0, extra = 0;
    for (auto _ : state) {
        Analyzer an;
        if (!an.ok) {
            state.SkipWithError("no connection to the simulator");
            return;
        }
        // The checker is reset before the callback is registered, and the callback before the
        // simulator starts, so counting begins at zero and the first record already has a
        // receiver.
        g_check.Reset(monitor_it::Format2Of);
        if (VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_2) != 1) {
            state.SkipWithError("callback start failed");
            return;
        }
        const std::uint64_t want = g_check.ExpectedCount(kRecords);
        const auto t0 = Clock::now();
        an.mon.Start(Plan(kRecords));
        // Lost records would keep the count below the target forever; the deadline ends the wait
        // so that they can be reported.
        const auto deadline = t0 + std::chrono::minutes(5);
        while (g_check.records.load() < want && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lib += Seconds(t0);
        an.mon.WaitFinished(std::chrono::seconds(10));
        // Allows surplus records time to arrive, since the loop above ends as soon as the expected
        // count is reached.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::uint64_t got = g_check.records.load();
        // The counts are unsigned, so the comparison must come before the subtraction. With 100
        // wanted, 98 received gives 2 lost and 103 gives 3 extra.
        lost += got < want ? want - got : 0;
        extra += got > want ? got - want : 0;
        wrong += g_check.mismatches.load();
        VKStop();
        tcp += PlainTcpSeconds(kRawBytes);
    }
    state.counters["lib_MBps"] = static_cast<double>(kRawBytes) * static_cast<double>(state.iterations()) / lib / 1e6;
    state.counters["ratio_to_tcp"] = tcp / lib;
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["wrong"] = static_cast<double>(wrong);
    state.counters["extra"] = static_cast<double>(extra);
}
BENCHMARK(BM_DeliveryToCallback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Saving: the limit allows 1 GiB of stored records; the file is read back and compared.
void BM_DeliveryToFile(benchmark::State& state)
{
    // A stored record takes 4 bytes, so the limit holds 268,435,456 of them.
    const std::uint64_t records = 0x40000000 / 4;
    double lib = 0, tcp = 0;
    std::uint64_t wrong = 0, missing = 0;
    char dir[] = "/tmp/vkbenchmonXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    std::string path = std::string(dir) + "/run.dat";
    for (auto _ : state) {
        Analyzer an;
        if (!an.ok || global_this_pointer->StartMeasureSave(&path[0], 0x40000000) != VK_RESULT_NOERROR) {
            state.SkipWithError("no save measurement");
            return;
        }
        const auto t0 = Clock::now();
        // The 1,000 records beyond the limit make sure that it is reached; a plan that ended
        // exactly there would leave no surplus to trigger the stop.
        an.mon.Start(Plan(records + 1000));
        // The limit stops the measurement and completes the file.
        const auto deadline = t0 + std::chrono::minutes(5);
        while ((an.store.SystemState() & vksim::kStateRun) != 0 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        an.mon.Stop();
        // Part of the measured time, because the file has to be complete before it is opened
        // below.
        VKCAPTURE::WaitAutoStopIdle(20000);
        lib += Seconds(t0);
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        VKCAPTURE::Walker w(VKCAPTURE::Source::Descriptor(fd));
        VKCAPTURE::Section s;
        // The tests run in this order because the section is filled in by the search. If one
        // fails, the whole run counts as missing and no contents are compared.
        if (!w.Open() || !w.Find(FILESECTIONID_MONDATA, &s) || s.qwLength != 4 * records) {
            missing += records;
        } else {
            // 1 MiB is a multiple of 4, so a record does not straddle two full chunks.
            std::vector<BYTE> chunk(1 << 20);
            for (std::uint64_t at = 0; at < s.qwLength; at += chunk.size()) {
                const size_t n = w.ReadBody(s, at, chunk.data(), chunk.size());
                for (size_t k = 0; k + 4 <= n; k += 4) {
                    BYTE r[4];
                    // The file offset gives the record's number: the second chunk starts at
                    // 1,048,576, so its byte 8 belongs to record 262,146.
                    monitor_it::StoredOf((at + k) / 4, r);
                    wrong += std::memcmp(r, &chunk[k], 4) != 0;
                }
            }
        }
        close(fd);
        unlink(path.c_str());
        // 3.5 raw bytes per record on average, so the baseline carries 939,524,096 bytes rather
        // than the size of the stored data.
        tcp += PlainTcpSeconds(records * 28 / 8);
    }
    // Works only on an empty directory, hence the unlink in the loop.
    rmdir(dir);
    state.counters["lib_MBps"] =
        static_cast<double>(records * 28 / 8) * static_cast<double>(state.iterations()) / lib / 1e6;
    state.counters["ratio_to_tcp"] = tcp / lib;
    state.counters["wrong"] = static_cast<double>(wrong);
    state.counters["missing"] = static_cast<double>(missing);
}
BENCHMARK(BM_DeliveryToFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
