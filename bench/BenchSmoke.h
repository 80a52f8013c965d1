// Smoke mode of the benchmark programs: with VK_BENCH_SMOKE=1 in the environment (the test
// script sets it), every benchmark runs once over small sizes, so that one that aborts or
// reports an error is seen at once; its figures then mean nothing.
#ifndef VK_BENCH_SMOKE_H
#define VK_BENCH_SMOKE_H

#include <cstddef>
#include <cstdlib>
#include <cstring>

inline bool VkBenchSmoke()
{
    static const bool smoke = [] {
        const char* v = std::getenv("VK_BENCH_SMOKE");
        return v != nullptr && std::strcmp(v, "0") != 0 && v[0] != '\0';
    }();
    return smoke;
}

// A workload size: the full one, or the small one in smoke mode.
inline size_t VkBenchSize(size_t full, size_t smoke) { return VkBenchSmoke() ? smoke : full; }

// A fixed iteration count: one iteration in smoke mode.
inline int VkBenchIterations(int full) { return VkBenchSmoke() ? 1 : full; }

#endif
