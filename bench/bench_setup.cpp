// Reading and checking a whole 5000-byte standard setup section against memcpy of the same
// 5000 bytes, both measured in this run. "ratio_to_memcpy" is memcpy's time per section over
// the measured time per section: 1 would be as fast as copying the bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "VKSetupmTaloren.h"

namespace {

using TALOREN::VK_STDSETUPSECTION;

std::vector<BYTE> SectionBytes(const VK_MODELSELECTION& ms)
{
    auto s = std::make_unique<VK_STDSETUPSECTION>();
    TALOREN::InitializeStdSetupSection(&ms, s.get());
    std::vector<BYTE> bytes(sizeof *s);
    std::memcpy(bytes.data(), s.get(), sizeof *s);
    return bytes;
}

// Best seconds per memcpy of n bytes, taken right before the benchmark it is the baseline of.
double MemcpySeconds(size_t n)
{
    std::vector<BYTE> src(n, 0x5A);
    std::vector<BYTE> dst(n);
    constexpr int kRepeat = 20000;
    double best = 1e9;
    for (int round = 0; round < 9; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRepeat; ++i) {
            benchmark::DoNotOptimize(src.data());
            std::memcpy(dst.data(), src.data(), n);
            benchmark::ClobberMemory();
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kRepeat);
    }
    return best;
}

template <class Body>
void Measure(benchmark::State& state, size_t n, Body body)
{
    const double baseline = MemcpySeconds(n);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double perIteration = total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.counters["ratio_to_memcpy"] = baseline / perIteration;
}

void BM_MemcpySection(benchmark::State& state)
{
    const std::vector<BYTE> src(sizeof(VK_STDSETUPSECTION), 0x5A);
    std::vector<BYTE> dst(src.size());
    Measure(state, src.size(), [&] {
        benchmark::DoNotOptimize(src.data());
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    });
}

// The reader validates the mode, reads every child and runs the consistency pass.
void BM_ReadStdSetupSection(benchmark::State& state, DWORD dwModel, bool fStrict)
{
    const VK_MODELSELECTION ms = {dwModel, VK_EXBOARD_NONE};
    const std::vector<BYTE> bytes = SectionBytes(ms);
    auto out = std::make_unique<VK_STDSETUPSECTION>();
    if (TALOREN::ReadStdSetupSection(&ms, out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), fStrict) !=
        IRESULT_NOERROR) {
        state.SkipWithError("the initialized section did not read back");
        return;
    }
    Measure(state, bytes.size(), [&] {
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(
            TALOREN::ReadStdSetupSection(&ms, out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), fStrict));
        benchmark::ClobberMemory();
    });
}

// The consistency pass alone over an already read setup.
void BM_CheckStdSetup(benchmark::State& state, DWORD dwModel)
{
    const VK_MODELSELECTION ms = {dwModel, VK_EXBOARD_NONE};
    auto s = std::make_unique<VK_STDSETUPSECTION>();
    TALOREN::InitializeStdSetupSection(&ms, s.get());
    Measure(state, sizeof(VK_STDSETUPSECTION), [&] {
        benchmark::DoNotOptimize(TALOREN::CheckStdSetup(&ms, &s->Body));
        benchmark::ClobberMemory();
    });
}

BENCHMARK(BM_MemcpySection);
BENCHMARK_CAPTURE(BM_ReadStdSetupSection, duna2, VK_MODEL_DUNA2, false);
BENCHMARK_CAPTURE(BM_ReadStdSetupSection, kappa2_hsttl_strict, VK_MODEL_KAPPA2_HSTTL, true);
BENCHMARK_CAPTURE(BM_CheckStdSetup, duna2, VK_MODEL_DUNA2);

}  // namespace

BENCHMARK_MAIN();
