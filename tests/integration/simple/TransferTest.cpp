// Block transfers of the wrapper object: exact items and sizes on the wire, refusals, short and
// oversized answers, the inactivity timer on long and stalled transfers.
#include "SimpleHarness.h"

#include "vksim/SimBlocks.h"

namespace simple_it {
namespace {

using vksim::BlockFault;

// Each test starts connected to a fresh simulator and works on both ends: W() or a VK function
// makes the call, and store->Blocks() arranges what the simulator serves and shows what it
// received. The wrapper behind W() outlives the test, so its buffer and link state carry over
// unless TearDown disconnects.
class TransferTest : public SimpleTest {
protected:
    void SetUp() override
    {
        StartSim();
        // A fatal failure in SetUp keeps the test body from running, so the tests take the link
        // for granted. TearDown still runs.
        ASSERT_EQ(Connect(), 1);
    }
};

TEST_F(TransferTest, StandardSetupRoundTrip)
{
    auto setup = std::make_unique<TALOREN::VK_STDSETUPSECTION>();
    ASSERT_EQ(W().GetSetup(setup.get()), VK_RESULT_NOERROR);
    EXPECT_EQ(setup->Header.dwId, FILESECTIONID_SETUPV1);
    // An edit between reading and writing proves that the upload comes from the caller's record
    // and is not an echo of what was read.
    setup->Body.ModeSetup.eFunction = 3;
    ASSERT_EQ(W().SetSetup(setup.get()), VK_RESULT_NOERROR);
    const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
    // The whole section of this build's layout: 5000 bytes, 1916 in the 32-bit library's.
    const std::size_t n = VKPC_LEGACY_LAYOUT ? 1916 : 5000;
    ASSERT_EQ(sent.size(), n);
    // The size travels low byte first and counts the whole section: 5000 is 0x1388, sent as 88 13,
    // and 1916 is 0x077C, sent as 7C 07.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8),
              (Bytes{'S', 'T', 'U', 'P', static_cast<VK_BYTE>(n), static_cast<VK_BYTE>(n >> 8), 0, 0}));
    EXPECT_EQ(sent[16], 3);
    // The comparison includes the 8 header bytes, so after the call the caller's record holds the
    // same full size that was sent.
    EXPECT_EQ(std::memcmp(sent.data(), setup.get(), n), 0);
}

TEST_F(TransferTest, RefusedOrMalformedSetupFails)
{
    const struct {
        const char* what;
        std::function<void(vksim::SimBlocks&)> arrange;
        bool timeout;
    } cases[] = {
        {"refused by the analyzer", [](vksim::SimBlocks& b) { b.Refuse(vksim::kItemSetupBlock, 2); }, false},
        {"not a setup section",
         [](vksim::SimBlocks& b) { b.Set(vksim::kItemSetupBlock, vksim::SectionImage("STB1", 600, 1)); }, false},
        {"shorter than a header",
         [](vksim::SimBlocks& b) {
             b.Set(vksim::kItemSetupBlock, Bytes{'S', 'T', 'U', 'P'});
         },
         false},
        {"header promising more than came",
         [](vksim::SimBlocks& b) {
             Bytes s = vksim::StandardSetupImage();
             // Byte 5 is the second byte of the little-endian size, so 0x40 there claims at least
             // 0x4000 = 16384 bytes, far beyond the section.
             s[5] = 0x40;  // body size + 0x4000
             b.Set(vksim::kItemSetupBlock, s);
         },
         false},
    };
    for (const auto& c : cases) {
        // Status 0 lifts a refusal. Without this reset and the fresh image, the first case's
        // refusal would make the later ones fail for the wrong reason. The case's own arrangement
        // must come last.
        store->Blocks().Refuse(vksim::kItemSetupBlock, 0);
        store->Blocks().Set(vksim::kItemSetupBlock, vksim::StandardSetupImage());
        c.arrange(store->Blocks());
        auto setup = std::make_unique<TALOREN::VK_STDSETUPSECTION>();
        std::memset(setup.get(), 0xA5, sizeof *setup);
        EXPECT_NE(W().GetSetup(setup.get()), VK_RESULT_NOERROR) << c.what;
        // Starting online writes the function into the setup, so it depends on the same read and
        // has to fail with it.
        EXPECT_EQ(VKStartOnline(), 0) << c.what;
    }
    EXPECT_EQ(store->Blocks().Received(vksim::kItemSetupBlock).size(), 0u) << "nothing was sent";
}

TEST_F(TransferTest, RefusedUploadFails)
{
    auto setup = std::make_unique<TALOREN::VK_STDSETUPSECTION>();
    // The record is read first so that it holds a valid section; the refusal is then the only
    // thing that can make the upload fail. It has to be set after this read, because it applies to
    // the item in both directions.
    ASSERT_EQ(W().GetSetup(setup.get()), VK_RESULT_NOERROR);
    store->Blocks().Refuse(vksim::kItemSetupBlock, 2);
    EXPECT_NE(W().SetSetup(setup.get()), VK_RESULT_NOERROR);
    auto program = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
    store->Blocks().Refuse(vksim::kItemProgramBlock, 2);
    EXPECT_NE(W().SetProgram(program.get()), VK_RESULT_NOERROR);
}

TEST_F(TransferTest, TablesFallBackToTheStandardSetWhenTheExtendedIsRefused)
{
    // The buffer has room for the larger, extended set of 33424 bytes, while the standard set
    // fills only 32848 of them.
    std::vector<BYTE> table(sizeof(TALOREN::VK_STDEXTABLESETSECTION), 0xEE);
    // Starts as the opposite of the expected answer, so the check below passes only if the call
    // writes the flag.
    BOOL ex = TRUE;
    ASSERT_EQ(W().GetTable(table.data(), static_cast<DWORD>(table.size()), &ex), VK_RESULT_NOERROR);
    EXPECT_EQ(ex, FALSE);
    // The same arguments rebuild the table set that the simulator serves by default.
    const Bytes stored = vksim::SectionImage("STB1", 32848, 61);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 32848), stored);
    // Too little room for the set is refused.
    EXPECT_EQ(W().GetTable(table.data(), 32847, &ex), VK_RESULT_BUFFEROVERFLOW);

    auto std_ = std::make_unique<TALOREN::VK_STDTABLESETSECTION>();
    auto ex_ = std::make_unique<TALOREN::VK_STDEXTABLESETSECTION>();
    std::memcpy(std_.get(), stored.data(), stored.size());
    std::memset(ex_.get(), 0x11, sizeof *ex_);
    // The header size leaves out the 8 header bytes: 33424 - 8 = 33416. With a valid extended
    // record, it is the analyzer's refusal that makes SetTable fall back to the standard one. The
    // 0x11 filling would show if the wrong record were sent.
    ex_->Header.dwSize = sizeof *ex_ - 8;
    ASSERT_EQ(W().SetTable(std_.get(), ex_.get()), VK_RESULT_NOERROR);
    EXPECT_EQ(store->Blocks().Received(vksim::kItemTableBlock), stored);
}

TEST_F(TransferTest, ExtendedTablesWhenTheAnalyzerHasThem)
{
    const Bytes stored = vksim::SectionImage("STB2", 33424, 62);
    // The simulator refuses the extended item until this lifts it, which is what the fallback test
    // relies on.
    store->Blocks().Refuse(vksim::kItemTableBlock2, 0);
    store->Blocks().Set(vksim::kItemTableBlock2, stored);
    std::vector<BYTE> table(sizeof(TALOREN::VK_STDEXTABLESETSECTION), 0);
    BOOL ex = FALSE;
    ASSERT_EQ(W().GetTable(table.data(), static_cast<DWORD>(table.size()), &ex), VK_RESULT_NOERROR);
    EXPECT_EQ(ex, TRUE);
    EXPECT_EQ(Bytes(table.begin(), table.end()), stored);
    // The standard record stays all zero, since it must not be used when the extended set is
    // accepted; the empty standard item below confirms that.
    auto std_ = std::make_unique<TALOREN::VK_STDTABLESETSECTION>();
    auto ex_ = std::make_unique<TALOREN::VK_STDEXTABLESETSECTION>();
    std::memcpy(ex_.get(), stored.data(), stored.size());
    ASSERT_EQ(W().SetTable(std_.get(), ex_.get()), VK_RESULT_NOERROR);
    EXPECT_EQ(store->Blocks().Received(vksim::kItemTableBlock2), stored);
    EXPECT_TRUE(store->Blocks().Received(vksim::kItemTableBlock).empty());
    // A header claiming more than the record holds is refused before anything is sent.
    ex_->Header.dwSize = sizeof *ex_;
    // 33424 plus the 8 header bytes would be 33432, 8 bytes past the end of the record.
    EXPECT_EQ(W().SetTable(std_.get(), ex_.get()), VK_RESULT_INVALIDARG);
}

TEST_F(TransferTest, ProgramRoundTripAndShortBlock)
{
    auto program = std::make_unique<TALOREN::VK_STDPROGRAMSETSECTION>();
    ASSERT_EQ(W().GetProgram(program.get()), VK_RESULT_NOERROR);
    const Bytes stored = vksim::SectionImage("SPG1", 32800, 70);
    EXPECT_EQ(std::memcmp(program.get(), stored.data(), stored.size()), 0);
    ASSERT_EQ(W().SetProgram(program.get()), VK_RESULT_NOERROR);
    // Sent with the full section size in its header, 32800 (0x8020).
    Bytes sent = stored;
    // The header as served counts the body alone, 32792 (0x8018). Adding the 8 header bytes gives
    // 0x8020, so only the low byte differs.
    sent[4] = 0x20;
    EXPECT_EQ(store->Blocks().Received(vksim::kItemProgramBlock), sent);
    // A short block is taken as far as it goes; the rest is zero, nothing stale.
    store->Blocks().Set(vksim::kItemProgramBlock, vksim::SectionImage("SPG1", 100, 71));
    // Any byte the call fails to write would still read 0x5A in the checks below.
    std::memset(program.get(), 0x5A, sizeof *program);
    ASSERT_EQ(W().GetProgram(program.get()), VK_RESULT_NOERROR);
    const BYTE* p = reinterpret_cast<const BYTE*>(program.get());
    EXPECT_EQ(Bytes(p, p + 100), vksim::SectionImage("SPG1", 100, 71));
    EXPECT_EQ(Bytes(p + 100, p + 32800), Bytes(32700, 0));
    store->Blocks().Set(vksim::kItemProgramBlock, vksim::SectionImage("SPG2", 100, 71));
    // A short block is accepted but a foreign identifier is not, even at the same length of 100
    // bytes.
    EXPECT_EQ(W().GetProgram(program.get()), VK_RESULT_FAILED);
}

TEST_F(TransferTest, CopyOutRefusesBlocksLargerThanTheRoom)
{
    const struct {
        const char* what;
        // The getters in the table share this form: the length holds the room on entry and the
        // block's size on return.
        HRESULT (CVKRemote::*get)(BYTE*, DWORD*);
        std::uint16_t item;
        Bytes stored;
    } cases[] = {
        {"capture description", &CVKRemote::GetMonDataHead, vksim::kItemMonDataHead,
         vksim::SectionImage("DINF", 1428, 81)},
        {"monitor data body", &CVKRemote::GetMonDataBody, vksim::kItemMonDataBody, vksim::BlockPattern(4000, 82)},
        {"BERT history", &CVKRemote::GetBertData, vksim::kItemBertData, vksim::BlockPattern(600, 83)},
    };
    for (const auto& c : cases) {
        const DWORD n = static_cast<DWORD>(c.stored.size());
        // The 16 extra bytes lie beyond the room announced in len; the first of them must still be
        // 0xCC after an exact fit.
        std::vector<BYTE> buffer(n + 16, 0xCC);
        DWORD len = n;
        ASSERT_EQ((W().*c.get)(buffer.data(), &len), VK_RESULT_NOERROR) << c.what;
        EXPECT_EQ(len, n) << c.what;
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + n), c.stored) << c.what;
        EXPECT_EQ(buffer[n], 0xCC) << c.what;
        std::vector<BYTE> small(n, 0xCC);
        // One byte too few is the tightest refusal. The call must report the full size, so that a
        // caller can allocate and ask again, and must not copy a part.
        len = n - 1;
        EXPECT_EQ((W().*c.get)(small.data(), &len), VK_RESULT_BUFFEROVERFLOW) << c.what;
        EXPECT_EQ(len, n) << c.what << ": the size needed";
        EXPECT_EQ(small, std::vector<BYTE>(n, 0xCC)) << c.what << ": nothing written";
    }
    // This variant takes no destination: it returns the length and leaves the data in the
    // wrapper's own m_buffer.
    DWORD len = 0;
    ASSERT_EQ(W().GetMonDataBody2(&len), VK_RESULT_NOERROR);
    EXPECT_EQ(len, 4000u);
    EXPECT_EQ(Bytes(W().m_buffer, W().m_buffer + len), vksim::BlockPattern(4000, 82));
}

TEST_F(TransferTest, ExchangeableBoardSetupIsRepackedFromTheAnalyzersSizes)
{
    // The model is fixed when the simulator is built, so another board needs a new one. The store
    // refers to the simulator and has to go first; the disconnect drops the link to the old one
    // before Connect.
    sim->Stop();
    store.reset();
    sim.reset();
    VKDisconnect();
    StartSim(ModelWith(0x00020101, VK_EXBOARD_XB9XE));
    // The XB9X elements, FuncOption sent 8 bytes longer and InterfaceOption 8 bytes shorter.
    Bytes image = vksim::ElementSetupImage({8, 636, 116, 416, 4, 12, 20, 12, 4, 192, 4, 4, 48}, "ABCD");
    store->Blocks().Set(vksim::kItemSetupBlock, image);
    ASSERT_EQ(Connect(), 1);
    auto setup = std::make_unique<XB9X::VK_ANASETUPSECTION>();
    ASSERT_EQ(W().GetSetup2(setup.get()), VK_RESULT_NOERROR) << "an unknown identifier is only traced";
    const BYTE* s = reinterpret_cast<const BYTE*>(setup.get());
    EXPECT_EQ(Bytes(s, s + 4), (Bytes{'A', 'B', 'C', 'D'}));
    // The body is its own 4-byte size plus the elements. They add up to 1476 in both layouts,
    // because the 8 bytes cut from one element are added to another.
    EXPECT_EQ(setup->Body.dwSize, 1480u);
    EXPECT_EQ(setup->Body.FuncOption.dwSize, 108u);
    // Each element starts with a 4-byte size and its data repeats its position in the list.
    // FuncOption is third and keeps 108 - 4 = 104 data bytes, so the last is Data[103] with value
    // 3.
    EXPECT_EQ(setup->Body.FuncOption.Data[103], 3) << "cut to the local size";
    EXPECT_EQ(setup->Body.TriggerSet.Data[0], 4) << "the next element read from the right place";
    EXPECT_EQ(setup->Body.InterfaceOption.dwSize, 20u);
    // InterfaceOption starts at 8 + 4 + 8 + 636 + 108 + 416 + 4 = 1184. The analyzer sent 12 bytes
    // of it: the size and 8 data bytes of value 6.
    EXPECT_EQ(Bytes(s + 1184 + 4, s + 1184 + 12), Bytes(8, 6));
    EXPECT_EQ(Bytes(s + 1184 + 12, s + 1184 + 20), Bytes(8, 0)) << "the missing 8 bytes stay zero";
    // The seventh element follows at 1184 + 20 = 1204, and its data starts after the 4-byte size.
    EXPECT_EQ(s[1208], 7) << "capture buffer selection at 1208";
    // Sent back with the analyzer's header and the local size.
    ASSERT_EQ(W().SetSetup2(setup.get()), VK_RESULT_NOERROR);
    const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
    // The 8 header bytes plus the 1480-byte body.
    ASSERT_EQ(sent.size(), 1488u);
    EXPECT_EQ(std::memcmp(sent.data(), setup.get(), sent.size()), 0);
}

TEST_F(TransferTest, LongTransferThatKeepsProgressingSucceeds)
{
    constexpr std::size_t kSize = 64u << 20;
    store->Blocks().SetGenerated(vksim::kItemMonDataBody, kSize, 9);
    // 64 MiB at 20 MiB per second takes about 3.2 s, well past the roughly one second after which
    // a stalled transfer is given up. It succeeds only if progress restarts the timer.
    store->Blocks().SetStreamRate(20u << 20);  // a bit over three seconds
    const Clock::time_point t0 = Clock::now();
    DWORD len = 0;
    ASSERT_EQ(W().GetMonDataBody2(&len), VK_RESULT_NOERROR);
    // A faster transfer would prove nothing about the timer.
    EXPECT_GT(std::chrono::duration_cast<Millis>(Clock::now() - t0).count(), 2500);
    ASSERT_EQ(len, kSize);
    // Samples at the start, at an uneven offset in the middle and at the very end find lost or
    // shifted data without comparing all 64 MiB.
    for (std::size_t at : {std::size_t{0}, kSize / 3, kSize - 4096}) {
        Bytes want(4096);
        vksim::GeneratedBytes(9, at, want.data(), want.size());
        EXPECT_EQ(Bytes(W().m_buffer + at, W().m_buffer + at + 4096), want) << at;
    }
}

TEST_F(TransferTest, StalledTransferTimesOutAndLeavesTheBufferAlone)
{
    store->Blocks().Set(vksim::kItemMonDataBody, vksim::BlockPattern(200000, 5));
    store->Blocks().SetFault({BlockFault::Stall, 20});
    std::vector<BYTE> buffer(200000, 0xCC);
    DWORD len = static_cast<DWORD>(buffer.size());
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(W().GetMonDataBody(buffer.data(), &len), VK_RESULT_TIMEOUT);
    const auto took = std::chrono::duration_cast<Millis>(Clock::now() - t0).count();
    // The window brackets a timer of about one second: not given up early, and not left hanging.
    EXPECT_GE(took, 950);
    EXPECT_LT(took, 3000);
    // Data gathers in the wrapper's buffer and is copied out only when complete, so a partial
    // block never shows in the caller's.
    EXPECT_EQ(buffer, std::vector<BYTE>(200000, 0xCC));
    // m_buffer_max tells how much was collected; a value strictly between zero and the full size
    // shows that the stall came in mid-transfer.
    const DWORD collected = W().m_buffer_max;
    EXPECT_GT(collected, 0u);
    EXPECT_LT(collected, 200000u);
    // The fault is cleared before the transfer resumes, or the next request would stall too. The
    // pause then gives late data time to arrive, since its absence cannot be polled for.
    store->Blocks().SetFault({});
    store->Blocks().Resume();
    std::this_thread::sleep_for(Millis(300));
    EXPECT_EQ(W().m_buffer_max, collected) << "nothing of the abandoned request arrived afterwards";
    // The link is still usable.
    DWORD n = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(W().GetMonDataBody(buffer.data(), &n), VK_RESULT_NOERROR);
    EXPECT_EQ(n, 200000u);
}

// An upload that stops moving times out; from then on the caller's buffer is the caller's
// again: whatever the link still sends of the abandoned upload never comes from it.
TEST_F(TransferTest, StalledUploadNoLongerReadsTheCallersBuffer)
{
    const std::size_t n = 32u << 20;  // far more than the sockets between us hold
    const unsigned seed = 91;
    // Gives the simulator the pattern to expect, so that it can count the uploaded bytes that
    // differ from it.
    store->Blocks().SetGenerated(vksim::kItemSetupBlock, n, seed);
    Bytes buffer = vksim::GeneratedBlock(n, seed);
    // The analyzer stops reading once the upload is under way.
    std::thread staller([&] {
        Eventually([&] { return store->Blocks().Checked(vksim::kItemSetupBlock).bytes > 0; }, Millis(5000));
        sim->SetStallReceive(true);
    });
    const HRESULT hr = W().RequestSend(vksim::kItemSetupBlock, buffer.data(), static_cast<DWORD>(n));
    staller.join();
    EXPECT_EQ(hr, VK_RESULT_TIMEOUT);
    // Anything still read from the buffer from here on would arrive as 0xEE and be counted as a
    // mismatch. Receiving resumes only after this, so that the leftover frames get through and are
    // checked.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    sim->SetStallReceive(false);
    // The abandoned upload ends with a frame marked cancelled.
    EXPECT_TRUE(Eventually(
        [&] {
            for (const vksim::RecordedFrame& f : sim->Frames()) {
                if (f.type == 0x44 && f.payload.size() >= 2 && (f.payload[1] & 0x80))
                    return true;
            }
            return false;
        },
        Millis(5000)));
    // Read only after the cancelled frame, when the upload has ended. Fewer than n bytes shows
    // that it was really cut short.
    const vksim::SimBlocks::UploadCheck got = store->Blocks().Checked(vksim::kItemSetupBlock);
    EXPECT_GT(got.bytes, 0u);
    EXPECT_LT(got.bytes, n);
    EXPECT_EQ(got.mismatched, 0u) << "frames with bytes read from the buffer after the call returned";
}

TEST_F(TransferTest, CompletionAfterOneAndAHalfSecondsWithoutProgressTimesOut)
{
    sim->SetAnswerDelay(Millis(1500));
    std::vector<BYTE> buffer(4000, 0xCC);
    DWORD len = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(W().GetMonDataBody(buffer.data(), &len), VK_RESULT_TIMEOUT);
    EXPECT_EQ(buffer, std::vector<BYTE>(4000, 0xCC));
    sim->SetAnswerDelay(Millis(0));
    // The call gave up after about 1 s and the answer is due at 1.5 s, so it arrives during this
    // pause and must not be taken for the answer to the next request.
    std::this_thread::sleep_for(Millis(700));
    len = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(W().GetMonDataBody(buffer.data(), &len), VK_RESULT_NOERROR);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), vksim::BlockPattern(4000, 82));
}

TEST_F(TransferTest, LateClockAnswerDoesNotReachTheCallersRecord)
{
    sim->SetAnswerDelay(Millis(1500));
    // Distinct values in all fields make a late write visible; the checks look at the first and
    // the last field.
    VK_SYSTIME t{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VKGetDateTime(&t), 0);
    sim->SetAnswerDelay(Millis(0));
    // The answer is due 1500 ms after the request, so it comes during this pause if the call gave
    // up after about a second. The record must then still hold its old values.
    std::this_thread::sleep_for(Millis(800));
    EXPECT_EQ(t.wYear, 1);
    EXPECT_EQ(t.wMilliseconds, 8);
    EXPECT_EQ(VKGetDateTime(&t), 1);
    EXPECT_EQ(t.wYear, 2024);
}

}  // namespace
}  // namespace simple_it
