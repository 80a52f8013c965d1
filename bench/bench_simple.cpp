// Simple API costs, each against a baseline measured in the same run:
// - a 256 MiB capture body fetched with the simple API (CVKRemote::GetMonDataBody2, the block
//   collected in the wrapper's receive buffer) against the same block fetched with the remote
//   API into a caller buffer, from two simulators serving the same generated stream; counter
//   "simple_to_remote" is the median of each iteration's time ratio (goal: at most 1.10);
// - the resident memory that loading libVKPC2.so and calling VKGetDllVersion adds, against
//   the resident memory of the process before loading (counters "rss_added_kib" and
//   "rss_added_ratio"; the limit is 10 MiB).
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VKPC.h"
#include "VKRemote.h"
#include "simple/CVKRemote.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimStore.h"
#include "vksim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both simulators, the caller's buffer and the length checks use this one size, so the two fetches
// always move the same amount. It must not drop below 131072, because SameAsGenerated compares
// 65536-byte windows, one of them starting at the middle.
const std::size_t kBody = VkBenchSize(256u << 20, 1u << 20);
constexpr unsigned kSeed = 77;

// Takes its own copy, so sorting leaves the caller's samples in order. An even count yields the
// upper of the two middle values: {1, 2, 3, 4} gives 3. An empty vector gives 0.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Counts completions instead of holding a flag, so a waiter compares against an earlier count and
// nothing has to be reset between requests. The mutex guards the count.
struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    int done = 0;
};

// The first parameter is the Waiter address that RemoteClient passed to VKRemote_AttachCallback.
// The count changes under the mutex, so Run cannot miss it between testing its condition and going
// to sleep.
void OnComplete(VK_INTPTR p, VKREMOTE_REQUEST*)
{
    auto* w = reinterpret_cast<Waiter*>(p);
    std::lock_guard<std::mutex> g(w->mu);
    ++w->done;
    w->cv.notify_all();
}

// A remote object of the application's own, connected to a simulator.
class RemoteClient {
public:
    // The port option and the callback are in place before the object is opened, and the connect
    // request then goes through the same Run as later transfers. The outcome of that connect is
    // kept in ok, which the benchmark tests before each transfer.
    explicit RemoteClient(std::uint16_t port)
    {
        VKRemote_Create(&handle);
        VKREMOTE_PORTOPTION po;
        std::memset(&po, 0, sizeof po);
        po.cbSize = sizeof po;
        po.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        std::snprintf(po.HostName, sizeof po.HostName, "127.0.0.1");
        std::snprintf(po.SerialService, sizeof po.SerialService, "%u", static_cast<unsigned>(port));
        VKRemote_SetPortOption(handle, &po);
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = OnComplete;
        VKRemote_AttachCallback(handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&waiter));
        VKRemote_Open(handle);
        VKRemote_CreateRequest(handle, &request);
        request->nCode = VKREMOTE_REQUEST_CONNECT;
        ok = Run() == VK_RESULT_NOERROR;
    }
    ~RemoteClient()
    {
        // The waiter is a member, so it is still alive while this body runs and a completion
        // delivered during the close has a valid target. The handle goes last because the close
        // needs it.
        VKRemote_Close(handle);
        VKRemote_ReleaseRequest(request);
        VKRemote_Release(handle);
    }
    VK_RESULT Run()
    {
        std::unique_lock<std::mutex> g(waiter.mu);
        // The count is read before the request is submitted. A completion that arrives before the
        // wait starts still counts: with before at 1 it makes done 2, and the wait returns at
        // once.
        const int before = waiter.done;
        // The mutex is not recursive and OnComplete takes it, so it must be free during the
        // submission in case the completion comes before that call returns.
        g.unlock();
        const VK_RESULT r = VKRemote_Request(handle, request);
        if (VK_FAILED(r))
            return r;
        g.lock();
        // The predicate absorbs spurious wakeups. After 60 seconds without a new completion the
        // caller gets a timeout instead of hanging.
        if (!waiter.cv.wait_for(g, std::chrono::seconds(60), [&] { return waiter.done > before; }))
            return VK_RESULT_TIMEOUT;
        return request->vkResult;
    }

    Waiter waiter;
    VKREMOTE* handle = nullptr;
    VKREMOTE_REQUEST* request = nullptr;
    bool ok = false;
};

bool SameAsGenerated(const BYTE* p, std::size_t n)
{
    std::vector<BYTE> want(65536);
    // Compares three windows rather than the whole body, which keeps the check short. For 256 MiB
    // they start at 0, 134217728 and 268369920, so a transfer that is cut short or shifted shows
    // up at the middle or the end.
    for (std::size_t at : {std::size_t{0}, n / 2, n - want.size()}) {
        vksim::GeneratedBytes(kSeed, at, want.data(), want.size());
        if (std::memcmp(p + at, want.data(), want.size()) != 0)
            return false;
    }
    return true;
}

void BM_CaptureBody256MiB(benchmark::State& state)
{
    // Each API has a simulator of its own, and both generate the block from the same size and
    // seed, so one SameAsGenerated check serves both results.
    vksim::Simulator simpleSim;
    vksim::SimStore store(simpleSim);
    store.Blocks().SetGenerated(vksim::kItemMonDataBody, kBody, kSeed);
    vksim::Simulator remoteSim;
    vksim::SimBlocks remoteBlocks(remoteSim);
    remoteBlocks.SetGenerated(vksim::kItemMonDataBody, kBody, kSeed);
    if (!simpleSim.Start() || !remoteSim.Start()) {
        state.SkipWithError("simulators did not start");
        return;
    }
    std::string address = "127.0.0.1:" + std::to_string(simpleSim.Port());
    if (VKConnect(address.data()) != 1) {
        state.SkipWithError("simple API did not connect");
        return;
    }
    RemoteClient remote(remoteSim.Port());
    std::vector<BYTE> dest(kBody);
    std::vector<double> simple, base, ratios;
    for (auto _ : state) {
        DWORD len = 0;
        auto t0 = Clock::now();
        const HRESULT hr = global_this_pointer->GetMonDataBody2(&len);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        // The clock has already been read here, so comparing the data is not part of the measured
        // time. The simple API leaves the block in m_buffer, and len must match the full size.
        if (hr != VK_RESULT_NOERROR || len != kBody || !SameAsGenerated(global_this_pointer->m_buffer, kBody)) {
            state.SkipWithError("simple API fetch failed");
            break;
        }
        // The request object is reused, and its last code may be the connect from the constructor,
        // so the code and the block fields are filled in again for each transfer.
        remote.request->nCode = VKREMOTE_REQUEST_GETBLOCK;
        remote.request->GetBlock.dwItem = vksim::kItemMonDataBody;
        remote.request->GetBlock.pDestination = dest.data();
        remote.request->GetBlock.cbSize = dest.size();
        t0 = Clock::now();
        // A client that failed to connect sends nothing and takes the same error path as a failed
        // transfer.
        const VK_RESULT r = remote.ok ? remote.Run() : VK_RESULT_FAILED;
        const double b = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r != VK_RESULT_NOERROR || remote.request->GetBlock.cbCount != kBody ||
            !SameAsGenerated(dest.data(), kBody)) {
            state.SkipWithError("remote API fetch failed");
            break;
        }
        simpleSim.ClearRecord();
        remoteSim.ClearRecord();
        simple.push_back(s);
        base.push_back(b);
        // The ratio pairs two fetches made back to back, so a slow spell of the machine tends to
        // affect both. For example, 0.22 s against 0.20 s gives 1.10.
        ratios.push_back(b > 0 ? s / b : 0);
    }
    VKDisconnect();
    // The three vectors grow together, so testing one is enough. If the first iteration fails, no
    // counters are set.
    if (!simple.empty()) {
        state.counters["simple_MiB_per_s"] = static_cast<double>(kBody) / 1048576.0 / Median(simple);
        state.counters["remote_MiB_per_s"] = static_cast<double>(kBody) / 1048576.0 / Median(base);
        state.counters["simple_to_remote"] = Median(ratios);
    }
}
BENCHMARK(BM_CaptureBody256MiB)->Unit(benchmark::kMillisecond)->Iterations(VkBenchIterations(3))->UseRealTime();

// Finds the line that starts with the field name followed directly by a colon, so a longer name
// with the same beginning does not match. The number is in KiB; -1 means the file could not be
// opened or has no such line.
long StatusKiB(const char* field)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return -1;
    char line[256];
    long value = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    std::fclose(f);
    return value;
}

void BM_LoadLibraryMemory(benchmark::State& state)
{
    std::vector<double> added;
    long before = 0;
    for (auto _ : state) {
        // Read again in each iteration, so memory that stays resident after an earlier unload
        // counts as already present and not as added.
        before = StatusKiB("VmRSS");
        void* h = dlopen(VKPC2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            state.SkipWithError("cannot load libVKPC2.so");
            break;
        }
        auto version = reinterpret_cast<int (*)(short*)>(dlsym(h, "VKGetDllVersion"));
        short v = 0;
        if (version == nullptr || version(&v) != 1) {
            dlclose(h);
            state.SkipWithError("VKGetDllVersion failed");
            break;
        }
        // Measured while the library is still loaded and after one call into it, so pages touched
        // by loading and by that call are included.
        added.push_back(static_cast<double>(StatusKiB("VmRSS") - before));
        dlclose(h);
    }
    if (!added.empty()) {
        state.counters["rss_added_kib"] = Median(added);
        state.counters["rss_before_kib"] = static_cast<double>(before);
        // Relates the median growth to the reading taken before the last load: 2048 KiB added to
        // 8192 KiB gives 0.25.
        state.counters["rss_added_ratio"] = before > 0 ? Median(added) / static_cast<double>(before) : 0;
    }
}
BENCHMARK(BM_LoadLibraryMemory)->Iterations(VkBenchIterations(5))->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
