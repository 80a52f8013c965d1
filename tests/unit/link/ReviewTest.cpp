// Link behaviour under failures that the other link tests leave out.
#include "LinkFixture.h"
#include "remote/platform/VKAlloc.h"

namespace {

int CountKeepAlives(const std::vector<Bytes>& wire)
{
    int n = 0;
    for (const auto& w : wire) {
        const Bytes c = Content(w);
        n += (!c.empty() && c[0] == 0x31) ? 1 : 0;
    }
    return n;
}

// Empties the frame pool, so that the next frame needs a fresh allocation.
void EmptyFramePool()
{
    RemoteFrame_ClassFinalize();
    ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
}

TEST(RemoteIoReview, KeepAliveThatCouldNotBeQueuedIsTriedAgain)
{
    // Interval 10: a keep-alive is due every 100 units. The first one finds no memory for
    // its frame; the link must not stay silent after that, or the analyzer would declare it
    // dead although it is idle and healthy.
    LinkHarness h;
    RemoteIo_SetSenseInterval(h.io(), 10);
    for (int i = 0; i < 9; ++i)
        RemoteIo_Interval(h.io(), 10);
    EXPECT_TRUE(h.Pump().empty());
    EmptyFramePool();
    VKAlloc_FailNth(1);
    RemoteIo_Interval(h.io(), 10);
    VKAlloc_FailNth(0);
    EXPECT_TRUE(h.Pump().empty()) << "no frame could be allocated";
    int keepAlives = 0;
    for (int i = 0; i < 20; ++i) {
        RemoteIo_Interval(h.io(), 10);
        keepAlives += CountKeepAlives(h.Pump());
    }
    EXPECT_GE(keepAlives, 1) << "no keep-alive after a failed one";
    EXPECT_LE(keepAlives, 2) << "retries keep the keep-alive spacing";
}

}  // namespace
