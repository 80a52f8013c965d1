// VKConvertPcap: the output format chosen by the name, a refused file leaving no output.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "VKPC.h"
#include "support/PcapTools.h"

using pcaptest::Bytes;
using pcaptest::TempDir;

namespace {

// The trailing slash is needed, because file names are appended to this string directly.
const std::string kFixtures = std::string(VK_SOURCE_DIR) + "/tests/fixtures/lancapture/";

TEST(VKConvertPcap, FormatFollowsTheOutputName)
{
    const std::string in = kFixtures + "xb6f_mle2.dt";
    // The rows pin the rule for the name: ".pcapng" counts in either case and also before a
    // further suffix, as in "a.pcapng.old", while "pcapng" without the dot gives plain pcap.
    const struct {
        const char* name;
        bool pcapng;
    } names[] = {{"a.PcapNG", true}, {"a.pcapng.old", true}, {"a.pcap", false}, {"a.ng", false}, {"pcapng", false}};
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        // A fresh directory for each name means that no output of an earlier row can satisfy the
        // comparison.
        TempDir dir;
        const std::string out = dir.File(n.name);
        ASSERT_EQ(VKConvertPcap(const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str())), 1);
        EXPECT_EQ(pcaptest::ReadFile(out),
                  pcaptest::ReadFile(kFixtures + (n.pcapng ? "xb6f_mle2.pcapng" : "xb6f_mle2.pcap")));
    }
}

TEST(VKConvertPcap, RefusedInputCreatesNoOutputAndKeepsAnExistingOne)
{
    TempDir dir;
    const std::string out = dir.File("x.pcap"), kept = dir.File("kept.pcap");
    const std::string bad = kFixtures + "missing_description.dt";
    EXPECT_EQ(VKConvertPcap(const_cast<char*>(bad.c_str()), const_cast<char*>(out.c_str())), 0);
    struct stat st;
    EXPECT_EQ(stat(out.c_str(), &st), -1);
    // Three known bytes stand in the target beforehand, so opening it for writing, which would
    // truncate it, shows up as a changed file even though the call returns 0.
    ASSERT_TRUE(pcaptest::WriteFile(kept, {1, 2, 3}));
    EXPECT_EQ(VKConvertPcap(const_cast<char*>(bad.c_str()), const_cast<char*>(kept.c_str())), 0);
    EXPECT_EQ(pcaptest::ReadFile(kept), (Bytes{1, 2, 3})) << "the input is refused before the output is opened";
    EXPECT_EQ(VKConvertPcap(nullptr, const_cast<char*>(out.c_str())), 0);
}

}  // namespace
