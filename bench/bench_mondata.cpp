// Monitor record conversions in MB/s of raw input against memcpy of the same bytes, measured in
// the same run. "ratio_to_memcpy" is the conversion's throughput divided by memcpy's (goal: at
// least 0.05).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "simple/MonDataConvert.h"

namespace {

// Fills a buffer with 16 MiB of synthetic raw input, then alternates in the timing loop between
// one conversion and a best-of-five memcpy of the same bytes. Both sides are timed with clock
// readings of their own, and the ratio counters come from those sums, not from the benchmark
// library's timer. The record formats share one template, the BERT conversion has its own
// function, and both use the same memcpy helper, whose fixed target buffer limits a source to this
// size.
constexpr size_t kTotal = size_t{16} << 20;

// Raw records of every class in a random mix, as a measurement delivers them.
std::vector<BYTE> RawStream(bool charactersOnly)
{
    std::vector<BYTE> b;
    b.reserve(kTotal + 4);
    // The fixed seed gives the same bytes on every run, so results stay comparable.
    std::mt19937 rng(7);
    const BYTE kinds[] = {0x21, 0x45, 0x65, 0x00, 0x04, 0x10, 0x39, 0x01};
    while (b.size() < kTotal) {
        const BYTE s = charactersOnly ? kinds[rng() % 3] : kinds[rng() % 8];
        b.push_back(s);
        b.push_back(static_cast<BYTE>(rng()));
        // Bit 0x40 decides the length: 0x45 and 0x65 have it set and end after 2 bytes, while 0x21
        // has it clear and takes 2 more.
        if ((s & 0x40) == 0) {
            b.push_back(static_cast<BYTE>(0x20 | (rng() & 0x1F)));
            b.push_back(static_cast<BYTE>(rng()));
        }
    }
    // The last record can run past the total and is cut here, so the stream may end inside a
    // record.
    b.resize(kTotal);
    return b;
}

double MemcpySeconds(const std::vector<BYTE>& src)
{
    // Static, so the allocation and the first touch of its pages stay outside the timed copies.
    static std::vector<BYTE> dst(kTotal);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), src.size());
        // Nothing reads the target, so without this the compiler could drop the copy.
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

template <size_t (*Convert)(BYTE*, size_t, const BYTE*, size_t, size_t*)>
void BM_Convert(benchmark::State& state)
{
    const std::vector<BYTE> raw = RawStream(state.range(0) != 0);
    std::vector<BYTE> out(2 * kTotal + 8);
    double convert = 0, copy = 0;
    size_t written = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        written = Convert(out.data(), out.size(), raw.data(), raw.size(), nullptr);
        benchmark::DoNotOptimize(written);
        benchmark::ClobberMemory();
        convert += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        copy += MemcpySeconds(raw);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    // Equal byte counts make the time ratio a throughput ratio: 2 ms of memcpy against 20 ms of
    // conversion gives 0.1.
    state.counters["ratio_to_memcpy"] = copy / convert;
    state.counters["raw_MBps"] = static_cast<double>(kTotal) * static_cast<double>(state.iterations()) / convert / 1e6;
    state.counters["out_bytes"] = static_cast<double>(written);
}

// Argument 0: every record class; 1: character records only.
BENCHMARK_TEMPLATE(BM_Convert, VKMONDATA::ConvertFormat1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Convert, VKMONDATA::ConvertFormat2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ConvertBert(benchmark::State& state)
{
    std::vector<BYTE> raw(kTotal / 64 * 64);
    std::mt19937 rng(3);
    for (auto& b : raw)
        b = static_cast<BYTE>(rng());
    // 88 output bytes per 64 input bytes: 262,144 blocks need 23,068,672 bytes.
    std::vector<BYTE> out(raw.size() / 64 * 88);
    double convert = 0, copy = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(VKMONDATA::ConvertBert(out.data(), out.size(), raw.data(), raw.size(), nullptr));
        benchmark::ClobberMemory();
        convert += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        copy += MemcpySeconds(raw);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(raw.size()));
    state.counters["ratio_to_memcpy"] = copy / convert;
}
BENCHMARK(BM_ConvertBert)->Unit(benchmark::kMillisecond);

}  // namespace
