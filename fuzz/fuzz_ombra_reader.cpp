// Feeds an arbitrary converter stream to an OMBRA port, once in chunks of fuzzed sizes and once
// whole; both runs must pass up the same serial bytes and report the same errors, since the
// packets must not depend on how TCP cut them.
//
// Input: byte 0 picks the port's state (bit 0: channel open or being opened) and, for an
// opening channel, the command waiting (bits 1-2); byte 1 seeds the chunk sizes; the rest is
// the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePortOmbra1.h"

namespace {

struct Record {
    std::string bytes;
    std::string events;
};

Record* Rec(RemoteIo* o) { return reinterpret_cast<Record*>(o); }

void OnConnected(RemoteIo* o, VK_RESULT r) { Rec(o)->events += "c" + std::to_string(r) + ";"; }

void OnReceived(RemoteIo* o, VK_RESULT r, const void* p, size_t n)
{
    if (VK_FAILED(r)) {
        Rec(o)->events += "e" + std::to_string(r) + ";";
        return;
    }
    if (n != 0 && p == nullptr)
        std::abort();
    Rec(o)->bytes.append(static_cast<const char*>(p), n);
}

const REMOTEPORT_EVENTS kEvents = {nullptr, nullptr, OnConnected, nullptr, OnReceived, nullptr, nullptr};

Record Run(const uint8_t* data, size_t size, bool fChunked)
{
    Record rec;
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof o);
    o.cbSize = sizeof o;
    o.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_OMBRA1;
    std::strcpy(o.HostName, "127.0.0.1");
    o.Baudrate = 115200;
    RemotePort* port = nullptr;
    if (RemotePort_Create(&port, reinterpret_cast<RemoteIo*>(&rec), &kEvents, &o) != VK_RESULT_NOERROR)
        return rec;
    auto* om = reinterpret_cast<RemotePortOmbra1*>(port);
    om->state = (data[0] & 1) ? REMOTEPORTOMBRA1_STATE_OPEN : REMOTEPORTOMBRA1_STATE_OPENING;
    om->pending = (data[0] & 1) ? REMOTEPORTOMBRA1_PENDING_NONE : (data[0] >> 1) & 3;
    om->parser = REMOTEPORTOMBRA1_PARSER_HEADER;
    unsigned seed = data[1];
    size_t at = 2;
    while (at < size) {
        size_t n = size - at;
        if (fChunked) {
            seed = seed * 1103515245u + 12345u;
            size_t want = 1 + (seed >> 16) % 9;
            n = want < n ? want : n;
        }
        // Each chunk in a buffer of exactly its size.
        auto* chunk = static_cast<uint8_t*>(std::malloc(n));
        if (chunk == nullptr)
            break;
        std::memcpy(chunk, data + at, n);
        port->pMethods->OnReceived(port, VK_RESULT_NOERROR, chunk, n);
        std::free(chunk);
        at += n;
    }
    if (om->cbHeader > REMOTEPORTOMBRA1_HEADER_SIZE || om->cbCount > 2)
        std::abort();
    RemotePort_Release(port);
    return rec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = RemoteFrame_ClassInitialize() == VK_RESULT_NOERROR;
    if (!ready || size < 2)
        return 0;
    Record chunked = Run(data, size, true);
    Record whole = Run(data, size, false);
    if (chunked.bytes != whole.bytes || chunked.events != whole.events)
        std::abort();
    return 0;
}
