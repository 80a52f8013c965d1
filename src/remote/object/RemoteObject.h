// The reference count every object of the remote stack carries: a signed 32-bit count and a
// plain mutex that guards only that count.
#ifndef REMOTE_OBJECT_H
#define REMOTE_OBJECT_H

#include <pthread.h>

#include "VK_new_common_header.h"
#include "remote/platform/VKErrors.h"

// Count 0 and a fresh mutex; the mapped error when the mutex cannot be created.
inline VK_RESULT RemoteObject_InitRef(VK_INT32* pnCount, pthread_mutex_t* pMutex)
{
    *pnCount = 0;
    int e = pthread_mutex_init(pMutex, nullptr);
    return e == 0 ? VK_RESULT_NOERROR : VKResultFromErrNo(e);
}

inline void RemoteObject_DestroyRef(pthread_mutex_t* pMutex) { pthread_mutex_destroy(pMutex); }

// Returns the count after the change.
inline VK_INT32 RemoteObject_IncRef(VK_INT32* pnCount, pthread_mutex_t* pMutex)
{
    pthread_mutex_lock(pMutex);
    VK_INT32 n = ++*pnCount;
    pthread_mutex_unlock(pMutex);
    return n;
}

inline VK_INT32 RemoteObject_DecRef(VK_INT32* pnCount, pthread_mutex_t* pMutex)
{
    pthread_mutex_lock(pMutex);
    VK_INT32 n = --*pnCount;
    pthread_mutex_unlock(pMutex);
    return n;
}

inline VK_INT32 RemoteObject_GetRef(VK_INT32* pnCount, pthread_mutex_t* pMutex)
{
    pthread_mutex_lock(pMutex);
    VK_INT32 n = *pnCount;
    pthread_mutex_unlock(pMutex);
    return n;
}

#endif
