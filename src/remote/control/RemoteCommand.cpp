/*
 * Looks after the life of command objects: each is taken from a pool or allocated, linked into its
 * controller's circular list, counted by reference and put back into the pool on the last release.
 * The class lock guards the pool and the controller lock guards the list and the transfer state;
 * no function here takes one of them while still holding the other it took itself.
 * RemoteCommand_ClassInitialize has to succeed before the first Create. The frame, sent, interval,
 * cancel and abort entries expect the controller lock to be held already and pass the work on to
 * the step handlers.
 */
#include "remote/control/RemoteCommand.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "remote/control/RemoteControl.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteRequest.h"
#include "remote/platform/VKAlloc.h"
#include "remote/platform/VKCriticalSection.h"
#include "remote/object/RemoteClassSeam.h"
#include "remote/object/RemoteObject.h"

namespace {
// Exists only between ClassInitialize and ClassFinalize, so the functions that use the pool look
// at g_fClassReady first.
VK_CRITICAL_SECTION RemoteCommand_CriticalSection;
// The free list of recycled objects.
RemoteCommand* RemoteCommand_pPool VK_GUARDED_BY(RemoteCommand_CriticalSection) = nullptr;
bool g_fClassReady = false;
std::atomic<std::uintptr_t> g_nextUse{0};

// A new value for every use of a command object. Odd, so that it never equals the address of
// an object aligned to two bytes or more (as other frame contexts are); on a 64-bit build the
// count does not wrap.
void* NewSendContext()
{
    // Relaxed order is enough: only the uniqueness of the number matters, and no other data is
    // published through it.
    const std::uintptr_t use = g_nextUse.fetch_add(1, std::memory_order_relaxed);
    // Uses 0, 1 and 2 give the contexts 1, 3 and 5, so a context is also never null, the value for
    // frames that belong to no command.
    return reinterpret_cast<void*>((use << 1) | 1u);
}

// Both under the controller lock.
void LinkAtTail(RemoteControl* pControl, RemoteCommand* pCommand) VK_REQUIRES(pControl->csControl)
{
    // The list is a ring: the head's pPrev is the tail, so appending needs no walk. A lone command
    // points to itself, which keeps pNext non-null for every linked command.
    RemoteCommand* pHead = pControl->pCommands;
    if (pHead == nullptr) {
        pCommand->pNext = pCommand;
        pCommand->pPrev = pCommand;
        pControl->pCommands = pCommand;
        return;
    }
    RemoteCommand* pTail = pHead->pPrev;
    pCommand->pNext = pHead;
    pCommand->pPrev = pTail;
    pTail->pNext = pCommand;
    pHead->pPrev = pCommand;
}

// A null pNext means the command is not linked. Both links are cleared at the end, so a second
// call does nothing.
void Unlink(RemoteControl* pControl, RemoteCommand* pCommand) VK_REQUIRES(pControl->csControl)
{
    if (pCommand->pNext == nullptr)
        return;
    if (pCommand->pNext == pCommand) {
        pControl->pCommands = nullptr;
    } else {
        pCommand->pPrev->pNext = pCommand->pNext;
        pCommand->pNext->pPrev = pCommand->pPrev;
        if (pControl->pCommands == pCommand)
            pControl->pCommands = pCommand->pNext;
    }
    pCommand->pNext = nullptr;
    pCommand->pPrev = nullptr;
}
}  // namespace

VK_RESULT RemoteCommand_ClassInitialize(void)
{
    // A second initialisation would drop the pool and the lock in use.
    if (g_fClassReady)
        return VK_RESULT_ALREADYINITIALIZED;
    VK_RESULT result = RemoteClassSeam_Enter("RemoteCommand");
    if (VK_FAILED(result))
        return result;
    result = VKInitializeCriticalSection(&RemoteCommand_CriticalSection);
    if (VK_FAILED(result))
        return result;
    {
        VKCriticalSectionLock lock(&RemoteCommand_CriticalSection);
        RemoteCommand_pPool = nullptr;
    }
    // Set last, so that Create answers VK_RESULT_NOTREADY until the lock and the empty pool are in
    // place.
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemoteCommand");
    return VK_RESULT_NOERROR;
}

void RemoteCommand_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    // The pool is detached and the flag cleared in one locked step, then the objects are freed
    // outside the lock. Commands still referenced are not in the pool; their last release finds
    // the flag cleared and frees them directly.
    VKEnterCriticalSection(&RemoteCommand_CriticalSection);
    RemoteCommand* pList = RemoteCommand_pPool;
    RemoteCommand_pPool = nullptr;
    g_fClassReady = false;
    VKLeaveCriticalSection(&RemoteCommand_CriticalSection);
    while (pList != nullptr) {
        RemoteCommand* pNext = pList->pNext;
        VKFree(pList);
        pList = pNext;
    }
    VKDeleteCriticalSection(&RemoteCommand_CriticalSection);
    RemoteClassSeam_Leave("RemoteCommand");
}

VK_RESULT RemoteCommand_Create(RemoteCommand** ppCommand, RemoteControl* pOwner, RemoteRequest* pRequest)
{
    if (ppCommand == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppCommand = nullptr;
    if (pOwner == nullptr || pRequest == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (!g_fClassReady)
        return VK_RESULT_NOTREADY;

    // Initialize takes the controller lock, so it runs outside the class lock: a caller that
    // already holds the controller lock must not wait for the class lock the other way round.
    RemoteCommand* pCommand;
    {
        VKCriticalSectionLock lock(&RemoteCommand_CriticalSection);
        pCommand = RemoteCommand_pPool;
        if (pCommand != nullptr)
            RemoteCommand_pPool = pCommand->pNext;
    }
    if (pCommand == nullptr)
        pCommand = static_cast<RemoteCommand*>(VKAlloc(sizeof(RemoteCommand)));
    if (pCommand == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    // A pooled object still carries the flags, position and total of its last use. Initialize does
    // not set these three, so it depends on this clearing.
    std::memset(pCommand, 0, sizeof(*pCommand));
    VK_RESULT result = RemoteCommand_Initialize(pCommand, pOwner, pRequest);
    if (VK_FAILED(result)) {
        // Freed rather than released: after a failed Initialize the owner is still null, and
        // Finalize would go through it to reach the controller lock.
        VKFree(pCommand);
        return result;
    }
    RemoteCommand_AddRef(pCommand);
    *ppCommand = pCommand;
    return VK_RESULT_NOERROR;
}

// The steps that can fail come first, so a failure has at most the I/O reference to give back.
VK_RESULT RemoteCommand_Initialize(RemoteCommand* pCommand, RemoteControl* pOwner, RemoteRequest* pRequest)
{
    RemoteIo* pIo = nullptr;
    VK_RESULT result = RemoteControl_GetIoObject(pOwner, &pIo);
    if (VK_FAILED(result))
        return result;
    result = RemoteObject_InitRef(&pCommand->nRefCount, &pCommand->mutexRef);
    if (VK_FAILED(result)) {
        RemoteIo_Release(pIo);
        return result;
    }
    pCommand->pOwner = pOwner;
    pCommand->pIo = pIo;
    pCommand->pSendContext = NewSendContext();
    RemoteRequest_AddRef(pRequest);
    pCommand->pRequest = pRequest;
    VKCriticalSectionLock lock(&pCommand->pOwner->csControl);
    pCommand->nStep = 0;
    pCommand->nCountdown = 0;
    pCommand->bFrameId = REMOTECOMMAND_NO_FRAMEID;
    // Linked last and under the controller lock, so that whoever walks the list finds only
    // complete commands.
    LinkAtTail(pCommand->pOwner, pCommand);
    return VK_RESULT_NOERROR;
}

void RemoteCommand_AddRef(RemoteCommand* pCommand)
{
    if (pCommand != nullptr)
        RemoteObject_IncRef(&pCommand->nRefCount, &pCommand->mutexRef);
}

void RemoteCommand_Release(RemoteCommand* pCommand)
{
    if (pCommand == nullptr)
        return;
    if (RemoteObject_DecRef(&pCommand->nRefCount, &pCommand->mutexRef) != 0)
        return;
    // Has to run before the object enters the pool: Finalize unlinks through pNext, which the pool
    // then reuses as its own link.
    RemoteCommand_Finalize(pCommand);
    if (!g_fClassReady) {
        VKFree(pCommand);
        return;
    }
    VKCriticalSectionLock lock(&RemoteCommand_CriticalSection);
    pCommand->pNext = RemoteCommand_pPool;
    RemoteCommand_pPool = pCommand;
}

void RemoteCommand_Finalize(RemoteCommand* pCommand)
{
    RemoteControl* pOwner = pCommand->pOwner;
    {
        VKCriticalSectionLock lock(&pOwner->csControl);
        // Read before Unlink clears the link. Only a removal that really empties the list reports
        // the end of all commands, not the finalizing of a command that was never linked.
        const bool fLinked = pCommand->pNext != nullptr;
        Unlink(pOwner, pCommand);
        if (fLinked && pOwner->pCommands == nullptr)
            RemoteControl_NotifyAllCommandEnd(pOwner);
    }
    RemoteRequest_Release(pCommand->pRequest);
    pCommand->pRequest = nullptr;
    RemoteIo_Release(pCommand->pIo);
    pCommand->pIo = nullptr;
    RemoteObject_DestroyRef(&pCommand->mutexRef);
}

size_t RemoteCommand_PoolSize_()
{
    if (!g_fClassReady)
        return 0;
    VKCriticalSectionLock lock(&RemoteCommand_CriticalSection);
    size_t n = 0;
    for (RemoteCommand* p = RemoteCommand_pPool; p != nullptr; p = p->pNext)
        ++n;
    return n;
}

VK_BOOL8 RemoteCommand_OnFrameReceived(RemoteCommand* pCommand, VK_DWORD dwCode, const void* pData, size_t cbData)
{
    if (pCommand == nullptr)
        return VK_FALSE;
    RemoteCommand_OwnerLockHeld_(pCommand);
    return RemoteCommand_HandleFrame_(pCommand, dwCode, static_cast<const VK_BYTE*>(pData), cbData) ? VK_TRUE
                                                                                                    : VK_FALSE;
}

void RemoteCommand_OnFrameSent(RemoteCommand* pCommand, struct RemoteFrame* pFrame)
{
    if (pCommand == nullptr)
        return;
    RemoteCommand_OwnerLockHeld_(pCommand);
    RemoteCommand_HandleSent_(pCommand, pFrame);
}

void RemoteCommand_OnInterval(RemoteCommand* pCommand, VK_INT32 elapsed)
{
    if (pCommand == nullptr)
        return;
    RemoteCommand_OwnerLockHeld_(pCommand);
    RemoteCommand_HandleInterval_(pCommand, elapsed);
}

VK_RESULT RemoteCommand_Cancel(RemoteCommand* pCommand)
{
    if (pCommand == nullptr || pCommand->pRequest == nullptr)
        return VK_RESULT_NOERROR;
    RemoteCommand_OwnerLockHeld_(pCommand);
    const int code = pCommand->pRequest->request.nCode;
    // Only leaves a mark and returns at once. A download acts on it with the next data frame: a V1
    // transfer answers with a cancel, a V2 transfer with an acknowledge that carries the mark. A
    // command at step 0 is left unmarked.
    if (pCommand->nStep != 0 && (code == VKREMOTE_REQUEST_GETBLOCK || code == VKREMOTE_REQUEST_SETBLOCK))
        pCommand->bFlags |= REMOTECOMMAND_FLAG_CANCELLED;
    return VK_RESULT_NOERROR;
}

void RemoteCommand_Abort(RemoteCommand* pCommand)
{
    if (pCommand == nullptr)
        return;
    RemoteCommand_OwnerLockHeld_(pCommand);
    RemoteCommand_Finish_(pCommand, VK_RESULT_ABORTED);
}

void RemoteCommand_Complete_(RemoteCommand* pCommand, VK_RESULT result)
{
    RemoteCommand_OwnerLockHeld_(pCommand);
    RemoteCommand_Finish_(pCommand, result);
}
