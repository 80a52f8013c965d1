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
