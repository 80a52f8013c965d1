#include "remote/port/RemoteFrame.h"

#include <atomic>

#include <sched.h>

#include "remote/object/RemoteClassSeam.h"
#include "remote/platform/VKAlloc.h"
#include "remote/object/RemoteObject.h"
#include "remote/platform/VKThreadSafety.h"

// The free list is split into shards, each with its own short lock, and every thread pushes to
// and pops from its own shard first: threads that create and release frames at once (the
// ports of several connections) then do not queue on one lock. A thread whose shard is empty
// takes a frame from another shard before it allocates, so frames created on one thread and
// released on another are still recycled. The frame's count mutex is set up once per
// allocation and kept while the frame is pooled, and the count itself is atomic.
namespace {

// A test-and-set lock: each is almost always taken by its own thread alone, where it costs one
// atomic exchange; a thread that finds it taken yields after a short spin.
struct VK_CAPABILITY("mutex") ShardLock {
    std::atomic<bool> fBusy{false};
};

void Lock(ShardLock* pLock) VK_ACQUIRE(*pLock) VK_NO_THREAD_SAFETY_ANALYSIS
{
    for (unsigned spins = 0; pLock->fBusy.exchange(true, std::memory_order_acquire); ++spins) {
        while (pLock->fBusy.load(std::memory_order_relaxed)) {
            if (++spins > 64)
                sched_yield();
        }
    }
}

void Unlock(ShardLock* pLock) VK_RELEASE(*pLock) VK_NO_THREAD_SAFETY_ANALYSIS
{
    pLock->fBusy.store(false, std::memory_order_release);
}

constexpr unsigned kShards = 16;

// Each shard on its own cache line, its counters with it, so that threads on different shards
// share no line.
struct alignas(64) Shard {
    ShardLock lock;
    RemoteFrame* pHead VK_GUARDED_BY(lock) = nullptr;
    // Frames on this free list; read without the lock only as a hint.
    std::atomic<size_t> cPooled{0};
    // Frames created minus frames released by the threads of this shard; the sum over all
    // shards is the number of live frames.
    VK_INT32 nLive VK_GUARDED_BY(lock) = 0;
};

Shard RemoteFrame_pPool[kShards];
std::atomic<bool> g_fClassReady{false};
std::atomic<unsigned> g_nextShard{0};

Shard& OwnShard()
{
    thread_local unsigned t_shard = g_nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
    return RemoteFrame_pPool[t_shard];
}

// Pops a frame from the shard; with fCount the shard counts a created frame in the same step.
RemoteFrame* Pop(Shard& s, bool fCount)
{
    Lock(&s.lock);
    if (fCount)
        ++s.nLive;
    RemoteFrame* pFrame = s.pHead;
    if (pFrame != nullptr) {
        s.pHead = pFrame->pNext;
        s.cPooled.store(s.cPooled.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    Unlock(&s.lock);
    return pFrame;
}

RemoteFrame* TakePooled()
{
    Shard& own = OwnShard();
    RemoteFrame* pFrame = Pop(own, true);
    for (unsigned i = 0; pFrame == nullptr && i < kShards; ++i) {
        Shard& other = RemoteFrame_pPool[i];
        if (&other != &own && other.cPooled.load(std::memory_order_relaxed) != 0)
            pFrame = Pop(other, false);
    }
    return pFrame;
}

void FreeFrame(RemoteFrame* pFrame)
{
    pthread_mutex_destroy(&pFrame->mutexRef);
    VKFree(pFrame);
}

// Takes every frame off every free list.
RemoteFrame* DrainAll()
{
    RemoteFrame* pList = nullptr;
    for (Shard& s : RemoteFrame_pPool) {
        Lock(&s.lock);
        while (s.pHead != nullptr) {
            RemoteFrame* p = s.pHead;
            s.pHead = p->pNext;
            p->pNext = pList;
            pList = p;
        }
        s.cPooled.store(0, std::memory_order_relaxed);
        Unlock(&s.lock);
    }
    return pList;
}
}  // namespace

VK_RESULT RemoteFrame_ClassInitialize(void)
{
    // A second initialisation would drop the pool in use.
    if (g_fClassReady.load())
        return VK_RESULT_ALREADYINITIALIZED;
    VK_RESULT result = RemoteClassSeam_Enter("RemoteFrame");
    if (VK_FAILED(result))
        return result;
    for (Shard& s : RemoteFrame_pPool) {
        Lock(&s.lock);
        s.nLive = 0;
        Unlock(&s.lock);
    }
    g_fClassReady.store(true);
    RemoteClassSeam_Ready("RemoteFrame");
    return VK_RESULT_NOERROR;
}

void RemoteFrame_ClassFinalize(void)
{
    if (!g_fClassReady.exchange(false))
        return;
    RemoteFrame* pList = DrainAll();
    while (pList != nullptr) {
        RemoteFrame* pNext = pList->pNext;
        FreeFrame(pList);
        pList = pNext;
    }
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
    if (!g_fClassReady.load(std::memory_order_relaxed))
        return VK_RESULT_NOTREADY;

    RemoteFrame* pFrame = TakePooled();
    if (pFrame == nullptr) {
        pFrame = static_cast<RemoteFrame*>(VKAlloc(sizeof(RemoteFrame)));
        VK_RESULT result = pFrame == nullptr ? VK_RESULT_OUTOFMEMORY : RemoteFrame_Initialize(pFrame);
        if (VK_FAILED(result)) {
            VKFree(pFrame);
            Shard& own = OwnShard();
            Lock(&own.lock);
            --own.nLive;
            Unlock(&own.lock);
            return result;
        }
    }
    // Every header field but the count mutex, which stays set up while the frame is pooled.
    // The data is not cleared: every sender writes the bytes it then sends, and clearing the
    // whole buffer cost more than the rest of the create and release together.
    pFrame->pNext = nullptr;
    pFrame->pContext = nullptr;
    pFrame->pExternalData = nullptr;
    pFrame->cbLength = 0;
    pFrame->pInnerFrame = nullptr;
    __atomic_store_n(&pFrame->nRefCount, 1, __ATOMIC_RELAXED);

    *ppFrame = pFrame;
    return VK_RESULT_NOERROR;
}

void RemoteFrame_AddRef(RemoteFrame* pFrame)
{
    if (pFrame != nullptr)
        __atomic_add_fetch(&pFrame->nRefCount, 1, __ATOMIC_RELAXED);
}

void RemoteFrame_Release(RemoteFrame* pFrame)
{
    if (pFrame == nullptr)
        return;
    // The holder of the only reference is alone with the frame (nobody else can take one), so
    // the common last release needs no atomic change. Acquire and release order make every
    // write to the frame happen before it is reused.
    if (__atomic_load_n(&pFrame->nRefCount, __ATOMIC_ACQUIRE) == 1)
        __atomic_store_n(&pFrame->nRefCount, 0, __ATOMIC_RELAXED);
    else if (__atomic_sub_fetch(&pFrame->nRefCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    Shard& s = OwnShard();
    Lock(&s.lock);
    --s.nLive;
    if (!g_fClassReady.load(std::memory_order_relaxed)) {
        Unlock(&s.lock);
        FreeFrame(pFrame);
        return;
    }
    pFrame->pNext = s.pHead;
    s.pHead = pFrame;
    s.cPooled.store(s.cPooled.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    Unlock(&s.lock);
}

VK_INT32 RemoteFrame_GetObjectCount(void)
{
    if (!g_fClassReady.load())
        return 0;
    VK_INT32 n = 0;
    for (Shard& s : RemoteFrame_pPool) {
        Lock(&s.lock);
        n += s.nLive;
        Unlock(&s.lock);
    }
    return n;
}

size_t RemoteFrame_PoolSize_()
{
    if (!g_fClassReady.load())
        return 0;
    size_t n = 0;
    for (Shard& s : RemoteFrame_pPool) {
        Lock(&s.lock);
        for (RemoteFrame* p = s.pHead; p != nullptr; p = p->pNext)
            ++n;
        Unlock(&s.lock);
    }
    return n;
}
