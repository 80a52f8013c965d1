// The library initialised once for the test program, with the communication log open, so that
// the tests can read the lines each port writes.
#include <unistd.h>

#include "ConverterHarness.h"

namespace conv {

namespace {
std::string g_path;
}

std::string LogEnvironment::Path() { return g_path; }

void LogEnvironment::SetUp()
{
    char dir[] = "/tmp/vk_conv_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    g_path = std::string(dir) + "/comm.log";
    RemoteLog_Open(g_path.c_str());
    ASSERT_EQ(VKRemote_Initialize(), VK_RESULT_NOERROR);
}

void LogEnvironment::TearDown()
{
    VKRemote_Finalize();
    RemoteLog_Close();
    unlink(g_path.c_str());
    rmdir(g_path.substr(0, g_path.rfind('/')).c_str());
}

const auto* g_env = ::testing::AddGlobalTestEnvironment(new LogEnvironment);

}  // namespace conv
