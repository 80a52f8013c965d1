// What a test counts to show that nothing is left behind: the process's descriptors and
// threads, and the library's live allocations outside its object pools.
#ifndef VK_TEST_SUPPORT_LEFTOVERS_H
#define VK_TEST_SUPPORT_LEFTOVERS_H

#include <dirent.h>
#include <time.h>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteRequest.h"
#include "remote/platform/VKAlloc.h"
#include "remote/port/RemoteFrame.h"

namespace vktest {

// Entries of a /proc directory (/proc/self/fd, /proc/self/task), or -1.
inline int CountEntries(const char* path)
{
    DIR* d = opendir(path);
    if (d == nullptr)
        return -1;
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    closedir(d);
    return n;
}

// Threads end, and close what they hold, a little after the call that stops them returns (a
// detached tick thread, say): waits up to 3 s for the count to come down.
inline bool WaitForCount(const char* path, int expected)
{
    for (int i = 0; i < 300; ++i) {
        if (CountEntries(path) <= expected)
            return true;
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return false;
}

// Allocations still held, apart from the released objects the pools keep for reuse (their
// number depends on how many were in flight at once).
inline long LiveOutsidePools()
{
    return VKAlloc_LiveCount() -
           static_cast<long>(RemoteFrame_PoolSize_() + RemoteRequest_PoolSize_() + RemoteCommand_PoolSize_());
}

}  // namespace vktest

#endif
