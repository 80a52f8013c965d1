// 64 remote objects at once, each with its own simulator, DWORD reads, small downloads and key
// emulations from four threads each while key notifications arrive: nothing lost, duplicated or
// delivered to the wrong object, and nothing left behind once all are closed. The suite runs a
// size that takes seconds; bench_load runs the full one.
#include <gtest/gtest.h>

#include "LoadScenario.h"
#include "remote/port/RemoteFrame.h"
#include "support/Leftovers.h"

namespace {

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new vktest::LibraryEnvironment);

using vktest::CountEntries;
using vktest::LiveOutsidePools;
using vktest::WaitForCount;

TEST(Load, SixtyFourAnalyzersUnderMixedRequestsAndNotifications)
{
    load::Options o;
    // A 32-bit process has no room for the stacks of 64 analyzers with their simulators and
    // four client threads each (over 400 threads of 8 MiB); it runs half of them.
    o.objects = sizeof(void*) == 8 ? 64 : 32;
    o.requestsPerObject = 200;
    o.threadsPerObject = 4;
    o.notificationsPerObject = 100;
    // A small run first starts what lives for the whole process (a sanitizer's own thread).
    load::Options warm;
    warm.objects = 2;
    warm.requestsPerObject = 12;
    warm.notificationsPerObject = 4;
    ASSERT_EQ(load::Run(warm), "");
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    const long live = LiveOutsidePools();
    EXPECT_EQ(load::Run(o), "");
    EXPECT_TRUE(WaitForCount("/proc/self/task", threads)) << CountEntries("/proc/self/task") << " threads";
    EXPECT_TRUE(WaitForCount("/proc/self/fd", fds)) << CountEntries("/proc/self/fd") << " descriptors";
    EXPECT_EQ(LiveOutsidePools(), live);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
}

}  // namespace
