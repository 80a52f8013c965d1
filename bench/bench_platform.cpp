// Cost of the platform primitives against baselines measured in the same run: the recursive
// critical section against std::mutex, a message post+get round trip against a 24-byte memcpy,
// and the log calls while the log is off against a call of an empty function.
// Each iteration times one batch of the subject and one of the baseline back to back, so both
// see the same machine load; the ratio counters are the figures to read.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKMessagePipe.h"

namespace {

using Clock = std::chrono::steady_clock;
// Operations between two clock readings. A single lock or copy is so short that reading the clock
// around it would dominate the result; over 256 of them that cost is spread thin.
constexpr int kBatch = 256;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Sums of seconds for both sides over the same number of operations. One instance belongs to one
// benchmark thread, so it needs no lock.
struct Totals {
    double subject = 0;
    double baseline = 0;
    long ops = 0;

    // Turns the sums into nanoseconds per operation and a ratio: 5.12 microseconds for 256
    // operations is 20 ns. The library adds up counters from several threads by default, so a
    // threaded benchmark has to pass the averaging flag; otherwise 4 threads at 50 ns would show
    // as 200.
    void Report(benchmark::State& state, const char* subjectName, const char* baselineName, const char* ratioName,
                benchmark::Counter::Flags flags = benchmark::Counter::kDefaults)
    {
        state.counters[subjectName] = benchmark::Counter(subject * 1e9 / static_cast<double>(ops), flags);
        state.counters[baselineName] = benchmark::Counter(baseline * 1e9 / static_cast<double>(ops), flags);
        state.counters[ratioName] = benchmark::Counter(baseline > 0 ? subject / baseline : 0, flags);
    }
};

template <typename Subject, typename Baseline>
void RunPaired(benchmark::State& state, Totals& totals, Subject subject, Baseline baseline)
{
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            subject();
        // One reading both ends the subject's batch and starts the baseline's, which leaves no
        // untimed gap between them.
        const auto t1 = Clock::now();
        for (int i = 0; i < kBatch; ++i)
            baseline();
        const auto t2 = Clock::now();
        totals.subject += Seconds(t1 - t0);
        totals.baseline += Seconds(t2 - t1);
        totals.ops += kBatch;
        // Hands the library the subject's time alone, so a benchmark run through here must be
        // registered with UseManualTime. The time it prints is for a batch of 256, not for one
        // operation.
        state.SetIterationTime(Seconds(t1 - t0));
    }
}

void BM_CriticalSectionUncontended(benchmark::State& state)
{
    VK_CRITICAL_SECTION cs;
    VKInitializeCriticalSection(&cs);
    std::mutex m;
    Totals totals;
    RunPaired(
        state, totals,
        [&] {
            VKEnterCriticalSection(&cs);
            // Makes the compiler assume that memory is used here, so the enter and leave remain a
            // real pair around something.
            benchmark::ClobberMemory();
            VKLeaveCriticalSection(&cs);
        },
        [&] {
            m.lock();
            benchmark::ClobberMemory();
            m.unlock();
        });
    totals.Report(state, "cs_ns", "mutex_ns", "cs_vs_mutex");
    state.SetItemsProcessed(totals.ops);
    VKDeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSectionUncontended)->UseManualTime();

void BM_CriticalSectionRecursive(benchmark::State& state)
{
    VK_CRITICAL_SECTION cs;
    VKInitializeCriticalSection(&cs);
    // Held during the whole run, so the timed enter finds the section already owned by this thread
    // and measures nesting from depth 1 to 2 and back. A std::mutex cannot be nested, so its side
    // is a plain lock and unlock.
    VKEnterCriticalSection(&cs);
    std::mutex m;
    Totals totals;
    RunPaired(
        state, totals,
        [&] {
            VKEnterCriticalSection(&cs);
            benchmark::ClobberMemory();
            VKLeaveCriticalSection(&cs);
        },
        [&] {
            m.lock();
            benchmark::ClobberMemory();
            m.unlock();
        });
    // Balances the outer enter; the section must be free before it is deleted below.
    VKLeaveCriticalSection(&cs);
    totals.Report(state, "cs_ns", "mutex_ns", "cs_vs_mutex");
    state.SetItemsProcessed(totals.ops);
    VKDeleteCriticalSection(&cs);
}
BENCHMARK(BM_CriticalSectionRecursive)->UseManualTime();

// Each on its own cache line, so neither side pays for the other's traffic.
alignas(64) VK_CRITICAL_SECTION g_sharedCs = VK_CRITICAL_SECTION_INITIALIZER;
alignas(64) std::mutex g_sharedMutex;
alignas(64) long g_sharedCounter = 0;

// Runs on 2 and 4 threads at once. The locks are globals because each thread calls this function
// with locals of its own, which would never contend.
void BM_CriticalSectionContended(benchmark::State& state)
{
    Totals totals;
    RunPaired(
        state, totals,
        [] {
            VKEnterCriticalSection(&g_sharedCs);
            ++g_sharedCounter;
            VKLeaveCriticalSection(&g_sharedCs);
        },
        [] {
            g_sharedMutex.lock();
            ++g_sharedCounter;
            g_sharedMutex.unlock();
        });
    totals.Report(state, "cs_ns", "mutex_ns", "cs_vs_mutex", benchmark::Counter::kAvgThreads);
    state.SetItemsProcessed(totals.ops);
}
BENCHMARK(BM_CriticalSectionContended)->Threads(2)->Threads(4)->UseManualTime();

void BM_MessageRoundTrip(benchmark::State& state)
{
    VK_MESSAGE_PIPE pipe = VK_MESSAGE_PIPE_INIT;
    if (VKMessage_Open(&pipe) != VK_RESULT_NOERROR) {
        state.SkipWithError("pipe");
        return;
    }
    VK_MESSAGE out{};
    out.dwCode = 3;
    VK_MESSAGE in{};
    VK_MESSAGE copy{};
    long failures = 0;
    Totals totals;
    RunPaired(
        state, totals,
        [&] {
            // Post and get run on the same thread, so no thread switch is included. If the post
            // fails, the get is skipped and the pair counts as one failure, reported after the
            // loop to keep error handling out of the timed code.
            if (VKMessage_Post(&pipe, &out) != VK_RESULT_NOERROR || VKMessage_Get(&pipe, &in) != VK_RESULT_NOERROR)
                ++failures;
            benchmark::DoNotOptimize(in);
        },
        [&] {
            // Makes the source's contents unknown to the compiler, which could otherwise replace
            // the copy with stored constants.
            benchmark::DoNotOptimize(&out);
            std::memcpy(&copy, &out, sizeof copy);
            benchmark::DoNotOptimize(copy);
        });
    if (failures != 0)
        state.SkipWithError("post or get failed");
    totals.Report(state, "roundtrip_ns", "memcpy24_ns", "roundtrip_vs_memcpy");
    state.SetItemsProcessed(totals.ops);
    VKMessage_Close(&pipe);
}
BENCHMARK(BM_MessageRoundTrip)->UseManualTime();

// Must not be inlined, since the cost of the call itself is the baseline. The two statements use
// the arguments so that passing them is not optimized away.
__attribute__((noinline)) void EmptyCall(const void* p, int i)
{
    benchmark::DoNotOptimize(p);
    benchmark::DoNotOptimize(i);
}

void BM_LogWhileOff(benchmark::State& state)
{
    // Puts the log into the off state that the timed calls depend on, whatever ran before.
    RemoteLog_Close();
    const unsigned char bytes[24] = {};
    int i = 0;
    Totals totals;
    RunPaired(
        state, totals,
        [&] {
            RemoteLog_Printf(&totals, "Send frame %d\n", ++i);
            RemoteLog_Dump(&totals, "=>", bytes, sizeof bytes);
        },
        [&] {
            // Two empty calls stand against the two log calls, so the ratio compares equal numbers
            // of calls. The counter runs on through both sides: the first batch logs 1 to 256 and
            // its baseline takes 257 to 512.
            EmptyCall(&totals, ++i);
            EmptyCall(bytes, i);
        });
    totals.Report(state, "log_off_ns", "empty_call_ns", "log_off_vs_empty_call");
    state.SetItemsProcessed(totals.ops);
}
BENCHMARK(BM_LogWhileOff)->UseManualTime();

}  // namespace
