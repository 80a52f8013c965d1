// Saving monitor data into a capture data file against plain write() of the same blocks to a
// file in the same directory, measured in the same run. "ratio_to_write" is the writer's
// throughput divided by write()'s (goal: at least 0.8).
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "capture/CaptureSaveFile.h"

namespace {

// The size is settled once, before main runs: 67,108,864 bytes, or 1,048,576 in smoke mode. Both
// are multiples of 4, so Records fills the buffer to its last byte.
const size_t kTotal = VkBenchSize(size_t{64} << 20, size_t{1} << 20);

// Blocks of 4-byte records (stored unchanged), or of mixed 2- and 4-byte records (widened).
std::vector<BYTE> Records(bool mixed)
{
    std::vector<BYTE> b(kTotal);
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        // Odd groups of four bytes hold two 2-byte records, even ones a single 4-byte record. At i
        // = 260 the group number is 65, so the bytes are 45 04 65 01.
        if (mixed && (i / 4) % 2 == 1) {
            b[i] = 0x45;
            b[i + 1] = static_cast<BYTE>(i);
            b[i + 2] = 0x65;
            b[i + 3] = static_cast<BYTE>(i >> 8);
        } else {
            b[i] = 0x21;
            b[i + 1] = static_cast<BYTE>(i);
            b[i + 2] = 0x22;
            b[i + 3] = static_cast<BYTE>(i >> 8);
        }
    }
    return b;
}

std::string TempDir()
{
    // The directory is made on the first call and shared by all later passes. mkdtemp replaces the
    // X's in place, which is why the template is a writable array.
    static std::string dir = [] {
        char d[] = "/tmp/vkbenchXXXXXX";
        return std::string(mkdtemp(d) != nullptr ? d : "/tmp");
    }();
    return dir;
}

double Seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// One pass of plain write() over the blocks into a fresh file.
double WritePass(const std::vector<BYTE>& data, size_t block)
{
    const std::string path = TempDir() + "/plain.dat";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const auto t0 = std::chrono::steady_clock::now();
    for (size_t at = 0; at < data.size(); at += block) {
        // With 4000-byte blocks the full size leaves a last block of 864 bytes. 4000 and 1024 are
        // both multiples of 4, so no 4-byte group is split between two blocks.
        const size_t n = std::min(block, data.size() - at);
        // A short write counts as a failure. This also catches a failed open, since write() on
        // descriptor -1 returns -1.
        if (write(fd, data.data() + at, n) != static_cast<ssize_t>(n))
            std::abort();
    }
    close(fd);
    const double s = Seconds(t0);
    unlink(path.c_str());
    return s;
}

double SavePass(const std::vector<BYTE>& data, size_t block)
{
    std::string path = TempDir() + "/capture.dat";
    const auto t0 = std::chrono::steady_clock::now();
    if (!CreateSaveFile(&path[0], 0x40000000))
        std::abort();
    for (size_t at = 0; at < data.size(); at += block) {
        const size_t n = std::min(block, data.size() - at);
        // The same data serves every pass, so the cast relies on Save leaving the bytes as they
        // are.
        if (Save(const_cast<BYTE*>(data.data() + at), static_cast<DWORD>(n)) != 0)
            std::abort();
    }
    // Closing belongs to the timed part, as it does in WritePass; removing the file does not.
    CloseSaveFile();
    const double s = Seconds(t0);
    unlink(path.c_str());
    return s;
}

void BM_Save(benchmark::State& state, bool mixed)
{
    const std::vector<BYTE> data = Records(mixed);
    const size_t block = static_cast<size_t>(state.range(0));
    double save = 0, plain = 0;
    // Both passes run in each iteration, so a change in disk load touches both sums. The time the
    // library prints covers the two together; the counters below use the separate sums.
    for (auto _ : state) {
        plain += WritePass(data, block);
        save += SavePass(data, block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
    // Both sides move the same bytes, so the inverse ratio of the times is the ratio of the
    // throughputs: 0.08 s plain and 0.10 s saved give 0.8.
    state.counters["ratio_to_write"] = plain / save;
    state.counters["save_MBps"] = static_cast<double>(kTotal) * static_cast<double>(state.iterations()) / save / 1e6;
    state.counters["write_MBps"] = static_cast<double>(kTotal) * static_cast<double>(state.iterations()) / plain / 1e6;
}

void BM_SaveStored(benchmark::State& state) { BM_Save(state, false); }
void BM_SaveMixed(benchmark::State& state) { BM_Save(state, true); }

BENCHMARK(BM_SaveStored)->Arg(1024)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveMixed)->Arg(1024)->Arg(4000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
