// A remote object driven through the exported API against the in-process simulator, with every
// callback recorded and every wait bounded.
#ifndef CONTROL_HARNESS_H
#define CONTROL_HARNESS_H

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "VKRemote.h"
#include "vksim/SimIdentity.h"
#include "vksim/Simulator.h"
#include "support/Loopback.h"

namespace control_test {

using Millis = std::chrono::milliseconds;

// Long enough for every time-out of a connection step (5000 units = 2.5 s) to pass twice.
constexpr Millis kStepWait{7000};
// Outlasts one 2.5 s connection step but not two, since 3000 ms lies between 2500 and 5000, so a
// wait that must cover a repeated time-out needs kStepWait.
constexpr Millis kQuickWait{3000};

// Holds copies of the request's code and result taken inside the callback, because Remote submits
// the same request objects again and their fields may change later.
struct Completion {
    int code;
    VK_RESULT result;
};

// Callbacks append to the vectors under mu, and test code reads them under the same lock or sleeps
// on cv until a predicate over them holds. Nothing here clears a vector, so counts run from
// construction.
class Recorder {
public:
    std::mutex mu;
    std::condition_variable cv;
    std::vector<int> states;
    std::vector<Completion> completions;
    std::vector<VK_RESULT> aborts;
    std::vector<VK_DWORD> systemStates;
    std::vector<VKREMOTE_MODELINFO> checked;
    std::vector<VKREMOTE_MODELINFO> models;
    std::vector<std::vector<unsigned char>> debugFrames;
    std::vector<std::vector<unsigned char>> diagFrames;
    // Read under mu in OnCheckModel, so hold mu when changing it once callbacks can arrive.
    bool acceptModel = true;
    // Called on the library's thread from inside OnRequestComplete, with the lock of this
    // recorder released.
    std::function<void(VKREMOTE_REQUEST*)> onComplete;

    // The predicate runs with mu held and must read the fields directly; calling LastState or
    // another locking member from it would lock a non-recursive mutex twice. It is tested before
    // the first sleep and once more at the time-out, whose outcome is returned.
    bool WaitUntil(const std::function<bool()>& pred, Millis timeout)
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, timeout, pred);
    }
    // n is a running total, not a number of new completions: with 2 already recorded, waiting for
    // the next one means passing 3.
    bool WaitCompletions(size_t n, Millis timeout = kStepWait)
    {
        return WaitUntil([&] { return completions.size() >= n; }, timeout);
    }
    bool WaitAborts(size_t n, Millis timeout = kStepWait)
    {
        return WaitUntil([&] { return aborts.size() >= n; }, timeout);
    }
    // Gives -1 while no state has been recorded.
    int LastState()
    {
        std::lock_guard<std::mutex> g(mu);
        return states.empty() ? -1 : states.back();
    }
    // Looks at the newest state alone. If 1 and then 2 are recorded before the waiter wakes, a
    // wait for 1 goes on until 1 is recorded again or time runs out.
    bool WaitState(int state, Millis timeout = kStepWait)
    {
        return WaitUntil([&] { return !states.empty() && states.back() == state; }, timeout);
    }

    static Recorder* Of(VK_INTPTR p) { return reinterpret_cast<Recorder*>(p); }
    static void OnRequestComplete(VK_INTPTR p, VKREMOTE_REQUEST* r)
    {
        Recorder* self = Of(p);
        std::function<void(VKREMOTE_REQUEST*)> hook;
        {
            std::lock_guard<std::mutex> g(self->mu);
            self->completions.push_back({r->nCode, r->vkResult});
            // Copied under the lock and called after it is released, so the hook can use the
            // locking members of this recorder or replace onComplete.
            hook = self->onComplete;
        }
        if (hook)
            hook(r);
        // Comes after the hook, but the entry is already stored by then, so a wait that starts
        // while the hook is running can return before it ends.
        self->cv.notify_all();
    }
    static void OnConnectionStateChanged(VK_INTPTR p, int state)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        Of(p)->states.push_back(state);
        Of(p)->cv.notify_all();
    }
    static void OnConnectionAborted(VK_INTPTR p, VK_RESULT result)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        Of(p)->aborts.push_back(result);
        Of(p)->cv.notify_all();
    }
    static VK_BOOL OnCheckModel(VK_INTPTR p, const VKREMOTE_MODELINFO* info)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        // Stored before the answer is chosen, so refused models are listed too.
        Of(p)->checked.push_back(*info);
        return Of(p)->acceptModel ? VK_TRUE : VK_FALSE;
    }
    // Does not signal cv, and neither does OnCheckModel; a predicate over models or checked is
    // tested again only on another callback's signal, a spurious wake-up or the time-out.
    static void OnModelChanged(VK_INTPTR p, const VKREMOTE_MODELINFO* info)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        Of(p)->models.push_back(*info);
    }
    static void OnAnalyzerStateChanged(VK_INTPTR p, VK_DWORD state)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        Of(p)->systemStates.push_back(state);
        Of(p)->cv.notify_all();
    }

    static VK_BOOL OnDebugFrameReceived(VK_INTPTR p, const void* data, size_t size)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        const auto* b = static_cast<const unsigned char*>(data);
        // Copies the bytes, so the entry does not depend on the library's buffer after the return;
        // a size of 0 still adds an empty entry.
        Of(p)->debugFrames.emplace_back(b, b + size);
        Of(p)->cv.notify_all();
        return VK_TRUE;
    }
    static VK_BOOL OnDiagFrameReceived(VK_INTPTR p, const void* data, size_t size)
    {
        std::lock_guard<std::mutex> g(Of(p)->mu);
        const auto* b = static_cast<const unsigned char*>(data);
        Of(p)->diagFrames.emplace_back(b, b + size);
        Of(p)->cv.notify_all();
        return VK_TRUE;
    }

    VKREMOTE_CALLBACK_FUNCTIONS Table()
    {
        VKREMOTE_CALLBACK_FUNCTIONS t;
        // Leaves every callback not assigned below as zero.
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = OnRequestComplete;
        t.OnConnectionStateChanged = OnConnectionStateChanged;
        t.OnConnectionAborted = OnConnectionAborted;
        t.OnCheckModel = OnCheckModel;
        t.OnModelChanged = OnModelChanged;
        t.OnAnalyzerStateChanged = OnAnalyzerStateChanged;
        t.OnDebugFrameReceived = OnDebugFrameReceived;
        t.OnDiagFrameReceived = OnDiagFrameReceived;
        return t;
    }
};

// One remote object aimed at the simulator's port.
class Remote {
public:
    // Its address is handed to the library as the callback parameter. As a member it is destroyed
    // only after the destructor body has closed and released the handle.
    Recorder rec;
    VKREMOTE* handle = nullptr;

    explicit Remote(std::uint16_t port, VK_DWORD dwFlags = 0, int senseInterval = 100)
    {
        EXPECT_EQ(VKRemote_Create(&handle), VK_RESULT_NOERROR);
        VKREMOTE_PORTOPTION po = vktest::LoopbackOption(port);
        EXPECT_EQ(VKRemote_SetPortOption(handle, &po), VK_RESULT_NOERROR);
        // The valid mask names just the flags and the sense interval; the trailing 0 is not marked
        // as valid.
        VKREMOTE_REMOTEOPTION ro{VKREMOTE_REMOTEOPTION_VALID_FLAGS | VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL, dwFlags,
                                 senseInterval, 0};
        EXPECT_EQ(VKRemote_SetRemoteOption(handle, &ro), VK_RESULT_NOERROR);
        VKREMOTE_CALLBACK_FUNCTIONS t = rec.Table();
        EXPECT_EQ(VKRemote_AttachCallback(handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&rec)), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_Open(handle), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_CreateRequest(handle, &connect), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_CreateRequest(handle, &disconnect), VK_RESULT_NOERROR);
        // The codes are set once, as Connect and Disconnect submit these same two requests each
        // time.
        connect->nCode = VKREMOTE_REQUEST_CONNECT;
        disconnect->nCode = VKREMOTE_REQUEST_DISCONNECT;
    }
    ~Remote()
    {
        // Closing comes first, while the requests and the recorder still exist; the handle is
        // released last because the steps before it belong to its lifetime.
        VKRemote_Close(handle);
        VKRemote_ReleaseRequest(connect);
        VKRemote_ReleaseRequest(disconnect);
        VKRemote_Release(handle);
    }
    // A copy would release the same handle and requests twice, and callbacks would still go to the
    // first object's recorder.
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    VKREMOTE_REQUEST* connect = nullptr;
    VKREMOTE_REQUEST* disconnect = nullptr;

    // Submits CONNECT and waits for its completion; returns its final result.
    VK_RESULT Connect(Millis timeout = kStepWait)
    {
        // Counted before submitting, since the completion may arrive before VKRemote_Request
        // returns. With 2 recorded, the wait below is for a third; counting afterwards could
        // already include it and wait for a fourth.
        size_t before = Completions();
        VK_RESULT r = VKRemote_Request(handle, connect);
        if (VK_FAILED(r))
            return r;
        // A time-out is reported as VK_RESULT_PENDING, while a refused submission returns its own
        // error above without waiting.
        if (!rec.WaitCompletions(before + 1, timeout))
            return VK_RESULT_PENDING;
        // Takes the newest completion without checking its code, so no other request should be
        // outstanding on this object during the call.
        return LastCompletion().result;
    }
    // Follows the same count, submit and wait sequence as Connect, with the same need for a single
    // outstanding request.
    VK_RESULT Disconnect(Millis timeout = kStepWait)
    {
        size_t before = Completions();
        VK_RESULT r = VKRemote_Request(handle, disconnect);
        if (VK_FAILED(r))
            return r;
        if (!rec.WaitCompletions(before + 1, timeout))
            return VK_RESULT_PENDING;
        return LastCompletion().result;
    }
    size_t Completions()
    {
        std::lock_guard<std::mutex> g(rec.mu);
        return rec.completions.size();
    }
    // Needs at least one recorded completion, as back() on an empty vector is undefined; both
    // callers here wait for one first.
    Completion LastCompletion()
    {
        std::lock_guard<std::mutex> g(rec.mu);
        return rec.completions.back();
    }
};

using vktest::LibraryEnvironment;

}  // namespace control_test

#endif
