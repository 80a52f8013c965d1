// Feeds arbitrary bytes to the link receiver (V1 and V2) in arbitrary short chunks, which the
// receiver handles byte by byte, and again in 1 KiB chunks, which it handles block-wise; both
// runs must raise the same events and send the same answers.
//
// Input: byte 0 chooses the controller's behaviour (bits 0-1: which messages it handles,
// bit 2: force a text line after an acknowledge) and the instruction set of the block-wise
// run (bits 3-4), byte 1 seeds the chunk sizes, the rest is the byte stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "remote/link/RemoteIo.h"
#include "remote/platform/VKMessagePipe.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "support/FakePortCore.h"

namespace {

struct Recorder {
    std::string log;   // events in order
    std::string wire;  // every byte the link sent, in order
    unsigned policy = 0;
    bool forceText = false;
    RemoteIo* io = nullptr;
};

Recorder* Rec(RemoteControl* p) { return reinterpret_cast<Recorder*>(p); }

void Note(Recorder* r, const char* what, long value, const void* data, size_t size)
{
    r->log += what;
    r->log += ':';
    r->log += std::to_string(value);
    r->log += ':';
    if (data != nullptr)
        r->log.append(static_cast<const char*>(data), size);
    r->log += '\n';
}

VK_BOOL8 OnFrame(RemoteControl* o, VK_DWORD code, const void* data, size_t size)
{
    Recorder* r = Rec(o);
    Note(r, "frame", static_cast<long>(code), data, size);
    if (size != 0 && data == nullptr)
        std::abort();
    if (code == REMOTEIO_CODE_V1COMMAND && static_cast<const char*>(data)[size] != '\0')
        std::abort();
    if (code == REMOTEIO_CODE_V1ACK && r->forceText)
        RemoteIo_ForceReceiveV1Text(r->io);
    switch (r->policy) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return static_cast<VK_BOOL8>(size & 1);
    default:
        return static_cast<VK_BOOL8>(code & 3);
    }
}

const REMOTEIO_EVENTS kEvents = {
    [](RemoteControl* o, int kind) { Note(Rec(o), "reset", kind, nullptr, 0); },
    nullptr,
    nullptr,
    [](RemoteControl* o) { Note(Rec(o), "nosense", 0, nullptr, 0); },
    [](RemoteControl* o, VK_RESULT r) { Note(Rec(o), "removed", r, nullptr, 0); },
    nullptr,
    nullptr,
    OnFrame,
    nullptr,
};

// Transmits what the link queued, as a port thread would, appending the bytes to the log.
void Pump(RemotePort* port, Recorder* r)
{
    VK_MESSAGE msg;
    while (RemotePort_GetNextFrame_(port) == VK_RESULT_NOERROR) {
        RemoteFrame* f = port->pCurrentFrame;
        if (RemoteFrame_Length(f) > REMOTEFRAME_BUFFER_SIZE && f->pExternalData == nullptr)
            std::abort();
        r->wire.append(reinterpret_cast<const char*>(RemoteFrame_Bytes(f)), RemoteFrame_Length(f));
        RemotePort_OnSent_(port, VK_RESULT_NOERROR, f, RemoteFrame_Length(f));
        VKMessage_Get(&port->pipe, &msg);
    }
}

std::string Run(const uint8_t* data, size_t size, unsigned policy, bool forceText, unsigned seed, bool small)
{
    Recorder rec;
    rec.policy = policy;
    rec.forceText = forceText;
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof option);
    option.cbSize = sizeof option;
    RemoteIo* io = nullptr;
    if (VK_FAILED(RemoteIo_Create(&io, reinterpret_cast<RemoteControl*>(&rec), &kEvents, &option)))
        std::abort();
    rec.io = io;
    RemotePort* port = vktest::fakeport::Attach(io, &option);
    if (port == nullptr)
        std::abort();
    RemoteIo_SetSenseInterval(io, 1);
    size_t at = 0;
    while (at < size) {
        seed = seed * 1103515245u + 12345u;
        // Chunks of 1 to 31 bytes, too short for the block-wise paths, or of 1 KiB, which take
        // them; every chunk is an exact-size copy so that a read past it is caught.
        const size_t want = small ? 1 + ((seed >> 16) % 31) : 1024;
        const size_t n = want < size - at ? want : size - at;
        std::vector<uint8_t> chunk(data + at, data + at + n);
        RemoteIo_PortEvents.OnReceived(io, VK_RESULT_NOERROR, chunk.data(), chunk.size());
        Pump(port, &rec);
        at += n;
    }
    RemoteIo_Release(io);
    RemotePort_Release(port);
    return rec.log + "|" + rec.wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = RemoteFrame_ClassInitialize() == VK_RESULT_NOERROR;
    if (!ready || size < 2)
        return 0;
    const unsigned policy = data[0] & 3;
    const bool forceText = (data[0] & 4) != 0;
    const unsigned seed = data[1];
    const std::string a = Run(data + 2, size - 2, policy, forceText, seed, true);
    RemoteIo_LimitCodec_((data[0] >> 3) & 3);
    const std::string b = Run(data + 2, size - 2, policy, forceText, seed, false);
    RemoteIo_LimitCodec_(REMOTEIO_CODEC_AVX2);
    if (a != b)
        std::abort();
    return 0;
}
