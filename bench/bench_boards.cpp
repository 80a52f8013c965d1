// Reading the LAN-board setup sections against memcpy of the same bytes, measured in the same
// run. Each read benchmark reports "ratio_to_memcpy": its throughput divided by memcpy's for a
// section of the same size (1 would be as fast as copying the bytes).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "NemoraSetup.h"
#include "XB7E_Setup.h"
#include "XB7G_Setup.h"

namespace {

template <class Section, class Init>
std::vector<BYTE> SectionBytes(Init init)
{
    Section s;
    init(&s);
    std::vector<BYTE> bytes(sizeof s);
    std::memcpy(bytes.data(), &s, sizeof s);
    return bytes;
}

// Best seconds per memcpy of n bytes, measured when asked so that it runs under the same
// conditions as the benchmark it is the baseline of.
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

// Throughput relative to memcpy of the same bytes: the baseline's time over the measured one.
void SetRatio(benchmark::State& state, size_t n, double secondsPerIteration)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
    state.counters["ratio_to_memcpy"] = MemcpySeconds(n) / secondsPerIteration;
}

template <class Loop>
double TimeLoop(benchmark::State& state, Loop loop)
{
    const auto t0 = std::chrono::steady_clock::now();
    loop();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return total / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

template <class Section, class Init, class Read>
void ReadSection(benchmark::State& state, Init init, Read read)
{
    const std::vector<BYTE> bytes = SectionBytes<Section>(init);
    Section out;
    const double seconds = TimeLoop(state, [&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(bytes.data());
            benchmark::DoNotOptimize(read(&out, bytes.data(), static_cast<DWORD>(bytes.size())));
            benchmark::ClobberMemory();
        }
    });
    if (read(&out, bytes.data(), static_cast<DWORD>(bytes.size())) != IRESULT_NOERROR)
        state.SkipWithError("the initialized section did not read back");
    SetRatio(state, bytes.size(), seconds);
}

void BM_MemcpySection(benchmark::State& state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<BYTE> src(n, 0x5A);
    std::vector<BYTE> dst(n);
    const double seconds = TimeLoop(state, [&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(src.data());
            std::memcpy(dst.data(), src.data(), n);
            benchmark::ClobberMemory();
        }
    });
    SetRatio(state, n, seconds);
}

void BM_ReadNemoraSection(benchmark::State& state)
{
    ReadSection<NEMORA::VK_NEMORASETUPSECTION>(state, NEMORA::InitializeNemoraSetupSection,
                                               NEMORA::ReadNemoraSetupSection);
}

void BM_ReadXb7gSection(benchmark::State& state)
{
    ReadSection<XB7G::VK_ANASETUPSECTION>(state, XB7G::InitializeNemoraSetupSection, XB7G::ReadNemoraSetupSection);
}

void BM_ReadXb7eSection(benchmark::State& state)
{
    ReadSection<XB7E::VK_ANASETUPSECTION>(state, XB7E::InitializeNemoraSetupSection, XB7E::ReadNemoraSetupSection);
}

}  // namespace

BENCHMARK(BM_MemcpySection)->Arg(592)->Arg(924)->Arg(1400);
BENCHMARK(BM_ReadNemoraSection);
BENCHMARK(BM_ReadXb7gSection);
BENCHMARK(BM_ReadXb7eSection);
