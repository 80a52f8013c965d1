#include "remote/platform/VKCriticalSection.h"

#include "remote/platform/VKErrors.h"

namespace {

// Only the owner ever stores its own id, so a thread that reads its own id is the owner.
bool HeldByCaller(VK_CRITICAL_SECTION* pcs)
{
    const pthread_t owner = __atomic_load_n(&pcs->tidOwner, __ATOMIC_RELAXED);
    return owner != pthread_t() && pthread_equal(owner, pthread_self());
}

// Where this thread shows the lock it waits for, if anywhere.
thread_local void** t_ppWaitSlot = nullptr;

}  // namespace

void VKCriticalSectionShowWaitsIn(void** ppSlot) { t_ppWaitSlot = ppSlot; }

bool VKCriticalSectionHeldByCaller(VK_CRITICAL_SECTION* pcs) { return HeldByCaller(pcs); }

VK_RESULT VKInitializeCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    if (pcs == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    pcs->tidOwner = pthread_t();
    pcs->nLockCount = 0;
    const int err = pthread_mutex_init(&pcs->mutex, nullptr);
    return err == 0 ? VK_RESULT_NOERROR : VKResultFromErrNo(err);
}

void VKDeleteCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    if (pcs != nullptr)
        pthread_mutex_destroy(&pcs->mutex);
}

// The lock itself: the mutex is taken only on the first entry, which the analysis cannot see.
void VKEnterCriticalSection(VK_CRITICAL_SECTION* pcs) VK_NO_THREAD_SAFETY_ANALYSIS
{
    if (HeldByCaller(pcs)) {
        ++pcs->nLockCount;
        return;
    }
    if (pthread_mutex_trylock(&pcs->mutex) != 0) {
        void** const ppSlot = t_ppWaitSlot;
        if (ppSlot != nullptr)
            __atomic_store_n(ppSlot, static_cast<void*>(pcs), __ATOMIC_SEQ_CST);
        pthread_mutex_lock(&pcs->mutex);
        if (ppSlot != nullptr)
            __atomic_store_n(ppSlot, nullptr, __ATOMIC_SEQ_CST);
    }
    pcs->nLockCount = 1;
    __atomic_store_n(&pcs->tidOwner, pthread_self(), __ATOMIC_RELAXED);
}

void VKLeaveCriticalSection(VK_CRITICAL_SECTION* pcs) VK_NO_THREAD_SAFETY_ANALYSIS
{
    // A leave by a thread that does not hold the lock (or of a free lock) changes nothing.
    if (!HeldByCaller(pcs))
        return;
    if (--pcs->nLockCount > 0)
        return;
    __atomic_store_n(&pcs->tidOwner, pthread_t(), __ATOMIC_RELAXED);
    pthread_mutex_unlock(&pcs->mutex);
}
