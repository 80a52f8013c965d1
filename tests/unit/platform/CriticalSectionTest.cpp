/*
 * Checks that VKCriticalSection behaves as a recursive lock owned by a thread: the owner must
 * leave as often as it entered, and a leave by another thread or on a free lock has no effect. The
 * fixture creates a lock for each test and deletes it afterwards, so threads must be joined before
 * the test body ends. Helper threads set atomic flags once they are inside; WaitFor checks that
 * they get in, and short sleeps check that they stay out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "remote/platform/VKCriticalSection.h"

namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for the flag; a waiter that should proceed must do so by then.
bool WaitFor(const std::atomic<bool>& flag)
{
    // The steady clock is not moved by changes of the system time, so the limit holds.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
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

    std::atomic<bool> waiterIn{false};
    std::atomic<bool> release{false};
    // Keeps the lock until release is set, so the main thread can act as a non-owner in the
    // meantime.
    std::thread waiter([&] {
        VKEnterCriticalSection(&cs);
        waiterIn = true;
        while (!release.load())
            std::this_thread::sleep_for(1ms);
        VKLeaveCriticalSection(&cs);
    });

    for (int left = 1; left <= 2; ++left) {
        VKLeaveCriticalSection(&cs);
        // Gives the waiter time to get in wrongly. A slow machine cannot make a correct lock fail
        // this check, as the waiter must stay blocked anyway.
        std::this_thread::sleep_for(30ms);
        EXPECT_FALSE(waiterIn.load()) << "waiter got the lock after " << left << " of 3 leaves";
    }
    VKLeaveCriticalSection(&cs);
    // EXPECT rather than ASSERT, because an early return would destroy a joinable std::thread and
    // end the whole process.
    EXPECT_TRUE(WaitFor(waiterIn));
    // Now the waiter owns it: a leave from here is not the owner's and changes nothing.
    VKLeaveCriticalSection(&cs);
    std::atomic<bool> thirdIn{false};
    std::thread third([&] {
        VKEnterCriticalSection(&cs);
        thirdIn = true;
        VKLeaveCriticalSection(&cs);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(thirdIn.load());
    // Must come before the join: the waiter leaves only after seeing this flag, and the third
    // thread can enter only after that.
    release = true;
    waiter.join();
    EXPECT_TRUE(WaitFor(thirdIn));
    third.join();
}

TEST_F(CriticalSection, LeaveByNonOwnerChangesNothing)
{
    VKEnterCriticalSection(&cs);
    VKEnterCriticalSection(&cs);

    // Three leaves against two enters, so a lock that counted them would be free and have one
    // leave to spare. The immediate join completes them before the next check.
    std::thread([&] {
        VKLeaveCriticalSection(&cs);
        VKLeaveCriticalSection(&cs);
        VKLeaveCriticalSection(&cs);
    }).join();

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
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(otherIn.load()) << "the owner still holds it once";
    VKLeaveCriticalSection(&cs);
    EXPECT_TRUE(WaitFor(otherIn));
    other.join();
}

TEST_F(CriticalSection, LeaveOnFreeLockChangesNothing)
{
    // If these leaves pushed a count below zero, the single enter that follows might not hold the
    // lock against the other thread.
    VKLeaveCriticalSection(&cs);
    VKLeaveCriticalSection(&cs);
    // Still an ordinary lock: held after one enter, free after one leave.
    VKEnterCriticalSection(&cs);
    std::atomic<bool> otherIn{false};
    std::thread other([&] {
        VKEnterCriticalSection(&cs);
        otherIn = true;
        VKLeaveCriticalSection(&cs);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(otherIn.load());
    VKLeaveCriticalSection(&cs);
    EXPECT_TRUE(WaitFor(otherIn));
    other.join();
}

TEST_F(CriticalSection, MutualExclusionUnderContention)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 5000;
    // Deliberately not atomic: the lock alone protects it, so lost updates would show in the final
    // sum of 6 * 5000 = 30000.
    long counter = 0;
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                VKEnterCriticalSection(&cs);
                // The second enter brings recursion under contention; both leaves below are needed
                // before another thread may proceed.
                VKEnterCriticalSection(&cs);
                // fetch_add returns the previous value, so anything but 0 means that another
                // thread is inside at the same time.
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
}

}  // namespace
