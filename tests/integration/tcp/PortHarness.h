// A stand-in for the I/O object above a TCP port: records every event the port raises, with
// waits that have deadlines, and drives the port's countdown from a real tick thread.
#ifndef TCP_PORT_HARNESS_H
#define TCP_PORT_HARNESS_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VKRemote.h"
#include "remote/platform/VKTimerThread.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "remote/port/RemotePortTcp.h"
#include "support/EventLog.h"
#include "support/Loopback.h"

namespace tcptest {

using vktest::ClosedPort;
using vktest::Eventually;
using vktest::FullListener;
using vktest::LoopbackPeer;
using vktest::Millis;
using vktest::TcpOption;
using Bytes = std::vector<unsigned char>;

// Lets a test act as the owner of a TCP port and see what the port did. PortEvents gives the port
// a table of captureless callbacks and its own address disguised as the RemoteIo owner; the
// callbacks cast that pointer back and append to vectors through Add, which tests then examine
// with WaitFor and Read. Ticker supplies the passing of time, without which the port's countdown
// would not move. The free functions build frames and ask the kernel about sockets, so that a test
// can check effects the events do not show.
struct SentEvent {
    VK_RESULT result;
    // Kept only for comparison: the log takes no reference, so the frame may already be gone when
    // a test looks at this entry.
    RemoteFrame* frame;
    void* context;
    size_t size;
};

class PortEvents : public vktest::EventLog<PortEvents> {
public:
    PortEvents()
    {
        table_.OnStateChanged = [](RemoteIo* o, int s) {
            Self(o)->Add([&](PortEvents* e) { e->states.push_back(s); });
        };
        table_.OnTimeout = [](RemoteIo* o) { Self(o)->Add([](PortEvents* e) { ++e->timeouts; }); };
        // A hook that closes the port makes further events arrive on the same thread, and each of
        // them calls Add again. Running the hook after Add has returned keeps those calls from
        // nesting.
        table_.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](PortEvents* e) { e->connected.push_back(r); });
            if (Self(o)->onConnected)
                Self(o)->onConnected(r);
        };
        table_.OnDisconnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](PortEvents* e) { e->disconnected.push_back(r); });
        };
        // Successful pieces are joined into one byte stream, so their boundaries are lost: events
        // of 3 and 5 bytes read back as 8 bytes. A failed result is logged without touching p or
        // n.
        table_.OnReceived = [](RemoteIo* o, VK_RESULT r, const void* p, size_t n) {
            Self(o)->Add([&](PortEvents* e) {
                if (VK_FAILED(r))
                    e->receiveErrors.push_back(r);
                else
                    e->received.insert(e->received.end(), static_cast<const unsigned char*>(p),
                                       static_cast<const unsigned char*>(p) + n);
            });
        };
        table_.OnFrameSent = [](RemoteIo* o, VK_RESULT r, RemoteFrame* f, size_t n) {
            // The context is copied out while the event runs, because the frame itself may not be
            // readable later.
            Self(o)->Add([&](PortEvents* e) { e->sent.push_back({r, f, f->pContext, n}); });
        };
        table_.OnDataSent = [](RemoteIo* o, VK_RESULT r, const void*, size_t n) {
            Self(o)->Add([&](PortEvents* e) { e->sent.push_back({r, nullptr, nullptr, n}); });
        };
    }

    const REMOTEPORT_EVENTS* Table() const { return &table_; }
    // The result is only a token for the callbacks; Self must undo exactly this cast, and nothing
    // may use it as a real RemoteIo.
    RemoteIo* Owner() { return reinterpret_cast<RemoteIo*>(this); }

    std::vector<int> states;
    std::vector<VK_RESULT> connected;
    std::vector<VK_RESULT> disconnected;
    std::vector<VK_RESULT> receiveErrors;
    std::vector<SentEvent> sent;
    Bytes received;
    int timeouts = 0;
    // Runs on the reporting thread after OnConnected was recorded, outside the lock.
    std::function<void(VK_RESULT)> onConnected;
    // Adds received bytes, not receive events, to the event counts. It takes no lock itself, so
    // call it from inside Read.
    size_t Total() const
    {
        return states.size() + connected.size() + disconnected.size() + receiveErrors.size() + sent.size() +
               received.size() + static_cast<size_t>(timeouts);
    }

private:
    static PortEvents* Self(RemoteIo* o) { return reinterpret_cast<PortEvents*>(o); }
    REMOTEPORT_EVENTS table_{};
};

// Feeds the port's time-out countdown from the library's own tick thread.
class Ticker {
public:
    explicit Ticker(RemotePort* port) : port_(port)
    {
        // The timer's references are counted on the port itself, so they show up in the port's own
        // reference count.
        callbacks_.AddRef = [](void* c) { RemotePort_AddRef(static_cast<RemotePort*>(c)); };
        callbacks_.Release = [](void* c) { RemotePort_Release(static_cast<RemotePort*>(c)); };
        callbacks_.Interval = [](void* c, VK_BOOL8 fStop, VK_INT32 elapsed) {
            if (!fStop)
                RemotePort_Interval(static_cast<RemotePort*>(c), elapsed);
        };
        // timer_ points at a member of this same object, so a Ticker must stay where it was built
        // and must not be copied.
        timer_.pCallbacks = &callbacks_;
        timer_.pContext = port_;
        EXPECT_EQ(VKTimerThread_Start(&timer_), VK_RESULT_NOERROR);
    }
    // The members are destroyed after this body, so the thread is stopped while its callback table
    // still exists.
    ~Ticker() { VKTimerThread_Stop(&timer_); }

private:
    RemotePort* port_;
    VK_TIMER_CALLBACKS callbacks_{};
    VK_TIMER_THREAD timer_{};
};

// Bytes the socket has accepted for sending that the peer has not yet taken.
inline int UnsentBytes(int fd)
{
    // A failed query gives -1, which a wait for a value above 0 simply treats as not yet.
    int n = -1;
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : -1;
}

// The cast is unchecked, so the port must have been created from a TCP option.
inline RemotePortTcp* AsTcp(RemotePort* p) { return reinterpret_cast<RemotePortTcp*>(p); }

// A frame carrying bytes in its own buffer, or the caller's bytes when external is set.
inline RemoteFrame* MakeFrame(const Bytes& bytes, void* context, const Bytes* external = nullptr)
{
    RemoteFrame* f = nullptr;
    EXPECT_EQ(RemoteFrame_Create(&f), VK_RESULT_NOERROR);
    if (f == nullptr)
        return nullptr;
    f->pContext = context;
    // Only the pointer is stored here, so the external vector must stay alive and unchanged until
    // the frame is reported. The bytes argument is then ignored, and callers pass an empty one.
    if (external != nullptr) {
        f->pExternalData = external->data();
        f->cbLength = external->size();
    } else {
        std::memcpy(f->abBuffer, bytes.data(), bytes.size());
        f->cbLength = bytes.size();
    }
    return f;
}

// Number of sockets this process holds open.
inline int CountSockets()
{
    // The count covers the whole process, including a simulator's sockets, so compare it with an
    // earlier count rather than with a fixed number.
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char link[64];
        std::string path = std::string("/proc/self/fd/") + e->d_name;
        // readlink writes no terminator, hence the byte held back for it. A target cut off at 63
        // characters does no harm, as just the first 7 are compared.
        ssize_t k = readlink(path.c_str(), link, sizeof(link) - 1);
        if (k > 0) {
            link[k] = '\0';
            if (std::strncmp(link, "socket:", 7) == 0)
                ++n;
        }
    }
    closedir(d);
    return n;
}

}  // namespace tcptest

#endif
