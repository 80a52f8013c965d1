// Many open/connect/disconnect/close cycles leave no descriptor, thread or live allocation
// behind, and the communication log records the procedures in their fixed texts.
#include "ControlHarness.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "remote/platform/RemoteLog.h"
#include "remote/port/RemoteFrame.h"
#include "support/Leftovers.h"

namespace {

using namespace control_test;

using vktest::CountEntries;
using vktest::LiveOutsidePools;
using vktest::WaitForCount;

// An ASSERT that fails returns from this function alone, so a caller that loops has to ask
// HasFatalFailure itself. The Remote is local, so it is destroyed before the next cycle begins.
void Cycle(std::uint16_t port)
{
    Remote remote(port);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
}

TEST(ControlCycles, TwoHundredCyclesLeaveNothingBehind)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    // One cycle first, so that the pools hold what a cycle needs.
    Cycle(sim.Port());
    // The baseline below is taken after the first connection has ended on the simulator's side
    // too; counted earlier, its teardown could be part of the figures and cover a later leak.
    ASSERT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    const long live = LiveOutsidePools();
    // A running process has at least one thread, so a count of zero or less would mean that
    // nothing was read and the comparisons at the end would show nothing.
    ASSERT_GT(fds, 0);
    ASSERT_GT(threads, 0);
    for (int i = 0; i < 200; ++i) {
        Cycle(sim.Port());
        if (::testing::Test::HasFatalFailure())
            return;
    }
    // The count runs over the whole life of the simulator: the one warm-up cycle plus the 200 of
    // the loop.
    ASSERT_TRUE(sim.WaitForPeerCloses(201, kQuickWait));
    EXPECT_TRUE(WaitForCount("/proc/self/task", threads)) << CountEntries("/proc/self/task") << " threads";
    EXPECT_TRUE(WaitForCount("/proc/self/fd", fds)) << CountEntries("/proc/self/fd") << " descriptors";
    // Compared with the baseline and not with zero, because the simulator and the test framework
    // hold memory of their own. Frames have no such owner here, so their count must be exactly
    // zero.
    EXPECT_EQ(LiveOutsidePools(), live);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
}

std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, which then fails at the first expected
    // line.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ControlLog, ProceduresWriteTheirLines)
{
    // One file per process: test programs of other build trees may run at the same time.
    const std::string path = ::testing::TempDir() + "control_log_" + std::to_string(getpid()) + ".txt";
    RemoteLog_Open(path.c_str());
    {
        // The inner scope destroys the Remote, and after it the simulator, before the log is
        // closed; otherwise the "Control object destroyed" line would come too late.
        vksim::Simulator sim;
        ASSERT_TRUE(sim.Start());
        Remote remote(sim.Port());
        ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    }
    RemoteLog_Close();
    const std::string log = ReadFile(path);
    const char* const lines[] = {
        "Control object created\n",
        "State change [NOCONNECT]=>[CONNECTING]\n",
        "Start of connection process (Result=0x00000000)\n",
        "State change [CONNECTING]=>[RESOLVENAME]\n",
        "State change [CONNECTHOST]=>[CONNECTED]\n",
        "End of connection process (Result=0x00000000)\n",
        "State change [CONNECTED]=>[DISCONNECTING]\n",
        "Start of disconnection process (Result=0x00000000)\n",
        "State change [SHUTDOWN]=>[NOCONNECT]\n",
        "End of disconnection process (Result=0x00000000)\n",
        "Control object destroyed\n",
    };
    // The search resumes behind the last match, so the lines must come in this order, while others
    // may lie between them, such as the step from RESOLVENAME to CONNECTHOST.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in\n" << log;
        at = found + std::strlen(line);
    }
    std::remove(path.c_str());
}

}  // namespace
