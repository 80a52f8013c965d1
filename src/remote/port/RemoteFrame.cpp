#include "remote/port/RemoteFrame.h"

#include <cstring>

#include "remote/platform/VKAlloc.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/object/RemoteClassSeam.h"
#include "remote/object/RemoteObject.h"

namespace {
VK_CRITICAL_SECTION RemoteFrame_CriticalSection;
// The free list of recycled objects.
RemoteFrame* RemoteFrame_pPool VK_GUARDED_BY(RemoteFrame_CriticalSection) = nullptr;
pthread_mutex_t RemoteFrame_ObjectCountMutex = PTHREAD_MUTEX_INITIALIZER;
VK_INT32 RemoteFrame_ObjectCount = 0;
bool g_fClassReady = false;

void ChangeObjectCount(VK_INT32 delta)
{
    if (!g_fClassReady)
        return;
    pthread_mutex_lock(&RemoteFrame_ObjectCountMutex);
    RemoteFrame_ObjectCount += delta;
    pthread_mutex_unlock(&RemoteFrame_ObjectCountMutex);
}
}  // namespace

VK_RESULT RemoteFrame_ClassInitialize(void)
{
    // A second initialisation would drop the pool and the lock in use.
    if (g_fClassReady)
        return VK_RESULT_ALREADYINITIALIZED;
    VK_RESULT result = RemoteClassSeam_Enter("RemoteFrame");
    if (VK_FAILED(result))
        return result;
    result = VKInitializeCriticalSection(&RemoteFrame_CriticalSection);
    if (VK_FAILED(result))
        return result;
    int e = pthread_mutex_init(&RemoteFrame_ObjectCountMutex, nullptr);
    if (e != 0) {
        VKDeleteCriticalSection(&RemoteFrame_CriticalSection);
        return VKResultFromErrNo(e);
    }
    {
        VKCriticalSectionLock lock(&RemoteFrame_CriticalSection);
        RemoteFrame_pPool = nullptr;
    }
    RemoteFrame_ObjectCount = 0;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemoteFrame");
    return VK_RESULT_NOERROR;
}

void RemoteFrame_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    VKEnterCriticalSection(&RemoteFrame_CriticalSection);
    RemoteFrame* pList = RemoteFrame_pPool;
    RemoteFrame_pPool = nullptr;
    g_fClassReady = false;
    VKLeaveCriticalSection(&RemoteFrame_CriticalSection);
    while (pList != nullptr) {
        RemoteFrame* pNext = pList->pNext;
        VKFree(pList);
        pList = pNext;
    }
    pthread_mutex_destroy(&RemoteFrame_ObjectCountMutex);
    VKDeleteCriticalSection(&RemoteFrame_CriticalSection);
    RemoteClassSeam_Leave("RemoteFrame");
}

VK_RESULT RemoteFrame_Initialize(RemoteFrame* pFrame)
{
    return RemoteObject_InitRef(&pFrame->nRefCount, &pFrame->mutexRef);
}

void RemoteFrame_Finalize(RemoteFrame* pFrame) { RemoteObject_DestroyRef(&pFrame->mutexRef); }

VK_RESULT RemoteFrame_Create(RemoteFrame** ppFrame)
{
    if (ppFrame == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppFrame = nullptr;
    if (!g_fClassReady)
        return VK_RESULT_NOTREADY;

    VKEnterCriticalSection(&RemoteFrame_CriticalSection);
    RemoteFrame* pFrame = RemoteFrame_pPool;
    if (pFrame != nullptr)
        RemoteFrame_pPool = pFrame->pNext;
    else
        pFrame = static_cast<RemoteFrame*>(VKAlloc(sizeof(RemoteFrame)));
    if (pFrame == nullptr) {
        VKLeaveCriticalSection(&RemoteFrame_CriticalSection);
        return VK_RESULT_OUTOFMEMORY;
    }
    std::memset(pFrame, 0, sizeof(*pFrame));
    VK_RESULT result = RemoteFrame_Initialize(pFrame);
    if (VK_FAILED(result)) {
        VKFree(pFrame);
        VKLeaveCriticalSection(&RemoteFrame_CriticalSection);
        return result;
    }
    VKLeaveCriticalSection(&RemoteFrame_CriticalSection);

    ChangeObjectCount(+1);
    RemoteFrame_AddRef(pFrame);
    *ppFrame = pFrame;
    return VK_RESULT_NOERROR;
}

void RemoteFrame_AddRef(RemoteFrame* pFrame)
{
    if (pFrame != nullptr)
        RemoteObject_IncRef(&pFrame->nRefCount, &pFrame->mutexRef);
}

void RemoteFrame_Release(RemoteFrame* pFrame)
{
    if (pFrame == nullptr)
        return;
    if (RemoteObject_DecRef(&pFrame->nRefCount, &pFrame->mutexRef) != 0)
        return;
    RemoteFrame_Finalize(pFrame);
    ChangeObjectCount(-1);
    if (!g_fClassReady) {
        VKFree(pFrame);
        return;
    }
    VKEnterCriticalSection(&RemoteFrame_CriticalSection);
    pFrame->pNext = RemoteFrame_pPool;
    RemoteFrame_pPool = pFrame;
    VKLeaveCriticalSection(&RemoteFrame_CriticalSection);
}

VK_INT32 RemoteFrame_GetObjectCount(void)
{
    if (!g_fClassReady)
        return 0;
    pthread_mutex_lock(&RemoteFrame_ObjectCountMutex);
    VK_INT32 n = RemoteFrame_ObjectCount;
    pthread_mutex_unlock(&RemoteFrame_ObjectCountMutex);
    return n;
}

size_t RemoteFrame_PoolSize_()
{
    if (!g_fClassReady)
        return 0;
    VKCriticalSectionLock lock(&RemoteFrame_CriticalSection);
    size_t n = 0;
    for (RemoteFrame* p = RemoteFrame_pPool; p != nullptr; p = p->pNext)
        ++n;
    return n;
}
