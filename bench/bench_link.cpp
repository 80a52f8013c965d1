// V2 link codec throughput against memcpy of the same payload, measured in the same run.
// Each benchmark reports "ratio_to_memcpy": its throughput divided by memcpy's.
#include "remote/link/RemoteIoCodec.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t kTotal = 1 << 20;
constexpr size_t kHeader = 8;
constexpr size_t kData = 1014;
constexpr size_t kChunk = 1024;

std::vector<VK_BYTE> Payload(bool allEscaped)
{
    std::vector<VK_BYTE> p(kTotal);
    std::mt19937 rng(42);
    const VK_BYTE special[] = {0x10, 0x11, 0x13, 0x16};
    for (auto& b : p)
        b = allEscaped ? special[rng() % 4] : static_cast<VK_BYTE>(rng());
    return p;
}

// Seconds per pass of memcpy over kTotal bytes, the baseline of every ratio.
double MemcpySeconds()
{
    static const double seconds = [] {
        std::vector<VK_BYTE> src = Payload(false);
        std::vector<VK_BYTE> dst(kTotal);
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 200; ++i) {
                std::memcpy(dst.data(), src.data(), kTotal);
                benchmark::ClobberMemory();
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 200;
            best = std::min(best, s);
        }
        return best;
    }();
    return seconds;
}

void SetRatio(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    // Iteration time is the mean per pass; memcpy's is its best, so the ratio errs low.
    state.counters["ratio_to_memcpy"] = benchmark::Counter(
        MemcpySeconds() * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

size_t EncodeAll(const std::vector<VK_BYTE>& payload, std::vector<VK_BYTE>& wire, VK_BYTE* seq)
{
    size_t at = 0;
    for (size_t off = 0; off < payload.size(); off += kHeader + kData) {
        const size_t n = std::min(kHeader + kData, payload.size() - off);
        const size_t h = std::min(kHeader, n);
        VK_BYTE frame[4104];
        REMOTEIO_V2ENCODER enc;
        RemoteIo_V2EncodeBegin_(&enc, frame, sizeof frame);
        const VK_BYTE lead[2] = {0x44, (*seq)++};
        RemoteIo_V2EncodeAdd_(&enc, lead, 2);
        RemoteIo_V2EncodeAdd_(&enc, payload.data() + off, h);
        RemoteIo_V2EncodeAdd_(&enc, payload.data() + off + h, n - h);
        const size_t len = RemoteIo_V2EncodeEnd_(&enc);
        if (wire.size() < at + len)
            wire.resize(at + len);
        std::memcpy(wire.data() + at, frame, len);
        at += len;
    }
    wire.resize(at);
    return at;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<VK_BYTE> src = Payload(false);
    std::vector<VK_BYTE> dst(kTotal);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), kTotal);
        benchmark::ClobberMemory();
    }
    SetRatio(state);
}

void BM_V2Encode(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(state.range(0) != 0);
    VK_BYTE frame[4104];
    VK_BYTE seq = 0;
    for (auto _ : state) {
        for (size_t off = 0; off < payload.size(); off += kHeader + kData) {
            const size_t n = std::min(kHeader + kData, payload.size() - off);
            const size_t h = std::min(kHeader, n);
            REMOTEIO_V2ENCODER enc;
            RemoteIo_V2EncodeBegin_(&enc, frame, sizeof frame);
            const VK_BYTE lead[2] = {0x44, seq++};
            RemoteIo_V2EncodeAdd_(&enc, lead, 2);
            RemoteIo_V2EncodeAdd_(&enc, payload.data() + off, h);
            RemoteIo_V2EncodeAdd_(&enc, payload.data() + off + h, n - h);
            benchmark::DoNotOptimize(RemoteIo_V2EncodeEnd_(&enc));
            benchmark::ClobberMemory();
        }
    }
    SetRatio(state);
}

void BM_V2Decode(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(state.range(0) != 0);
    std::vector<VK_BYTE> wire;
    VK_BYTE seq = 0;
    EncodeAll(payload, wire, &seq);
    std::vector<VK_BYTE> buf(REMOTEIO_COLLECT_LIMIT + REMOTEIO_COLLECT_SLACK);
    size_t frames = 0;
    for (auto _ : state) {
        REMOTEIO_V2COLLECT c;
        RemoteIo_V2CollectReset_(&c);
        bool inFrame = false;
        for (size_t at = 0; at < wire.size(); at += kChunk) {
            const VK_BYTE* chunk = wire.data() + at;
            const size_t len = std::min(kChunk, wire.size() - at);
            size_t i = 0;
            while (i < len) {
                if (!inFrame) {
                    inFrame = chunk[i++] == REMOTEIO_V2_FLAG;
                    continue;
                }
                i += RemoteIo_V2Collect_(&c, buf.data(), chunk + i, len - i);
                if (i < len) {
                    ++i;
                    if (RemoteIo_V2CollectComplete_(&c) && RemoteIo_V2FrameIntact_(buf.data(), c.length))
                        ++frames;
                    RemoteIo_V2CollectReset_(&c);
                }
            }
        }
        benchmark::DoNotOptimize(frames);
    }
    const size_t expected = (kTotal + kHeader + kData - 1) / (kHeader + kData);
    if (frames != expected * static_cast<size_t>(state.iterations()))
        state.SkipWithError("decoder lost frames");
    SetRatio(state);
}

void BM_Fcs16Bytewise(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteIo_Fcs16Bytewise_(0xFFFF, payload.data(), payload.size()));
    SetRatio(state);
}

void BM_Fcs16Slice8(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteIo_Fcs16Slice8_(0xFFFF, payload.data(), payload.size()));
    SetRatio(state);
}

void BM_Fcs16(benchmark::State& state)
{
    const std::vector<VK_BYTE> payload = Payload(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(RemoteIo_Fcs16(0xFFFF, payload.data(), payload.size()));
    SetRatio(state);
}

}  // namespace

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_V2Encode)->ArgName("all_escaped")->Arg(0)->Arg(1);
BENCHMARK(BM_V2Decode)->ArgName("all_escaped")->Arg(0)->Arg(1);
BENCHMARK(BM_Fcs16Bytewise);
BENCHMARK(BM_Fcs16Slice8);
BENCHMARK(BM_Fcs16);
