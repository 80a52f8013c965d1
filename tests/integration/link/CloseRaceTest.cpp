// Closing the I/O object while other threads send, tick and receive: every frame the link
// accepted is reported exactly once, nothing is accepted after Close has returned, and no
// send waits long on the link.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "remote/link/RemoteIo.h"
#include "remote/port/RemoteFrame.h"
#include "remote/port/RemotePort.h"
#include "vksim/Simulator.h"
#include "support/Loopback.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Highest frame index. The arrays of Tally have one element more because indices start at 1.
constexpr size_t kMaxSends = 40000;

// Shared by the sender threads, which note what was accepted, and the callbacks of the link, which
// count what was reported. Both use the frame's index, so the two arrays can be compared slot by
// slot once the threads are joined. Slot 0 stays unused, as a null context reads as index 0.
struct Tally {
    std::unique_ptr<std::atomic<int>[]> reported { new std::atomic<int>[ kMaxSends + 1 ] };
    std::unique_ptr<std::atomic<bool>[]> accepted { new std::atomic<bool>[ kMaxSends + 1 ] };
    std::atomic<int> foreignReports{0};  // frames of the link's own answers and keep-alives
    // Signed, because a report can arrive before the sender has counted its frame, and the
    // difference to reportedCount is then briefly negative.
    std::atomic<long> acceptedCount{0};
    std::atomic<long> reportedCount{0};
    std::atomic<bool> connected{false};
    Tally()
    {
        // Before C++20 a default-constructed atomic holds no defined value, so each element is set
        // here.
        for (size_t i = 0; i <= kMaxSends; ++i) {
            reported[i] = 0;
            accepted[i] = false;
        }
    }
};

// No RemoteControl exists in this test: the link gets the Tally under that type and hands the
// pointer back to the callbacks, where this undoes the cast.
Tally* T(RemoteControl* p) { return reinterpret_cast<Tally*>(p); }

const REMOTEIO_EVENTS kEvents = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](RemoteControl* o, VK_RESULT r) {
        // A failed connection leaves the flag false, and the test then stops at its deadline.
        if (VK_SUCCEEDED(r))
            T(o)->connected = true;
    },
    nullptr,
    [](RemoteControl*, VK_DWORD, const void*, size_t) -> VK_BOOL8 { return 0; },
    [](RemoteControl* o, VK_RESULT, RemoteFrame* f, size_t) {
        // The context of a frame is the index its sender gave it. Frames from elsewhere must not
        // touch the arrays, so 0 and values out of range are only counted.
        const auto index = reinterpret_cast<std::uintptr_t>(f->pContext);
        if (index == 0 || index > kMaxSends)
            ++T(o)->foreignReports;
        else
            ++T(o)->reported[index], ++T(o)->reportedCount;
    },
};

// The frame and port classes are set up by the environment of the other link integration tests
// in this program.
TEST(LinkCloseRace, FramesAcceptedBeforeCloseAreReportedOnceAndNoneAfter)
{
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        vksim::Simulator sim;
        ASSERT_TRUE(sim.Start(0));
        VKREMOTE_PORTOPTION opt = vktest::LoopbackOption(sim.Port());
        auto tally = std::make_unique<Tally>();
        RemoteIo* io = nullptr;
        ASSERT_EQ(RemoteIo_Create(&io, reinterpret_cast<RemoteControl*>(tally.get()), &kEvents, &opt),
                  VK_RESULT_NOERROR);
        ASSERT_EQ(RemoteIo_Open(io), VK_RESULT_NOERROR);
        ASSERT_EQ(RemoteIo_Connect(io), VK_RESULT_NOERROR);
        const auto until = Clock::now() + milliseconds(5000);
        while (!tally->connected && Clock::now() < until)
            std::this_thread::sleep_for(milliseconds(1));
        ASSERT_TRUE(tally->connected);
        RemoteIo_SetSenseInterval(io, 1);  // a keep-alive every 10 units

        // Incremented before use, so each send gets an index of its own and the first one is 1.
        std::atomic<size_t> next{0};
        std::atomic<bool> closed{false};
        std::atomic<int> acceptedAfterClose{0};
        std::atomic<long> slowestSendMs{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                // Fifty refusals in a row end a sender, so after Close the threads run out by
                // themselves even before stop is set.
                int refusedInARow = 0;
                while (!stop && refusedInARow < 50) {
                    // At most a few hundred frames outstanding, as a controller waiting for
                    // its answers would have.
                    if (tally->acceptedCount - tally->reportedCount > 256) {
                        // Going back to the loop condition lets stop end a thread even if the
                        // missing reports never come. The three senders check without a lock, so
                        // the limit can be passed by a few frames.
                        std::this_thread::sleep_for(std::chrono::microseconds(50));
                        continue;
                    }
                    const size_t i = ++next;
                    if (i > kMaxSends)
                        break;
                    void* ctx = reinterpret_cast<void*>(static_cast<std::uintptr_t>(i));
                    // Read before the send: a send that began while Close was still running may be
                    // accepted, and only one begun after Close returned counts as an error.
                    const bool wasClosed = closed;
                    const auto t0 = Clock::now();
                    VK_RESULT r;
                    if (t == 0) {
                        // Only the low byte of the index goes into the request, 2 for frame 258;
                        // the report is matched by the context instead.
                        const VK_BYTE req[] = {0x40, 0, static_cast<VK_BYTE>(i), '0', 0x16, 0x10};
                        r = RemoteIo_SendV2Frame(io, ctx, req, sizeof req);
                    } else if (t == 1) {
                        const VK_BYTE header[8] = {1, 2, 3, 4, 5, 6, 7, 8};
                        const VK_BYTE data[64] = {0x11};
                        r = RemoteIo_SendV2DataFrame(io, ctx, header, data, sizeof data);
                    } else {
                        r = RemoteIo_SendV1Command(io, ctx, "Q");
                    }
                    const long ms = std::chrono::duration_cast<milliseconds>(Clock::now() - t0).count();
                    long seen = slowestSendMs;
                    // Keeps the maximum without a lock. A failed exchange reloads seen: with 7 ms
                    // to store and 9 put there by another thread meanwhile, the loop ends and 9
                    // stays.
                    while (ms > seen && !slowestSendMs.compare_exchange_weak(seen, ms)) {}
                    if (VK_SUCCEEDED(r)) {
                        // Set only after the send has returned, possibly later than the report
                        // itself, so the two arrays are not compared while senders run.
                        tally->accepted[i] = true;
                        ++tally->acceptedCount;
                        refusedInARow = 0;
                        if (wasClosed)
                            ++acceptedAfterClose;
                    } else {
                        ++refusedInARow;
                    }
                }
            });
        }
        threads.emplace_back([&] {
            while (!stop) {
                // Each tick passes 10 units, enough for a keep-alive at the interval set above, so
                // the link's own frames compete with those of the senders.
                RemoteIo_Interval(io, 10);
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        });
        // Echo requests from the analyzer make the link answer from the port thread as well.
        for (int k = 0; k < 20; ++k)
            sim.SendControl(0x28, {static_cast<VK_BYTE>(k), 0x16});
        // The delay grows from 20 ms in the first round to 69 ms in the eighth, so that Close
        // meets the threads at different points.
        std::this_thread::sleep_for(milliseconds(20 + 7 * round));
        EXPECT_EQ(RemoteIo_Close(io), VK_RESULT_NOERROR);
        closed = true;
        // Senders go on against the closed link for a while; without this pause acceptedAfterClose
        // would hardly be tested.
        std::this_thread::sleep_for(milliseconds(20));
        stop = true;
        for (auto& th : threads)
            th.join();

        EXPECT_EQ(acceptedAfterClose.load(), 0);
        EXPECT_LT(slowestSendMs.load(), 500) << "a sender waited on the link";
        // Every sender takes an index before it checks the limit, so next can end above kMaxSends,
        // past the end of the arrays.
        const size_t last = std::min(next.load(), kMaxSends);
        size_t accepted = 0;
        for (size_t i = 1; i <= last; ++i) {
            accepted += tally->accepted[i] ? 1 : 0;
            // A refused frame must not be reported either, so the expected count is 0 for it and 1
            // for an accepted one.
            ASSERT_EQ(tally->reported[i].load(), tally->accepted[i] ? 1 : 0) << "frame " << i;
        }
        // If every send had been refused, the loop above would pass without showing anything.
        EXPECT_GT(accepted, 0u);
        // The senders and the tick thread use io, so it is released only after the joins; the
        // tally its callbacks write to lives until the end of the round.
        RemoteIo_Release(io);
        sim.Stop();
    }
}

}  // namespace
