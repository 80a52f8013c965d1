// A remote object connected to the in-process simulator over loopback TCP, with the request
// callbacks recorded. Every wait is bounded.
#ifndef REQUESTS_HARNESS_H
#define REQUESTS_HARNESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "VKRemote.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimIdentity.h"
#include "vksim/SimItems.h"
#include "vksim/SimScreen.h"
#include "vksim/Simulator.h"
#include "support/Loopback.h"

namespace requests_it {

using Millis = std::chrono::milliseconds;
using vksim::Bytes;

// Default bound of the waits below; a wait that runs out returns false, or VK_RESULT_PENDING from
// Run, instead of hanging the test.
constexpr Millis kWait{8000};

// One completion as it looked when reported. The values are copied because the request record
// itself can be submitted again and overwritten.
struct Done {
    VKREMOTE_REQUEST* request;
    int code;
    VK_RESULT result;
};

// Collects what the callbacks report, in order of arrival. The callbacks change the fields under
// mu and then notify cv, so a test can wait for a state instead of polling.
class Recorder {
public:
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Done> done;
    // Completions per request record, never cleared, so a test can tell one completion from two.
    std::map<VKREMOTE_REQUEST*, int> times;
    // Pairs of current and total bytes; downloads running at the same time share this one list.
    std::vector<std::pair<VK_DWORD, VK_DWORD>> progress;
    std::vector<VK_DWORD> keys;
    std::vector<VK_DWORD> states;
    int screenUpdates = 0;
    std::function<void(VKREMOTE_REQUEST*, VK_DWORD)> onProgress;

    // The predicate runs with mu held: it may read the fields directly, but must not call
    // Remote::Times, which locks mu again.
    bool WaitFor(const std::function<bool()>& pred, Millis timeout = kWait)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, timeout, pred);
    }
    // Presence in the map is enough, so a record that has completed once satisfies this at once,
    // even while it runs again.
    bool WaitDone(VKREMOTE_REQUEST* r, Millis timeout = kWait)
    {
        return WaitFor([&] { return times.count(r) != 0; }, timeout);
    }

    static Recorder* Of(VK_INTPTR p) { return reinterpret_cast<Recorder*>(p); }

    VKREMOTE_CALLBACK_FUNCTIONS Table()
    {
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            Of(p)->done.push_back({r, r->nCode, r->vkResult});
            ++Of(p)->times[r];
            Of(p)->cv.notify_all();
        };
        t.OnProgressChanged = [](VK_INTPTR p, VKREMOTE_REQUEST* r, VK_DWORD c, VK_DWORD total) {
            std::function<void(VKREMOTE_REQUEST*, VK_DWORD)> hook;
            {
                std::lock_guard<std::mutex> g(Of(p)->mu);
                // Items from 0xF000 up, such as the screen image 0xF002, are neither recorded nor
                // passed to the hook, so the lists that tests compare hold only the lower items.
                if (r->nCode == VKREMOTE_REQUEST_GETBLOCK && r->GetBlock.dwItem >= 0xF000)
                    return;
                Of(p)->progress.emplace_back(c, total);
                // The hook is copied under the lock and called after its release, so it may call
                // the library or lock mu itself. Waiters are woken first and can run before the
                // hook returns.
                hook = Of(p)->onProgress;
            }
            Of(p)->cv.notify_all();
            if (hook)
                hook(r, c);
        };
        t.OnKeyin = [](VK_INTPTR p, VK_DWORD k) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            Of(p)->keys.push_back(k);
            Of(p)->cv.notify_all();
        };
        t.OnAnalyzerStateChanged = [](VK_INTPTR p, VK_DWORD s) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            Of(p)->states.push_back(s);
            Of(p)->cv.notify_all();
        };
        t.OnScreenUpdated = [](VK_INTPTR p) {
            std::lock_guard<std::mutex> g(Of(p)->mu);
            ++Of(p)->screenUpdates;
            Of(p)->cv.notify_all();
        };
        return t;
    }
};

// Owns one library handle, the requests made on it and the recorder its callbacks write to. The
// constructor leaves it open but not connected; Connect does the rest.
class Remote {
public:
    Recorder rec;
    VKREMOTE* handle = nullptr;
    VKREMOTE_REQUEST* connect = nullptr;
    VKREMOTE_REQUEST* disconnect = nullptr;

    explicit Remote(std::uint16_t port, VK_DWORD dwFlags = 0) : Remote(vktest::LoopbackOption(port), dwFlags) {}

    // Any other port kind (a serial line, a USB device).
    explicit Remote(const VKREMOTE_PORTOPTION& po, VK_DWORD dwFlags = 0)
    {
        EXPECT_EQ(VKRemote_Create(&handle), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_SetPortOption(handle, &po), VK_RESULT_NOERROR);
        VKREMOTE_REMOTEOPTION ro{VKREMOTE_REMOTEOPTION_VALID_FLAGS, dwFlags, 0, 0};
        EXPECT_EQ(VKRemote_SetRemoteOption(handle, &ro), VK_RESULT_NOERROR);
        VKREMOTE_CALLBACK_FUNCTIONS t = rec.Table();
        EXPECT_EQ(VKRemote_AttachCallback(handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&rec)), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_Open(handle), VK_RESULT_NOERROR);
        connect = NewRequest(VKREMOTE_REQUEST_CONNECT);
        disconnect = NewRequest(VKREMOTE_REQUEST_DISCONNECT);
    }
    // Closing comes before the requests are released, and the handle goes last. The recorder is a
    // member, so it outlives all three steps.
    ~Remote()
    {
        VKRemote_Close(handle);
        for (VKREMOTE_REQUEST* r : requests_)
            VKRemote_ReleaseRequest(r);
        VKRemote_Release(handle);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    // The record stays owned by this object until its destructor, so tests never release one and
    // the keys of Recorder::times stay distinct. Null when creation fails.
    VKREMOTE_REQUEST* NewRequest(int code)
    {
        VKREMOTE_REQUEST* r = nullptr;
        EXPECT_EQ(VKRemote_CreateRequest(handle, &r), VK_RESULT_NOERROR);
        if (r == nullptr)
            return nullptr;
        r->nCode = code;
        requests_.push_back(r);
        return r;
    }

    // Submits and waits for the completion; the request's final result, or
    // VK_RESULT_PENDING when it did not come in time.
    VK_RESULT Run(VKREMOTE_REQUEST* r, Millis timeout = kWait)
    {
        // A submission refused at once is returned without waiting for a completion.
        const VK_RESULT submitted = VKRemote_Request(handle, r);
        if (VK_FAILED(submitted))
            return submitted;
        if (!rec.WaitDone(r, timeout))
            return VK_RESULT_PENDING;
        return r->vkResult;
    }

    int Times(VKREMOTE_REQUEST* r)
    {
        std::lock_guard<std::mutex> g(rec.mu);
        auto it = rec.times.find(r);
        return it == rec.times.end() ? 0 : it->second;
    }

    // Connects and, on V2, waits until the first screen fetch of the connection has ended.
    VK_RESULT Connect(bool fWaitScreen = true)
    {
        const VK_RESULT r = Run(connect);
        // The outcome of this wait is ignored: without a screen update Connect still succeeds,
        // only after the full kWait. Callers that expect no screen pass false.
        if (VK_SUCCEEDED(r) && fWaitScreen)
            rec.WaitFor([&] { return rec.screenUpdates >= 1; });
        return r;
    }

private:
    std::vector<VKREMOTE_REQUEST*> requests_;
};

using vktest::LibraryEnvironment;

// Downloads a generated block paced by the progress reports and checks it arrived whole.
inline void DownloadGenerated(Remote& remote, vksim::SimBlocks& blocks, std::size_t size, unsigned seed)
{
    blocks.SetGenerated(vksim::kItemMonDataBody, size, seed);
    blocks.SetStreamWindow(64 * 1024);
    // Each progress report tells the simulator how far the library has got, which is what paces
    // the stream.
    remote.rec.onProgress = [&](VKREMOTE_REQUEST*, VK_DWORD current) { blocks.Consumed(current); };
    Bytes dest(size);
    VKREMOTE_REQUEST* get = remote.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    get->GetBlock.dwItem = vksim::kItemMonDataBody;
    get->GetBlock.pDestination = dest.data();
    get->GetBlock.cbSize = dest.size();
    EXPECT_EQ(remote.Run(get, Millis(30000)), VK_RESULT_NOERROR);
    EXPECT_EQ(get->GetBlock.cbCount, size);
    EXPECT_TRUE(dest == vksim::GeneratedBlock(size, seed));
    // The hook refers to this simulator's blocks, so it must not stay behind for later transfers.
    remote.rec.onProgress = nullptr;
}

}  // namespace requests_it

#endif
