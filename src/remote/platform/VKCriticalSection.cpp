#include "remote/platform/VKCriticalSection.h"

#include "remote/platform/VKErrors.h"

VK_RESULT VKInitializeCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    if (pcs == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    pthread_mutexattr_t attr;
    int err = pthread_mutexattr_init(&attr);
    if (err != 0)
        return VKResultFromErrNo(err);
    err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (err == 0)
        err = pthread_mutex_init(&pcs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return err == 0 ? VK_RESULT_NOERROR : VKResultFromErrNo(err);
}

void VKDeleteCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    if (pcs != nullptr)
        pthread_mutex_destroy(&pcs->mutex);
}

void VKEnterCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    pthread_mutex_lock(&pcs->mutex);
}

void VKLeaveCriticalSection(VK_CRITICAL_SECTION* pcs)
{
    // A recursive mutex answers an unlock by a non-owner, or of a free mutex, with EPERM and
    // leaves its state alone, which is exactly the required leave.
    pthread_mutex_unlock(&pcs->mutex);
}
