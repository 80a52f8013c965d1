/*
 * Wraps calloc and free with an atomic count of live blocks and a countdown that can fail one
 * chosen allocation.
 */
#include "remote/platform/VKAlloc.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<long> g_failCountdown{0};
std::atomic<long> g_live{0};
}  // namespace

void* VKAlloc(std::size_t size)
{
    long n = g_failCountdown.load(std::memory_order_relaxed);
    while (n > 0) {
        if (g_failCountdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
            // Only the caller that moves the countdown from 1 to 0 fails, and it leaves the live
            // count untouched.
            if (n == 1)
                return nullptr;
            break;
        }
    }
    // calloc may return null for zero bytes, which callers would take for out of memory.
    void* p = std::calloc(1, size == 0 ? 1 : size);
    if (p != nullptr)
        g_live.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void VKFree(void* p)
{
    if (p == nullptr)
        return;
    g_live.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

void VKAlloc_FailNth(long n) { g_failCountdown.store(n < 0 ? 0 : n, std::memory_order_relaxed); }

long VKAlloc_LiveCount() { return g_live.load(std::memory_order_relaxed); }
