// A stand-in for the I/O object above a converter port: every event recorded (received bytes
// piece by piece), time advanced by the test itself, so that each time-out fires exactly
// when the test says and not a tick earlier or later.
#ifndef CONVERTER_HARNESS_H
#define CONVERTER_HARNESS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VKRemote.h"
#include "remote/platform/RemoteLog.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "support/EventLog.h"
#include "support/Loopback.h"

namespace conv {

using Millis = std::chrono::milliseconds;
using Bytes = std::vector<unsigned char>;

const Millis kWait(3000);

struct Sent {
    VK_RESULT result;
    RemoteFrame* frame;
    size_t size;
};

class Events : public vktest::EventLog<Events> {
public:
    Events()
    {
        table_.OnStateChanged = [](RemoteIo* o, int s) { Self(o)->Add([&](Events* e) { e->states.push_back(s); }); };
        table_.OnConnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](Events* e) { e->connected.push_back(r); });
        };
        table_.OnDisconnected = [](RemoteIo* o, VK_RESULT r) {
            Self(o)->Add([&](Events* e) { e->disconnected.push_back(r); });
        };
        table_.OnReceived = [](RemoteIo* o, VK_RESULT r, const void* p, size_t n) {
            Self(o)->Add([&](Events* e) {
                if (VK_FAILED(r))
                    e->receiveErrors.push_back(r);
                else
                    e->pieces.emplace_back(static_cast<const unsigned char*>(p),
                                           static_cast<const unsigned char*>(p) + n);
            });
        };
        table_.OnFrameSent = [](RemoteIo* o, VK_RESULT r, RemoteFrame* f, size_t n) {
            Self(o)->Add([&](Events* e) { e->sent.push_back({r, f, n}); });
        };
        table_.OnDataSent = [](RemoteIo* o, VK_RESULT r, const void*, size_t n) {
            Self(o)->Add([&](Events* e) { e->sent.push_back({r, nullptr, n}); });
        };
    }
    const REMOTEPORT_EVENTS* Table() const { return &table_; }
    RemoteIo* Owner() { return reinterpret_cast<RemoteIo*>(this); }

    Bytes Received()
    {
        return Read([](Events& e) {
            Bytes all;
            for (const Bytes& p : e.pieces)
                all.insert(all.end(), p.begin(), p.end());
            return all;
        });
    }
    bool WaitConnected(size_t n = 1, Millis t = kWait)
    {
        return WaitFor([&](Events& e) { return e.connected.size() >= n; }, t);
    }

    std::vector<int> states;
    std::vector<VK_RESULT> connected;
    std::vector<VK_RESULT> disconnected;
    std::vector<VK_RESULT> receiveErrors;
    std::vector<Bytes> pieces;
    std::vector<Sent> sent;

private:
    static Events* Self(RemoteIo* o) { return reinterpret_cast<Events*>(o); }
    REMOTEPORT_EVENTS table_{};
};

// A port created by the factory from the option and opened; closed and released at the end.
class PortUnderTest {
public:
    explicit PortUnderTest(const VKREMOTE_PORTOPTION& option)
    {
        EXPECT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &option), VK_RESULT_NOERROR);
        if (port != nullptr) {
            EXPECT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
        }
    }
    ~PortUnderTest()
    {
        if (port != nullptr) {
            RemotePort_Close(port);
            RemotePort_Release(port);
        }
    }
    PortUnderTest(const PortUnderTest&) = delete;
    PortUnderTest& operator=(const PortUnderTest&) = delete;

    // Lets `units` timer units pass for the port's countdown.
    void Advance(VK_INT32 units) { RemotePort_Interval(port, units); }

    // Queues a frame with the bytes; the port keeps its own reference.
    RemoteFrame* Queue(const Bytes& bytes)
    {
        RemoteFrame* f = nullptr;
        EXPECT_EQ(RemoteFrame_Create(&f), VK_RESULT_NOERROR);
        if (f == nullptr)
            return nullptr;
        std::memcpy(f->abBuffer, bytes.data(), bytes.size());
        f->cbLength = bytes.size();
        EXPECT_EQ(RemotePort_SendFrame(port, f), VK_RESULT_NOERROR);
        frames_.push_back(f);
        return f;
    }
    void ReleaseFrames()
    {
        for (RemoteFrame* f : frames_)
            RemoteFrame_Release(f);
        frames_.clear();
    }

    Events events;
    RemotePort* port = nullptr;

private:
    std::vector<RemoteFrame*> frames_;
};

inline VKREMOTE_PORTOPTION ConverterOption(int method, int baud = 115200, int parity = VKREMOTE_NOPARITY,
                                           VK_BOOL xcontrol = 0)
{
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof(o));
    o.cbSize = sizeof(o);
    o.ConnectionMethod = method;
    std::snprintf(o.HostName, sizeof(o.HostName), "127.0.0.1");
    o.Baudrate = baud;
    o.Parity = parity;
    o.XControl = xcontrol;
    return o;
}

// The communication log of the test program, opened once for it.
class LogEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static std::string Path();
};

inline std::string ReadLog()
{
    std::ifstream in(LogEnvironment::Path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The messages the log holds for the port at this address (its lines, without their headers).
inline std::vector<std::string> LogLinesOf(const void* object)
{
    char key[40];
    std::snprintf(key, sizeof key, ":%016llX(",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(object)));
    std::vector<std::string> lines;
    std::istringstream in(ReadLog());
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        size_t end = line.find(") ", at);
        std::string text = end == std::string::npos ? line : line.substr(end + 2);
        // A freed port's address may be given to a later one: only the newest object counts.
        if (text == "Port object (network) created")
            lines.clear();
        lines.push_back(text);
    }
    return lines;
}

inline int CountLines(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& l : lines)
        n += l.compare(0, text.size(), text) == 0 ? 1 : 0;
    return n;
}

}  // namespace conv

#endif
