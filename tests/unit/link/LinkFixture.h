// One I/O object on the shared fake port, and a recorder of the events the link raises upward.
#ifndef LINK_FIXTURE_H
#define LINK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remote/link/RemoteIo.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "support/FakePort.h"
#include "support/WireBytes.h"

using vktest::B;
using vktest::Bytes;
using vktest::Content;
using vktest::S;
using vktest::V2;

struct LinkEvent {
    std::string kind;  // "reset", "nosense", "removed", "connected", "frame", "sent", ...
    long value = 0;    // reset kind, result, frame code
    Bytes data;
    void* context = nullptr;
};

struct LinkRecorder {
    std::mutex mutex;
    std::vector<LinkEvent> events;
    // Answer of OnFrameReceived per call; default: not handled.
    std::function<VK_BOOL8(VK_DWORD code, const Bytes& data)> onFrame;
    RemoteIo* io = nullptr;

    void Add(LinkEvent e)
    {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(std::move(e));
    }
    std::vector<LinkEvent> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<LinkEvent> e;
        e.swap(events);
        return e;
    }
};

inline LinkRecorder* Rec(RemoteControl* p) { return reinterpret_cast<LinkRecorder*>(p); }

inline const REMOTEIO_EVENTS* RecorderEvents()
{
    static const REMOTEIO_EVENTS events = {
        [](RemoteControl* o, int kind) {
            Rec(o)->Add({"reset", kind, {}, nullptr});
        },
        [](RemoteControl* o, int state) {
            Rec(o)->Add({"state", state, {}, nullptr});
        },
        [](RemoteControl* o) {
            Rec(o)->Add({"timeout", 0, {}, nullptr});
        },
        [](RemoteControl* o) {
            Rec(o)->Add({"nosense", 0, {}, nullptr});
        },
        [](RemoteControl* o, VK_RESULT r) {
            Rec(o)->Add({"removed", r, {}, nullptr});
        },
        [](RemoteControl* o, VK_RESULT r) {
            Rec(o)->Add({"connected", r, {}, nullptr});
        },
        [](RemoteControl* o, VK_RESULT r) {
            Rec(o)->Add({"disconnected", r, {}, nullptr});
        },
        [](RemoteControl* o, VK_DWORD code, const void* p, size_t n) -> VK_BOOL8 {
            const auto* b = static_cast<const VK_BYTE*>(p);
            Bytes data = n != 0 ? Bytes(b, b + n) : Bytes{};
            Rec(o)->Add({"frame", static_cast<long>(code), data, nullptr});
            return Rec(o)->onFrame ? Rec(o)->onFrame(code, data) : VK_BOOL8{0};
        },
        [](RemoteControl* o, VK_RESULT r, RemoteFrame* f, size_t) {
            Rec(o)->Add({"sent", r, {}, f != nullptr ? f->pContext : nullptr});
        },
    };
    return &events;
}

// One I/O object on a fake port, with its recorder.
class LinkHarness {
public:
    LinkHarness()
    {
        std::memset(&option_, 0, sizeof option_);
        option_.cbSize = sizeof option_;
        option_.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        EXPECT_EQ(RemoteIo_Create(&io_, reinterpret_cast<RemoteControl*>(&rec_), RecorderEvents(), &option_),
                  VK_RESULT_NOERROR);
        rec_.io = io_;
        port_ = vktest::AttachFakePort(io_, &option_);
    }
    ~LinkHarness()
    {
        Pump();
        RemoteIo_Release(io_);
        RemotePort_Release(port_);
    }
    LinkHarness(const LinkHarness&) = delete;
    LinkHarness& operator=(const LinkHarness&) = delete;

    RemoteIo* io() { return io_; }
    RemotePort* port() { return port_; }
    LinkRecorder& rec() { return rec_; }

    // Transmits every queued frame: returns their bytes, one entry per frame, in order, and
    // reports each one sent with the given result.
    std::vector<Bytes> Pump(VK_RESULT result = VK_RESULT_NOERROR) { return vktest::TransmitQueued(port_, result); }

    // Frames without reporting them sent.
    size_t Queued()
    {
        size_t n = 0;
        for (RemoteFrame* f = port_->pQueueHead; f != nullptr; f = f->pNext)
            ++n;
        return n;
    }

    void Receive(const Bytes& b) { RemoteIo_PortEvents.OnReceived(io_, VK_RESULT_NOERROR, b.data(), b.size()); }

    // Feeds the bytes in chunks of the given size, each an exact-size copy.
    void ReceiveChunked(const Bytes& b, size_t chunk)
    {
        for (size_t at = 0; at < b.size(); at += chunk) {
            const size_t n = std::min(chunk, b.size() - at);
            Bytes c(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
            Receive(c);
        }
    }

    std::vector<LinkEvent> Events() { return rec_.Take(); }

private:
    VKREMOTE_PORTOPTION option_;
    LinkRecorder rec_;
    RemoteIo* io_ = nullptr;
    RemotePort* port_ = nullptr;
};

#endif
