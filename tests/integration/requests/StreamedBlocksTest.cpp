// Generated blocks that the simulator streams frame by frame instead of holding them, against
// the library over loopback.
#include <gtest/gtest.h>

#include <thread>

#include "RequestsHarness.h"

using namespace requests_it;
using vksim::RecordedFrame;

namespace {

// Sends generated blocks of several megabytes through a simulator and a connected client, in both
// directions, and checks length, content, pacing and cancelling. Each test builds its own
// StreamBench, registers a block by item, length and seed, and then starts a request. The expected
// bytes come from GeneratedBlock with the same length and seed. In the paced downloads the
// progress callback hands the client's position back through Consumed, and that lets the simulator
// send beyond its window.
struct StreamBench {
    vksim::Simulator sim;
    vksim::SimBlocks blocks{sim};
    std::unique_ptr<Remote> remote;

    StreamBench()
    {
        EXPECT_TRUE(sim.Start());
        remote = std::make_unique<Remote>(sim.Port());
        EXPECT_EQ(remote->Connect(), VK_RESULT_NOERROR);
    }

    // The request holds only the address and size of dest, so dest must neither be resized nor
    // destroyed before the request is done.
    VKREMOTE_REQUEST* Get(Bytes& dest)
    {
        VKREMOTE_REQUEST* get = remote->NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        get->GetBlock.dwItem = vksim::kItemMonDataBody;
        get->GetBlock.pDestination = dest.data();
        get->GetBlock.cbSize = dest.size();
        return get;
    }
};

// A size that is no multiple of the portion, so the last frame is a short one.
constexpr std::size_t kSize = 3 * 1024 * 1024 + 5;

}  // namespace

TEST(StreamedBlocks, PacedDownloadArrivesWholeAndInOrder)
{
    StreamBench b;
    b.blocks.SetGenerated(vksim::kItemMonDataBody, kSize, 21);
    // The block is 48 windows of 65536 bytes and 5 bytes more, so the download can finish only if
    // the positions reported below keep moving the window on.
    b.blocks.SetStreamWindow(64 * 1024);
    b.remote->rec.onProgress = [&](VKREMOTE_REQUEST*, VK_DWORD current) { b.blocks.Consumed(current); };
    Bytes dest(kSize);
    VKREMOTE_REQUEST* get = b.Get(dest);
    EXPECT_EQ(b.remote->Run(get, Millis(20000)), VK_RESULT_NOERROR);
    EXPECT_EQ(get->GetBlock.cbCount, kSize);
    EXPECT_TRUE(dest == vksim::GeneratedBlock(kSize, 21));
    EXPECT_EQ(b.remote->rec.progress.back().first, kSize);
    EXPECT_EQ(b.remote->rec.progress.back().second, kSize);
}

TEST(StreamedBlocks, StreamWaitsForTheReaderWithinItsWindow)
{
    StreamBench b;
    constexpr std::size_t kWindow = 32 * 1024;
    b.blocks.SetGenerated(vksim::kItemMonDataBody, kSize, 5);
    b.blocks.SetStreamWindow(kWindow);
    // Drops what was recorded during the connect, so that the count below starts with this
    // request.
    b.sim.ClearRecord();
    Bytes dest(kSize);
    VKREMOTE_REQUEST* get = b.Get(dest);
    ASSERT_EQ(VKRemote_Request(b.remote->handle, get), VK_RESULT_NOERROR);
    std::this_thread::sleep_for(Millis(300));
    // No position reported: the window and the frame under way, plus the accepted answer.
    const std::size_t sent = b.sim.SentBytes().size();
    EXPECT_GT(sent, kWindow);
    // With the 32768-byte window this allows fewer than 36968 bytes, so a stream that ignores the
    // window fails here.
    EXPECT_LT(sent, kWindow + 2 * 2100);
    EXPECT_EQ(b.remote->Times(get), 0);
    // Set only after the stall has been measured; an earlier callback would have moved the window
    // during the sleep.
    b.remote->rec.onProgress = [&](VKREMOTE_REQUEST*, VK_DWORD current) { b.blocks.Consumed(current); };
    // The stream stands still and so brings no progress event by itself; this one call gets it
    // going, and the callback keeps it going.
    b.blocks.Consumed(sent);
    ASSERT_TRUE(b.remote->rec.WaitDone(get, Millis(20000)));
    EXPECT_EQ(get->vkResult, VK_RESULT_NOERROR);
    EXPECT_TRUE(dest == vksim::GeneratedBlock(kSize, 5));
}

TEST(StreamedBlocks, CancelStopsAnUnpacedStream)
{
    StreamBench b;
    constexpr std::size_t kBig = 64u << 20;
    b.blocks.SetGenerated(vksim::kItemMonDataBody, kBig, 8);
    // Far smaller than the block: the cancel below waits for position 100000, so the transfer has
    // to run on past the 4096 bytes that fit.
    Bytes dest(4096);
    VKREMOTE_REQUEST* get = b.Get(dest);
    bool cancelled = false;
    b.remote->rec.onProgress = [&](VKREMOTE_REQUEST* r, VK_DWORD current) {
        // Progress can be reported again after the cancel, so the flag keeps it to one call.
        if (!cancelled && current >= 100000) {
            cancelled = true;
            VKRemote_Cancel(b.remote->handle, r);
        }
    };
    ASSERT_EQ(VKRemote_Request(b.remote->handle, get), VK_RESULT_NOERROR);
    ASSERT_TRUE(b.remote->rec.WaitDone(get, Millis(20000)));
    EXPECT_EQ(get->vkResult, VK_RESULT_CANCELLED);
    // Waits for the client's own frame on the wire, not just the local result. The size test comes
    // first because payload[1] is read after it.
    ASSERT_GE(b.sim.WaitForFrame(
                  [](const RecordedFrame& x) {
                      return x.kind == RecordedFrame::V2Data && x.type == 0x45 && x.payload.size() >= 2 &&
                             (x.payload[1] & 0x80) != 0;
                  },
                  Millis(4000)),
              0);
    ASSERT_TRUE(b.sim.Sync(Millis(2000)));
    // Gives data already under way time to be counted, so that the next interval shows only what
    // is sent after the stop.
    std::this_thread::sleep_for(Millis(200));
    const std::size_t afterAck = b.sim.SentBytes().size();
    std::this_thread::sleep_for(Millis(300));
    // Keep-alives may follow; another data frame may not.
    EXPECT_LT(b.sim.SentBytes().size() - afterAck, 1000u);
    // Less than 32 MiB of the 64 MiB went out, so the stream was cut short and did not simply run
    // to its end.
    EXPECT_LT(afterAck, kBig / 2);
}

TEST(StreamedBlocks, UploadIsComparedWithTheGeneratedBlock)
{
    struct Case {
        const char* name;
        std::size_t flip;  // index of a byte to change, or kSize for none
        std::size_t mismatched;
    };
    const Case cases[] = {{"intact", kSize, 0}, {"one byte changed", 1014 * 700 + 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new bench for each case, so the counts of one upload cannot run into the next.
        StreamBench b;
        b.blocks.SetGenerated(vksim::kItemMonDataBody, kSize, 13);
        Bytes source = vksim::GeneratedBlock(kSize, 13);
        // An exclusive-or with 0x20 changes any byte value, so index 709803 gives exactly one
        // mismatch; kSize is one past the last index and leaves the block intact.
        if (c.flip < kSize)
            source[c.flip] ^= 0x20;
        VKREMOTE_REQUEST* set = b.remote->NewRequest(VKREMOTE_REQUEST_SETBLOCK);
        set->SetBlock.dwItem = vksim::kItemMonDataBody;
        set->SetBlock.pSource = source.data();
        set->SetBlock.cbSize = source.size();
        EXPECT_EQ(b.remote->Run(set, Millis(20000)), VK_RESULT_NOERROR);
        const vksim::SimBlocks::UploadCheck check = b.blocks.Checked(vksim::kItemMonDataBody);
        EXPECT_EQ(check.bytes, kSize);
        EXPECT_EQ(check.mismatched, c.mismatched);
        EXPECT_TRUE(check.last);
        // The upload was compared as it came in: all its bytes are counted above, yet none are
        // held here.
        EXPECT_TRUE(b.blocks.Received(vksim::kItemMonDataBody).empty());
    }
}
