// Files written by CSavePcapFormat against libpcap's own writer and the Wireshark tools.
#include <gtest/gtest.h>

#include <pcap/pcap.h>

#include <memory>

#include "support/PcapBytes.h"
#include "support/PcapTools.h"
#include "capture/WritePcap.h"

using namespace pcaptest;

namespace {

// One frame with its time as a counter value, from which both the board records and the reference
// time are derived.
struct Frame {
    Bytes bytes;
    uint64_t count;  // 1 us counts after the start
};

// Mixes TCP and UDP with different sizes: headers take 54 or 42 bytes, so the payloads 0, 18, 1460
// and 5 give frames of 54, 60, 1514 and 47 bytes. The third count carries the time into the next
// second.
std::vector<Frame> MixedFrames()
{
    std::vector<Frame> frames;
    frames.push_back({EthFrame(6, 49152, 80, 0, 1), 0});
    frames.push_back({EthFrame(17, 5353, 53, 18, 2), 1500});
    frames.push_back({EthFrame(6, 80, 49152, 1460, 3), 999999});
    frames.push_back({EthFrame(17, 4000, 4001, 5, 4), 2000001});
    return frames;
}

// The last three digits, 789 ns, are below a microsecond, so pcap must drop them and pcapng must
// keep them.
constexpr VK_TIMESPEC kStart = {1797649445, 123456789};

uint64_t NanoOf(const Frame& f)
{
    return uint64_t(kStart.tv_sec) * 1000000000ull + uint64_t(kStart.tv_nsec) + f.count * 1000;
}

// Follows the order the writer needs: the caller writes the file header, the frames go in as board
// records, and Finish comes before fclose so that buffered records reach the file.
std::string WriteWithLibrary(const TempDir& dir, const std::vector<Frame>& frames, int nextgen)
{
    const std::string path = dir.File(nextgen ? "lib.pcapng" : "lib.pcap");
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(WritePcap::WriteFileHeader(f, nextgen));
    auto w = std::make_unique<CSavePcapFormat>(f, kStart, WritePcap::VK_TIMESTAMPREC_1us, nextgen,
                                               CSavePcapFormat::VK_MIRRA);
    for (const Frame& fr : frames)
        for (const Record& r : BoardRecords(fr.bytes, fr.count, 4))
            EXPECT_EQ(w->Add(r.data()), 1);
    EXPECT_EQ(w->Finish(), 1);
    EXPECT_EQ(std::fclose(f), 0);
    return path;
}

TEST(PcapJudge, PcapIsByteIdenticalToLibpcapsDump)
{
    TempDir dir;
    std::vector<Frame> frames = MixedFrames();
    const std::string ours = WriteWithLibrary(dir, frames, 0);

    const std::string ref = dir.File("ref.pcap");
    // Link type and snapshot length go into the reference file's header, so they must agree with
    // what WriteFileHeader writes for the bytes to match.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    ASSERT_NE(dead, nullptr);
    pcap_dumper_t* dumper = pcap_dump_open(dead, ref.c_str());
    ASSERT_NE(dumper, nullptr);
    for (const Frame& f : frames) {
        pcap_pkthdr h{};
        const uint64_t ns = NanoOf(f);
        // The third frame, 999999 us after the start, lies at 1797649446.123455789 and is stored
        // as 1797649446 s and 123455 us.
        h.ts.tv_sec = time_t(ns / 1000000000);
        h.ts.tv_usec = suseconds_t(ns % 1000000000 / 1000);
        h.caplen = h.len = bpf_u_int32(f.bytes.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &h, f.bytes.data());
    }
    // Closing the dumper flushes the reference file, which has to happen before it is read back.
    pcap_dump_close(dumper);
    pcap_close(dead);

    Bytes a = ReadFile(ours), b = ReadFile(ref);
    // Without this check, two empty results would compare as equal.
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(a, b);
}

// Expected values are kept as text because they are compared with the tools' printed output,
// including the number of decimals.
struct JudgeCase {
    const char* name;
    int nextgen;
    const char* type;
    const char* start;  // capinfos -S
    const char* end;
};

class PcapToolsJudge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(PcapToolsJudge, OpensWithoutWarningAndDecodes)
{
    const JudgeCase& c = GetParam();
    TempDir dir;
    const std::string path = WriteWithLibrary(dir, MixedFrames(), c.nextgen);

    CapInfo info;
    ToolRun r = Capinfos(dir, path, &info);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Warnings go to the error stream even when the exit status is 0, so it must be empty as well.
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(info.type, c.type);
    EXPECT_EQ(info.encapsulation, "ether");
    EXPECT_EQ(info.packets, "4");
    EXPECT_EQ(info.start, c.start);
    EXPECT_EQ(info.end, c.end);

    r = RunTool(dir, "tshark -n -r '" + path +
                         "' -T fields -E separator=, -e frame.len -e eth.type -e ip.src -e ip.proto -e tcp.srcport "
                         "-e tcp.dstport -e udp.srcport -e udp.dstport -e udp.length");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The last column is the UDP length, 8 header bytes plus the payload: 18 gives 26 and 5 gives
    // 13. TCP rows leave the three UDP fields empty.
    EXPECT_EQ(r.out, "54,0x0800,10.0.0.1,6,49152,80,,,\n"
                     "60,0x0800,10.0.0.2,17,,,5353,53,26\n"
                     "1514,0x0800,10.0.0.3,6,80,49152,,,\n"
                     "47,0x0800,10.0.0.4,17,,,4000,4001,13\n");
}

// The last frame lies 2,000,001 us after the start: .123456789 becomes .123457789, which pcap
// shows as .123457.
const JudgeCase kJudgeCases[] = {
    {"pcap", 0, "pcap", "1797649445.123456", "1797649447.123457"},
    {"pcapng", 1, "pcapng", "1797649445.123456789", "1797649447.123457789"},
};
INSTANTIATE_TEST_SUITE_P(Formats, PcapToolsJudge, ::testing::ValuesIn(kJudgeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
