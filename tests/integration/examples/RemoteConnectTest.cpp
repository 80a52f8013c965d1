// examples/remote_connect, a C program linking the shared library, against the simulator in this
// process: it connects, identifies the analyzer, reads the setup block and disconnects.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

#include "vksim/SimBlocks.h"
#include "vksim/SimStore.h"
#include "vksim/Simulator.h"

namespace {

struct Outcome {
    int status = -1;
    std::string text;
};

// The simulated analyzer on a loopback port, and the example run against it.
class RemoteConnectExample : public ::testing::Test {
protected:
    RemoteConnectExample() : blocks(sim) {}

    Outcome RunExample()
    {
        Outcome r;
        if (!sim.Start(0))
            return r;
        const std::string cmd =
            std::string(VK_BINARY_DIR) + "/examples/remote_connect 127.0.0.1:" + std::to_string(sim.Port()) + " 2>&1";
        FILE* out = popen(cmd.c_str(), "r");
        if (out != nullptr) {
            std::array<char, 256> buf;
            while (std::fgets(buf.data(), static_cast<int>(buf.size()), out) != nullptr)
                r.text += buf.data();
            r.status = pclose(out);
        }
        sim.Stop();
        return r;
    }

    vksim::Simulator sim{vksim::SimOptions{}};
    vksim::SimBlocks blocks;
};

TEST_F(RemoteConnectExample, ConnectsIdentifiesReadsTheSetupAndDisconnects)
{
    blocks.Set(vksim::kItemSetupBlock, vksim::SectionImage("STUP", 3000, 7));
    const Outcome r = RunExample();
    ASSERT_TRUE(WIFEXITED(r.status)) << r.text;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.text;
    EXPECT_NE(r.text.find("model      0x"), std::string::npos) << r.text;
    // The whole block, as the simulator served it: 3000 bytes, a body of 2992.
    EXPECT_NE(r.text.find("setup      3000 bytes, section \"STUP\" of 2992 bytes"), std::string::npos) << r.text;
    int getBlocks = 0;
    int disconnects = 0;
    for (const vksim::RecordedFrame& f : sim.Frames()) {
        if (f.type != 0x40)
            continue;  // requests only, not their acknowledgements
        getBlocks += f.Operation() == '6' && f.payload.size() >= 4 && f.payload[2] == 0x00 && f.payload[3] == 0x20;
        disconnects += f.Operation() == '0';
    }
    EXPECT_EQ(getBlocks, 1) << "one request for the setup block";
    EXPECT_EQ(disconnects, 1) << "one disconnect request";
}

TEST_F(RemoteConnectExample, RefusedSetupBlockFailsTheProgram)
{
    blocks.Refuse(vksim::kItemSetupBlock, 2);
    const Outcome r = RunExample();
    ASSERT_TRUE(WIFEXITED(r.status)) << r.text;
    EXPECT_EQ(WEXITSTATUS(r.status), 1) << r.text;
    EXPECT_NE(r.text.find("reading the setup block failed"), std::string::npos) << r.text;
}

}  // namespace
