// Monitor data saved into a capture data file during a measurement: the file holds exactly the
// records sent, the size limit stops the measurement with the file complete, a write that fails
// fails the stop and leaves a readable file.
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MonitorStreamCheck.h"
#include "capture/CaptureDataFile.h"
#include "capture/CaptureSaveFile.h"
#include "integration/simple/SimpleHarness.h"
#include "vksim/SimMonitor.h"

namespace monitor_it {
namespace {

using simple_it::Bytes;
using simple_it::Eventually;
using simple_it::Millis;

// The capture description section of this build's layout: 1428 bytes, 1372 in the 32-bit
// library's earlier revision.
constexpr std::uint32_t kDescriptionSection = VKPC_LEGACY_LAYOUT ? 1372 : 1428;
constexpr size_t kRecordsAt = 16 + kDescriptionSection + 8;  // identifier, description, "MOND" header

class Saving : public simple_it::SimpleTest {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/vkmonsaveXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_path = m_dir + "/run.dat";
        StartSim();
        m_description = vksim::SectionImage("DINF", kDescriptionSection, 5);
        store->Blocks().Set(vksim::kItemMonDataHead, m_description);
        ASSERT_EQ(Connect(), 1);
        mon = std::make_unique<vksim::SimMonitor>(*sim);
    }
    void TearDown() override
    {
        if (store)
            store->OnRunChanged(nullptr);
        mon.reset();
        // An automatic stop still retrying must end before the next test uses the wrapper.
        EXPECT_TRUE(VKCAPTURE::WaitAutoStopIdle(20000));
        simple_it::SimpleTest::TearDown();
        unlink(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    off_t FileSize() const
    {
        struct stat st;
        return stat(m_path.c_str(), &st) == 0 ? st.st_size : -1;
    }
    Bytes File() const
    {
        std::ifstream in(m_path, std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The closed file: identifier, the analyzer's description, "MOND" and the stored records of
    // stream records [0, n).
    Bytes Expected(std::uint64_t n) const
    {
        const char id[] = "VESKORA DATA   ";
        Bytes b(id, id + 16);
        b.insert(b.end(), m_description.begin(), m_description.end());
        const Bytes head = {'M', 'O', 'N', 'D'};
        b.insert(b.end(), head.begin(), head.end());
        const Bytes size = simple_it::Le(static_cast<std::uint32_t>(4 * n), 4);
        b.insert(b.end(), size.begin(), size.end());
        std::uint8_t r[4];
        for (std::uint64_t i = 0; i < n; ++i) {
            StoredOf(i, r);
            b.insert(b.end(), r, r + 4);
        }
        return b;
    }
    HRESULT StartSave(uint32_t limit) { return W().StartMeasureSave(&m_path[0], limit); }

    std::string m_dir, m_path;
    Bytes m_description;
    std::unique_ptr<vksim::SimMonitor> mon;
};

TEST_F(Saving, FileHoldsExactlyTheRecordsSent)
{
    ASSERT_EQ(StartSave(0x40000000), VK_RESULT_NOERROR);
    vksim::MonPlan plan;
    plan.records = 3'000'000;
    plan.blockMin = 1;
    plan.blockMax = 4000;
    plan.seed = 5;
    mon->Start(plan);
    ASSERT_TRUE(mon->WaitFinished(Millis(60000)));
    ASSERT_TRUE(
        Eventually([&] { return FileSize() == static_cast<off_t>(kRecordsAt + 4 * plan.records); }, Millis(30000)));
    EXPECT_EQ(W().StopMeasure(), VK_RESULT_NOERROR);
    const Bytes file = File();
    EXPECT_TRUE(file == Expected(plan.records)) << "file of " << file.size() << " bytes differs";
    // The walker every reader uses finds the records in the closed file.
    VKCAPTURE::Walker w(VKCAPTURE::Source::Memory(file.data(), file.size()));
    ASSERT_TRUE(w.Open());
    VKCAPTURE::Section s;
    ASSERT_TRUE(w.Find(FILESECTIONID_MONDATA, &s));
    EXPECT_EQ(s.qwLength, 4 * plan.records);
    EXPECT_FALSE(s.fOpenEnded);
    // The loader reads the file back into the records the callback would have had.
    const std::uint64_t want = [] {
        StreamChecker c;
        c.Reset(Format2Of);
        return c.ExpectedCount(3'000'000);
    }();
    std::vector<BYTE> loaded(4 * want + 4);
    int size = static_cast<int>(loaded.size());
    ASSERT_EQ(VKLoadDT(&m_path[0], loaded.data(), &size, VK_MONDATA_FORMAT_2), 1);
    ASSERT_EQ(static_cast<std::uint64_t>(size), 4 * want);
    StreamChecker check;
    check.Reset(Format2Of);
    check.Feed(loaded.data(), size);
    EXPECT_EQ(check.records.load(), want);
    EXPECT_EQ(check.mismatches.load(), 0u);
}

TEST_F(Saving, SizeLimitStopsTheMeasurementWithTheFileComplete)
{
    // As the analyzer does, the simulator stops sending when it is stopped, so the description
    // the writer fetches after the stop does not queue behind a stream that goes on.
    store->OnRunChanged([this](bool run) {
        if (!run)
            mon->Stop();
    });
    ASSERT_EQ(StartSave(100002), VK_RESULT_NOERROR);
    vksim::MonPlan plan;
    plan.records = 1'000'000;
    plan.blockMin = 100;
    plan.blockMax = 3000;
    mon->Start(plan);
    // The writer stops the analyzer by itself.
    EXPECT_TRUE(Eventually([&] { return (store->SystemState() & vksim::kStateRun) == 0; }, Millis(10000)));
    mon->Stop();
    // The file is completed by the writer's stop after the analyzer stopped, with the
    // description it fetches then: wait for that stop to end rather than for a time.
    ASSERT_TRUE(VKCAPTURE::WaitAutoStopIdle(20000));
    store->OnRunChanged(nullptr);
    EXPECT_TRUE(File() == Expected(25001)) << "the record crossing the limit is written whole, the file closed";
}

TEST_F(Saving, StopBeforeAnyDataLeavesAnEmptyRecordSection)
{
    ASSERT_EQ(StartSave(1000), VK_RESULT_NOERROR);
    EXPECT_EQ(W().StopMeasure(), VK_RESULT_NOERROR);
    EXPECT_EQ(File(), Expected(0));
}

TEST_F(Saving, RefusedSizesDoNotTouchTheFileSystem)
{
    EXPECT_EQ(StartSave(0), VK_RESULT_INVALIDARG);
    EXPECT_EQ(StartSave(0x40000001), VK_RESULT_INVALIDARG);
    EXPECT_EQ(FileSize(), -1);
}

// A file-size limit of the process below what the measurement sends: saving stops at the failed
// write, the stop reports it, the file holds the whole records written before.
TEST_F(Saving, FailedWriteFailsTheStopAndKeepsAValidFile)
{
    ASSERT_EQ(StartSave(0x40000000), VK_RESULT_NOERROR);
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = kRecordsAt + 4000 + 2;  // room for 1000 records and half of one more
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    vksim::MonPlan plan;
    plan.records = 200'000;
    plan.blockMin = plan.blockMax = 1000;
    mon->Start(plan);
    ASSERT_TRUE(mon->WaitFinished(Millis(30000)));
    std::this_thread::sleep_for(Millis(300));
    const HRESULT stop = W().StopMeasure();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(stop, VK_RESULT_FAILED);
    EXPECT_EQ(File(), Expected(1000));
    // The next measurement saves again.
    ASSERT_EQ(StartSave(8), VK_RESULT_NOERROR);
    mon->SendBlock(0, vksim::MonRecords(0, 3));  // 8 record bytes reach the limit
    EXPECT_TRUE(Eventually([&] { return (store->SystemState() & vksim::kStateRun) == 0; }));
    EXPECT_TRUE(Eventually([&] { return File() == Expected(2); }));
}

}  // namespace
}  // namespace monitor_it
