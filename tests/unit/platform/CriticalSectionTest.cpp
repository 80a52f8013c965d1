#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "remote/platform/VKCriticalSection.h"

namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for the flag; a waiter that should proceed must do so by then.
bool WaitFor(const std::atomic<bool>& flag)
{
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Reads the count under the record's own mutex.
int Count(VK_CRITICAL_SECTION* cs)
{
    pthread_mutex_lock(&cs->mutex);
    const int n = cs->nLockCount;
    pthread_mutex_unlock(&cs->mutex);
    return n;
}

class CriticalSection : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VKInitializeCriticalSection(&cs), VK_RESULT_NOERROR); }
    void TearDown() override { VKDeleteCriticalSection(&cs); }
    VK_CRITICAL_SECTION cs;
};

TEST_F(CriticalSection, OwnerMustLeaveAsOftenAsEnteredBeforeWaiterProceeds)
{
    for (int i = 0; i < 3; ++i)
        VKEnterCriticalSection(&cs);
    EXPECT_EQ(Count(&cs), 3);

    std::atomic<bool> waiterIn{false};
    std::atomic<bool> release{false};
    std::thread waiter([&] {
        VKEnterCriticalSection(&cs);
        waiterIn = true;
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        VKLeaveCriticalSection(&cs);
    });

    for (int left = 1; left <= 2; ++left) {
        VKLeaveCriticalSection(&cs);
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(waiterIn.load()) << "waiter got the lock after " << left << " of 3 leaves";
        EXPECT_EQ(Count(&cs), 3 - left);
    }
    VKLeaveCriticalSection(&cs);
    EXPECT_TRUE(WaitFor(waiterIn));
    EXPECT_EQ(Count(&cs), 1);
    EXPECT_TRUE(pthread_equal(cs.tidOwner, waiter.native_handle()));
    release = true;
    waiter.join();
    EXPECT_EQ(Count(&cs), 0);
}

TEST_F(CriticalSection, LeaveByNonOwnerChangesNothing)
{
    VKEnterCriticalSection(&cs);
    VKEnterCriticalSection(&cs);
    const pthread_t owner = pthread_self();

    std::thread([&] {
        VKLeaveCriticalSection(&cs);
        VKLeaveCriticalSection(&cs);
        VKLeaveCriticalSection(&cs);
    }).join();
    EXPECT_EQ(Count(&cs), 2);
    EXPECT_TRUE(pthread_equal(cs.tidOwner, owner));

    // Another thread still cannot get in until the owner has really left.
    std::atomic<bool> otherIn{false};
    std::thread other([&] {
        VKEnterCriticalSection(&cs);
        otherIn = true;
        VKLeaveCriticalSection(&cs);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(otherIn.load());
    VKLeaveCriticalSection(&cs);
    VKLeaveCriticalSection(&cs);
    EXPECT_TRUE(WaitFor(otherIn));
    other.join();
    EXPECT_EQ(Count(&cs), 0);
}

TEST_F(CriticalSection, LeaveOnFreeLockChangesNothing)
{
    VKLeaveCriticalSection(&cs);
    VKLeaveCriticalSection(&cs);
    EXPECT_EQ(Count(&cs), 0);
    // Still a working lock: one enter, one leave, and another thread gets in.
    VKEnterCriticalSection(&cs);
    EXPECT_EQ(Count(&cs), 1);
    VKLeaveCriticalSection(&cs);
    std::atomic<bool> otherIn{false};
    std::thread other([&] {
        VKEnterCriticalSection(&cs);
        otherIn = true;
        VKLeaveCriticalSection(&cs);
    });
    EXPECT_TRUE(WaitFor(otherIn));
    other.join();
}

TEST_F(CriticalSection, MutualExclusionUnderContention)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 5000;
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                VKEnterCriticalSection(&cs);
                VKEnterCriticalSection(&cs);
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                ++counter;
                inside.fetch_sub(1);
                VKLeaveCriticalSection(&cs);
                VKLeaveCriticalSection(&cs);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(overlap.load());
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(Count(&cs), 0);
}

}
