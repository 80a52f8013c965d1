/*
 * Hands out reference-counted request objects and recycles them through a free list under
 * RemoteRequest_CriticalSection. Class initialisation has to come before the first create. A
 * create takes an object from the list or allocates one, and the last release puts it back; class
 * finalisation frees the idle objects, after which a last release frees its object directly.
 */
#include "remote/control/RemoteRequest.h"

#include <cstring>

#include "remote/platform/VKAlloc.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/object/RemoteClassSeam.h"
#include "remote/object/RemoteObject.h"

namespace {
VK_CRITICAL_SECTION RemoteRequest_CriticalSection;
// The free list of recycled objects.
RemoteRequest* RemoteRequest_pPool VK_GUARDED_BY(RemoteRequest_CriticalSection) = nullptr;
// Tells create and release whether the pool and its lock exist.
bool g_fClassReady = false;
}  // namespace

VK_RESULT RemoteRequest_ClassInitialize(void)
{
    // A second initialisation would drop the pool and the lock in use.
    if (g_fClassReady)
        return VK_RESULT_ALREADYINITIALIZED;
    VK_RESULT result = RemoteClassSeam_Enter("RemoteRequest");
    if (VK_FAILED(result))
        return result;
    result = VKInitializeCriticalSection(&RemoteRequest_CriticalSection);
    if (VK_FAILED(result))
        return result;
    {
        VKCriticalSectionLock lock(&RemoteRequest_CriticalSection);
        RemoteRequest_pPool = nullptr;
    }
    // Set last, once the lock and the empty pool are in place.
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemoteRequest");
    return VK_RESULT_NOERROR;
}

void RemoteRequest_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    // The list is detached under the lock and freed outside it. Requests still in use are not on
    // it; their last release finds the flag cleared and frees them.
    VKEnterCriticalSection(&RemoteRequest_CriticalSection);
    RemoteRequest* pList = RemoteRequest_pPool;
    RemoteRequest_pPool = nullptr;
    g_fClassReady = false;
    VKLeaveCriticalSection(&RemoteRequest_CriticalSection);
    while (pList != nullptr) {
        RemoteRequest* pNext = pList->pPoolNext;
        VKFree(pList);
        pList = pNext;
    }
    VKDeleteCriticalSection(&RemoteRequest_CriticalSection);
    RemoteClassSeam_Leave("RemoteRequest");
}

VK_RESULT RemoteRequest_Create(RemoteRequest** ppRequest, RemoteControl* pOwner)
{
    if (ppRequest == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppRequest = nullptr;
    if (!g_fClassReady)
        return VK_RESULT_NOTREADY;

    RemoteRequest* pRequest;
    {
        VKCriticalSectionLock lock(&RemoteRequest_CriticalSection);
        pRequest = RemoteRequest_pPool;
        if (pRequest != nullptr)
            RemoteRequest_pPool = pRequest->pPoolNext;
    }
    if (pRequest == nullptr)
        pRequest = static_cast<RemoteRequest*>(VKAlloc(sizeof(RemoteRequest)));
    if (pRequest == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    // A recycled object still holds its previous request and the free-list link. The clearing must
    // come before the initialisation, which sets up the mutex in the same memory.
    std::memset(pRequest, 0, sizeof(*pRequest));
    VK_RESULT result = RemoteRequest_Initialize(pRequest, pOwner);
    if (VK_FAILED(result)) {
        // Goes back to the allocator and not to the pool, as its reference mutex was not set up.
        VKFree(pRequest);
        return result;
    }
    // The caller's reference, given back with RemoteRequest_Release.
    RemoteRequest_AddRef(pRequest);
    *ppRequest = pRequest;
    return VK_RESULT_NOERROR;
}

VK_RESULT RemoteRequest_Initialize(RemoteRequest* pRequest, RemoteControl* pOwner)
{
    VK_RESULT result = RemoteObject_InitRef(&pRequest->nRefCount, &pRequest->mutexRef);
    if (VK_FAILED(result))
        return result;
    pRequest->pOwner = pOwner;
    return VK_RESULT_NOERROR;
}

void RemoteRequest_AddRef(RemoteRequest* pRequest)
{
    if (pRequest != nullptr)
        RemoteObject_IncRef(&pRequest->nRefCount, &pRequest->mutexRef);
}

void RemoteRequest_Release(RemoteRequest* pRequest)
{
    if (pRequest == nullptr)
        return;
    if (RemoteObject_DecRef(&pRequest->nRefCount, &pRequest->mutexRef) != 0)
        return;
    // The mutex is destroyed before the object is pooled, because RemoteRequest_Create initialises
    // it anew for each use.
    RemoteRequest_Finalize(pRequest);
    if (!g_fClassReady) {
        VKFree(pRequest);
        return;
    }
    VKCriticalSectionLock lock(&RemoteRequest_CriticalSection);
    // pPoolNext shares its storage with pOwner, so the owner is gone from here on.
    pRequest->pPoolNext = RemoteRequest_pPool;
    RemoteRequest_pPool = pRequest;
}

void RemoteRequest_Finalize(RemoteRequest* pRequest) { RemoteObject_DestroyRef(&pRequest->mutexRef); }

// Counts idle objects only; requests in use are not on the list.
size_t RemoteRequest_PoolSize_()
{
    if (!g_fClassReady)
        return 0;
    VKCriticalSectionLock lock(&RemoteRequest_CriticalSection);
    size_t n = 0;
    for (RemoteRequest* p = RemoteRequest_pPool; p != nullptr; p = p->pPoolNext)
        ++n;
    return n;
}
