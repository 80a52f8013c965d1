// Recursive lock used by every object and class of the remote stack that needs one.
#ifndef VK_CRITICAL_SECTION_H
#define VK_CRITICAL_SECTION_H

#include <pthread.h>

#include "VK_new_common_header.h"

// A thread that holds the lock may enter it again; it must leave it as often as it entered
// before another thread gets it. Built on a recursive POSIX mutex, which keeps the owner and
// the count itself and refuses an unlock by any other thread without changing anything;
// that costs as little as a plain mutex, also under contention.
typedef struct VK_CRITICAL_SECTION {
    pthread_mutex_t mutex;
} VK_CRITICAL_SECTION;

// For locks with static storage, which need no VKInitializeCriticalSection.
#define VK_CRITICAL_SECTION_INITIALIZER {PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP}

VK_EXTERN_C_BEGIN

// Initialises the record in place. Returns the mapped error when the mutex cannot be
// created; the record is then unusable and need not be deleted.
VK_EXPORT VK_RESULT VKInitializeCriticalSection(VK_CRITICAL_SECTION* pcs);
// Destroys the lock, which must be free.
VK_EXPORT void VKDeleteCriticalSection(VK_CRITICAL_SECTION* pcs);

VK_EXPORT void VKEnterCriticalSection(VK_CRITICAL_SECTION* pcs);
// A leave by a thread that does not hold the lock, or on a free lock, changes nothing.
VK_EXPORT void VKLeaveCriticalSection(VK_CRITICAL_SECTION* pcs);

VK_EXTERN_C_END

#ifdef __cplusplus
// Scope guard for the lock.
class VKCriticalSectionLock {
public:
    explicit VKCriticalSectionLock(VK_CRITICAL_SECTION* pcs) : m_pcs(pcs) { VKEnterCriticalSection(m_pcs); }
    ~VKCriticalSectionLock() { VKLeaveCriticalSection(m_pcs); }
    VKCriticalSectionLock(const VKCriticalSectionLock&) = delete;
    VKCriticalSectionLock& operator=(const VKCriticalSectionLock&) = delete;

private:
    VK_CRITICAL_SECTION* m_pcs;
};
#endif

#endif
