// A controller that believes it is connected, on an I/O object over the shared fake port: the
// test transmits the frames the commands send when it pumps, and hands answers to the
// controller's frame handler directly. Every callback is recorded.
#ifndef REQUEST_HARNESS_H
#define REQUEST_HARNESS_H

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "VKDef.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/link/RemoteIo.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "support/FakePort.h"
#include "support/WireBytes.h"

namespace requests_test {

using vktest::B;
using vktest::Bytes;

// One OnProgressChanged call as reported. The block tests expect a total of 0 when the accepting
// answer is too short to carry a size.
struct Progress {
    VK_DWORD current;
    VK_DWORD total;
};

// completed and results grow together: results[i] is the vkResult read inside the callback for
// completed[i], so it keeps that value even if the request is changed later.
struct Calls {
    std::vector<VKREMOTE_REQUEST*> completed;
    std::vector<VK_RESULT> results;
    std::vector<Progress> progress;
    std::vector<std::string> events;  // notifications, in order
    // Not parallel to events: "state", "key" and "time" add one value here, while "head" adds
    // position and length and "data" adds number and length.
    std::vector<VK_DWORD> values;
    // Monitor header and data bytes are appended here as well, so this is one stream in arrival
    // order; the lengths in values tell the pieces apart.
    Bytes received;  // OnGetBlock data
    int screenUpdates = 0;
    // These hooks are empty until a test sets them. Without onGetBlock the bytes are recorded and
    // accepted, without onSetBlock the callback answers VK_RESULT_FAILED, and without onIntFrame
    // it answers VK_FALSE.
    std::function<VK_RESULT(size_t position, const void* data, size_t* size)> onGetBlock;
    std::function<VK_RESULT(size_t position, void* buffer, size_t* size)> onSetBlock;
    std::function<void(VKREMOTE_REQUEST*, VK_DWORD)> onProgress;
    std::function<VK_BOOL(VK_DWORD item)> onIntFrame;
};

// Undoes the cast that the Harness constructor applies to the address of its calls_ member.
inline Calls* Of(VK_INTPTR p) { return reinterpret_cast<Calls*>(p); }

// Starts from the default table, so a callback not replaced here keeps its default. The lambdas
// capture nothing, which lets them convert to plain function pointers; their state comes in
// through p.
inline VKREMOTE_CALLBACK_FUNCTIONS RecordingCallbacks()
{
    VKREMOTE_CALLBACK_FUNCTIONS t = RemoteControl_DefaultCallbacks;
    t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
        Of(p)->completed.push_back(r);
        Of(p)->results.push_back(r->vkResult);
    };
    t.OnProgressChanged = [](VK_INTPTR p, VKREMOTE_REQUEST* r, VK_DWORD c, VK_DWORD total) {
        // Recorded before the hook runs, so a hook that looks at progress already finds the
        // current call there.
        Of(p)->progress.push_back({c, total});
        if (Of(p)->onProgress)
            Of(p)->onProgress(r, c);
    };
    t.OnAnalyzerStateChanged = [](VK_INTPTR p, VK_DWORD v) {
        Of(p)->events.push_back("state");
        Of(p)->values.push_back(v);
    };
    t.OnKeyin = [](VK_INTPTR p, VK_DWORD v) {
        Of(p)->events.push_back("key");
        Of(p)->values.push_back(v);
    };
    t.OnScreenUpdated = [](VK_INTPTR p) { ++Of(p)->screenUpdates; };
    t.OnMonHeaderReceived = [](VK_INTPTR p, size_t position, const void* d, size_t n) {
        Of(p)->events.push_back("head");
        Of(p)->values.push_back(static_cast<VK_DWORD>(position));
        Of(p)->values.push_back(static_cast<VK_DWORD>(n));
        const auto* b = static_cast<const VK_BYTE*>(d);
        Of(p)->received.insert(Of(p)->received.end(), b, b + n);
    };
    t.OnMonDataReceived = [](VK_INTPTR p, VK_WORD number, const void* d, size_t n) {
        Of(p)->events.push_back("data");
        Of(p)->values.push_back(number);
        Of(p)->values.push_back(static_cast<VK_DWORD>(n));
        const auto* b = static_cast<const VK_BYTE*>(d);
        Of(p)->received.insert(Of(p)->received.end(), b, b + n);
    };
    // Only the length is kept; the time bytes do not go into received.
    t.OnMonTimeReceived = [](VK_INTPTR p, const void*, size_t n) {
        Of(p)->events.push_back("time");
        Of(p)->values.push_back(static_cast<VK_DWORD>(n));
    };
    t.OnGetBlock = [](VK_INTPTR p, VKREMOTE_REQUEST*, size_t position, const void* d, size_t* n) -> VK_RESULT {
        if (Of(p)->onGetBlock)
            return Of(p)->onGetBlock(position, d, n);
        const auto* b = static_cast<const VK_BYTE*>(d);
        Of(p)->received.insert(Of(p)->received.end(), b, b + *n);
        return VK_RESULT_NOERROR;
    };
    t.OnSetBlock = [](VK_INTPTR p, VKREMOTE_REQUEST*, size_t position, void* buffer, size_t* n) -> VK_RESULT {
        return Of(p)->onSetBlock ? Of(p)->onSetBlock(position, buffer, n) : VK_RESULT_FAILED;
    };
    t.OnIntFrameReceived = [](VK_INTPTR p, VK_DWORD item, const void*, size_t) -> VK_BOOL {
        return Of(p)->onIntFrame ? Of(p)->onIntFrame(item) : VK_FALSE;
    };
    return t;
}

// The unstuffed content (type, sequence for data types, payload) of one encoded V2 frame;
// V1 frames are returned as they are.
inline Bytes Content(const Bytes& wire)
{
    // A V2 frame starts and ends with 0x16. The size test comes first because front() and back()
    // need a non-empty vector. V1 text such as "%K21\r\n" fails the test and passes through
    // unchanged.
    if (wire.size() < 2 || wire.front() != 0x16 || wire.back() != 0x16)
        return wire;
    return vktest::Content(wire);
}

// The communication log the test program writes to (opened before any remote object exists).
inline std::string& LogPath()
{
    // A static inside an inline function is one object for the whole program, so every test source
    // sees the path that the environment stores.
    static std::string path;
    return path;
}

// Reads the whole file again on each call. The log also holds the lines of earlier tests, so
// callers can search it for a line but not compare it as a whole.
inline std::string LogText()
{
    std::ifstream in(LogPath());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The usual order is NewRequest, fill in the fields, Submit, Pump, then Receive or Tick, and last
// a look at calls().
class Harness {
public:
    explicit Harness(int phase = RC_PHASE_CONNECTEDV2, VK_DWORD model = 0, VK_DWORD version = 0)
    {
        // Googletest's ASSERT macros return from the function and cannot be used in a constructor,
        // so the checks here are EXPECT and a failed creation does not stop the set-up.
        EXPECT_EQ(RemoteControl_Create(&ctl_), VK_RESULT_NOERROR);
        std::memset(&option_, 0, sizeof option_);
        option_.cbSize = sizeof option_;
        option_.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        EXPECT_EQ(RemoteIo_Create(&io_, ctl_, &RemoteControl_IoEvents, &option_), VK_RESULT_NOERROR);
        port_ = vktest::AttachFakePort(io_, &option_);
        ctl_->pIo = io_;
        // The pointer in pIo counts as a reference of its own, apart from the one in io_ that the
        // destructor releases.
        RemoteIo_AddRef(io_);
        // No handshake takes place: phase, state and model data are written straight into the
        // controller.
        ctl_->nPhase = phase;
        ctl_->nConnectionState = VKREMOTE_CONNECTIONSTATE_CONNECTED;
        ctl_->modelInfo.dwModel = model;
        ctl_->modelInfo.dwVersion = version;
        ctl_->callbacks = RecordingCallbacks();
        ctl_->callbackParam = reinterpret_cast<VK_INTPTR>(&calls_);
    }
    ~Harness()
    {
        // Commands are ended and the queue is emptied before the requests are released. Callbacks
        // made on the way still find calls_, because members are destroyed only after this body.
        AbortCommands();
        Pump();
        for (RemoteRequest* r : requests_)
            RemoteRequest_Release(r);
        RemoteIo_Release(io_);
        RemoteControl_Release(ctl_);
        RemotePort_Release(port_);
    }
    // A copy would release the same references twice, and the controller's callbackParam would
    // still point at the first object's calls_.
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    RemoteControl* ctl() { return ctl_; }
    Calls& calls() { return calls_; }

    RemoteRequest* NewRequest(int code)
    {
        RemoteRequest* r = nullptr;
        EXPECT_EQ(RemoteRequest_Create(&r, ctl_), VK_RESULT_NOERROR);
        r->request.nCode = code;
        // The harness keeps its reference until it is destroyed, so a test can read the request's
        // fields after it has ended.
        requests_.push_back(r);
        return r;
    }

    VK_RESULT Submit(RemoteRequest* r) { return RemoteControl_SubmitCommand_(ctl_, r); }
    // As the controller does it: inside its lock.
    void AbortCommands()
    {
        VKCriticalSectionLock lock(&ctl_->csControl);
        RemoteControl_AbortCommands_(ctl_);
    }

    // Transmits queued frames (at most max) and reports each one sent; returns their contents.
    std::vector<Bytes> Pump(size_t max = SIZE_MAX, VK_RESULT result = VK_RESULT_NOERROR)
    {
        std::vector<Bytes> out = vktest::TransmitQueued(port_, result, max);
        for (Bytes& b : out)
            b = Content(b);
        return out;
    }

    // Hands a frame to the controller as the receiver would: an exact-size copy, so that a
    // read past its end is caught.
    bool Receive(VK_DWORD code, const Bytes& payload)
    {
        // The vector lives on the heap and holds just the payload. An empty payload is passed as a
        // null pointer with size 0.
        std::vector<VK_BYTE>* copy = new std::vector<VK_BYTE>(payload);
        const bool handled =
            RemoteControl_OnFrameReceived(ctl_, code, copy->empty() ? nullptr : copy->data(), copy->size()) != 0;
        delete copy;
        return handled;
    }

    // Units add up over calls: 4990 and then 10 reach a limit of 5000.
    void Tick(int units) { RemoteControl_Interval_(ctl_, 0, units); }

    // Frame id of the single running command.
    VK_BYTE CommandId() const { return ctl_->pCommands != nullptr ? ctl_->pCommands->bFrameId : 0xFF; }
    // Head of the list of running commands, or null when none runs. Later submissions follow
    // through pNext.
    RemoteCommand* Command() const { return ctl_->pCommands; }

private:
    RemoteControl* ctl_ = nullptr;
    RemoteIo* io_ = nullptr;
    RemotePort* port_ = nullptr;
    VKREMOTE_PORTOPTION option_;
    Calls calls_;
    std::vector<RemoteRequest*> requests_;
};

}  // namespace requests_test

#endif
