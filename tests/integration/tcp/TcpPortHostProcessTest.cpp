// The TCP port inside a host process that holds many descriptors or restored SIGPIPE.
// The frame class and the process set-up come from the environment in TcpPortTest.cpp.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "PortHarness.h"
#include "vksim/Simulator.h"

using namespace tcptest;

namespace {

// Runs the TCP port under two conditions a host process can impose: a descriptor table filled past
// the limit of select, and SIGPIPE at its default action, which ends the process. DescriptorHog
// occupies the low descriptor numbers before the port exists, so the port's pipe and socket must
// take higher ones. Port ties a recorder to one created and opened port and closes it on scope
// exit. Both tests change state of the whole process and put it back at the end, after the port is
// gone. No tick thread runs here, so the tests rely on their own deadlines.
const Millis kWait(3000);

// Holds n extra descriptors, raising the soft limit when needed, and gives them back.
class DescriptorHog {
public:
    explicit DescriptorHog(int n)
    {
        rlimit lim{};
        getrlimit(RLIMIT_NOFILE, &saved_);
        lim = saved_;
        // The soft limit is raised only if it is too low and the hard limit allows it. For n =
        // 1124 the new limit is 1380, which leaves 256 numbers for the port, the simulator and the
        // rest of the process. If the hard limit is lower, nothing changes and the loop below may
        // stop early.
        if (lim.rlim_cur < static_cast<rlim_t>(n + 256) && lim.rlim_max >= static_cast<rlim_t>(n + 256)) {
            lim.rlim_cur = static_cast<rlim_t>(n + 256);
            setrlimit(RLIMIT_NOFILE, &lim);
        }
        int base = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (base >= 0)
            fds_.push_back(base);
        while (base >= 0 && static_cast<int>(fds_.size()) < n) {
            // A minimum of 0 asks for the lowest free number, so gaps are filled first. Once n
            // descriptors are held, a newly opened one gets the number n or higher.
            int fd = fcntl(base, F_DUPFD_CLOEXEC, 0);
            if (fd < 0)
                break;
            fds_.push_back(fd);
        }
    }
    ~DescriptorHog()
    {
        for (int fd : fds_)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // May be less than was asked for, so a test has to check it before relying on high descriptor
    // numbers.
    int Count() const { return static_cast<int>(fds_.size()); }

private:
    rlimit saved_{};
    std::vector<int> fds_;
};

struct Port {
    explicit Port(const VKREMOTE_PORTOPTION& o)
    {
        EXPECT_EQ(RemotePort_Create(&port, events.Owner(), events.Table(), &o), VK_RESULT_NOERROR);
        EXPECT_EQ(RemotePort_Open(port), VK_RESULT_NOERROR);
    }
    ~Port()
    {
        // Close still raises events for frames in the queue; events is destroyed after this body,
        // so they find their recorder.
        RemotePort_Close(port);
        RemotePort_Release(port);
    }
    PortEvents events;
    RemotePort* port = nullptr;
};

}  // namespace

TEST(TcpPortHost, WorksWhenItsDescriptorsAreAboveTheSelectLimit)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    // An fd_set has room for descriptors below FD_SETSIZE only, so a port that waited with select
    // could not handle the ones it gets here.
    DescriptorHog hog(FD_SETSIZE + 100);
    ASSERT_GE(hog.Count(), FD_SETSIZE + 100);
    {
        Port p(TcpOption("127.0.0.1", std::to_string(sim.Port())));
        ASSERT_GE(p.port->pipe.fdRead, FD_SETSIZE);
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.connected.empty(); }, kWait));
        ASSERT_EQ(p.events.Read([](PortEvents& e) { return e.connected[0]; }), VK_RESULT_NOERROR);
        EXPECT_GE(AsTcp(p.port)->socket, FD_SETSIZE);
        // Nothing of the port leaks into programs the host starts.
        for (int fd : {AsTcp(p.port)->socket, p.port->pipe.fdRead, p.port->pipe.fdWrite})
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd;
        Bytes echo = vksim::EncodeV2Control(0x28, {0x10, 0x20});
        Bytes answer = vksim::EncodeV2Control(0x29, {0x10, 0x20});
        RemoteFrame* f = MakeFrame(echo, nullptr);
        ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
        // The port took its own reference when the frame was queued, so the test can drop its own
        // at once.
        RemoteFrame_Release(f);
        // TCP may deliver the answer in several pieces, so the wait is for the number of bytes and
        // not for one event.
        ASSERT_TRUE(p.events.WaitFor([&](PortEvents& e) { return e.received.size() >= answer.size(); }, kWait));
        EXPECT_EQ(p.events.Read([](PortEvents& e) { return e.received; }), answer);
    }
}

TEST(TcpPortHost, SurvivesThePeerClosingMidSendWithSigpipeAtItsDefault)
{
    // What an application may do after initialising the library.
    struct sigaction dfl {
    }, old{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
    {
        vksim::SimOptions options;
        // A small receive buffer, together with the stall below, keeps the 8 MiB frame from
        // fitting into the kernel buffers.
        options.receiveBufferBytes = 64 * 1024;
        vksim::Simulator sim(options);
        ASSERT_TRUE(sim.Start());
        Port p(TcpOption("127.0.0.1", std::to_string(sim.Port())));
        ASSERT_EQ(RemotePort_Connect(p.port), VK_RESULT_NOERROR);
        ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.connected.empty(); }, kWait));
        ASSERT_TRUE(sim.WaitForConnections(1, kWait));
        sim.SetStallReceive(true);
        ASSERT_TRUE(sim.Sync(kWait));
        const Bytes big(8 * 1024 * 1024, 0x5A);
        RemoteFrame* f = MakeFrame({}, nullptr, &big);
        ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
        RemoteFrame_Release(f);
        // Bytes waiting in the socket show that the send has begun, so the close that follows hits
        // it midway.
        ASSERT_TRUE(Eventually([&] { return UnsentBytes(AsTcp(p.port)->socket) > 0; }, kWait));
        // Closing with unread data resets the connection under the sender's feet.
        sim.CloseConnection();
        ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return !e.sent.empty(); }, kWait));
        p.events.Read([&](PortEvents& e) {
            EXPECT_EQ(e.sent.size(), 1u);
            EXPECT_TRUE(VK_FAILED(e.sent[0].result));
            // The size reports what went out before the failure; the simulator had stopped
            // reading, so it cannot reach the full 8388608 bytes.
            EXPECT_LT(e.sent[0].size, big.size());
            return 0;
        });
        // Sending again on the dead connection fails the same way, still without a signal.
        Bytes more(64, 0x01);
        f = MakeFrame(more, nullptr);
        ASSERT_EQ(RemotePort_SendFrame(p.port, f), VK_RESULT_NOERROR);
        RemoteFrame_Release(f);
        ASSERT_TRUE(p.events.WaitFor([](PortEvents& e) { return e.sent.size() == 2; }, kWait));
        EXPECT_TRUE(VK_FAILED(p.events.Read([](PortEvents& e) { return e.sent[1].result; })));
    }
    // The inner scope has already closed the port and the simulator, so no send of theirs can meet
    // the change of disposition.
    sigaction(SIGPIPE, &old, nullptr);
}
