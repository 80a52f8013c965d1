#include "remote/platform/VKCriticalSection.h"

#include "remote/platform/VKErrors.h"

VK_RESULT VKInitializeCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    if (pcs == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    pcs->nLockCount = 0;
    pcs->tidOwner = pthread_t();
    int err = pthread_mutex_init(&pcs->mutex, nullptr);
    if (err != 0)
        return VKResultFromErrNo(err);
    err = pthread_cond_init(&pcs->cond, nullptr);
    if (err != 0) {
        pthread_mutex_destroy(&pcs->mutex);
        return VKResultFromErrNo(err);
    }
    return VK_RESULT_NOERROR;
}

void VKDeleteCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    if (pcs == nullptr)
        return;
    pthread_cond_destroy(&pcs->cond);
    pthread_mutex_destroy(&pcs->mutex);
}

void VKEnterCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    const pthread_t self = pthread_self();
    pthread_mutex_lock(&pcs->mutex);
    if (pcs->nLockCount > 0 && pthread_equal(pcs->tidOwner, self)) {
        ++pcs->nLockCount;
    } else {
        while (pcs->nLockCount != 0)
            pthread_cond_wait(&pcs->cond, &pcs->mutex);
        pcs->nLockCount = 1;
        pcs->tidOwner = self;
    }
    pthread_mutex_unlock(&pcs->mutex);
}

void VKLeaveCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    const pthread_t self = pthread_self();
    pthread_mutex_lock(&pcs->mutex);
    if (pcs->nLockCount > 0 && pthread_equal(pcs->tidOwner, self)) {
        if (--pcs->nLockCount == 0) {
            pthread_mutex_unlock(&pcs->mutex);
            pthread_cond_signal(&pcs->cond);
            return;
        }
    }
    pthread_mutex_unlock(&pcs->mutex);
}
