/*
 * Runs requests of the remote library against a simulated analyzer and checks both ends: the
 * result left in the request record, and the frames or item writes the simulator recorded.
 * Second-generation tests mostly start from a V2Bench, which is already connected; the screen and
 * first-generation tests build their own simulator because its content or options must be set
 * before the connection. A request is made with NewRequest, submitted by Run or VKRemote_Request,
 * and reported through the Recorder, on which a test waits before it reads results. Tests of
 * cancelling, disconnecting and dropping first stall the transfer or act from its progress hook,
 * so that it is surely still running.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "RequestsHarness.h"

using namespace requests_it;
using vksim::RecordedFrame;

namespace {

// Registered during static initialization, so it is in place before the tests run; googletest
// takes ownership of the object and deletes it.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// A connected V2 analyzer with items, blocks and a screen.
struct V2Bench {
    vksim::Simulator sim;
    vksim::SimItems items{sim};
    vksim::SimBlocks blocks{sim};
    // Declared last so that it is destroyed first: the library closes its connection while the
    // simulator and its handlers still exist.
    std::unique_ptr<Remote> remote;

    // Items and blocks are attached before the simulator starts. The checks are EXPECT because a
    // constructor cannot use ASSERT, so a failed connection is reported but the test body still
    // runs.
    explicit V2Bench(vksim::SimOptions options = {}) : sim(std::move(options))
    {
        EXPECT_TRUE(sim.Start());
        remote = std::make_unique<Remote>(sim.Port());
        EXPECT_EQ(remote->Connect(), VK_RESULT_NOERROR);
    }
};

// The acknowledges recorded so far, in order. It does not wait, so callers first wait for a 0x45
// frame. In the second payload byte the tests look for 0x01 at a normal end and 0x80 when the
// transfer is abandoned.
std::vector<RecordedFrame> DataAcks(const vksim::Simulator& sim)
{
    std::vector<RecordedFrame> acks;
    for (const RecordedFrame& f : sim.Frames())
        if (f.kind == RecordedFrame::V2Data && f.type == 0x45)
            acks.push_back(f);
    return acks;
}

}  // namespace

TEST(Requests, KeyEventAndSetValuesOnTheWire)
{
    V2Bench b;
    Remote& r = *b.remote;
    VKREMOTE_REQUEST* key = r.NewRequest(VKREMOTE_REQUEST_KEY);
    key->Key.dwCode = 0x0123;
    // Remembers how many frames the connection already produced, so the search below sees only
    // those of the key request.
    const std::size_t from = b.sim.Frames().size();
    EXPECT_EQ(r.Run(key), VK_RESULT_NOERROR);
    RecordedFrame f;
    ASSERT_GE(
        b.sim.WaitForFrame([](const RecordedFrame& x) { return x.kind == RecordedFrame::V2Control && x.type == 0x32; },
                           Millis(2000), from, &f),
        0);
    // Item 0x0C20 and key code 0x0123 follow the leading zero, both low byte first: 20 0C, then 23
    // 01.
    EXPECT_EQ(f.payload, (Bytes{0x00, 0x20, 0x0C, 0x23, 0x01}));

    VKREMOTE_REQUEST* set = r.NewRequest(VKREMOTE_REQUEST_SETDWORD);
    set->DWordValue.dwItem = 0xE300;
    // The value needs only three bytes, and the recorded write below is 45 23 01: the zero top
    // byte is not sent. The same request also brings back the value read from the item.
    set->DWordValue.dwSet = 0x00012345;
    EXPECT_EQ(r.Run(set), VK_RESULT_NOERROR);
    EXPECT_TRUE(set->DWordValue.fValid);
    EXPECT_EQ(set->DWordValue.dwGet, 0x00012345u);

    VKREMOTE_REQUEST* clock = r.NewRequest(VKREMOTE_REQUEST_SETDATETIME);
    clock->DateTime.stTime = VK_SYSTEMTIME{2024, 3, 2, 5, 14, 7, 9, 870};
    EXPECT_EQ(r.Run(clock), VK_RESULT_NOERROR);
    const auto sets = b.items.Sets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].first, 0xE300);
    EXPECT_EQ(sets[0].second, (Bytes{0x45, 0x23, 0x01}));
    EXPECT_EQ(sets[1].first, vksim::kItemRealTimeClock);
    // Hundredths, second, minute, hour, day, month, then the year low byte first: 870 ms gives 87
    // = 0x57, hour 14 is 0x0E, and 2024 = 0x07E8 becomes E8 07. The day of the week, the 2 in the
    // structure, is not sent.
    EXPECT_EQ(sets[1].second, (Bytes{0x57, 0x09, 0x07, 0x0E, 0x05, 0x03, 0xE8, 0x07}));

    VKREMOTE_REQUEST* get = r.NewRequest(VKREMOTE_REQUEST_GETDATETIME);
    EXPECT_EQ(r.Run(get), VK_RESULT_NOERROR);
    EXPECT_EQ(get->DateTime.stTime.wYear, 2024);
    // The clock item holds hundredths, so 870 survives the round trip as 87 * 10; a value that is
    // not a multiple of ten would not.
    EXPECT_EQ(get->DateTime.stTime.wMilliseconds, 870);
}

TEST(Requests, ShortAnswersRefusalsAndTruncation)
{
    V2Bench b;
    Remote& r = *b.remote;
    struct Case {
        Bytes tail;
        bool valid;
        VK_DWORD value;
    };
    // Each tail is the item number low byte first, a length byte and the data. Length 2 with 34 12
    // reads as 0x1234, length 0 is a valid zero, and a tail that ends before the length byte is
    // not valid.
    const Case cases[] = {
        {{0x00, 0xE1, 2, 0x34, 0x12}, true, 0x1234},
        {{0x00, 0xE1, 0}, true, 0},
        {{0x00, 0xE1}, false, 0},
    };
    for (const Case& c : cases) {
        b.items.AnswerWith(0xE100, c.tail);
        VKREMOTE_REQUEST* get = r.NewRequest(VKREMOTE_REQUEST_GETDWORD);
        get->DWordValue.dwItem = 0xE100;
        // A preset that no case expects, so the last case also proves that dwGet is cleared when
        // the answer carries no value. The request still succeeds there; only fValid tells the
        // difference.
        get->DWordValue.dwGet = 0xDEAD;
        EXPECT_EQ(r.Run(get), VK_RESULT_NOERROR);
        EXPECT_EQ(get->DWordValue.fValid, c.valid);
        EXPECT_EQ(get->DWordValue.dwGet, c.value);
    }
    // A refusal with code 3 must surface as the busy result, unlike the short answer above, which
    // succeeds without a value.
    b.items.Refuse(0xE101, 3);
    VKREMOTE_REQUEST* busy = r.NewRequest(VKREMOTE_REQUEST_GETDWORD);
    busy->DWordValue.dwItem = 0xE101;
    EXPECT_EQ(r.Run(busy), VK_RESULT_REMOTEBUSY);
    EXPECT_FALSE(busy->DWordValue.fValid);

    b.items.Set(0x00F1, {'N', 'a', 'm', 'e', '!'});
    // Two bytes of room for a five-byte value: the buffer gets "Na", while cbDataSize reports the
    // full 5 so that a caller can see the truncation.
    VK_BYTE two[2] = {0, 0};
    VKREMOTE_REQUEST* data = r.NewRequest(VKREMOTE_REQUEST_GETDATA);
    data->SetGetData.dwItem = 0x00F1;
    data->SetGetData.pBuffer = two;
    data->SetGetData.cbBufferSize = sizeof two;
    EXPECT_EQ(r.Run(data), VK_RESULT_NOERROR);
    EXPECT_TRUE(data->SetGetData.fValid);
    EXPECT_EQ(data->SetGetData.cbDataSize, 5u);
    EXPECT_EQ(two[0], 'N');
    EXPECT_EQ(two[1], 'a');
}

TEST(Requests, AnswerWithAnotherFrameIdIsLeftToTheLink)
{
    V2Bench b;
    Remote& r = *b.remote;
    // The analyzer first answers with a frame id of its own, then properly.
    b.sim.SetRequestHandler('4', [](vksim::Session& s, const RecordedFrame& f) {
        // The first payload byte is the frame id. Flipping one of its bits makes an answer that
        // matches in operation and item but not in id; if the library took it, the value would be
        // 0x11 instead of 0x22.
        s.SendData(0x41, {static_cast<std::uint8_t>(f.payload[0] ^ 0x40), '4', 0x00, 0xE1, 1, 0x11});
        s.SendData(0x41, {f.payload[0], '4', 0x00, 0xE1, 1, 0x22});
    });
    VKREMOTE_REQUEST* get = r.NewRequest(VKREMOTE_REQUEST_GETDWORD);
    get->DWordValue.dwItem = 0xE100;
    EXPECT_EQ(r.Run(get), VK_RESULT_NOERROR);
    EXPECT_EQ(get->DWordValue.dwGet, 0x22u);
    EXPECT_EQ(r.Times(get), 1);
}

TEST(Requests, RebootCompletesWhenTheLoaderStaysSilent)
{
    V2Bench b;
    // The handler does nothing, so no answer ever comes and the request can only complete through
    // its timeout.
    b.sim.SetControlHandler(0x18, [](vksim::Session&, const RecordedFrame&) {});
    VKREMOTE_REQUEST* reboot = b.remote->NewRequest(VKREMOTE_REQUEST_REBOOT);
    reboot->Reboot.pArg = "update";
    // Measured around the whole request: completing early would mean that the silence was not
    // waited out. The bound leaves 100 ms of slack below the nominal 1.5 s.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.remote->Run(reboot), VK_RESULT_NOERROR);
    // 3000 units are 1.5 s of ticks.
    EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(1400));
    RecordedFrame f;
    ASSERT_GE(
        b.sim.WaitForFrame([](const RecordedFrame& x) { return x.kind == RecordedFrame::V2Control && x.type == 0x18; },
                           Millis(100), 0, &f),
        0);
    // A zero byte and then the argument's characters, without a terminator.
    EXPECT_EQ(f.payload, (Bytes{0x00, 'u', 'p', 'd', 'a', 't', 'e'}));
}

TEST(Blocks, DownloadOf3000BytesInThreeFrames)
{
    V2Bench b;
    const Bytes block = vksim::BlockPattern(3000, 7);
    b.blocks.Set(vksim::kItemSetupBlock, block);
    Bytes dest(3000);
    VKREMOTE_REQUEST* get = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    get->GetBlock.dwItem = vksim::kItemSetupBlock;
    get->GetBlock.pDestination = dest.data();
    get->GetBlock.cbSize = dest.size();
    EXPECT_EQ(b.remote->Run(get), VK_RESULT_NOERROR);
    EXPECT_EQ(get->GetBlock.cbCount, 3000u);
    EXPECT_EQ(dest, block);
    std::vector<VK_DWORD> progress;
    for (const auto& p : b.remote->rec.progress)
        progress.push_back(p.first);
    // A data frame carries up to 1014 block bytes, so 3000 bytes arrive as 1014 + 1014 + 972. The
    // first report, at 0, comes before any data.
    EXPECT_EQ(progress, (std::vector<VK_DWORD>{0, 1014, 2028, 3000}));
    // The final acknowledge reached the analyzer.
    ASSERT_TRUE(
        b.sim.WaitForFrame([](const RecordedFrame& x) { return x.kind == RecordedFrame::V2Data && x.type == 0x45; },
                           Millis(2000)) >= 0);
    const std::vector<RecordedFrame> acks = DataAcks(b.sim);
    ASSERT_FALSE(acks.empty());
    EXPECT_EQ(acks.back().payload[1], 0x01);
}

TEST(Blocks, DownloadFaults)
{
    struct Case {
        const char* name;
        vksim::BlockFault fault;
        VK_RESULT result;
    };
    const Case cases[] = {
        {"wrong position", {vksim::BlockFault::WrongPosition, 1}, VK_RESULT_FAILED},
        {"analyzer cancels", {vksim::BlockFault::CancelFlag, 2}, VK_RESULT_CANCELLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator and connection for each case, so a broken transfer cannot influence the
        // next one.
        V2Bench b;
        b.blocks.Set(vksim::kItemTableBlock, vksim::BlockPattern(5000, 3));
        b.blocks.SetFault(c.fault);
        Bytes dest(5000);
        VKREMOTE_REQUEST* get = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        get->GetBlock.dwItem = vksim::kItemTableBlock;
        get->GetBlock.pDestination = dest.data();
        get->GetBlock.cbSize = dest.size();
        EXPECT_EQ(b.remote->Run(get), c.result);
        // A fault must end the request with one completion, not with one for the fault and another
        // for the end of the transfer.
        EXPECT_EQ(b.remote->Times(get), 1);
    }
}

TEST(Blocks, DestinationSmallerThanTheBlockAndFirstGenerationTotals)
{
    vksim::SimOptions options;
    V2Bench b(options);
    const Bytes block = vksim::BlockPattern(2500, 9);
    b.blocks.Set(vksim::kItemProgramBlock, block);
    b.blocks.SetAnnounceTotal(false);
    // Eight guard bytes follow the 1000 that the request is told about; a write past cbSize would
    // change the first of them, checked below.
    Bytes dest(1000 + 8, 0xEE);
    VKREMOTE_REQUEST* get = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    get->GetBlock.dwItem = vksim::kItemProgramBlock;
    get->GetBlock.pDestination = dest.data();
    get->GetBlock.cbSize = 1000;
    EXPECT_EQ(b.remote->Run(get), VK_RESULT_NOERROR);
    // The count is the size of the whole block, not of the part stored, so a caller learns that
    // 1500 bytes did not fit.
    EXPECT_EQ(get->GetBlock.cbCount, 2500u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 1000, dest.begin()));
    EXPECT_EQ(dest[1000], 0xEE);
    ASSERT_FALSE(b.remote->rec.progress.empty());
    // With no total announced by the analyzer, the progress reports 0 as the total.
    EXPECT_EQ(b.remote->rec.progress.front().second, 0u);
}

TEST(Blocks, UploadOf2028BytesAndByCallback)
{
    V2Bench b;
    // Twice 1014, so the block fills exactly two frames; an extra empty frame at the end would
    // fail the frame count below.
    const Bytes block = vksim::BlockPattern(2028, 5);
    VKREMOTE_REQUEST* set = b.remote->NewRequest(VKREMOTE_REQUEST_SETBLOCK);
    set->SetBlock.dwItem = vksim::kItemSetupBlock;
    set->SetBlock.pSource = const_cast<VK_BYTE*>(block.data());
    set->SetBlock.cbSize = block.size();
    EXPECT_EQ(b.remote->Run(set), VK_RESULT_NOERROR);
    EXPECT_EQ(set->SetBlock.cbCount, 2028u);
    EXPECT_EQ(b.blocks.Received(vksim::kItemSetupBlock), block);
    std::size_t frames = 0;
    for (const RecordedFrame& f : b.sim.Frames())
        if (f.kind == RecordedFrame::V2Data && f.type == 0x44)
            ++frames;
    EXPECT_EQ(frames, 2u);
}

TEST(Blocks, CancelOfRunningDownloadAndUpload)
{
    {
        SCOPED_TRACE("download");
        V2Bench b;
        b.blocks.Set(vksim::kItemSetupBlock, vksim::BlockPattern(10000, 2));
        b.blocks.SetFault({vksim::BlockFault::Stall, 2});
        Bytes dest(10000);
        VKREMOTE_REQUEST* get = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        get->GetBlock.dwItem = vksim::kItemSetupBlock;
        get->GetBlock.pDestination = dest.data();
        get->GetBlock.cbSize = dest.size();
        ASSERT_EQ(VKRemote_Request(b.remote->handle, get), VK_RESULT_NOERROR);
        // Reports at 0, 1014 and 2028 show that two frames have arrived and the download is held
        // in the middle.
        ASSERT_TRUE(b.remote->rec.WaitFor([&] { return b.remote->rec.progress.size() >= 3; }));
        EXPECT_EQ(VKRemote_Cancel(b.remote->handle, get), VK_RESULT_NOERROR);
        // Only after the cancel: a transfer resumed earlier could run to its end first and
        // complete normally.
        b.blocks.Resume();
        ASSERT_TRUE(b.remote->rec.WaitDone(get));
        EXPECT_EQ(get->vkResult, VK_RESULT_CANCELLED);
        ASSERT_TRUE(
            b.sim.WaitForFrame([](const RecordedFrame& x) { return x.kind == RecordedFrame::V2Data && x.type == 0x45; },
                               Millis(2000)) >= 0);
        // The last acknowledge carries the abandon flag, which is how the analyzer learns of the
        // cancel.
        EXPECT_EQ(DataAcks(b.sim).back().payload[1] & 0x80, 0x80);
        // Cancelling a request that has already completed is no error, but VK_RESULT_FALSE says
        // that nothing was cancelled.
        EXPECT_EQ(VKRemote_Cancel(b.remote->handle, get), VK_RESULT_FALSE);
    }
    {
        SCOPED_TRACE("upload");
        V2Bench b;
        b.blocks.SetFault({vksim::BlockFault::Stall, 0});
        // Frames go out as fast as the port sends them; the callback cancels after the first.
        std::size_t served = 0;
        VKREMOTE_REQUEST* set = b.remote->NewRequest(VKREMOTE_REQUEST_SETBLOCK);
        // Cancels from inside a progress callback, which the recorder calls without holding its
        // lock. 1014 is the position after one full frame of the 100000 bytes.
        b.remote->rec.onProgress = [&](VKREMOTE_REQUEST* r, VK_DWORD current) {
            if (current == 1014)
                VKRemote_Cancel(b.remote->handle, r);
            ++served;
        };
        const Bytes block = vksim::BlockPattern(100000, 4);
        set->SetBlock.dwItem = vksim::kItemSetupBlock;
        set->SetBlock.pSource = const_cast<VK_BYTE*>(block.data());
        set->SetBlock.cbSize = block.size();
        ASSERT_EQ(VKRemote_Request(b.remote->handle, set), VK_RESULT_NOERROR);
        // The library announces the cancel in a data frame of its own, with 0x80 set in the second
        // payload byte.
        ASSERT_TRUE(b.sim.WaitForFrame(
                        [](const RecordedFrame& x) {
                            return x.kind == RecordedFrame::V2Data && x.type == 0x44 && x.payload.size() >= 2 &&
                                   (x.payload[1] & 0x80) != 0;
                        },
                        Millis(4000)) >= 0);
        // The cancel is not finished at this point: the request must stay open until the analyzer
        // has acknowledged the abandoned frame.
        EXPECT_EQ(b.remote->Times(set), 0);
        // The analyzer acknowledges the abandoned frame.
        b.sim.SendData(0x45, {static_cast<std::uint8_t>(b.sim.Frames().back().payload[0]), 0x80, 0x00, 0x20});
        ASSERT_TRUE(b.remote->rec.WaitDone(set));
        EXPECT_EQ(set->vkResult, VK_RESULT_CANCELLED);
        // The block must not have been sent whole, or the cancel came too late to prove anything.
        EXPECT_LT(b.blocks.Received(vksim::kItemSetupBlock).size(), block.size());
    }
}

TEST(Screen, CompressedScreenDecodesToTheSourceImage)
{
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        vksim::Simulator sim;
        vksim::SimBlocks blocks(sim);
        // An odd width and height, at one and at three bytes per pixel, so that neither dimension
        // is a round number.
        const Bytes screen = vksim::MakeScreen(61, 37, bits, 11);
        // Served before the connection, because the first screen fetch belongs to Connect.
        vksim::ServeScreen(blocks, screen);
        ASSERT_TRUE(sim.Start());
        Remote r(sim.Port());
        ASSERT_EQ(r.Connect(), VK_RESULT_NOERROR);
        // The buffer is 64 bytes larger than the image and filled with 0xCC, so the loop below can
        // see that the library zeroes the rest instead of leaving it untouched.
        Bytes copy(screen.size() + 64, 0xCC);
        EXPECT_EQ(VKRemote_GetVram(r.handle, copy.data(), copy.size()), VK_RESULT_NOERROR);
        EXPECT_TRUE(std::equal(screen.begin(), screen.end(), copy.begin()));
        for (std::size_t i = screen.size(); i < copy.size(); ++i)
            ASSERT_EQ(copy[i], 0) << i;
        // It came compressed, and only once.
        std::size_t asked = 0;
        // Counts the block requests, operation '6' in the second payload byte. The next two bytes
        // are the item, low byte first: 02 F0 is 0xF002.
        for (const RecordedFrame& f : sim.Frames())
            if (f.kind == RecordedFrame::V2Data && f.type == 0x40 && f.payload.size() >= 4 && f.payload[1] == '6') {
                ++asked;
                EXPECT_EQ(f.payload[3], 0xF0);
                EXPECT_EQ(f.payload[2], 0x02);
            }
        EXPECT_EQ(asked, 1u);
    }
}

TEST(Screen, ChangeReportFetchesUncompressedAfterRefusal)
{
    vksim::Simulator sim;
    vksim::SimBlocks blocks(sim);
    const Bytes screen = vksim::MakeScreen(40, 20, 8, 3);
    // The last argument makes the simulator serve only what the library can fetch after its first
    // choice is refused; the image must still arrive.
    vksim::ServeScreen(blocks, screen, false);
    ASSERT_TRUE(sim.Start());
    Remote r(sim.Port());
    ASSERT_EQ(r.Connect(), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_SetVramInterval(r.handle, 0), VK_RESULT_NOERROR);
    // Same size but another seed, so the comparison at the end fails if the copy still holds the
    // first image.
    const Bytes changed = vksim::MakeScreen(40, 20, 8, 4);
    vksim::ServeScreen(blocks, changed, false);
    vksim::Notify(sim, vksim::kItemVramModify, {1});
    // The first update came from the connection, so the second one proves that the change report
    // caused a new fetch.
    ASSERT_TRUE(r.rec.WaitFor([&] { return r.rec.screenUpdates >= 2; }));
    Bytes copy(changed.size());
    EXPECT_EQ(VKRemote_GetVram(r.handle, copy.data(), copy.size()), VK_RESULT_NOERROR);
    EXPECT_EQ(copy, changed);
}

TEST(Notifications, KeyAndSystemStateReachTheApplication)
{
    V2Bench b;
    vksim::Notify(b.sim, 0x0C20, {0x21});
    vksim::Notify(b.sim, 0x0201, {0x05, 0x01});
    // Waiting for the state alone is enough: the key was sent before it on the same connection.
    // The state bytes 05 01 are read low byte first as 0x0105.
    ASSERT_TRUE(b.remote->rec.WaitFor([&] { return !b.remote->rec.states.empty(); }));
    EXPECT_EQ(b.remote->rec.keys, (std::vector<VK_DWORD>{0x21}));
    EXPECT_EQ(b.remote->rec.states, (std::vector<VK_DWORD>{0x0105}));
}

TEST(Concurrency, SixtyFourDwordRequestsAtOnce)
{
    V2Bench b;
    std::vector<VKREMOTE_REQUEST*> rs;
    for (int i = 0; i < 64; ++i) {
        const std::uint16_t item = static_cast<std::uint16_t>(0xE400 + i);
        // Each item gets a value of its own, so an answer delivered to the wrong request shows up.
        // Item 0xE401, for example, holds 01 5A A1, read as 0xA15A01.
        b.items.Set(item, {static_cast<std::uint8_t>(i), 0x5A, static_cast<std::uint8_t>(0xA0 + i)});
        VKREMOTE_REQUEST* r = b.remote->NewRequest(VKREMOTE_REQUEST_GETDWORD);
        r->DWordValue.dwItem = item;
        rs.push_back(r);
    }
    std::vector<std::thread> threads;
    // The threads share the requests out by stride: thread 1 submits 1, 5, 9 and so on up to 61.
    // No request is submitted twice, and rs is only read.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < 64; i += 4)
                EXPECT_EQ(VKRemote_Request(b.remote->handle, rs[i]), VK_RESULT_NOERROR);
        });
    }
    for (std::thread& t : threads)
        t.join();
    // Reads the map directly because the predicate already holds the recorder's lock;
    // Remote::Times would lock it a second time.
    ASSERT_TRUE(b.remote->rec.WaitFor([&] {
        std::size_t n = 0;
        for (VKREMOTE_REQUEST* r : rs)
            n += b.remote->rec.times.count(r);
        return n == rs.size();
    }));
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(b.remote->Times(rs[i]), 1);
        EXPECT_EQ(rs[i]->vkResult, VK_RESULT_NOERROR);
        // Rebuilds the three stored bytes: i lowest, 0x5A in the middle, 0xA0 + i on top. The
        // largest top byte is 0xDF, so it never spills over.
        EXPECT_EQ(rs[i]->DWordValue.dwGet, static_cast<VK_DWORD>(i | 0x5A00 | ((0xA0 + i) << 16)));
    }
}

TEST(Concurrency, DisconnectDuringTransferCancelsItFirst)
{
    V2Bench b;
    b.blocks.Set(vksim::kItemSetupBlock, vksim::BlockPattern(8000, 6));
    b.blocks.SetFault({vksim::BlockFault::Stall, 1});
    Bytes dest(8000);
    VKREMOTE_REQUEST* get = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    get->GetBlock.dwItem = vksim::kItemSetupBlock;
    get->GetBlock.pDestination = dest.data();
    get->GetBlock.cbSize = dest.size();
    ASSERT_EQ(VKRemote_Request(b.remote->handle, get), VK_RESULT_NOERROR);
    // Reports at 0 and 1014 mean that one frame has arrived, so the disconnection meets a download
    // that is really running.
    ASSERT_TRUE(b.remote->rec.WaitFor([&] { return b.remote->rec.progress.size() >= 2; }));
    ASSERT_EQ(VKRemote_Request(b.remote->handle, b.remote->disconnect), VK_RESULT_NOERROR);
    b.blocks.Resume();
    ASSERT_TRUE(b.remote->rec.WaitDone(b.remote->disconnect));
    EXPECT_EQ(b.remote->disconnect->vkResult, VK_RESULT_NOERROR);
    EXPECT_EQ(get->vkResult, VK_RESULT_CANCELLED);
    std::vector<int> order;
    {
        // Completions are appended on the library's side, so the list is read under the lock.
        std::lock_guard<std::mutex> g(b.remote->rec.mu);
        for (const Done& d : b.remote->rec.done)
            if (d.request == get || d.request == b.remote->disconnect)
                order.push_back(d.code);
    }
    // The download must be reported as cancelled before the disconnection is reported as done,
    // never the other way round.
    EXPECT_EQ(order, (std::vector<int>{VKREMOTE_REQUEST_GETBLOCK, VKREMOTE_REQUEST_DISCONNECT}));
    // On the wire: the abandon acknowledge, then the disconnection request.
    long ack = -1;
    long bye = -1;
    const std::vector<RecordedFrame> frames = b.sim.Frames();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const RecordedFrame& f = frames[i];
        // Only the first acknowledge is kept. As it must carry the abandon flag, the check below
        // also shows that no ordinary acknowledge was sent before it.
        if (f.kind == RecordedFrame::V2Data && f.type == 0x45 && ack < 0)
            ack = static_cast<long>(i);
        if (f.kind == RecordedFrame::V2Data && f.type == 0x40 && f.Operation() == '0')
            bye = static_cast<long>(i);
    }
    ASSERT_GE(ack, 0);
    ASSERT_GE(bye, 0);
    EXPECT_LT(ack, bye);
    EXPECT_EQ(frames[static_cast<std::size_t>(ack)].payload[1] & 0x80, 0x80);
}

TEST(Concurrency, ConnectionDropEndsEveryRunningRequestOnce)
{
    V2Bench b;
    b.blocks.SetFault({vksim::BlockFault::Stall, 1});
    b.blocks.Set(vksim::kItemSetupBlock, vksim::BlockPattern(6000, 1));
    b.blocks.Set(vksim::kItemTableBlock, vksim::BlockPattern(6000, 2));
    Bytes d1(6000), d2(6000);
    VKREMOTE_REQUEST* a = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    // Item, destination, size and a zero count, in the order of the structure's fields.
    a->GetBlock = {vksim::kItemSetupBlock, d1.data(), d1.size(), 0};
    VKREMOTE_REQUEST* c = b.remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    c->GetBlock = {vksim::kItemTableBlock, d2.data(), d2.size(), 0};
    ASSERT_EQ(VKRemote_Request(b.remote->handle, a), VK_RESULT_NOERROR);
    ASSERT_EQ(VKRemote_Request(b.remote->handle, c), VK_RESULT_NOERROR);
    // Both downloads report into one list. Each is held after its first frame, so four entries are
    // 0 and 1014 from both of them.
    ASSERT_TRUE(b.remote->rec.WaitFor([&] { return b.remote->rec.progress.size() >= 4; }));
    b.sim.CloseConnection();
    ASSERT_TRUE(b.remote->rec.WaitDone(a));
    ASSERT_TRUE(b.remote->rec.WaitDone(c));
    // A lost connection ends requests as aborted, which keeps it apart from a cancel by either
    // side.
    EXPECT_EQ(a->vkResult, VK_RESULT_ABORTED);
    EXPECT_EQ(c->vkResult, VK_RESULT_ABORTED);
    // A second completion would come late if at all; this pause gives it time to show up in the
    // counts.
    std::this_thread::sleep_for(Millis(200));
    EXPECT_EQ(b.remote->Times(a), 1);
    EXPECT_EQ(b.remote->Times(c), 1);
}

TEST(V1Requests, KeyRefusedAndUploadsOf256And0Bytes)
{
    for (std::size_t size : {std::size_t{256}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        vksim::Simulator sim(vksim::V1OskcOptions());
        sim.SetV1CommandHandler("R1", [](vksim::Session& s, const RecordedFrame&) { s.SendV1({'*'}); });
        ASSERT_TRUE(sim.Start());
        Remote r(sim.Port());
        // No wait for a screen here: on a first-generation connection it would only use up the
        // full timeout.
        ASSERT_EQ(r.Connect(false), VK_RESULT_NOERROR);
        VKREMOTE_REQUEST* key = r.NewRequest(VKREMOTE_REQUEST_KEY);
        key->Key.dwCode = 0x0123;
        // The refusal comes from the submission itself. It is also written into the record,
        // although the request never ran.
        EXPECT_EQ(VKRemote_Request(r.handle, key), VK_RESULT_UNSUPPORTEDREMOTE);
        EXPECT_EQ(key->vkResult, VK_RESULT_UNSUPPORTEDREMOTE);

        // One byte more than is sent, so that the source is a real buffer even for size 0.
        const Bytes source = vksim::BlockPattern(size + 1, 8);
        const Bytes block(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(size));
        VKREMOTE_REQUEST* set = r.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
        set->SetBlock.dwItem = vksim::kItemSetupBlock;
        set->SetBlock.pSource = const_cast<VK_BYTE*>(source.data());
        set->SetBlock.cbSize = size;
        EXPECT_EQ(r.Run(set), VK_RESULT_NOERROR);
        EXPECT_EQ(set->SetBlock.cbCount, size);
        // Waits for the '!' that ends the upload, sent even when there is no data, so the frames
        // are complete before they are counted.
        ASSERT_TRUE(
            sim.WaitForFrame([](const RecordedFrame& f) { return f.kind == RecordedFrame::V1Char && f.type == '!'; },
                             Millis(2000)) >= 0);
        Bytes got;
        std::size_t blocks = 0;
        for (const RecordedFrame& f : sim.Frames()) {
            if (f.kind == RecordedFrame::V1BinaryBlock) {
                ++blocks;
                EXPECT_EQ(f.payload.size(), 128u);
                got.insert(got.end(), f.payload.begin(), f.payload.end());
            }
        }
        // Data goes in blocks of 128 bytes: 256 bytes make two, and size 0 makes none.
        EXPECT_EQ(blocks, size / 128);
        EXPECT_EQ(got, block);
    }
}

TEST(V1Requests, DownloadWithModelTotalAndCancel)
{
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel);
        vksim::Simulator sim(vksim::V1OskcOptions());
        vksim::SimBlocks blocks(sim);
        blocks.ServeV1();
        const Bytes block = vksim::BlockPattern(300, 12);
        blocks.Set(vksim::kItemSetupBlock, block);
        ASSERT_TRUE(sim.Start());
        Remote r(sim.Port());
        ASSERT_EQ(r.Connect(false), VK_RESULT_NOERROR);
        Bytes dest(400, 0);
        VKREMOTE_REQUEST* get = r.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        get->GetBlock.dwItem = vksim::kItemSetupBlock;
        get->GetBlock.pDestination = dest.data();
        get->GetBlock.cbSize = dest.size();
        // Set after the connection and before the request, so no callback runs while the hook is
        // being assigned.
        if (cancel) {
            r.rec.onProgress = [&](VKREMOTE_REQUEST* q, VK_DWORD current) {
                // The position after the first 128-byte block; the cancel run below therefore
                // expects a count of exactly 128.
                if (current == 128)
                    VKRemote_Cancel(r.handle, q);
            };
        }
        EXPECT_EQ(r.Run(get), cancel ? VK_RESULT_CANCELLED : VK_RESULT_NOERROR);
        EXPECT_EQ(r.Times(get), 1);
        ASSERT_FALSE(r.rec.progress.empty());
        // A VK-OSKC setup is 1152 bytes; the first-generation analyzer does not say so itself.
        EXPECT_EQ(r.rec.progress.front().second, 1152u);
        if (!cancel) {
            // The end of the transfer decides the count, not the total of 1152 that was announced
            // in the progress.
            EXPECT_EQ(get->GetBlock.cbCount, 300u);
            EXPECT_TRUE(std::equal(block.begin(), block.end(), dest.begin()));
        } else {
            EXPECT_EQ(get->GetBlock.cbCount, 128u);
            EXPECT_GE(sim.WaitForFrame(
                          [](const RecordedFrame& f) { return f.kind == RecordedFrame::V1Char && f.type == '/'; },
                          Millis(2000)),
                      0)
                << "the cancel reached the analyzer";
        }
        // The connection is still usable: a key goes through.
        VKREMOTE_REQUEST* key = r.NewRequest(VKREMOTE_REQUEST_KEY);
        key->Key.dwCode = 0x21;
        // The key code 0x21 travels as the text command K21, and '*' is the answer that completes
        // it.
        sim.SetV1CommandHandler("K21", [](vksim::Session& s, const RecordedFrame&) { s.SendV1({'*'}); });
        EXPECT_EQ(r.Run(key), VK_RESULT_NOERROR);
    }
}

TEST(Callbacks, CompletionSubmitsTheNextRequestOnTheSameThread)
{
    V2Bench b;
    b.items.Set(0xE400, {7});
    VKREMOTE_REQUEST* first = b.remote->NewRequest(VKREMOTE_REQUEST_GETDWORD);
    VKREMOTE_REQUEST* second = b.remote->NewRequest(VKREMOTE_REQUEST_GETDWORD);
    first->DWordValue.dwItem = 0xE400;
    second->DWordValue.dwItem = 0xE400;
    int resubmits = 0;
    VK_RESULT inner = VK_RESULT_FAILED;
    // From inside OnRequestComplete of the first, the first record itself is reused once and
    // then the second is submitted.
    VKREMOTE_CALLBACK_FUNCTIONS t = b.remote->rec.Table();
    struct Ctx {
        Recorder* rec;
        VKREMOTE* handle;
        VKREMOTE_REQUEST* first;
        VKREMOTE_REQUEST* second;
        int* resubmits;
        VK_RESULT* inner;
    };
    // The callback must be a plain function pointer, so its lambda cannot capture, and its
    // parameter already carries the recorder. A static pointer is the way left to reach the local
    // context.
    static Ctx* s_ctx = nullptr;
    Ctx ctx{&b.remote->rec, b.remote->handle, first, second, &resubmits, &inner};
    s_ctx = &ctx;
    t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
        Ctx* c = s_ctx;
        // The first completion of first submits it again, the second one submits second, and the
        // completion of second matches neither branch. That makes two completions of first and one
        // of second.
        if (r == c->first && *c->resubmits == 0) {
            // Counted before submitting, so the next completion takes the other branch however
            // soon it arrives.
            ++*c->resubmits;
            *c->inner = VKRemote_Request(c->handle, r);
        } else if (r == c->first) {
            VKRemote_Request(c->handle, c->second);
        }
        {
            std::lock_guard<std::mutex> g(Recorder::Of(p)->mu);
            Recorder::Of(p)->done.push_back({r, r->nCode, r->vkResult});
            ++Recorder::Of(p)->times[r];
        }
        Recorder::Of(p)->cv.notify_all();
    };
    // Replaces the table that the Remote constructor attached. Only OnRequestComplete differs; the
    // other entries still lead to the recorder.
    ASSERT_EQ(VKRemote_AttachCallback(b.remote->handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&b.remote->rec)),
              VK_RESULT_NOERROR);
    ASSERT_EQ(VKRemote_Request(b.remote->handle, first), VK_RESULT_NOERROR);
    // The second request is submitted only after first has completed twice, so its completion ends
    // the whole chain.
    ASSERT_TRUE(b.remote->rec.WaitDone(second));
    EXPECT_EQ(inner, VK_RESULT_NOERROR);
    EXPECT_EQ(b.remote->Times(first), 2);
    EXPECT_EQ(b.remote->Times(second), 1);
    EXPECT_EQ(first->DWordValue.dwGet, 7u);
    EXPECT_EQ(second->DWordValue.dwGet, 7u);
    // The context is a local object, so the static pointer must not outlast this test.
    s_ctx = nullptr;
}
