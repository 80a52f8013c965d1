// 64 remote objects at once, each connected to a simulator of its own and running 1,000
// requests (DWORD reads, 300-byte downloads, key emulations) from 4 application threads while
// 1,000 key notifications per object arrive; every completion and notification is checked as
// in the load test. The baseline, measured in the same run: 64 socket pairs, each with an echo
// thread, and 4 threads per pair that make the same number of 16-byte round trips, 4 in flight.
// Counters: "ratio_to_sockets" (the load's time over the baseline's), "requests_per_s", and
// "problems" (0 unless a completion or notification went wrong).
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "integration/load/LoadScenario.h"

namespace {

using Clock = std::chrono::steady_clock;

load::Options FullSize()
{
    load::Options o;
    o.objects = 64;
    o.requestsPerObject = static_cast<int>(VkBenchSize(1000, 40));
    o.threadsPerObject = 4;
    o.notificationsPerObject = static_cast<int>(VkBenchSize(1000, 20));
    return o;
}

// Round trips of 16 bytes over socket pairs, 4 outstanding per thread, as the load keeps them.
double SocketBaseline(const load::Options& o)
{
    struct Pair {
        int fd[2];
        std::mutex mu;  // one writer at a time on the application end
    };
    std::vector<Pair> pairs(static_cast<size_t>(o.objects));
    std::vector<std::thread> echo;
    for (Pair& p : pairs) {
        socketpair(AF_UNIX, SOCK_STREAM, 0, p.fd);
        echo.emplace_back([&p] {
            char buf[4096];
            for (;;) {
                const ssize_t n = read(p.fd[1], buf, sizeof buf);
                if (n <= 0)
                    return;
                if (write(p.fd[1], buf, static_cast<size_t>(n)) != n)
                    return;
            }
        });
    }
    // Each object's threads share one pair, so a thread waits for its own answers by count.
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    const int perThread = o.requestsPerObject / o.threadsPerObject;
    for (Pair& p : pairs) {
        threads.emplace_back([&p, perThread, &o] {
            const int total = perThread * o.threadsPerObject;
            char msg[16] = {};
            char buf[16 * load::kWindow];
            for (int i = 0; i < total; i += load::kWindow) {
                const int n = std::min(load::kWindow, total - i);
                for (int w = 0; w < n; ++w) {
                    if (write(p.fd[0], msg, sizeof msg) != sizeof msg)
                        return;
                }
                size_t got = 0;
                while (got < sizeof msg * static_cast<size_t>(n)) {
                    const ssize_t r = read(p.fd[0], buf, sizeof msg * static_cast<size_t>(n) - got);
                    if (r <= 0)
                        return;
                    got += static_cast<size_t>(r);
                }
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (Pair& p : pairs)
        shutdown(p.fd[0], SHUT_WR);
    for (std::thread& t : echo)
        t.join();
    for (Pair& p : pairs) {
        close(p.fd[0]);
        close(p.fd[1]);
    }
    return seconds;
}

void BM_SixtyFourAnalyzersUnderLoad(benchmark::State& state)
{
    VKRemote_Initialize();
    const load::Options o = FullSize();
    double loadSeconds = 0;
    double baseSeconds = 0;
    int problems = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string found = load::Run(o);
        loadSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        if (!found.empty()) {
            ++problems;
            state.SkipWithError(found.substr(0, 200).c_str());
        }
        baseSeconds += SocketBaseline(o);
    }
    const double requests =
        static_cast<double>(o.objects) * o.requestsPerObject * static_cast<double>(state.iterations());
    state.counters["requests_per_s"] = loadSeconds > 0 ? requests / loadSeconds : 0;
    state.counters["ratio_to_sockets"] = baseSeconds > 0 ? loadSeconds / baseSeconds : 0;
    state.counters["problems"] = problems;
    VKRemote_Finalize();
}
BENCHMARK(BM_SixtyFourAnalyzersUnderLoad)->Iterations(VkBenchIterations(3))->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
