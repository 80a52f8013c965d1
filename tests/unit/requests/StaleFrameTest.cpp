#include <gtest/gtest.h>

#include "RequestHarness.h"

using namespace requests_test;

// A key emulation that times out while its frame still waits in the port queue leaves that
// frame behind. The next key emulation gets the same pooled object and sends a frame of the
// same type: the old frame going out must not be taken for the new one's, which completes
// only when its own frame has been sent.
TEST(StaleFrame, LeftoverKeyFrameDoesNotCompleteTheKeyRequestThatReusesItsObject)
{
    Harness h;
    RemoteRequest* stale = h.NewRequest(VKREMOTE_REQUEST_KEY);
    stale->request.Key.dwCode = 0x21;
    ASSERT_EQ(h.Submit(stale), VK_RESULT_NOERROR);
    RemoteCommand* const pStale = h.Command();
    h.Tick(5000);
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_TIMEOUT);

    RemoteRequest* fresh = h.NewRequest(VKREMOTE_REQUEST_KEY);
    fresh->request.Key.dwCode = 0x22;
    ASSERT_EQ(h.Submit(fresh), VK_RESULT_NOERROR);
    ASSERT_EQ(h.Command(), pStale) << "the scenario needs the new request on the recycled object";

    const std::vector<Bytes> leftover = h.Pump(1);
    ASSERT_EQ(leftover.size(), 1u);
    ASSERT_GE(leftover[0].size(), 2u);
    EXPECT_EQ(leftover[0].back(), 0x21) << "the first frame out is the timed-out request's";
    EXPECT_EQ(h.calls().results.size(), 1u) << "completed on a frame that was not its own";

    const std::vector<Bytes> own = h.Pump(1);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].back(), 0x22);
    ASSERT_EQ(h.calls().results.size(), 2u);
    EXPECT_EQ(h.calls().completed[1], &fresh->request);
    EXPECT_EQ(h.calls().results[1], VK_RESULT_NOERROR);
}
