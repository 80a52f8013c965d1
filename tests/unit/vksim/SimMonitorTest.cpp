// The simulator's monitor data stream read by a bare loopback client with the simulator's own
// codec: every record once and in order, block numbers in sequence, held back by a slow reader.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/Sockets.h"
#include "vksim/SimMonitor.h"

using vksim::Bytes;
using vksim::Millis;

namespace {

// Reads monitor data notifications until `bytes` record bytes arrived or the deadline passed.
struct Reader {
    // Kept as a member because a frame can be split between two reads, or between two calls of
    // Read.
    vksim::V2Splitter splitter;
    Bytes records;
    std::vector<std::uint16_t> numbers;
    std::vector<std::size_t> sizes;

    // Returns false on time-out, end of stream or a frame that does not decode. Blocks are taken
    // whole, so records may end up longer than the requested count.
    bool Read(int fd, std::size_t bytes, Millis timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::vector<std::uint8_t> buf(1 << 16);
        while (records.size() < bytes) {
            const auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLIN, 0};
            // A quiet poll goes back to the deadline check. The time passed is above zero here; a
            // negative one would make poll wait without limit.
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            const ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0)
                return false;
            std::vector<vksim::V2Splitter::Body> bodies;
            splitter.Feed(buf.data(), static_cast<std::size_t>(n), &bodies);
            for (auto& b : bodies) {
                vksim::V2Frame f;
                if (vksim::DecodeV2Body(b.bytes.data(), b.bytes.size(), &f) != vksim::DecodeStatus::Ok)
                    return false;
                // Skips other traffic, such as keep-alives. The size test comes first because
                // bytes 3 and 4, the block number with its low byte first, are read next; the
                // record bytes start at 5.
                if (f.type != 0x32 || f.payload.size() < 5 || f.payload[1] != 0x00 || f.payload[2] != 0x80)
                    continue;
                numbers.push_back(static_cast<std::uint16_t>(f.payload[3] | (f.payload[4] << 8)));
                sizes.push_back(f.payload.size() - 5);
                records.insert(records.end(), f.payload.begin() + 5, f.payload.end());
            }
        }
        return true;
    }
};

// The start index has three different bytes, so a record that swaps or drops one of them cannot
// match. For the idle time, index 0x91A2B3 must appear as B3 A2 91.
TEST(SimMonitor, RecordPatternCoversEveryClass)
{
    const Bytes b = vksim::MonRecords(0x91A2B0, 8);
    // Index 0x91A2B0 + k: low byte 0xB0 + k, then 0xA2, 0x91.
    const Bytes expected = {0x21, 0xB0, 0x22, 0xA2,   // pair: index low bytes
                            0x45, 0xB1,               // sent character
                            0x65, 0xB2,               // received character
                            0x00, 0xB3, 0xA2, 0x91,   // idle time, low byte first
                            0x04, 0x11, 0xA2, 0xB4,   // time stamp, high byte first, SD side
                            0x10, 0xA2, 0x50, 0x0B,   // control-line change, state after 0xB5
                            0x39, 0xB6, 0x20, 0x55,   // parity error, RD absent
                            0x01, 0xB7, 0xA2, 0x91};  // unknown event kind
    EXPECT_EQ(b, expected);
}

// Joins the record bytes of the received blocks and compares them with the pattern computed
// directly, which reveals loss, repetition and reordering at once. The monitor's own counters must
// agree with what the client counted.
TEST(SimMonitor, EveryRecordOnceAndInOrder)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    const int fd = vktest::ConnectLoopback(sim.Port());
    ASSERT_GE(fd, 0);
    // connect can succeed before the simulator has accepted the connection, so this wait makes
    // sure the monitor has a client when it starts.
    ASSERT_TRUE(sim.WaitForConnections(1, Millis(5000)));
    vksim::SimMonitor mon(sim);
    vksim::MonPlan plan;
    plan.records = 200000;
    plan.blockMin = 1;
    plan.blockMax = 4000;
    plan.seed = 7;
    const Bytes expected = vksim::MonRecords(0, plan.records);
    mon.Start(plan);
    Reader r;
    ASSERT_TRUE(r.Read(fd, expected.size(), Millis(20000)));
    ASSERT_TRUE(mon.WaitFinished(Millis(5000)));
    EXPECT_EQ(r.records, expected);
    EXPECT_EQ(mon.Records(), plan.records);
    EXPECT_EQ(mon.RawBytes(), expected.size());
    EXPECT_EQ(mon.Blocks(), r.numbers.size());
    for (std::size_t i = 0; i < r.numbers.size(); ++i)
        ASSERT_EQ(r.numbers[i], static_cast<std::uint16_t>(i));
    bool cutInside = false, small = false, large = false;
    for (std::size_t s : r.sizes) {
        small = small || s < 100;
        large = large || s > 3000;
        // The records in the pattern take 2 or 4 bytes, so an odd block size means that a block
        // ended inside a record.
        cutInside = cutInside || s % 2 != 0;
    }
    EXPECT_TRUE(small && large && cutInside) << "block sizes spread over the range";
    close(fd);
}

// The client leaves its socket unread for 300 ms. If the monitor queued data without regard to the
// reader, RawBytes would run far ahead; it has to stay below 12,000,000. Reading afterwards shows
// that the pause lost nothing.
TEST(SimMonitor, SlowReaderHoldsTheStreamBack)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    const int fd = vktest::ConnectLoopback(sim.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sim.WaitForConnections(1, Millis(5000)));
    int small = 64 * 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    vksim::SimMonitor mon(sim);
    vksim::MonPlan plan;
    plan.records = 8'000'000;  // 24 MB of records, far more than the socket buffers hold
    plan.blockMin = plan.blockMax = 4000;
    mon.Start(plan);
    std::this_thread::sleep_for(Millis(300));
    // Sampled before the first read, because reading lets the stream move again.
    const std::uint64_t sentWhileStalled = mon.RawBytes();
    EXPECT_LT(sentWhileStalled, 24'000'000u / 2);
    Reader r;
    // Takes the size of eight records times the number of such groups, which needs a record count
    // divisible by 8.
    const std::size_t total = vksim::MonRecords(0, 8).size() * (plan.records / 8);
    ASSERT_TRUE(r.Read(fd, total, Millis(60000)));
    ASSERT_TRUE(mon.WaitFinished(Millis(5000)));
    EXPECT_EQ(r.records.size(), total);
    EXPECT_EQ(r.records, vksim::MonRecords(0, plan.records));
    close(fd);
}

TEST(SimMonitor, ProgressEntries)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    const int fd = vktest::ConnectLoopback(sim.Port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sim.WaitForConnections(1, Millis(5000)));
    vksim::SimMonitor mon(sim);
    mon.SendProgress({{0xE100, 0x01020304}, {0x5302, 7}}, {0xAA});
    vksim::V2Splitter splitter;
    std::vector<vksim::V2Splitter::Body> bodies;
    std::uint8_t buf[256];
    // One read may bring part of a frame, so the loop goes on until the splitter yields a body.
    while (bodies.empty()) {
        pollfd p{fd, POLLIN, 0};
        ASSERT_GT(poll(&p, 1, 5000), 0);
        const ssize_t n = read(fd, buf, sizeof buf);
        ASSERT_GT(n, 0);
        splitter.Feed(buf, static_cast<std::size_t>(n), &bodies);
    }
    vksim::V2Frame f;
    ASSERT_EQ(vksim::DecodeV2Body(bodies[0].bytes.data(), bodies[0].bytes.size(), &f), vksim::DecodeStatus::Ok);
    EXPECT_EQ(f.type, 0x32);
    // Codes take two bytes and values four, low byte first: 0xE100 is sent as 00 E1, 0x01020304 as
    // 04 03 02 01, and 0x5302 as 02 53. The extra byte 0xAA closes the payload.
    EXPECT_EQ(f.payload, (Bytes{0x00, 0x00, 0xE0, 0x00, 0xE1, 0x04, 0x03, 0x02, 0x01, 0x02, 0x53, 7, 0, 0, 0, 0xAA}));
    close(fd);
}

}  // namespace
