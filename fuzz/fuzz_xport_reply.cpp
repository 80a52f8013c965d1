// Feeds arbitrary datagrams to an XPort or DRAVA-L port waiting in any step of its set-up
// exchange, and checks the set-up field rules on every datagram long enough to hold a set-up:
// a set-up changed for a port must then be accepted by that port.
//
// Input: byte 0 picks the class (bit 0), the line settings (bits 1-4) and the exchange state
// (bits 5-7); then datagrams, each a length byte followed by that many bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePortDraval.h"
#include "remote/port/RemotePortXPort.h"

namespace {

void OnConnected(RemoteIo*, VK_RESULT) {}

const REMOTEPORT_EVENTS kEvents = {nullptr, nullptr, OnConnected, nullptr, nullptr, nullptr, nullptr};

constexpr int kSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400, 4800, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = RemoteFrame_ClassInitialize() == VK_RESULT_NOERROR;
    if (!ready || size == 0)
        return 0;
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof o);
    o.cbSize = sizeof o;
    o.ConnectionMethod = (data[0] & 1) ? VKREMOTE_CONNECTIONMETHOD_DRAVAL : VKREMOTE_CONNECTIONMETHOD_XPORT;
    o.Baudrate = kSpeeds[(data[0] >> 1) & 7];
    o.Parity = (data[0] >> 4) & 1 ? VKREMOTE_ODDPARITY : VKREMOTE_EVENPARITY;
    std::strcpy(o.HostName, "127.0.0.1");
    // A service no resolver knows: a reply that completes the set-up ends at the name
    // resolution of the TCP phase instead of connecting anywhere.
    std::strcpy(o.SerialService, "vk-fuzz-no-such-service");
    RemotePort* port = nullptr;
    if (RemotePort_Create(&port, nullptr, &kEvents, &o) != VK_RESULT_NOERROR)
        return 0;
    auto* x = reinterpret_cast<RemotePortXPort*>(port);
    x->exchangeState = (data[0] >> 5) % 7;
    x->nRetries = 3;

    size_t at = 1;
    while (at < size) {
        size_t len = data[at++];
        if (len > size - at)
            len = size - at;
        // Each datagram in a buffer of exactly its size.
        auto* d = static_cast<VK_BYTE*>(std::malloc(len == 0 ? 1 : len));
        if (d == nullptr)
            break;
        std::memcpy(d, data + at, len);
        at += len;

        const REMOTEPORTXPORT_DATAGRAM kind = RemotePortXPort_ClassifyDatagram_(d, len);
        if (kind == REMOTEPORTXPORT_DATAGRAM_REPLY && (len < REMOTEPORTXPORT_SETUP_SIZE || d[3] != 0xF9))
            std::abort();
        if (len >= REMOTEPORTXPORT_SETUP_SIZE) {
            std::vector<VK_BYTE> copy(d, d + len);
            port->pMethods->ModifyXPortSetup(port, copy.data(), copy.size());
            if (copy[3] != 0xFA || !port->pMethods->CheckXPortSetup(port, copy.data(), copy.size()))
                std::abort();
        }
        port->pMethods->OnReceived(port, VK_RESULT_NOERROR, d, len);
        std::free(d);
        if (x->exchangeState < 0 || x->exchangeState > REMOTEPORTXPORT_STATE_TCP)
            std::abort();
    }
    RemotePort_Release(port);
    return 0;
}
