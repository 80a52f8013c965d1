// Cost of a transmit frame from the pool (create + release) against baselines run right after
// it in the same benchmark, on the same threads and the same number of times: a 24-byte
// memcpy, malloc + free of a frame-sized block and calloc + free of one (the heap's way to hand
// out a frame with its fields zero, which the goal compares against). Counters "ratio_to_*" are
// the baseline's time per operation divided by the pool's (above 1 = the pool is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "remote/port/RemoteFrame.h"

namespace {

using Clock = std::chrono::steady_clock;

void Memcpy24()
{
    static thread_local unsigned char src[24] = {1, 2, 3};
    static thread_local unsigned char dst[24];
    benchmark::DoNotOptimize(src);
    std::memcpy(dst, src, sizeof(dst));
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
}

void MallocFree()
{
    void* p = std::malloc(sizeof(RemoteFrame));
    benchmark::DoNotOptimize(p);
    std::free(p);
}

void CallocFree()
{
    void* p = std::calloc(1, sizeof(RemoteFrame));
    benchmark::DoNotOptimize(p);
    std::free(p);
}

template <typename Op>
double SecondsPerOp(Op op, benchmark::IterationCount n)
{
    const auto t0 = Clock::now();
    for (benchmark::IterationCount i = 0; i < n; ++i)
        op();
    return std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(n);
}

void BM_FramePoolCreateRelease(benchmark::State& state)
{
    if (state.thread_index() == 0)
        RemoteFrame_ClassInitialize();
    Clock::time_point t0;
    bool fStarted = false;
    for (auto _ : state) {
        if (!fStarted) {
            t0 = Clock::now();
            fStarted = true;
        }
        RemoteFrame* pFrame = nullptr;
        if (VK_FAILED(RemoteFrame_Create(&pFrame))) {
            state.SkipWithError("RemoteFrame_Create failed");
            break;
        }
        benchmark::DoNotOptimize(pFrame);
        RemoteFrame_Release(pFrame);
    }
    const auto n = std::max<benchmark::IterationCount>(state.iterations(), 1);
    const double pool = std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(n);
    const auto avg = benchmark::Counter::kAvgThreads;
    state.counters["ratio_to_memcpy24"] = benchmark::Counter(SecondsPerOp(Memcpy24, n) / pool, avg);
    state.counters["ratio_to_malloc"] = benchmark::Counter(SecondsPerOp(MallocFree, n) / pool, avg);
    state.counters["ratio_to_calloc"] = benchmark::Counter(SecondsPerOp(CallocFree, n) / pool, avg);
    if (state.thread_index() == 0)
        RemoteFrame_ClassFinalize();
}
// Several threads share the pool and its lock, as the ports of several connections do.
BENCHMARK(BM_FramePoolCreateRelease)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
