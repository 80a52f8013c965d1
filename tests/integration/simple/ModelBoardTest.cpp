// What the wrapper does by model and board: the board it stores, the layout it reads, and the
// arguments it refuses before anything is sent.
#include "SimpleHarness.h"

#include <sys/stat.h>

namespace simple_it {
namespace {

TEST_F(SimpleTest, LaneVariantsAreHandledWithTheXb7eLayout)
{
    // The reported model is kept unchanged; the board alone is replaced, from none to XB7E, and
    // later setup transfers choose their layout by it.
    StartSim(ModelWith(0x0002050C, VK_EXBOARD_NONE));  // KAPPA2 LANE reporting no board
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(W().m_ModelSelection.dwModel, 0x0002050Cu);
    EXPECT_EQ(W().m_ModelSelection.dwExboard, VK_EXBOARD_XB7E);
}

TEST_F(SimpleTest, UnknownSetupIdentifierIsReadOnlyForExchangeableBoards)
{
    // The identifier "XXXX" belongs to no known layout, so the board decides the outcome. The XB8G
    // case lists a complete set of elements adding up to 1516 bytes, while the refused cases need
    // no more than the first three.
    const struct {
        const char* what;
        std::uint32_t board;
        std::vector<std::uint32_t> elements;
        HRESULT expect;
    } cases[] = {
        {"XB8G reads on", VK_EXBOARD_XB8G, {8, 636, 144, 416, 4, 24, 20, 12, 4, 192, 4, 4, 48}, VK_RESULT_NOERROR},
        {"XB7 refuses", VK_EXBOARD_XB7, {8, 636, 144}, VK_RESULT_FAILED},
        {"standard layout refuses", VK_EXBOARD_NONE, {8, 636, 144}, VK_RESULT_FAILED},
    };
    for (const auto& c : cases) {
        VKDisconnect();
        if (sim)
            sim->Stop();
        store.reset();
        sim.reset();
        StartSim(ModelWith(0x00020101, c.board));
        store->Blocks().Set(vksim::kItemSetupBlock, vksim::ElementSetupImage(c.elements, "XXXX"));
        ASSERT_EQ(Connect(), 1) << c.what;
        // The buffer is well above the size of the largest image used here, since GetSetup2
        // receives a pointer without a length.
        std::vector<BYTE> setup(6000, 0xEE);
        EXPECT_EQ(W().GetSetup2(setup.data()), c.expect) << c.what;
    }
}

TEST_F(SimpleTest, SaveStartRefusesSizesOutsideOneToOneGibibyteWithoutTouchingFiles)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    char path[] = "/tmp/vk-simple-save-refused.dat";
    ::unlink(path);
    // Counted after connecting, so that sets made by the connection are left out. Any leftover
    // file was removed first, or the check that none was created would fail.
    const std::size_t before = store->Items().Sets().size();
    // 0x40000001 is one byte above 1 GiB and 0 is one below the smallest size, so both ends of the
    // range are tried.
    EXPECT_EQ(W().StartMeasureSave(path, 0x40000001u), VK_RESULT_INVALIDARG);
    EXPECT_EQ(W().StartMeasureSave(path, 0), VK_RESULT_INVALIDARG);
    EXPECT_EQ(W().StartMeasureSave(nullptr, 100), VK_RESULT_INVALIDARG);
    struct stat st;
    EXPECT_NE(::stat(path, &st), 0);
    EXPECT_EQ(store->Items().Sets().size(), before) << "no run request";
}

TEST_F(SimpleTest, WithoutConnectionEveryTransferFailsAndNothingBlocks)
{
    // A remote object exists after a failed connection; it is not connected.
    char s[] = "127.0.0.1:1";
    EXPECT_EQ(VKConnect(s), 0);
    // The clock starts after the failed connect, so the 2 seconds cover the calls below together
    // and not the connection attempt.
    const Clock::time_point t0 = Clock::now();
    auto setup = std::make_unique<TALOREN::VK_STDSETUPSECTION>();
    EXPECT_NE(W().GetSetup(setup.get()), VK_RESULT_NOERROR);
    EXPECT_NE(W().SetSetup(setup.get()), VK_RESULT_NOERROR);
    DWORD len = 10;
    BYTE b[10];
    EXPECT_NE(W().GetMonDataHead(b, &len), VK_RESULT_NOERROR);
    EXPECT_EQ(VKStartOnline(), 0);
    EXPECT_EQ(VKStop(), 0);
    EXPECT_LT(std::chrono::duration_cast<Millis>(Clock::now() - t0).count(), 2000);
    // A null pointer gets its own code even without a connection, so the argument is checked
    // before the link.
    EXPECT_EQ(W().GetSetup(nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(W().GetMonDataHead(nullptr, &len), VK_RESULT_INVALIDPOINTER);
}

}  // namespace
}  // namespace simple_it
