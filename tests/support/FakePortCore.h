// The fake port's methods without any test framework, so that fuzz targets can use it too: a
// port without a device whose frames queue in the real base-class queue until the caller
// transmits them.
#ifndef VK_TEST_SUPPORT_FAKE_PORT_CORE_H
#define VK_TEST_SUPPORT_FAKE_PORT_CORE_H

#include "remote/link/RemoteIo.h"
#include "remote/platform/VKMessagePipe.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"

namespace vktest {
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

// A fake port under io, opened by it, or null; the caller holds one reference of its own.
inline RemotePort* Attach(RemoteIo* io, const VKREMOTE_PORTOPTION* option)
{
    RemotePort* port = nullptr;
    if (VK_FAILED(RemotePort_CreateObject_(&port, sizeof(RemotePort), Init, io, &RemoteIo_PortEvents, option)))
        return nullptr;
    RemotePort_AddRef(port);
    if (VK_FAILED(RemoteIo_OpenWithPort_(io, port))) {
        RemotePort_Release(port);
        return nullptr;
    }
    return port;
}

}  // namespace fakeport
}  // namespace vktest

#endif
