// The controller as the analyzer sees it: a remote object on an I/O object over a port without a
// device, with requests outstanding, then fed a sequence of frames, V1 messages, raw link bytes,
// ticks, link events and further requests taken from the input.
//
// Checked after every step: no request completes twice, and no byte outside the application's
// buffers changes (guard bytes around each one, and an upload's source stays as it was). At the
// end the object is stopped as Close stops it: every request still outstanding must then have
// completed exactly once, and releasing everything must leave nothing allocated.
//
// Input: byte 0 chooses the start (bits 0-1: connect from idle, connected V2 with requests,
// connected V1 with a request, connected V2 with requests and a disconnection), the remote-option
// flags (bits 2-6) and whether OnCheckModel refuses (bit 7); byte 1 is the model. The rest is
// a list of steps, each an operation byte and its operands (see Step). In a frame's payload a
// first byte from 0xF8 to 0xFE stands for the frame id of the running command at that place in
// the list, 0xFF for the controller's own pending id, so that answers can reach the commands.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteRequest.h"
#include "remote/link/RemoteIo.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/platform/VKMessagePipe.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "support/FakePortCore.h"

namespace {

constexpr size_t kGuard = 32;
constexpr VK_BYTE kGuardByte = 0xCD;
constexpr size_t kMaxRequests = 40;

// An application buffer with guard bytes on both sides.
class Guarded {
public:
    Guarded(size_t size, VK_BYTE fill) : bytes_(size + 2 * kGuard, kGuardByte), size_(size)
    {
        std::memset(data(), fill, size);
        expectInside_.assign(data(), data() + size);
    }
    VK_BYTE* data() { return bytes_.data() + kGuard; }
    size_t size() const { return size_; }
    // For a buffer the library may only read: its bytes must stay as they are.
    void Check(bool readOnly) const
    {
        static const std::vector<VK_BYTE> guard(kGuard, kGuardByte);
        if (std::memcmp(bytes_.data(), guard.data(), kGuard) != 0 ||
            std::memcmp(bytes_.data() + kGuard + size_, guard.data(), kGuard) != 0)
            std::abort();
        if (readOnly && std::memcmp(bytes_.data() + kGuard, expectInside_.data(), size_) != 0)
            std::abort();
    }

private:
    std::vector<VK_BYTE> bytes_;
    size_t size_;
    std::vector<VK_BYTE> expectInside_;
};

struct Tracked {
    RemoteRequest* request = nullptr;
    bool outstanding = false;
    int completions = 0;
};

struct Fuzz {
    RemoteControl* ctl = nullptr;
    RemoteIo* io = nullptr;
    RemotePort* port = nullptr;
    std::vector<Tracked> tracked;
    Guarded getData{8, 0x11};
    Guarded download{24, 0x22};
    Guarded upload{40, 0x33};
    bool refuseModel = false;
    bool failConnect = false;

    Tracked* Find(VKREMOTE_REQUEST* r)
    {
        for (Tracked& t : tracked) {
            if (&t.request->request == r)
                return &t;
        }
        return nullptr;
    }
    void CheckBuffers() const
    {
        getData.Check(false);
        download.Check(false);
        upload.Check(true);
    }
};

Fuzz* Of(VK_INTPTR p) { return reinterpret_cast<Fuzz*>(p); }

VKREMOTE_CALLBACK_FUNCTIONS Callbacks()
{
    VKREMOTE_CALLBACK_FUNCTIONS t = RemoteControl_DefaultCallbacks;
    t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
        Tracked* t = Of(p)->Find(r);
        if (t == nullptr)
            std::abort();  // a record the application never submitted
        if (!t->outstanding)
            std::abort();  // completed twice, or without having been accepted
        if (r->vkResult == VK_RESULT_INCOMPLETE)
            std::abort();
        t->outstanding = false;
        ++t->completions;
    };
    t.OnCheckModel = [](VK_INTPTR p, const VKREMOTE_MODELINFO*) -> VK_BOOL {
        return Of(p)->refuseModel ? VK_FALSE : VK_TRUE;
    };
    t.OnGetBlock = [](VK_INTPTR, VKREMOTE_REQUEST*, size_t, const void* d, size_t* n) -> VK_RESULT {
        // Every byte offered must be readable.
        volatile VK_BYTE sum = 0;
        for (size_t i = 0; i < *n; ++i)
            sum = static_cast<VK_BYTE>(sum + static_cast<const VK_BYTE*>(d)[i]);
        return VK_RESULT_NOERROR;
    };
    t.OnSetBlock = [](VK_INTPTR, VKREMOTE_REQUEST*, size_t position, void* buffer, size_t* n) -> VK_RESULT {
        if (position >= 300) {
            *n = 0;
            return VK_RESULT_NOERROR;
        }
        std::memset(buffer, 0x5A, *n);
        return VK_RESULT_NOERROR;
    };
    t.OnMonHeaderReceived = [](VK_INTPTR, size_t, const void* d, size_t n) {
        volatile VK_BYTE sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum = static_cast<VK_BYTE>(sum + static_cast<const VK_BYTE*>(d)[i]);
    };
    t.OnMonDataReceived = [](VK_INTPTR, VK_WORD, const void* d, size_t n) {
        volatile VK_BYTE sum = 0;
        for (size_t i = 0; i < n; ++i)
            sum = static_cast<VK_BYTE>(sum + static_cast<const VK_BYTE*>(d)[i]);
    };
    return t;
}

// What a port thread would do with the requests posted to it: connect and disconnect at once
// and transmit the queued frames, the first `failing` of them with a failure.
void Pump(Fuzz& f, int failing = 0)
{
    VK_MESSAGE msg;
    for (int round = 0; round < 64; ++round) {
        bool any = false;
        while (VKMessage_Get(&f.port->pipe, &msg) == VK_RESULT_NOERROR) {
            any = true;
            if (msg.dwCode == REMOTEPORT_REQUEST_CONNECT)
                f.port->pMethods->OnConnected(f.port, f.failConnect ? VK_RESULT_DEVNOTCONNECTED : VK_RESULT_NOERROR);
            else if (msg.dwCode == REMOTEPORT_REQUEST_DISCONNECT)
                f.port->pMethods->OnDisconnected(f.port, VK_RESULT_NOERROR);
        }
        while (RemotePort_GetNextFrame_(f.port) == VK_RESULT_NOERROR) {
            any = true;
            RemoteFrame* frame = f.port->pCurrentFrame;
            const VK_RESULT result = failing > 0 ? VK_RESULT_IOERROR : VK_RESULT_NOERROR;
            if (failing > 0)
                --failing;
            RemotePort_OnSent_(f.port, result, frame, RemoteFrame_Length(frame));
        }
        if (!any)
            return;
    }
}

// The frame id that a placeholder byte stands for.
VK_BYTE ResolveId(Fuzz& f, VK_BYTE b)
{
    if (b < 0xF8)
        return b;
    VKCriticalSectionLock lock(&f.ctl->csControl);
    if (b == 0xFF)
        return f.ctl->bOwnFrameId;
    RemoteCommand* head = f.ctl->pCommands;
    RemoteCommand* c = head;
    for (int i = 0; c != nullptr && i < b - 0xF8; ++i) {
        c = c->pNext;
        if (c == head)
            break;
    }
    if (c == nullptr)
        return b;
    RemoteCommand_OwnerLockHeld_(c);
    return c->bFrameId;
}

Tracked* NewRequest(Fuzz& f, int code)
{
    if (f.tracked.size() >= kMaxRequests)
        return nullptr;
    RemoteRequest* r = nullptr;
    if (VK_FAILED(RemoteRequest_Create(&r, f.ctl)))
        std::abort();
    r->request.nCode = code;
    f.tracked.push_back({r, false, 0});
    return &f.tracked.back();
}

void Submit(Fuzz& f, Tracked* t)
{
    if (t == nullptr)
        return;
    t->outstanding = true;
    const int before = t->completions;
    const VK_RESULT result = RemoteControl_Request(f.ctl, t->request);
    if (VK_FAILED(result)) {
        // A refused request is not reported through its completion.
        if (t->completions != before)
            std::abort();
        t->outstanding = false;
    }
    f.CheckBuffers();
}

// Requests of every kind the analyzer's answers are parsed for, by a selector byte.
void SubmitKind(Fuzz& f, VK_BYTE kind, VK_BYTE arg)
{
    static const int kCodes[] = {
        VKREMOTE_REQUEST_GETDWORD,     VKREMOTE_REQUEST_SETDWORD,      VKREMOTE_REQUEST_GETDATA,
        VKREMOTE_REQUEST_SETDATA,      VKREMOTE_REQUEST_GETBLOCK,      VKREMOTE_REQUEST_SETBLOCK,
        VKREMOTE_REQUEST_MEASURE,      VKREMOTE_REQUEST_GETDATETIME,   VKREMOTE_REQUEST_SETDATETIME,
        VKREMOTE_REQUEST_SETINTERFACE, VKREMOTE_REQUEST_GETLASTRESULT, VKREMOTE_REQUEST_GETGMT,
        VKREMOTE_REQUEST_SETGMT,       VKREMOTE_REQUEST_REBOOT,        VKREMOTE_REQUEST_KEY,
        VKREMOTE_REQUEST_KEYEX,        VKREMOTE_REQUEST_FULLKEY,       VKREMOTE_REQUEST_TOUCH,
        VKREMOTE_REQUEST_DEBUGDATA,    VKREMOTE_REQUEST_DEBUGSTRING,   VKREMOTE_REQUEST_CONNECT,
        VKREMOTE_REQUEST_DISCONNECT,
    };
    static const char kText[] = "fuzz";
    const int code = kCodes[kind % (sizeof kCodes / sizeof kCodes[0])];
    Tracked* t = NewRequest(f, code);
    if (t == nullptr)
        return;
    VKREMOTE_REQUEST& q = t->request->request;
    // Items: 0x01xx and 0x02xx values, the block items (bits 1-3 choose), or 0x20xx.
    static const VK_DWORD kBlocks[] = {
        VKREMOTE_ITEMCODE_SETUPBLOCK,  VKREMOTE_ITEMCODE_TABLEBLOCK,     VKREMOTE_ITEMCODE_PROGRAMBLOCK,
        VKREMOTE_ITEMCODE_MONDATA,     VKREMOTE_ITEMCODE_MONDATAHEAD,    VKREMOTE_ITEMCODE_MONDATABODY,
        VKREMOTE_ITEMCODE_TABLEBLOCK2, VKREMOTE_ITEMCODE_DWOUTDATABLOCK,
    };
    const VK_DWORD kClassBase[] = {0x0100u, 0x0200u, 0, 0x2000u};
    const VK_DWORD item = (arg >> 6) == 2 ? kBlocks[(arg >> 1) & 7] : kClassBase[arg >> 6] + (arg & 0x3F);
    switch (code) {
    case VKREMOTE_REQUEST_GETDWORD:
    case VKREMOTE_REQUEST_SETDWORD:
        q.DWordValue.dwItem = item;
        q.DWordValue.dwSet = 0x01020304u;
        break;
    case VKREMOTE_REQUEST_GETDATA:
    case VKREMOTE_REQUEST_SETDATA:
        q.SetGetData.dwItem = item;
        q.SetGetData.pBuffer = f.getData.data();
        q.SetGetData.cbBufferSize = f.getData.size();
        q.SetGetData.cbDataSize = (arg & 1) != 0 ? f.getData.size() : 0;
        break;
    case VKREMOTE_REQUEST_GETBLOCK:
        q.GetBlock.dwItem = item;
        // Half of the downloads go to the application's buffer, the others to OnGetBlock.
        q.GetBlock.pDestination = (arg & 1) != 0 ? f.download.data() : nullptr;
        q.GetBlock.cbSize = f.download.size();
        break;
    case VKREMOTE_REQUEST_SETBLOCK:
        q.SetBlock.dwItem = item;
        q.SetBlock.pSource = (arg & 1) != 0 ? f.upload.data() : nullptr;
        q.SetBlock.cbSize = (arg & 1) != 0 ? f.upload.size() : 300;
        break;
    case VKREMOTE_REQUEST_MEASURE:
        q.Measure.fRun = arg & 1;
        break;
    case VKREMOTE_REQUEST_SETINTERFACE:
        q.InterfaceValue.cbSize = arg % 20;
        std::memset(q.InterfaceValue.Values, 0x41, sizeof q.InterfaceValue.Values);
        break;
    case VKREMOTE_REQUEST_REBOOT:
        q.Reboot.pArg = (arg & 1) != 0 ? kText : nullptr;
        break;
    case VKREMOTE_REQUEST_DEBUGDATA:
        q.DebugData.dwType = arg;
        q.DebugData.pData = kText;
        q.DebugData.cbSize = sizeof kText;
        break;
    case VKREMOTE_REQUEST_DEBUGSTRING:
        q.DebugString.pText = kText;
        break;
    default:
        q.Key.dwCode = arg;
        break;
    }
    Submit(f, t);
}

void Setup(Fuzz& f, VK_BYTE mode, VK_BYTE model)
{
    if (VK_FAILED(RemoteControl_Create(&f.ctl)))
        std::abort();
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof option);
    option.cbSize = sizeof option;
    option.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    if (VK_FAILED(RemoteIo_Create(&f.io, f.ctl, &RemoteControl_IoEvents, &option)))
        std::abort();
    f.port = vktest::fakeport::Attach(f.io, &option);
    if (f.port == nullptr)
        std::abort();
    const int start = mode & 3;
    {
        VKCriticalSectionLock lock(&f.ctl->csControl);
        f.ctl->pIo = f.io;
        f.ctl->callbacks = Callbacks();
        f.ctl->callbackParam = reinterpret_cast<VK_INTPTR>(&f);
        f.ctl->dwFlags = (mode >> 2) & 0x1F;
        f.refuseModel = (mode & 0x80) != 0;
        if (start == 0) {
            f.ctl->nPhase = RC_PHASE_IDLE;
        } else {
            f.ctl->nPhase = start == 2 ? RC_PHASE_CONNECTEDV1 : RC_PHASE_CONNECTEDV2;
            f.ctl->nConnectionState = VKREMOTE_CONNECTIONSTATE_CONNECTED;
            f.ctl->modelInfo.dwModel = model;
            f.ctl->modelInfo.dwVersion = 0x0300;
        }
    }
    if (start == 0) {
        Submit(f, NewRequest(f, VKREMOTE_REQUEST_CONNECT));
    } else if (start == 2) {
        SubmitKind(f, 0, 1);
    } else {
        SubmitKind(f, 0, 1);     // a DWORD
        SubmitKind(f, 2, 1);     // GETDATA into the small buffer
        SubmitKind(f, 4, 0x81);  // a download into the small destination
        {
            // A screen fetch, before the upload, which would hold it back.
            VKCriticalSectionLock lock(&f.ctl->csControl);
            RemoteControl_RequestGetVram_(f.ctl);
        }
        SubmitKind(f, 5, 0x81);  // an upload from the application's source
        if (start == 3)
            Submit(f, NewRequest(f, VKREMOTE_REQUEST_DISCONNECT));
    }
    Pump(f);
}

// Hands a frame or V1 message to the controller as the link does: an exact-size copy, a V1
// command text NUL-terminated behind its length.
void Deliver(Fuzz& f, VK_DWORD code, const uint8_t* data, size_t size)
{
    std::vector<VK_BYTE>* copy = new std::vector<VK_BYTE>(data, data + size);
    if (code == REMOTEIO_CODE_V1COMMAND)
        copy->push_back(0);
    if (code < 0x100 && !copy->empty())
        (*copy)[0] = ResolveId(f, (*copy)[0]);
    RemoteControl_IoEvents.OnFrameReceived(f.ctl, code, copy->empty() ? nullptr : copy->data(), size);
    delete copy;
}

void LinkEvent(Fuzz& f, VK_BYTE which)
{
    switch (which % 10) {
    case 0:
    case 1:
    case 2:
        RemoteControl_IoEvents.OnReset(f.ctl, which % 10);
        break;
    case 3:
        RemoteControl_IoEvents.OnNoSense(f.ctl);
        break;
    case 4:
        RemoteControl_IoEvents.OnDeviceRemoved(f.ctl, VK_RESULT_DEVICEREMOVED);
        break;
    case 5:
        f.port->pMethods->OnDisconnected(f.port, VK_RESULT_CONABORTED);
        break;
    case 6:
        RemoteControl_IoEvents.OnTimeout(f.ctl);
        break;
    case 7:
        f.failConnect = !f.failConnect;
        break;
    case 8:
        f.refuseModel = !f.refuseModel;
        break;
    default: {
        VKCriticalSectionLock lock(&f.ctl->csControl);
        RemoteControl_RequestGetVram_(f.ctl);
        break;
    }
    }
}

// One step; returns the bytes it used, or 0 at the end of the input.
size_t Step(Fuzz& f, const uint8_t* p, size_t n)
{
    if (n == 0)
        return 0;
    const VK_BYTE op = p[0] & 0x0F;
    const VK_BYTE a = n > 1 ? p[1] : 0;
    const VK_BYTE b = n > 2 ? p[2] : 0;
    switch (op) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {  // a V2 frame: type, length, payload
        const size_t len = n >= 3 ? std::min<size_t>(b, n - 3) : 0;
        Deliver(f, a, p + 3, len);
        Pump(f);
        return 3 + len;
    }
    case 6: {  // a long V2 frame: type, 16-bit length, payload
        const VK_BYTE c = n > 3 ? p[3] : 0;
        const size_t want = static_cast<size_t>(b) | (static_cast<size_t>(c) << 8);
        const size_t len = n >= 4 ? std::min<size_t>(want, n - 4) : 0;
        Deliver(f, a, p + 4, len);
        Pump(f);
        return 4 + len;
    }
    case 7: {  // a V1 message: code, length, payload
        const size_t len = n >= 3 ? std::min<size_t>(b, n - 3) : 0;
        Deliver(f, REMOTEIO_CODE_V1ACK + a % 7, p + 3, len);
        Pump(f);
        return 3 + len;
    }
    case 8: {  // raw bytes through the link's receiver
        const size_t len = n >= 2 ? std::min<size_t>(a, n - 2) : 0;
        std::vector<VK_BYTE> copy(p + 2, p + 2 + len);
        RemoteIo_PortEvents.OnReceived(f.io, VK_RESULT_NOERROR, copy.empty() ? nullptr : copy.data(), copy.size());
        Pump(f);
        return 2 + len;
    }
    case 9:
        Pump(f, 1 + a % 4);
        return 2;
    case 10:  // ticks, up to a little more than one step time-out
        RemoteControl_Interval_(f.ctl, 0, (a + 1) * 21);
        Pump(f);
        return 2;
    case 11:
        LinkEvent(f, a);
        Pump(f);
        return 2;
    case 12:
        SubmitKind(f, a, b);
        Pump(f);
        return 3;
    case 13:
        if (!f.tracked.empty())
            RemoteControl_Cancel(f.ctl, f.tracked[a % f.tracked.size()].request);
        Pump(f);
        return 2;
    case 14: {  // a receive failure from the port
        RemoteIo_PortEvents.OnReceived(f.io, (a & 1) != 0 ? VK_RESULT_CONABORTED : VK_RESULT_DEVICEREMOVED, nullptr, 0);
        Pump(f);
        return 2;
    }
    default: {  // screen polling: off, on change reports only, or a minimum distance (7 is refused)
        static const int kIntervals[] = {-1, 0, 10, 100, 5000, 10000, 7};
        RemoteControl_SetVramInterval(f.ctl, kIntervals[a % (sizeof kIntervals / sizeof kIntervals[0])]);
        Pump(f);
        return 2;
    }
    }
}

// As Close does it: the tick thread's last call ends every request, then the I/O object goes.
void Teardown(Fuzz& f)
{
    RemoteControl_Interval_(f.ctl, 1, 0);
    Pump(f);
    for (const Tracked& t : f.tracked) {
        if (t.outstanding)
            std::abort();  // still outstanding after the stop
    }
    {
        VKCriticalSectionLock lock(&f.ctl->csControl);
        f.ctl->pIo = nullptr;
        if (f.ctl->pCommands != nullptr || f.ctl->pPendingRequest != nullptr)
            std::abort();
    }
    f.CheckBuffers();
    RemoteIo_Close(f.io);
    RemoteIo_Release(f.io);
    for (Tracked& t : f.tracked)
        RemoteRequest_Release(t.request);
    RemotePort_Release(f.port);
    RemoteControl_Release(f.ctl);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = RemoteControl_ClassInitialize() == VK_RESULT_NOERROR;
    if (!ready || size < 2)
        return 0;
    Fuzz f;
    f.tracked.reserve(kMaxRequests);
    Setup(f, data[0], data[1]);
    size_t at = 2;
    for (;;) {
        const size_t used = Step(f, data + at, size - at);
        if (used == 0 || used > size - at)
            break;
        at += used;
        f.CheckBuffers();
    }
    Teardown(f);
    return 0;
}
