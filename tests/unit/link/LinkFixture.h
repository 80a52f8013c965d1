// A port without a device for driving the I/O object from a test: frames queue in the real
// base-class queue and the test transmits them (records their bytes and reports them sent)
// when it pumps, as a port thread would. Also records the events the link raises upward.
#ifndef LINK_FIXTURE_H
#define LINK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "remote/link/RemoteIo.h"
#include "remote/link/RemoteIoCodec.h"
#include "remote/platform/VKMessagePipe.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"

using Bytes = std::vector<VK_BYTE>;

inline Bytes B(std::initializer_list<int> v)
{
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<VK_BYTE>(x));
    return b;
}

inline Bytes S(const std::string& s) { return Bytes(s.begin(), s.end()); }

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

namespace fakeport {

inline VK_RESULT Open(RemotePort* p)
{
    VK_RESULT r = VKMessage_Open(&p->pipe);
    if (VK_SUCCEEDED(r))
        p->fOpened = 1;
    return r;
}

inline VK_RESULT Close(RemotePort* p)
{
    p->fOpened = 0;
    RemotePort_CancelQueue_(p);
    return VK_RESULT_NOERROR;
}

inline const REMOTEPORT_METHODS* Methods()
{
    static const REMOTEPORT_METHODS m = [] {
        REMOTEPORT_METHODS t = RemotePort_BaseMethods;
        t.Open = Open;
        t.Close = Close;
        return t;
    }();
    return &m;
}

inline VK_RESULT Init(RemotePort* p, RemoteIo* owner, const REMOTEPORT_EVENTS* ev, const VKREMOTE_PORTOPTION* opt)
{
    VK_RESULT r = RemotePort_Initialize(p, owner, ev, opt);
    if (VK_SUCCEEDED(r))
        p->pMethods = Methods();
    return r;
}

}  // namespace fakeport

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
        RemotePort* port = nullptr;
        EXPECT_EQ(
            RemotePort_CreateObject_(&port, sizeof(RemotePort), fakeport::Init, io_, &RemoteIo_PortEvents, &option_),
            VK_RESULT_NOERROR);
        RemotePort_AddRef(port);
        port_ = port;
        EXPECT_EQ(RemoteIo_OpenWithPort_(io_, port), VK_RESULT_NOERROR);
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
    std::vector<Bytes> Pump(VK_RESULT result = VK_RESULT_NOERROR)
    {
        std::vector<Bytes> out;
        VK_MESSAGE msg;
        while (RemotePort_GetNextFrame_(port_) == VK_RESULT_NOERROR) {
            RemoteFrame* f = port_->pCurrentFrame;
            const VK_BYTE* b = RemoteFrame_Bytes(f);
            out.emplace_back(b, b + RemoteFrame_Length(f));
            RemotePort_OnSent_(port_, result, f, RemoteFrame_Length(f));
            VKMessage_Get(&port_->pipe, &msg);
        }
        return out;
    }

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

// Encodes a V2 frame from its unstuffed content with the codec (itself pinned by the byte
// examples), for building received streams.
inline Bytes V2(const Bytes& content)
{
    Bytes out(REMOTEFRAME_BUFFER_SIZE * 2);
    REMOTEIO_V2ENCODER enc;
    RemoteIo_V2EncodeBegin_(&enc, out.data(), out.size());
    RemoteIo_V2EncodeAdd_(&enc, content.data(), content.size());
    out.resize(RemoteIo_V2EncodeEnd_(&enc));
    return out;
}

// The unstuffed content (type, sequence, payload) of one encoded frame; empty when damaged.
inline Bytes Content(const Bytes& wire)
{
    Bytes buf(REMOTEIO_COLLECT_LIMIT + REMOTEIO_COLLECT_SLACK);
    if (wire.size() < 2 || wire.front() != 0x16 || wire.back() != 0x16)
        return {};
    REMOTEIO_V2COLLECT c;
    RemoteIo_V2CollectReset_(&c);
    const size_t used = RemoteIo_V2Collect_(&c, buf.data(), wire.data() + 1, wire.size() - 1);
    if (used != wire.size() - 2 || !RemoteIo_V2CollectComplete_(&c) || !RemoteIo_V2FrameIntact_(buf.data(), c.length))
        return {};
    return Bytes(buf.begin(), buf.begin() + static_cast<long>(c.length) - 2);
}

#endif
