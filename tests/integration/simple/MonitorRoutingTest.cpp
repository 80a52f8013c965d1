// Where monitor data goes while a measurement runs: into the capture data file of a saved
// measurement, nowhere after the stop, nowhere for a plain measurement.
#include "SimpleHarness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "vksim/SimMonitor.h"

namespace simple_it {
namespace {

// Returns an empty result when the file cannot be opened; callers check the size before they look
// at the contents.
Bytes FileBytes(const char* path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Returns -1 for a missing file, which is below any real size, so the comparisons in the tests
// fail instead of passing by chance.
long FileSize(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST_F(SimpleTest, SavedMeasurementWritesBlocksUntilTheStop)
{
    StartSim();
    vksim::SimMonitor monitor(*sim);
    ASSERT_EQ(Connect(), 1);
    char path[] = "/tmp/vk-simple-routing-XXXXXX";
    // mkstemp reserves a unique name by creating an empty file. The descriptor is not needed,
    // because the wrapper opens the file by its path.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(W().StartMeasureSave(path, 1u << 20), VK_RESULT_NOERROR);
    EXPECT_EQ(W().m_savestate.load(), CVKRemote::SAVESTATE_START);
    // The start has already written the file head. Its size is the base for the data: two blocks
    // of 800 bytes must bring the file to at least head + 1600.
    const long head = FileSize(path);
    ASSERT_GT(head, 16);
    // 200 four-byte records of kind 00 (stored unchanged).
    Bytes block(800, 0);
    // Numbers the records from 0 to 199 in their second byte, which fits; the first byte stays 0
    // and keeps the kind at 00.
    for (std::size_t i = 0; i < block.size(); i += 4)
        block[i + 1] = static_cast<std::uint8_t>(i / 4);
    monitor.SendBlock(1, block);
    monitor.SendBlock(2, block);
    EXPECT_TRUE(Eventually([&] { return FileSize(path) >= head + 1600; })) << FileSize(path);
    ASSERT_EQ(W().StopMeasure(), VK_RESULT_NOERROR);
    EXPECT_EQ(W().m_savestate.load(), CVKRemote::SAVESTATE_CLOSE);
    const Bytes closed = FileBytes(path);
    ASSERT_GE(closed.size(), 16u);
    // The length of 16 is given explicitly so that the closing null byte is compared too; without
    // it the string would end after 15 characters.
    EXPECT_EQ(std::string(closed.begin(), closed.begin() + 16), std::string("VESKORA DATA   \0", 16));
    // Blocks after the stop are dropped.
    monitor.SendBlock(3, block);
    // Sync and the pause give the late block time to arrive, so an unchanged file means that it
    // was dropped and not that it was still on its way.
    ASSERT_TRUE(sim->Sync(Millis(2000)));
    std::this_thread::sleep_for(Millis(200));
    EXPECT_EQ(FileBytes(path), closed);
    ::unlink(path);
}

TEST_F(SimpleTest, PlainMeasurementDropsMonitorData)
{
    StartSim();
    vksim::SimMonitor monitor(*sim);
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(W().StartMeasure(), VK_RESULT_NOERROR);
    EXPECT_EQ(W().m_savestate.load(), CVKRemote::SAVESTATE_NOSAVE);
    monitor.SendBlock(1, Bytes(400, 0));
    ASSERT_TRUE(sim->Sync(Millis(2000)));
    // The link stays usable: the data went nowhere and held nothing up.
    BOOL run = 0;
    EXPECT_EQ(VKGetRunStatus(&run), 1);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(VKStop(), 1);
}

TEST_F(SimpleTest, StartOnlineOnABoardAnalyzerSendsTheBoardLayout)
{
    StartSim(ModelWith(0x00020101, VK_EXBOARD_XB9XE));
    // The element sizes of the board's setup, from which the simulator builds the image that the
    // start reads, changes and sends back.
    const std::vector<std::uint32_t> xb9x = {8, 636, 108, 416, 4, 20, 20, 12, 4, 192, 4, 4, 48};
    store->Blocks().Set(vksim::kItemSetupBlock, vksim::ElementSetupImage(xb9x, "SUP2"));
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(VKStartOnline(), 1);
    const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
    ASSERT_EQ(sent.size(), 1488u);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 4), (Bytes{'S', 'U', 'P', '2'})) << "the analyzer's header";
    // The function is one byte at offset 16. Its neighbour at 17 must keep the 1 it was received
    // with, so the start may not clear the whole mode element.
    EXPECT_EQ(sent[16], 0) << "function set to on-line monitoring";
    EXPECT_EQ(sent[17], 1) << "the rest of the mode element as received";
    EXPECT_EQ(VKStop(), 1);
}

}  // namespace
}  // namespace simple_it
