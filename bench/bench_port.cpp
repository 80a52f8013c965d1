// Cost of a transmit frame from the pool (create + release) against two baselines measured
// in the same run: a 24-byte memcpy and a plain malloc + free of a frame-sized block.
// Counters "ratio_to_memcpy24" and "ratio_to_malloc" are the pool's rate divided by the
// baseline's (above 1 = faster than the baseline).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "remote/port/RemoteFrame.h"

namespace {

template <typename Op>
double BestSecondsPerOp(Op op)
{
    constexpr int kOps = 200000;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kOps; ++i)
            op();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kOps;
        best = std::min(best, s);
    }
    return best;
}

void Memcpy24()
{
    static unsigned char src[24] = {1, 2, 3};
    static unsigned char dst[24];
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

double Memcpy24Seconds()
{
    static const double s = BestSecondsPerOp(Memcpy24);
    return s;
}

double MallocSeconds()
{
    static const double s = BestSecondsPerOp(MallocFree);
    return s;
}

void SetRatios(benchmark::State& state)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ratio_to_memcpy24"] = benchmark::Counter(Memcpy24Seconds() * n, benchmark::Counter::kIsRate);
    state.counters["ratio_to_malloc"] = benchmark::Counter(MallocSeconds() * n, benchmark::Counter::kIsRate);
}

void BM_FramePoolCreateRelease(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        Memcpy24Seconds();
        MallocSeconds();
        RemoteFrame_ClassInitialize();
    }
    for (auto _ : state) {
        RemoteFrame* pFrame = nullptr;
        if (VK_FAILED(RemoteFrame_Create(&pFrame))) {
            state.SkipWithError("RemoteFrame_Create failed");
            break;
        }
        benchmark::DoNotOptimize(pFrame);
        RemoteFrame_Release(pFrame);
    }
    SetRatios(state);
    if (state.thread_index() == 0)
        RemoteFrame_ClassFinalize();
}
// Several threads share the pool and its lock, as the ports of several connections do.
BENCHMARK(BM_FramePoolCreateRelease)->Threads(1)->Threads(4)->UseRealTime();

void BM_Memcpy24(benchmark::State& state)
{
    for (auto _ : state)
        Memcpy24();
    SetRatios(state);
}
BENCHMARK(BM_Memcpy24);

void BM_MallocFree(benchmark::State& state)
{
    for (auto _ : state)
        MallocFree();
    SetRatios(state);
}
BENCHMARK(BM_MallocFree);

}  // namespace

BENCHMARK_MAIN();
