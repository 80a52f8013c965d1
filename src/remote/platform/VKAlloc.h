// Non-throwing allocation for every object the library reports as VK_RESULT_OUTOFMEMORY,
// with a seam that lets tests fail a chosen allocation.
#ifndef VK_ALLOC_H
#define VK_ALLOC_H

#include <cstddef>

// Returns zero-filled memory, or null when the allocation fails (or the test seam fails it).
void* VKAlloc(std::size_t size);
void VKFree(void* p);

// Test seam: the n-th VKAlloc from now on (1 = the next one) returns null; 0 disarms it.
// Counting is process-wide and thread-safe.
void VKAlloc_FailNth(long n);
// Number of VKAlloc calls that returned memory and were not yet freed.
long VKAlloc_LiveCount();

#endif
