// Recursive lock used by every object and class of the remote stack that needs one.
#ifndef VK_CRITICAL_SECTION_H
#define VK_CRITICAL_SECTION_H

#include <pthread.h>

#include "VK_new_common_header.h"

// A thread that holds the lock may enter it again; it must leave it as often as it entered
// before another thread gets it. The owner field is meaningful only while nLockCount > 0.
typedef struct VK_CRITICAL_SECTION {
    VK_INT32 nLockCount;     // 0 = free, n > 0 = held n times by tidOwner
    pthread_t tidOwner;
    pthread_mutex_t mutex;   // guards the two fields above
    pthread_cond_t cond;     // signalled when the count returns to 0
} VK_CRITICAL_SECTION;

VK_EXTERN_C_BEGIN

// Initialises the record in place (count 0). Returns the mapped error when the mutex or the
// condition cannot be created; the record is then left unusable and need not be deleted.
VK_EXPORT VK_RESULT VKInitializeCriticalSection(VK_CRITICAL_SECTION* pcs);
// Destroys the condition and then the mutex. The lock must be free.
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
