/*
 * Checks how RemoteFrame objects are recycled: a frame whose last reference goes is parked in a
 * pool, and the next create hands it out again, reset and without a new allocation. The fixture
 * brackets its tests with class initialisation and finalisation and compares the live allocation
 * count from before and after, so a pool that keeps memory fails in TearDown. Allocation failures
 * are provoked through VKAlloc_FailNth, which has to be disarmed before the next test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "remote/platform/VKAlloc.h"
#include "remote/port/RemoteFrame.h"

namespace {

class FramePool : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_liveBefore = VKAlloc_LiveCount();
        ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
    }
    void TearDown() override
    {
        // Disarmed first, so a failure armed by a test that ended early cannot reach the next one.
        VKAlloc_FailNth(0);
        RemoteFrame_ClassFinalize();
        EXPECT_EQ(VKAlloc_LiveCount(), m_liveBefore) << "pool memory not returned by ClassFinalize";
    }
    long m_liveBefore = 0;
};

// Uses plain TEST instead of the fixture, because the refusal shows only while no ClassInitialize
// is in effect.
TEST(FramePoolClass, CreateBeforeClassInitializeIsRefused)
{
    // The non-null start value proves that a refused create writes null to the output pointer.
    RemoteFrame* pFrame = reinterpret_cast<RemoteFrame*>(0x1);
    EXPECT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOTREADY);
    EXPECT_EQ(pFrame, nullptr);
    EXPECT_EQ(RemoteFrame_Create(nullptr), VK_RESULT_INVALIDPOINTER);
}

TEST_F(FramePool, RecycledFrameIsTheSameMemoryWithItsFieldsCleared)
{
    RemoteFrame* pFirst = nullptr;
    ASSERT_EQ(RemoteFrame_Create(&pFirst), VK_RESULT_NOERROR);
    EXPECT_EQ(pFirst->nRefCount, 1);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 1);

    static VK_BYTE external[4];
    // Each field gets a non-default value, so a field missed by the reset shows up in the checks
    // on pSecond.
    pFirst->pContext = pFirst;
    pFirst->pExternalData = external;
    pFirst->cbLength = 77;
    pFirst->pInnerFrame = pFirst;
    std::memset(pFirst->abBuffer, 0xA5, sizeof(pFirst->abBuffer));
    RemoteFrame_Release(pFirst);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
    EXPECT_EQ(RemoteFrame_PoolSize_(), 1u);

    RemoteFrame* pSecond = nullptr;
    ASSERT_EQ(RemoteFrame_Create(&pSecond), VK_RESULT_NOERROR);
    EXPECT_EQ(pSecond, pFirst);
    EXPECT_EQ(pSecond->nRefCount, 1);
    EXPECT_EQ(pSecond->pNext, nullptr);
    EXPECT_EQ(pSecond->pContext, nullptr);
    EXPECT_EQ(pSecond->pExternalData, nullptr);
    EXPECT_EQ(pSecond->cbLength, 0u);
    EXPECT_EQ(pSecond->pInnerFrame, nullptr);
    EXPECT_EQ(RemoteFrame_Length(pSecond), 0u);
    // With pExternalData cleared, the frame's bytes are its own buffer again.
    EXPECT_EQ(RemoteFrame_Bytes(pSecond), pSecond->abBuffer);
    EXPECT_EQ(RemoteFrame_PoolSize_(), 0u);
    RemoteFrame_Release(pSecond);
}

TEST_F(FramePool, SecondClassInitializeKeepsThePool)
{
    RemoteFrame* pFrame = nullptr;
    ASSERT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOERROR);
    RemoteFrame_Release(pFrame);
    // SetUp already initialised the class. The repeated call reports that and keeps the pooled
    // frame, and the single ClassFinalize in TearDown still returns all memory.
    EXPECT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_ALREADYINITIALIZED);
    EXPECT_EQ(RemoteFrame_PoolSize_(), 1u);
    RemoteFrame* pAgain = nullptr;
    ASSERT_EQ(RemoteFrame_Create(&pAgain), VK_RESULT_NOERROR);
    EXPECT_EQ(pAgain, pFrame);
    RemoteFrame_Release(pAgain);
}

TEST_F(FramePool, AllocationFailureGivesOutOfMemoryAndLeavesNothing)
{
    long live = VKAlloc_LiveCount();
    // The pool is empty here, so create has to allocate and meets the failure. The retry below
    // succeeds without disarming, since the failure is used up.
    VKAlloc_FailNth(1);
    RemoteFrame* pFrame = reinterpret_cast<RemoteFrame*>(0x1);
    EXPECT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_OUTOFMEMORY);
    EXPECT_EQ(pFrame, nullptr);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
    EXPECT_EQ(VKAlloc_LiveCount(), live);

    // The next attempt works again.
    ASSERT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOERROR);
    RemoteFrame_Release(pFrame);
}

TEST_F(FramePool, PooledFrameIsReusedWithoutAllocating)
{
    RemoteFrame* pFrame = nullptr;
    ASSERT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOERROR);
    RemoteFrame_Release(pFrame);

    long live = VKAlloc_LiveCount();
    VKAlloc_FailNth(1);  // any allocation would fail now
    RemoteFrame* pAgain = nullptr;
    EXPECT_EQ(RemoteFrame_Create(&pAgain), VK_RESULT_NOERROR);
    EXPECT_EQ(pAgain, pFrame);
    EXPECT_EQ(VKAlloc_LiveCount(), live);
    // The pooled create never used up the armed failure, so it is disarmed by hand.
    VKAlloc_FailNth(0);
    RemoteFrame_Release(pAgain);
}

TEST_F(FramePool, FrameStaysLiveUntilTheLastReference)
{
    RemoteFrame* pFrame = nullptr;
    ASSERT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOERROR);
    // The count goes from 1 to 2, so the first release leaves the frame live and the second moves
    // it to the pool.
    RemoteFrame_AddRef(pFrame);
    RemoteFrame_Release(pFrame);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 1);
    EXPECT_EQ(RemoteFrame_PoolSize_(), 0u);
    RemoteFrame_Release(pFrame);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
    EXPECT_EQ(RemoteFrame_PoolSize_(), 1u);
}

TEST_F(FramePool, ConcurrentCreateAndReleaseKeepTheCounterExact)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    // One slot per thread, so the counts need no lock.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                RemoteFrame* pA = nullptr;
                RemoteFrame* pB = nullptr;
                if (VK_FAILED(RemoteFrame_Create(&pA)) || VK_FAILED(RemoteFrame_Create(&pB)) || pA == pB)
                    ++failures[t];
                // A frame another thread still holds would show that thread's marks.
                if (pA != nullptr) {
                    // Marks run from 1 to 4 and so differ from the 0 of a freshly reset frame.
                    pA->cbLength = static_cast<size_t>(t + 1);
                    pA->abBuffer[0] = static_cast<VK_BYTE>(t + 1);
                }
                if (pB != nullptr && pB->cbLength != 0)
                    ++failures[t];
                if (pA != nullptr && (pA->cbLength != static_cast<size_t>(t + 1) || pA->abBuffer[0] != t + 1))
                    ++failures[t];
                RemoteFrame_Release(pA);
                RemoteFrame_Release(pB);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
    // Each thread holds at most two frames at once, so 4 threads never need more than 8, however
    // many rounds run.
    EXPECT_LE(RemoteFrame_PoolSize_(), static_cast<size_t>(2 * kThreads));
}

}  // namespace
