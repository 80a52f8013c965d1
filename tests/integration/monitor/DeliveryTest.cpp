// Monitor data from the simulator to the application's callback, through the wrapper's
// callback thread: every record once and in order with fast and slow callbacks, a stop while a
// block waits, every record format, progress values.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "MonitorStreamCheck.h"
#include "integration/simple/SimpleHarness.h"
#include "vksim/SimItems.h"
#include "vksim/SimMonitor.h"

namespace monitor_it {
namespace {

using simple_it::Bytes;
using simple_it::Eventually;
using simple_it::Millis;

StreamChecker g_check;
std::atomic<int> g_slowMicros{0};

void OnData(void* p, int32_t n)
{
    g_check.Feed(p, n);
    if (const int us = g_slowMicros.load())
        std::this_thread::sleep_for(std::chrono::microseconds(us));
}

class Delivery : public simple_it::SimpleTest {
protected:
    void SetUp() override
    {
        g_slowMicros = 0;
        StartSim();
        ASSERT_EQ(Connect(), 1);
        mon = std::make_unique<vksim::SimMonitor>(*sim);
    }
    void TearDown() override
    {
        if (store)
            store->OnRunChanged(nullptr);
        mon.reset();
        simple_it::SimpleTest::TearDown();
    }
    // Waits until the simulator sent the whole plan and the callback has every record the
    // format shows, and no more.
    void Finish(const vksim::MonPlan& plan, Millis timeout)
    {
        const std::uint64_t want = g_check.ExpectedCount(plan.records);
        ASSERT_TRUE(mon->WaitFinished(timeout));
        EXPECT_EQ(mon->Records(), plan.records);
        EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= want; }, timeout))
            << g_check.records.load() << " of " << want;
        std::this_thread::sleep_for(Millis(50));
        EXPECT_EQ(g_check.records.load(), want);
        EXPECT_EQ(g_check.mismatches.load(), 0u) << "first wrong record " << g_check.firstMismatch.load();
        EXPECT_FALSE(g_check.partial.load());
    }
    void StreamAndCheck(const vksim::MonPlan& plan, Millis timeout)
    {
        mon->Start(plan);
        Finish(plan, timeout);
    }
    std::unique_ptr<vksim::SimMonitor> mon;
};

TEST_F(Delivery, EveryRecordOnceAndInOrderWithAFastCallback)
{
    g_check.Reset(Format2Of);
    ASSERT_EQ(VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_2), 1);
    vksim::MonPlan plan;
    plan.records = 24'000'000;  // about 72 MB of raw records in blocks of 1 to 4000 bytes
    plan.blockMin = 1;
    plan.blockMax = 4000;
    plan.seed = 11;
    StreamAndCheck(plan, Millis(60000));
    EXPECT_EQ(VKStop(), 1);
}

// A callback that takes 20 ms per block: the simulator is held back through the socket instead
// of records being dropped; once the callback is fast again every record arrives.
TEST_F(Delivery, SlowCallbackHoldsTheStreamBackAndLosesNothing)
{
    g_check.Reset(Format2Of);
    g_slowMicros = 20000;
    ASSERT_EQ(VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_2), 1);
    vksim::MonPlan plan;
    plan.records = 8'000'000;  // 24 MB, more than the socket buffers hold
    plan.blockMin = plan.blockMax = 3000;
    mon->Start(plan);
    std::this_thread::sleep_for(Millis(600));
    EXPECT_LT(g_check.calls.load(), 40u);
    EXPECT_LT(mon->Records(), plan.records / 2);
    g_slowMicros = 0;
    Finish(plan, Millis(60000));
    EXPECT_EQ(VKStop(), 1);
}

TEST_F(Delivery, FormatOneShowsCharactersOnly)
{
    g_check.Reset(Format1Of);
    ASSERT_EQ(VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_1), 1);
    vksim::MonPlan plan;
    plan.records = 400'000;
    plan.blockMin = 1;
    plan.blockMax = 700;
    plan.seed = 3;
    StreamAndCheck(plan, Millis(30000));
    EXPECT_EQ(VKStop(), 1);
}

// The first block's callback is held on a gate; a second block arrives and waits for the
// hand-off; the stop comes meanwhile. The waiting block arrived before the stop and is delivered
// after the first; a block arriving after the stop is dropped; the stop itself is not held up.
std::mutex g_gateMu;
std::condition_variable g_gateCv;
bool g_gateOpen = true;
bool g_inGate = false;

void OnGatedData(void* p, int32_t n)
{
    {
        std::unique_lock<std::mutex> g(g_gateMu);
        g_inGate = true;
        g_gateCv.notify_all();
        g_gateCv.wait_for(g, std::chrono::seconds(20), [] { return g_gateOpen; });
    }
    g_check.Feed(p, n);
}

void SetGate(bool open)
{
    std::lock_guard<std::mutex> g(g_gateMu);
    g_gateOpen = open;
    g_inGate = false;
    g_gateCv.notify_all();
}

TEST_F(Delivery, StopWhileABlockWaitsDropsOnlyWhatArrivesAfter)
{
    g_check.Reset(Format2Of);
    SetGate(false);
    ASSERT_EQ(VKStartOnlineCallBack(OnGatedData, VK_MONDATA_FORMAT_2), 1);
    mon->SendBlock(0, vksim::MonRecords(0, 100));
    {
        std::unique_lock<std::mutex> g(g_gateMu);
        ASSERT_TRUE(g_gateCv.wait_for(g, std::chrono::seconds(5), [] { return g_inGate; }));
    }
    const std::size_t before = sim->SentBytes().size();
    mon->SendBlock(1, vksim::MonRecords(100, 100));
    ASSERT_TRUE(Eventually([&] { return sim->SentBytes().size() > before; }));
    std::this_thread::sleep_for(Millis(300));  // the block reaches the wrapper and waits there
    EXPECT_EQ(VKStop(), 1);                    // not held up by the waiting block
    const std::size_t after = sim->SentBytes().size();
    mon->SendBlock(2, vksim::MonRecords(200, 100));
    ASSERT_TRUE(Eventually([&] { return sim->SentBytes().size() > after; }));
    std::this_thread::sleep_for(Millis(100));
    SetGate(true);
    const std::uint64_t want = g_check.ExpectedCount(200);
    EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= want; }));
    std::this_thread::sleep_for(Millis(200));
    EXPECT_EQ(g_check.records.load(), want);
    EXPECT_EQ(g_check.calls.load(), 2u);
    EXPECT_EQ(g_check.mismatches.load(), 0u);
}

// A block that waited for the hand-off at a stop belongs to the measurement that was stopped:
// when the application starts the next one before the old callback returned, that block must not
// reach the new callback (nor leave a cut record in the new stream).
std::atomic<int> g_newCalls{0};

void OnNewData(void*, int32_t) { ++g_newCalls; }

TEST_F(Delivery, BlockWaitingAtAStopNeverReachesTheNextMeasurement)
{
    g_check.Reset(Format2Of);
    g_newCalls = 0;
    SetGate(false);
    ASSERT_EQ(VKStartOnlineCallBack(OnGatedData, VK_MONDATA_FORMAT_2), 1);
    mon->SendBlock(0, vksim::MonRecords(0, 100));
    {
        std::unique_lock<std::mutex> g(g_gateMu);
        ASSERT_TRUE(g_gateCv.wait_for(g, std::chrono::seconds(5), [] { return g_inGate; }));
    }
    const std::size_t before = sim->SentBytes().size();
    Bytes cut = vksim::MonRecords(100, 100);
    cut.pop_back();  // ends inside a record
    mon->SendBlock(1, cut);
    ASSERT_TRUE(Eventually([&] { return sim->SentBytes().size() > before; }));
    std::this_thread::sleep_for(Millis(300));  // the block reaches the wrapper and waits there
    EXPECT_EQ(VKStop(), 1);
    ASSERT_EQ(VKStartOnlineCallBack(OnNewData, VK_MONDATA_FORMAT_2), 1);
    SetGate(true);
    EXPECT_TRUE(Eventually([&] { return g_check.calls.load() >= 1u; }));
    std::this_thread::sleep_for(Millis(300));
    EXPECT_EQ(g_check.calls.load(), 1u);
    EXPECT_EQ(g_check.records.load(), g_check.ExpectedCount(100));
    EXPECT_EQ(g_check.mismatches.load(), 0u);
    EXPECT_EQ(g_newCalls.load(), 0);
    EXPECT_EQ(VKStop(), 1);
}

TEST_F(Delivery, EventsOnlyBlockGivesNoCallInFormatOne)
{
    g_check.Reset(Format1Of);
    ASSERT_EQ(VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_1), 1);
    mon->SendBlock(0, {0x00, 1, 2, 3, 0x04, 0x85, 0x01, 0x02});  // idle time, time stamp
    mon->SendBlock(1, vksim::MonRecords(0, 8));
    const std::uint64_t want = g_check.ExpectedCount(8);
    EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= want; }));
    EXPECT_EQ(g_check.calls.load(), 1u);
    EXPECT_EQ(g_check.mismatches.load(), 0u);
    EXPECT_EQ(VKStop(), 1);
}

TEST_F(Delivery, UnknownFormatStartsAndDeliversNothing)
{
    g_check.Reset(Format2Of);
    ASSERT_EQ(VKStartOnlineCallBack(OnData, 5), 1);
    mon->SendBlock(0, vksim::MonRecords(0, 64));
    ASSERT_TRUE(Eventually([&] { return sim->SentBytes().size() > 0; }));
    std::this_thread::sleep_for(Millis(200));
    EXPECT_EQ(g_check.calls.load(), 0u);
    // The same measurement delivers again once restarted with a format it knows.
    EXPECT_EQ(VKStop(), 1);
    ASSERT_EQ(VKReStartCallBack(OnData, VK_MONDATA_FORMAT_2), 1);
    mon->SendBlock(1, vksim::MonRecords(0, 64));
    EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= g_check.ExpectedCount(64); }));
    EXPECT_EQ(g_check.mismatches.load(), 0u);
    EXPECT_EQ(VKStop(), 1);
}

// Odd blocks from the analyzer: empty, a notification too short to carry its number, a stream
// cut inside records and a record that is never completed before the next start. Nothing is read
// past a block, the measurement and the connection go on, the records still arrive whole.
TEST_F(Delivery, OddBlocksAreSkippedAndTheStreamGoesOn)
{
    g_check.Reset(Format2Of);
    ASSERT_EQ(VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_2), 1);
    mon->SendBlock(0, {});
    vksim::Notify(*sim, vksim::kItemMonData, {0x01});  // no room for the block number
    const Bytes stream = vksim::MonRecords(0, 4000);
    // Cut into pieces of 1 to 7 bytes, so records are cut everywhere.
    std::uint16_t number = 1;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min<size_t>(1 + at % 7, stream.size() - at);
        mon->SendBlock(number++, Bytes(stream.begin() + at, stream.begin() + at + n));
        at += n;
    }
    const std::uint64_t want = g_check.ExpectedCount(4000);
    EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= want; }, Millis(10000)));
    EXPECT_EQ(g_check.records.load(), want);
    EXPECT_EQ(g_check.mismatches.load(), 0u);
    EXPECT_FALSE(g_check.partial.load());
    // A record left cut at the end is dropped by the next start, not glued to its first block.
    mon->SendBlock(number++, {0x21, 0x41});
    EXPECT_EQ(VKStop(), 1);
    g_check.Reset(Format2Of);
    ASSERT_EQ(VKReStartCallBack(OnData, VK_MONDATA_FORMAT_2), 1);
    mon->SendBlock(number++, vksim::MonRecords(0, 16));
    EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= g_check.ExpectedCount(16); }));
    EXPECT_EQ(g_check.mismatches.load(), 0u);
    EXPECT_EQ(VKStop(), 1);
    EXPECT_EQ(VKIsAbort(), 0);
}

// The simulator streams while the analyzer runs, as the analyzer does: data starts with the
// measurement, without the test starting it, and after the stop nothing more reaches the
// callback.
TEST_F(Delivery, SimulatorStreamsWhileTheMeasurementRuns)
{
    g_check.Reset(Format2Of);
    vksim::MonPlan plan;
    plan.records = 2'000'000;
    store->OnRunChanged([this, plan](bool run) {
        if (run)
            mon->Start(plan);
        else
            mon->Stop();
    });
    ASSERT_EQ(VKStartOnlineCallBack(OnData, VK_MONDATA_FORMAT_2), 1);
    ASSERT_TRUE(mon->WaitFinished(Millis(30000)));
    const std::uint64_t want = g_check.ExpectedCount(plan.records);
    EXPECT_TRUE(Eventually([&] { return g_check.records.load() >= want; }, Millis(30000)));
    EXPECT_EQ(VKStop(), 1);
    mon->SendBlock(0, vksim::MonRecords(0, 8));  // after the stop: dropped
    std::this_thread::sleep_for(Millis(300));
    EXPECT_EQ(g_check.records.load(), want);
    EXPECT_EQ(g_check.mismatches.load(), 0u);
    store->OnRunChanged(nullptr);
}

// The header allows VKStop from inside the data callback: the stop completes while the callback
// thread waits in it, and the blocks behind are not held up for ever.
std::atomic<int> g_stopResult{-1};
void OnDataStopping(void* p, int32_t n)
{
    g_check.Feed(p, n);
    if (g_stopResult.load() == -1)
        g_stopResult = VKStop();
}

TEST_F(Delivery, StopFromInsideTheCallback)
{
    g_check.Reset(Format2Of);
    g_stopResult = -1;
    ASSERT_EQ(VKStartOnlineCallBack(OnDataStopping, VK_MONDATA_FORMAT_2), 1);
    for (std::uint16_t k = 0; k < 4; ++k)
        mon->SendBlock(k, vksim::MonRecords(64 * k, 64));
    EXPECT_TRUE(Eventually([&] { return g_stopResult.load() != -1; }, Millis(10000)));
    EXPECT_EQ(g_stopResult.load(), 1);
    EXPECT_EQ(store->SystemState() & vksim::kStateRun, 0u);
    EXPECT_EQ(g_check.mismatches.load(), 0u);
}

std::mutex g_progressMu;
std::vector<std::pair<unsigned long, unsigned long>> g_progress;

void OnProgress(unsigned long item, unsigned long value)
{
    std::lock_guard<std::mutex> g(g_progressMu);
    g_progress.emplace_back(item, value);
}

TEST_F(Delivery, ProgressValuesOnlyWithTheProgressStart)
{
    {
        std::lock_guard<std::mutex> g(g_progressMu);
        g_progress.clear();
    }
    ASSERT_EQ(VKStartProgramCallBack(OnData, VK_MONDATA_FORMAT_2, 1), 1);
    mon->SendProgress({{0xE100, 7}});
    std::this_thread::sleep_for(Millis(200));
    EXPECT_EQ(VKStop(), 1);
    ASSERT_EQ(VKStartProgramCallBack2(OnData, VK_MONDATA_FORMAT_2, 2, OnProgress), 1);
    mon->SendProgress({{0xE100, 0x01020304}, {0x5302, 9}, {0xE201, 0xFFFFFFFF}, {0x1234, 5}}, {0xAA});
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> g(g_progressMu);
        return g_progress.size() >= 3;
    }));
    std::this_thread::sleep_for(Millis(100));
    EXPECT_EQ(VKStop(), 1);
    std::lock_guard<std::mutex> g(g_progressMu);
    const std::vector<std::pair<unsigned long, unsigned long>> want = {
        {VK_PROGRESS_SDCOUNTER, 0x01020304}, {VK_PROGRESS_COUNTERSET2, 9}, {VK_PROGRESS_TIMER1, 0xFFFFFFFF}};
    EXPECT_EQ(g_progress, want);
}

}  // namespace
}  // namespace monitor_it
