#include <gtest/gtest.h>

#include <map>
#include <set>

#include "RequestHarness.h"

using namespace requests_test;

// However many requests an application submits at once on a V2 link, every one that is
// accepted runs under a frame id no other running command uses, and every one ends exactly
// once when the commands are aborted (as on a link reset, a lost link or Close).
TEST(ReviewSubmission, ManyRequestsAtOnceKeepDistinctIdsAndAllEndOnAbort)
{
    Harness h;
    constexpr int kRequests = 300;
    std::vector<RemoteRequest*> accepted;
    int refused = 0;
    for (int i = 0; i < kRequests; ++i) {
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETDWORD);
        r->request.DWordValue.dwItem = static_cast<VK_DWORD>(0x1000 + i);
        const VK_RESULT result = h.Submit(r);
        if (VK_SUCCEEDED(result)) {
            accepted.push_back(r);
        } else {
            EXPECT_EQ(result, VK_RESULT_BUSY);
            EXPECT_EQ(r->request.vkResult, VK_RESULT_BUSY);
            ++refused;
        }
    }
    // Well beyond the 64 that an application is known to run at once.
    ASSERT_GE(accepted.size(), 100u);

    std::set<VK_BYTE> ids;
    size_t frames = 0;
    for (const Bytes& frame : h.Pump()) {
        ASSERT_GE(frame.size(), 4u);
        ids.insert(frame[2]);
        ++frames;
    }
    EXPECT_EQ(frames, accepted.size());
    EXPECT_EQ(ids.size(), accepted.size()) << "frame ids used by more than one running command";

    RemoteControl_AbortCommands_(h.ctl());
    std::map<VKREMOTE_REQUEST*, int> ends;
    for (VKREMOTE_REQUEST* r : h.calls().completed)
        ++ends[r];
    size_t endedOnce = 0;
    for (RemoteRequest* r : accepted) {
        if (ends[&r->request] == 1 && r->request.vkResult == VK_RESULT_ABORTED)
            ++endedOnce;
    }
    EXPECT_EQ(endedOnce, accepted.size()) << "requests that did not end exactly once with VK_RESULT_ABORTED";
    EXPECT_EQ(h.calls().completed.size(), accepted.size());
    EXPECT_EQ(h.Command(), nullptr);
    EXPECT_EQ(accepted.size() + static_cast<size_t>(refused), static_cast<size_t>(kRequests));
}

// A download that meets a data frame out of place ends at once, while its abandon acknowledge
// still waits in the port queue. When that acknowledge goes out, it must not count as the frame
// of the next command, even one that takes over the same (pooled) command object.
TEST(ReviewBlocks, AcknowledgeOfAFailedDownloadIsNoFrameOfTheNextCommand)
{
    Harness h;
    Bytes dest(100);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    r->request.GetBlock.dwItem = 0x2000;
    r->request.GetBlock.pDestination = dest.data();
    r->request.GetBlock.cbSize = dest.size();
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    h.Pump();
    const VK_BYTE id = h.CommandId();
    RemoteCommand* const pDownload = h.Command();
    EXPECT_TRUE(h.Receive(0x41, {id, '6', 0x00, 0x20}));
    EXPECT_TRUE(h.Receive(0x44, {id, 0, 0x00, 0x20, 5, 0, 0, 0, 1, 2}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_FAILED);

    RemoteRequest* k = h.NewRequest(VKREMOTE_REQUEST_KEY);
    k->request.Key.dwCode = 0x21;
    ASSERT_EQ(h.Submit(k), VK_RESULT_NOERROR);
    if (h.Command() != pDownload)
        GTEST_SKIP() << "the key emulation did not reuse the download's command object";

    const std::vector<Bytes> ack = h.Pump(1);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0][0], 0x45);
    EXPECT_EQ(h.calls().results.size(), 1u) << "key emulation reported done before its own frame was sent";
    const std::vector<Bytes> key = h.Pump();
    ASSERT_EQ(key.size(), 1u);
    EXPECT_EQ(key[0], (Bytes{0x32, 0x00, 0x20, 0x0C, 0x21}));
    ASSERT_EQ(h.calls().results.size(), 2u);
    EXPECT_EQ(h.calls().results[1], VK_RESULT_NOERROR);
}
