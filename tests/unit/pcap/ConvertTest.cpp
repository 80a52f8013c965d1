/*
 * Runs CvkpcapcvtDlg::Convert on committed capture fixtures in both output formats and checks the
 * result against golden bytes, against the in-memory generator and against what capinfos and
 * tshark read back. ConvertFixture gives the parameterized suites an output path in a fresh
 * temporary directory and the return code, 0 for success and -1 for refusal. The remaining tests
 * call the static time functions directly and drive the failure paths, where -1 must come back and
 * no partial regular file may stay behind. The expected times rest on the time zone being UTC,
 * which a global environment sets before the first test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/PcapTools.h"
#include "capture/CvkpcapcvtDlg.h"
#include "fixtures/lancapture/LanCaptureFixtures.h"

using namespace pcaptest;

namespace lanfix {
// Sits in the namespace of Capture because GoogleTest finds PrintTo by argument-dependent lookup;
// a failing case is then reported by its fixture name.
void PrintTo(const Capture& c, std::ostream* os) { *os << c.name; }
}  // namespace lanfix

namespace {

const std::string kFixtureDir = std::string(VK_SOURCE_DIR) + "/tests/fixtures/lancapture/";

// The analyzer's local start clock is read as the PC's local time: the tests pin it to UTC.
class UtcEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Registered while globals are initialized, so SetUp runs before the first test. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const auto* const kUtc = ::testing::AddGlobalTestEnvironment(new UtcEnvironment);

bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Converts the committed fixture into out.pcap or out.pcapng of dir.
int ConvertFixture(const lanfix::Capture& c, const TempDir& dir, bool nextgen, std::string* out)
{
    *out = dir.File(nextgen ? "out.pcapng" : "out.pcap");
    CvkpcapcvtDlg cvt;
    return cvt.Convert((kFixtureDir + c.name + ".dt").c_str(), out->c_str(), nextgen);
}

class LanCaptureFiles : public ::testing::TestWithParam<lanfix::Capture> {};

// Ties the files on disk to the generator: a change to one without the other fails here. Golden
// outputs are compared only for captures marked as converting.
TEST_P(LanCaptureFiles, CommittedFixturesMatchTheirGenerator)
{
    const lanfix::Capture& c = GetParam();
    EXPECT_EQ(ReadFile(kFixtureDir + c.name + ".dt"), c.file) << "rerun make_lancapture";
    if (c.converts) {
        EXPECT_EQ(ReadFile(kFixtureDir + c.name + ".pcap"), lanfix::ExpectedOutput(c, false));
        EXPECT_EQ(ReadFile(kFixtureDir + c.name + ".pcapng"), lanfix::ExpectedOutput(c, true));
    }
}

TEST_P(LanCaptureFiles, ConvertsToTheGoldenBytesOrIsRefusedWithoutOutput)
{
    const lanfix::Capture& c = GetParam();
    for (bool nextgen : {false, true}) {
        SCOPED_TRACE(nextgen ? "pcapng" : "pcap");
        // A new directory for each format, so a file left by the first pass cannot satisfy or
        // disturb the second.
        TempDir dir;
        std::string out;
        const int result = ConvertFixture(c, dir, nextgen, &out);
        if (!c.converts) {
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(Exists(out)) << "a refused file leaves no output";
            continue;
        }
        ASSERT_EQ(result, 0);
        EXPECT_EQ(ReadFile(out), ReadFile(kFixtureDir + c.name + (nextgen ? ".pcapng" : ".pcap")));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LanCaptureFiles, ::testing::ValuesIn(lanfix::AllCaptures()),
                         [](const auto& info) { return info.param.name; });

// What the tools report for every converted fixture: no warning, the packet count, Ethernet,
// and the first and last time (to the nanosecond for pcapng); tshark decodes the headers.
class LanCaptureJudge : public ::testing::TestWithParam<lanfix::Capture> {};

// Formats nanoseconds as capinfos prints them, cutting off rather than rounding:
// 1797649445670003960 gives "1797649445.670003960" for pcapng and "1797649445.670003" for pcap.
// The zero padding keeps small fractions in their decimal place.
std::string Seconds(uint64_t ns, bool nextgen)
{
    char buf[64];
    if (nextgen)
        std::snprintf(buf, sizeof buf, "%llu.%09llu", (unsigned long long)(ns / 1000000000),
                      (unsigned long long)(ns % 1000000000));
    else
        std::snprintf(buf, sizeof buf, "%llu.%06llu", (unsigned long long)(ns / 1000000000),
                      (unsigned long long)(ns % 1000000000 / 1000));
    return buf;
}

TEST_P(LanCaptureJudge, ToolsReadTheConvertedFile)
{
    const lanfix::Capture& c = GetParam();
    for (bool nextgen : {false, true}) {
        SCOPED_TRACE(nextgen ? "pcapng" : "pcap");
        TempDir dir;
        std::string out;
        ASSERT_EQ(ConvertFixture(c, dir, nextgen, &out), 0);
        CapInfo info;
        ToolRun r = Capinfos(dir, out, &info);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(info.type, nextgen ? "pcapng" : "pcap");
        EXPECT_EQ(info.encapsulation, "ether");
        EXPECT_EQ(info.packets, std::to_string(c.frames.size()));
        // A capture without frames has no first or last time, and front() and back() must not be
        // called on it; capinfos is expected to print "n/a" instead.
        EXPECT_EQ(info.start, c.frames.empty() ? "n/a" : Seconds(c.frames.front().ns, nextgen));
        EXPECT_EQ(info.end, c.frames.empty() ? "n/a" : Seconds(c.frames.back().ns, nextgen));

        r = RunTool(dir, "tshark -n -r '" + out +
                             "' -T fields -E separator=, -e frame.len -e ip.src -e ip.dst -e ip.proto "
                             "-e tcp.srcport -e tcp.dstport -e udp.srcport -e udp.dstport");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string expected;
        for (const lanfix::Frame& f : c.frames) {
            const Bytes& b = f.bytes;
            // Offsets count from the Ethernet header: 14 bytes, then an IPv4 header of 20 bytes
            // without options. Byte 23 is therefore the protocol, byte 29 the last part of the
            // source address, and the ports start at 34, high byte first: 0xC0 0x00 is 49152.
            const bool tcp = b[23] == 6;
            const int sport = b[34] << 8 | b[35], dport = b[36] << 8 | b[37];
            // tshark prints an empty field for a protocol that is absent, so the commas must stay.
            // TCP ends in "6,sport,dport,," and UDP in "17,,,sport,dport".
            expected += std::to_string(b.size()) + ",10.0.0." + std::to_string(b[29]) + ",10.0.0.200," +
                        (tcp ? "6," : "17,") +
                        (tcp ? std::to_string(sport) + "," + std::to_string(dport) + ",,"
                             : ",," + std::to_string(sport) + "," + std::to_string(dport)) +
                        "\n";
        }
        EXPECT_EQ(r.out, expected);
    }
}

// Leaves out the refused captures, which produce no file for the tools to open.
std::vector<lanfix::Capture> Converting()
{
    std::vector<lanfix::Capture> good;
    for (const lanfix::Capture& c : lanfix::AllCaptures())
        if (c.converts)
            good.push_back(c);
    return good;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LanCaptureJudge, ::testing::ValuesIn(Converting()),
                         [](const auto& info) { return info.param.name; });

TEST(CvkpcapcvtDlg, FirstGenerationTimes)
{
    // With the environment's UTC setting this clock is 1797649445.67 in seconds since 1970, the
    // base of each expected value below.
    const DATETIME start = AnalyzerClock();
    DWORD sec = 0, usec = 0;
    // 03:04:05.67 and 500,000 counts of 1 us: 03:04:06 and 170,000 us.
    CvkpcapcvtDlg::GetTime(start, WritePcap::VK_TIMESTAMPREC_1us, 500000, &sec, &usec);
    EXPECT_EQ(sec, 1797649446u);
    EXPECT_EQ(usec, 170000u);
    // 40 ns counts: 0.04 us each, truncated towards zero.
    CvkpcapcvtDlg::GetTime(start, WritePcap::VK_TIMESTAMPREC_40ns, 99, &sec, &usec);
    // 99 counts of 40 ns are 3960 ns, or 3.96 us. Only 3 whole microseconds are added to 670,000,
    // while the nanosecond variant below keeps the full 3960.
    EXPECT_EQ(usec, 670003u);
    uint64_t ns = 0;
    CvkpcapcvtDlg::GetTimeNG(start, WritePcap::VK_TIMESTAMPREC_40ns, 99, &ns);
    EXPECT_EQ(ns, 1797649445670003960ull);
    // These boards have no 8 ns counter: the count is taken as nanoseconds (pcapng) or microseconds.
    CvkpcapcvtDlg::GetTimeNG(start, WritePcap::VK_TIMESTAMPREC_8ns, 3, &ns);
    EXPECT_EQ(ns, 1797649445670000003ull);
    CvkpcapcvtDlg::GetTime(start, WritePcap::VK_TIMESTAMPREC_8ns, 3, &sec, &usec);
    EXPECT_EQ(usec, 670003u);
}

// The comparison of the bytes matters as much as the return code: opening the output for writing
// before noticing the clash would truncate the input.
TEST(CvkpcapcvtDlg, OutputThatIsTheInputIsRefusedAndTheInputKept)
{
    TempDir dir;
    const std::string path = dir.File("same.dt");
    const lanfix::Capture c = lanfix::GoodCaptures().front();
    ASSERT_TRUE(WriteFile(path, c.file));
    CvkpcapcvtDlg cvt;
    EXPECT_EQ(cvt.Convert(path.c_str(), path.c_str(), FALSE), -1);
    EXPECT_EQ(ReadFile(path), c.file);
}

TEST(CvkpcapcvtDlg, RefusedInputsAndOutputs)
{
    TempDir dir;
    const std::string good = kFixtureDir + "xb6f_mle2.dt";
    // The file name alone has 305 bytes, so it exceeds the limit whatever the length of the
    // temporary directory's path.
    const std::string longName = dir.File(std::string(300, 'n') + ".pcap");
    struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"input missing", dir.File("missing.dt"), dir.File("a.pcap")},
        {"output directory missing", good, dir.File("no/such/dir/a.pcap")},
        {"output name longer than 259 bytes", good, longName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CvkpcapcvtDlg cvt;
        EXPECT_EQ(cvt.Convert(c.in.c_str(), c.out.c_str(), TRUE), -1);
        EXPECT_FALSE(Exists(c.out));
    }
}

// stdio holds small writes back, so the device's error may first appear at a flush or at the
// close. The result has to cover those steps too, in both formats.
TEST(CvkpcapcvtDlg, WriteFailureIsReportedAndLeavesNoFile)
{
    // /dev/full accepts the open and refuses every write that reaches it.
    CvkpcapcvtDlg cvt;
    EXPECT_EQ(cvt.Convert((kFixtureDir + "xb7_monl.dt").c_str(), "/dev/full", FALSE), -1);
    CvkpcapcvtDlg cvt2;
    EXPECT_EQ(cvt2.Convert((kFixtureDir + "xb9xe_mnlt.dt").c_str(), "/dev/full", TRUE), -1);
    EXPECT_TRUE(Exists("/dev/full")) << "only a regular output file is removed";
}

// A regular output file that the file size limit cuts short: the failure is reported and the
// partial file removed. Run in a child process, since the limit is per process.
TEST(CvkpcapcvtDlg, OutputCutShortByTheFileSizeLimitIsRemoved)
{
    TempDir dir;
    const std::string in = kFixtureDir + "xb9xe_mnlt.dt";
    for (bool nextgen : {false, true}) {
        const std::string out = dir.File(nextgen ? "cut.pcapng" : "cut.pcap");
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // By default SIGXFSZ would kill the child at the limit. Ignored, it lets the write
            // fail with an error that Convert can report.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit = {200, 200};
            setrlimit(RLIMIT_FSIZE, &limit);
            CvkpcapcvtDlg cvt;
            const int r = cvt.Convert(in.c_str(), out.c_str(), nextgen);
            // The child reports through its exit status, as its memory is separate from the
            // parent's. _exit skips destructors and exit handlers, so the child does not destroy
            // its copy of the TempDir while the parent still uses the directory.
            _exit(r == -1 && !Exists(out) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal fails the WIFEXITED part, so a crash is not taken for a clean
        // refusal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (nextgen ? "pcapng" : "pcap");
        EXPECT_FALSE(Exists(out));
    }
    // Without the limit the same file converts whole, and it is larger than the limit.
    const std::string out = dir.File("whole.pcap");
    CvkpcapcvtDlg cvt;
    ASSERT_EQ(cvt.Convert(in.c_str(), out.c_str(), FALSE), 0);
    // Shows that the 200-byte limit really cut the pcap output; a smaller file would have passed
    // under it untouched.
    EXPECT_GT(ReadFile(out).size(), 200u);
}

}  // namespace
