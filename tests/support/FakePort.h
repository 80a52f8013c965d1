// A port without a device, for driving the layers above it from a test: frames queue in the
// real base-class queue, and the test transmits them (takes their bytes and reports them sent)
// when it pumps, as a port thread would.
#ifndef VK_TEST_SUPPORT_FAKE_PORT_H
#define VK_TEST_SUPPORT_FAKE_PORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "remote/link/RemoteIo.h"
#include "remote/platform/VKMessagePipe.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "support/FakePortCore.h"
#include "support/WireBytes.h"

namespace vktest {

// A fake port under io, opened by it; the caller holds one reference of its own.
inline RemotePort* AttachFakePort(RemoteIo* io, const VKREMOTE_PORTOPTION* option)
{
    RemotePort* port = nullptr;
    EXPECT_EQ(RemotePort_CreateObject_(&port, sizeof(RemotePort), fakeport::Init, io, &RemoteIo_PortEvents, option),
              VK_RESULT_NOERROR);
    if (port == nullptr)
        return nullptr;
    RemotePort_AddRef(port);
    EXPECT_EQ(RemoteIo_OpenWithPort_(io, port), VK_RESULT_NOERROR);
    return port;
}

// Transmits queued frames (at most max), reporting each one sent with the given result; returns
// their bytes, one entry per frame, in order.
inline std::vector<Bytes> TransmitQueued(RemotePort* port, VK_RESULT result = VK_RESULT_NOERROR, size_t max = SIZE_MAX)
{
    std::vector<Bytes> out;
    VK_MESSAGE msg;
    while (out.size() < max && RemotePort_GetNextFrame_(port) == VK_RESULT_NOERROR) {
        RemoteFrame* f = port->pCurrentFrame;
        const VK_BYTE* b = RemoteFrame_Bytes(f);
        out.emplace_back(b, b + RemoteFrame_Length(f));
        RemotePort_OnSent_(port, result, f, RemoteFrame_Length(f));
        VKMessage_Get(&port->pipe, &msg);
    }
    return out;
}

}  // namespace vktest

#endif
