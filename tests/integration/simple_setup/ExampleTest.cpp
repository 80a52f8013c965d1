// examples/simple_setup against the simulator in this process, as its own program.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "SimpleSetupHarness.h"

using namespace simple_setup_it;

namespace {

TEST(SimpleSetupExample, ReadsChangesWritesAndReadsTheProtocolSetupAgain)
{
    vksim::Simulator sim(vksim::V2Options(ModelItems(VK_MODEL_TORRA3R_STD, VK_EXBOARD_NONE)));
    vksim::SimBlocks blocks(sim);
    vksim::SimItems items(sim);
    items.Set(kSystemState, Le(0, 4));
    blocks.Refuse(0xF002, 2);
    blocks.Set(0xF000, Bytes(4, 0));
    blocks.Set(kSetup, MinimalStdSetup());
    blocks.SetStoreUploads(true);
    ASSERT_TRUE(sim.Start(0));

    const std::string cmd =
        std::string(VK_BINARY_DIR) + "/examples/simple_setup 127.0.0.1:" + std::to_string(sim.Port()) + " 2>&1";
    FILE* out = popen(cmd.c_str(), "r");
    ASSERT_NE(out, nullptr);
    std::string text;
    std::array<char, 256> buf;
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), out) != nullptr)
        text += buf.data();
    const int status = pclose(out);
    sim.Stop();
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_NE(text.find("before: asynchronous, 9600 bit/s send"), std::string::npos) << text;
    EXPECT_NE(text.find("after: asynchronous, 19200 bit/s send, 19200 bit/s receive"), std::string::npos) << text;
    const Bytes sent = blocks.Received(kSetup);
    // The whole standard section of this build's layout (1916 bytes in the 32-bit library's);
    // the configuration lies before the part where the layouts differ.
    ASSERT_EQ(sent.size(), VKPC_LEGACY_LAYOUT ? 1916u : 5000u);
    EXPECT_EQ(GetLe(sent, 28 + 4), 192000u);
}

}  // namespace
