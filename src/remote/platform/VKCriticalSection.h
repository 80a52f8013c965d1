// Recursive lock used by every object and class of the remote stack that needs one.
#ifndef VK_CRITICAL_SECTION_H
#define VK_CRITICAL_SECTION_H

#include <pthread.h>

#include "VK_new_common_header.h"
#include "remote/platform/VKThreadSafety.h"

// A thread that holds the lock may enter it again; it must leave it as often as it entered
// before another thread gets it. The mutex is held for as long as the count is above 0, so a
// contended enter costs what a plain mutex costs. tidOwner is written only by the owner
// (read atomically by others), nLockCount only by the owner while it holds the mutex.
typedef struct VK_CAPABILITY("mutex") VK_CRITICAL_SECTION {
    pthread_mutex_t mutex;
    pthread_t tidOwner;   // 0 while free
    VK_INT32 nLockCount;  // entries of the owner
} VK_CRITICAL_SECTION;

// For locks with static storage, which need no VKInitializeCriticalSection.
#define VK_CRITICAL_SECTION_INITIALIZER                                                                                \
    {                                                                                                                  \
        PTHREAD_MUTEX_INITIALIZER, 0, 0                                                                                \
    }

VK_EXTERN_C_BEGIN

// Initialises the record in place. Returns the mapped error when the mutex cannot be
// created; the record is then unusable and need not be deleted.
VK_RESULT VKInitializeCriticalSection(VK_CRITICAL_SECTION* pcs);
// Destroys the lock, which must be free.
void VKDeleteCriticalSection(VK_CRITICAL_SECTION* pcs);

VK_EXPORT void VKEnterCriticalSection(VK_CRITICAL_SECTION* pcs) VK_ACQUIRE(*pcs);
// A leave by a thread that does not hold the lock, or on a free lock, changes nothing.
VK_EXPORT void VKLeaveCriticalSection(VK_CRITICAL_SECTION* pcs) VK_RELEASE(*pcs);

VK_EXTERN_C_END

#ifdef __cplusplus
// Whether the calling thread holds the lock.
bool VKCriticalSectionHeldByCaller(VK_CRITICAL_SECTION* pcs);

// Names a place where the calling thread shows, for as long as it waits to enter a critical
// section, which one it waits for (null otherwise). The tick thread shows its waits, so that
// a stop can tell that waiting for the thread would mean waiting for a lock the stopper holds.
void VKCriticalSectionShowWaitsIn(void** ppSlot);

// Scope guard for the lock.
class VK_SCOPED_CAPABILITY VKCriticalSectionLock {
public:
    explicit VKCriticalSectionLock(VK_CRITICAL_SECTION* pcs) VK_ACQUIRE(pcs) : m_pcs(pcs)
    {
        VKEnterCriticalSection(m_pcs);
    }
    ~VKCriticalSectionLock() VK_RELEASE() { VKLeaveCriticalSection(m_pcs); }
    VKCriticalSectionLock(const VKCriticalSectionLock&) = delete;
    VKCriticalSectionLock& operator=(const VKCriticalSectionLock&) = delete;

private:
    VK_CRITICAL_SECTION* m_pcs;
};
#endif

#endif
