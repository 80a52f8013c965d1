// Reading a full extended table set ("STB2", 33424 bytes, all 16384 words in use) against
// memcpy of the same bytes, measured in the same run. "ratio_to_memcpy" is the reader's
// throughput divided by memcpy's (1.0 = as fast as copying the section).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "VKSetupmTalorenTables.h"

namespace {

constexpr size_t kSection = sizeof(TALOREN::VK_STDEXTABLESETSECTION);
static_assert(kSection == 33424, "the full extended table set section");

void Put16(std::vector<BYTE>& b, size_t off, unsigned v)
{
    b[off] = static_cast<BYTE>(v);
    b[off + 1] = static_cast<BYTE>(v >> 8);
}

void Put32(std::vector<BYTE>& b, size_t off, DWORD v)
{
    Put16(b, off, v & 0xFFFF);
    Put16(b, off + 2, v >> 16);
}

// 160 tables of 102 words and one of 64 more fill all 16384 words.
std::vector<BYTE> FullExtendedSet()
{
    std::vector<BYTE> b(kSection);
    Put32(b, 0, 0x32425453u);
    Put32(b, 4, 648 + 2 * 16384);
    Put16(b, 8, 160);
    for (unsigned i = 0; i <= 160; ++i) {
        const unsigned top = i < 160 ? 102 * i : 16384;
        Put16(b, 12 + 4 * i, top);
        Put16(b, 14 + 4 * i, i < 160 ? i % 50 : 0);
    }
    for (unsigned w = 0; w < 16384; ++w)
        Put16(b, 656 + 2 * w, w * 31u);
    return b;
}

// Seconds per memcpy of the section: the best of several rounds, so the ratio errs low.
double MemcpySeconds()
{
    static const double seconds = [] {
        const std::vector<BYTE> src = FullExtendedSet();
        std::vector<BYTE> dst(kSection);
        double best = 1e9;
        for (int round = 0; round < 7; ++round) {
            constexpr int kPasses = 2000;
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kPasses; ++i) {
                std::memcpy(dst.data(), src.data(), kSection);
                benchmark::ClobberMemory();
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / kPasses;
            best = std::min(best, s);
        }
        return best;
    }();
    return seconds;
}

void SetRatio(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSection));
    state.counters["ratio_to_memcpy"] =
        benchmark::Counter(MemcpySeconds() * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MemcpyExTableSet(benchmark::State& state)
{
    const std::vector<BYTE> src = FullExtendedSet();
    std::vector<BYTE> dst(kSection);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kSection);
        benchmark::ClobberMemory();
    }
    SetRatio(state);
}

void BM_ReadExTableSetSection(benchmark::State& state)
{
    const std::vector<BYTE> src = FullExtendedSet();
    auto section = std::make_unique<TALOREN::VK_STDEXTABLESETSECTION>();
    if (TALOREN::ReadStdExTableSetSection(section.get(), src.data(), kSection) != IRESULT_NOERROR ||
        section->Body.Info.Pos[160].sTop != 16384) {
        state.SkipWithError("the full extended set was not read");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(TALOREN::ReadStdExTableSetSection(section.get(), src.data(), kSection));
        benchmark::ClobberMemory();
    }
    SetRatio(state);
}

BENCHMARK(BM_MemcpyExTableSet);
BENCHMARK(BM_ReadExTableSetSection);

}  // namespace
