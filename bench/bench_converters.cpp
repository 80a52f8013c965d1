// Block download through an OMBRA converter against the same download over plain TCP, both
// from the in-process analyzer simulator and measured in the same run, alternating, so that
// the figure shows what the packet wrapping (write requests answered one at a time, data
// packets to unwrap) costs. Counter "ratio_to_tcp" is the median over iterations of the TCP
// download's time divided by the OMBRA download's (1.0 = as fast as plain TCP).
#include "BenchSmoke.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "VKRemote.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimOmbra.h"
#include "vksim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

// Used for the generated block and for the destination buffer alike; Download treats any other
// count as a failure.
constexpr std::size_t kBlock = 4 * 1024 * 1024;

struct Completion {
    std::mutex mu;
    std::condition_variable cv;
    VKREMOTE_REQUEST* last = nullptr;
    unsigned count = 0;
};

// One remote object connected to an analyzer, directly or through the converter.
class Connection {
public:
    // Each step that fails returns early and leaves ok_ false. The object still counts as
    // constructed, so the destructor runs and has to accept whatever part was set up.
    Connection(bool fOmbra) : blocks_(sim_)
    {
        VKREMOTE_PORTOPTION po;
        std::memset(&po, 0, sizeof po);
        po.cbSize = sizeof po;
        std::snprintf(po.HostName, sizeof po.HostName, "127.0.0.1");
        po.Baudrate = 115200;
        std::uint16_t port = 0;
        if (fOmbra) {
            ombra_ = std::make_unique<vksim::SimOmbra>();
            // The converter is given the simulator object itself, so in this branch sim_ is not
            // started on a port of its own and the remote object connects to the converter's port.
            if (!ombra_->Start(&sim_))
                return;
            port = ombra_->Port();
            po.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_OMBRA1;
        } else {
            if (!sim_.Start())
                return;
            port = sim_.Port();
            po.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        }
        std::snprintf(po.SerialService, sizeof po.SerialService, "%u", static_cast<unsigned>(port));
        // The block is in place under the item number that Download asks for before any connection
        // is made.
        blocks_.SetGenerated(vksim::kItemMonDataBody, kBlock, 3);
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        // A lambda without captures converts to the plain function pointer the table needs; its
        // state comes in through p, the address of done_.
        t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
            auto* c = reinterpret_cast<Completion*>(p);
            std::lock_guard<std::mutex> g(c->mu);
            c->last = r;
            ++c->count;
            c->cv.notify_all();
        };
        if (VKRemote_Create(&remote_) != VK_RESULT_NOERROR ||
            VKRemote_SetPortOption(remote_, &po) != VK_RESULT_NOERROR ||
            VKRemote_AttachCallback(remote_, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&done_)) != VK_RESULT_NOERROR ||
            VKRemote_Open(remote_) != VK_RESULT_NOERROR ||
            VKRemote_CreateRequest(remote_, &request_) != VK_RESULT_NOERROR)
            return;
        request_->nCode = VKREMOTE_REQUEST_CONNECT;
        // The connect request uses the same path as the downloads, so ok_ becomes true only after
        // a completed connection.
        ok_ = Run() == VK_RESULT_NOERROR;
    }
    ~Connection()
    {
        // Either pointer may be null after a failed constructor. The remote object is closed
        // first, so that the request is no longer in use on an open port when it is released.
        if (remote_ != nullptr)
            VKRemote_Close(remote_);
        if (request_ != nullptr)
            VKRemote_ReleaseRequest(request_);
        if (remote_ != nullptr)
            VKRemote_Release(remote_);
    }
    bool Ok() const { return ok_; }

    // Seconds for one whole download, or a negative value when it failed.
    double Download(std::vector<unsigned char>& dest)
    {
        request_->nCode = VKREMOTE_REQUEST_GETBLOCK;
        request_->GetBlock.dwItem = vksim::kItemMonDataBody;
        request_->GetBlock.pDestination = dest.data();
        request_->GetBlock.cbSize = dest.size();
        const auto t0 = Clock::now();
        VK_RESULT r = Run();
        const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
        // A successful result is not enough: the byte count must also match the whole buffer, or a
        // short transfer would pass for a fast one. Elapsed time on a steady clock is never
        // negative, so -1.0 is free to mean failure.
        return VK_SUCCEEDED(r) && request_->GetBlock.cbCount == dest.size() ? sec : -1.0;
    }

private:
    // Sends request_ and blocks until its completion. A request that is refused returns its error
    // at once, one without a completion in 30 seconds returns VK_RESULT_TIMEOUT, and any other
    // returns the result stored in the request.
    VK_RESULT Run()
    {
        unsigned before;
        {
            std::lock_guard<std::mutex> g(done_.mu);
            // Taken before sending, so that a completion that comes before the wait begins still
            // satisfies count > before.
            before = done_.count;
        }
        VK_RESULT r = VKRemote_Request(remote_, request_);
        if (VK_FAILED(r))
            return r;
        std::unique_lock<std::mutex> g(done_.mu);
        if (!done_.cv.wait_for(g, std::chrono::seconds(30), [&] { return done_.count > before; }))
            return VK_RESULT_TIMEOUT;
        return request_->vkResult;
    }

    // The order of these members matters. blocks_ is built on sim_, and destruction runs in
    // reverse, so the converter goes before the simulator it was started with, and done_ outlives
    // the closing of the remote object in the destructor body.
    vksim::Simulator sim_;
    vksim::SimBlocks blocks_;
    std::unique_ptr<vksim::SimOmbra> ombra_;
    Completion done_;
    VKREMOTE* remote_ = nullptr;
    VKREMOTE_REQUEST* request_ = nullptr;
    bool ok_ = false;
};

// Sorts its own copy, so the caller's list keeps its order. With an even number of values it takes
// the upper of the middle two: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_OmbraDownloadAgainstTcp(benchmark::State& state)
{
    VKRemote_Initialize();
    {
        // The inner scope makes both connections release their remote objects before
        // VKRemote_Finalize runs.
        Connection tcp(false);
        Connection ombra(true);
        if (!tcp.Ok() || !ombra.Ok()) {
            state.SkipWithError("a connection did not come up");
        } else {
            std::vector<unsigned char> dest(kBlock);
            std::vector<double> tcpTimes, ombraTimes, ratios;
            for (auto _ : state) {
                const double t = tcp.Download(dest);
                const double o = ombra.Download(dest);
                if (t < 0 || o < 0) {
                    state.SkipWithError("a download failed");
                    break;
                }
                tcpTimes.push_back(t);
                ombraTimes.push_back(o);
                // Each ratio comes from two neighbouring downloads, so a load that slows both
                // largely cancels out. 10 ms over TCP and 12.5 ms through the converter give 0.8.
                ratios.push_back(t / o);
            }
            const double mb = static_cast<double>(kBlock) / (1024.0 * 1024.0);
            const double t = Median(tcpTimes);
            const double o = Median(ombraTimes);
            // Median returns 0 when no download finished, and the test keeps that from becoming a
            // division by zero. A median of 0.02 s for 4 MiB gives 200.
            state.counters["ombra_MBps"] = o > 0 ? mb / o : 0;
            state.counters["tcp_MBps"] = t > 0 ? mb / t : 0;
            state.counters["ratio_to_tcp"] = Median(ratios);
        }
    }
    VKRemote_Finalize();
}
// Wall time is used because the calling thread spends a download waiting in Run, which its CPU
// time would hardly show.
BENCHMARK(BM_OmbraDownloadAgainstTcp)->Unit(benchmark::kMillisecond)->Iterations(VkBenchIterations(7))->UseRealTime();

}  // namespace
