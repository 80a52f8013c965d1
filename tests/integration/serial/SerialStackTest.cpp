// The whole remote stack over a serial line: the simulator on the master side of a
// pseudo-terminal (or behind socat, a second process on the line), the library on the slave.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <thread>

#include "SerialHarness.h"
#include "integration/requests/RequestsHarness.h"
#include "integration/tcp/PortHarness.h"

using namespace serialtest;
using requests_it::Millis;
using requests_it::Remote;
using vksim::Bytes;

namespace {

// A size that is no multiple of the block portion, so the last frame is a short one.
constexpr std::size_t kBlockSize = 3 * 1024 * 1024 + 11;

// The simulator must hold the master side before Connect, because the library opens the slave by
// path and needs a peer that answers. One register read proves the link with a small exchange
// before the download of kBlockSize bytes loads it.
TEST(SerialStack, ConnectIdentifyTransferAndDisconnectOverAPty)
{
    vksim::Simulator sim;
    vksim::SimBlocks blocks(sim);
    Pty pty;
    ASSERT_TRUE(sim.StartOnDescriptor(pty.TakeMaster()));
    Remote remote(SerialOption(pty.Path()));
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);

    VKREMOTE_REQUEST* get = remote.NewRequest(VKREMOTE_REQUEST_GETDWORD);
    get->DWordValue.dwItem = 0x0001;
    EXPECT_EQ(remote.Run(get), VK_RESULT_NOERROR);

    requests_it::DownloadGenerated(remote, blocks, kBlockSize, 17);
    EXPECT_EQ(remote.Run(remote.disconnect), VK_RESULT_NOERROR);
    sim.Stop();
}

// The abort callback is a lambda without captures, as a plain function pointer requires, so its
// results go through these globals. They are atomic because the test polls them while the callback
// may run on another thread.
std::atomic<int> g_aborted{0};
std::atomic<VK_RESULT> g_abortReason{0};

TEST(SerialStack, HangUpOfTheLineEndsTheConnectionOnce)
{
    vksim::Simulator sim;
    Pty pty;
    ASSERT_TRUE(sim.StartOnDescriptor(pty.TakeMaster()));
    Remote remote(SerialOption(pty.Path()));
    VKREMOTE_CALLBACK_FUNCTIONS t = remote.rec.Table();
    // The reason is stored before the count goes up, so the test, which waits for the count,
    // cannot read an old reason. The other entries stay as the recorder supplied them, which is
    // why its pointer is still attached as the user value.
    t.OnConnectionAborted = [](VK_INTPTR, VK_RESULT reason) {
        g_abortReason = reason;
        ++g_aborted;
    };
    g_aborted = 0;
    ASSERT_EQ(VKRemote_AttachCallback(remote.handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&remote.rec)),
              VK_RESULT_NOERROR);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    sim.Stop();  // closes the master: the line hangs up
    ASSERT_TRUE(tcptest::Eventually([] { return g_aborted.load() > 0; }, Millis(5000)));
    // The wait above returns at the first report; this pause gives a second one time to arrive,
    // without which the check for exactly 1 would prove little.
    std::this_thread::sleep_for(Millis(300));
    EXPECT_EQ(g_aborted.load(), 1);
    EXPECT_EQ(g_abortReason.load(), VK_RESULT_DEVICEREMOVED);
}

// socat joins two pseudo-terminals; the simulator works one, the library the other.
class Socat {
public:
    Socat()
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array. If it
        // fails, pid_ stays -1 and Ready() returns false.
        char dir[] = "/tmp/vk_socat_XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        dir_ = dir;
        a_ = dir_ + "/a";
        b_ = dir_ + "/b";
        pid_ = fork();
        if (pid_ == 0) {
            const std::string left = "pty,raw,echo=0,link=" + a_;
            const std::string right = "pty,raw,echo=0,link=" + b_;
            execlp("socat", "socat", left.c_str(), right.c_str(), static_cast<char*>(nullptr));
            // Reached when execlp fails. _exit ends the child without running the exit handlers or
            // flushing the stdio buffers it inherited from the test process.
            _exit(127);
        }
        struct stat st;
        // Waits up to 500 times 10 ms, about 5 seconds, until socat has created both links.
        for (int i = 0; i < 500 && (stat(a_.c_str(), &st) != 0 || stat(b_.c_str(), &st) != 0); ++i)
            usleep(10000);
    }
    ~Socat()
    {
        // The guard matters: kill with a pid of -1 would signal all processes the user may signal.
        // Waiting for the child comes before the removal, so socat has finished with the links
        // when the directory is emptied and removed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            unlink(a_.c_str());
            unlink(b_.c_str());
            rmdir(dir_.c_str());
        }
    }
    bool Ready() const
    {
        struct stat st;
        return pid_ > 0 && stat(a_.c_str(), &st) == 0 && stat(b_.c_str(), &st) == 0;
    }
    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

private:
    pid_t pid_ = -1;
    std::string dir_, a_, b_;
};

TEST(SerialStack, ARealSecondProcessOnTheLine)
{
    Socat socat;
    ASSERT_TRUE(socat.Ready()) << "socat must be installed";
    vksim::Simulator sim;
    vksim::SimBlocks blocks(sim);
    int fd = open(socat.B().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sim.StartOnDescriptor(fd));
    Remote remote(SerialOption(socat.A(), 230400));
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    requests_it::DownloadGenerated(remote, blocks, 256 * 1024 + 3, 4);
    EXPECT_EQ(remote.Run(remote.disconnect), VK_RESULT_NOERROR);
    sim.Stop();
}

}  // namespace
