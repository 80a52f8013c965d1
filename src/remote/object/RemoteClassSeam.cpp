/*
 * Keeps a process-wide count of live classes and can make one chosen Enter fail, using atomics
 * instead of a lock.
 */
#include "remote/object/RemoteClassSeam.h"

#include <atomic>

namespace {
std::atomic<int> g_failCountdown{0};
std::atomic<VK_RESULT> g_failResult{VK_RESULT_FAILED};
std::atomic<int> g_live{0};
std::atomic<void (*)(const char*, bool)> g_trace{nullptr};
}  // namespace

VK_RESULT RemoteClassSeam_Enter(const char*)
{
    int n = g_failCountdown.load();
    while (n > 0) {
        // A lost exchange reloads n, so each Enter uses up its own step: armed with 3, two pass
        // and the third, which sees 1, fails.
        if (g_failCountdown.compare_exchange_weak(n, n - 1)) {
            if (n == 1)
                return g_failResult.load();
            break;
        }
    }
    return VK_RESULT_NOERROR;
}

void RemoteClassSeam_Ready(const char* pszClass)
{
    g_live.fetch_add(1);
    if (auto pfn = g_trace.load())
        pfn(pszClass, true);
}

void RemoteClassSeam_Leave(const char* pszClass)
{
    g_live.fetch_sub(1);
    if (auto pfn = g_trace.load())
        pfn(pszClass, false);
}

void RemoteClassSeam_FailNth(int n, VK_RESULT result)
{
    // Stored before the countdown, so an Enter that sees the new count also finds its result.
    g_failResult.store(result);
    g_failCountdown.store(n < 0 ? 0 : n);
}

void RemoteClassSeam_SetTrace(void (*pfnTrace)(const char*, bool)) { g_trace.store(pfnTrace); }

int RemoteClassSeam_LiveCount() { return g_live.load(); }
