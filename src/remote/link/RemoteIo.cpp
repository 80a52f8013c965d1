/*
 * Manages the life of the I/O object and of the one port it can hold. Creation sets up two mutexes
 * and a copy of the port option; opening builds a port from that copy, attaches it under the link
 * lock and then opens it. Connect and disconnect borrow the attached port with a reference of
 * their own, and closing detaches and releases it. The last release of the object closes a port
 * that is still attached.
 */
#include "remote/link/RemoteIo.h"
#include "remote/link/RemoteIoPrivate.h"

#include <cstring>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/object/RemoteClassSeam.h"
#include "remote/object/RemoteObject.h"

namespace {
// Set only once the class has been entered, so finalizing after a failed or absent initialization
// does nothing.
bool g_fClassReady = false;
void ResetLinkState(RemoteIo* pIo);
}  // namespace

VK_RESULT RemoteIo_ClassInitialize(void)
{
    VK_RESULT result = RemoteClassSeam_Enter("RemoteIo");
    if (VK_FAILED(result))
        return result;
    g_fClassReady = true;
    RemoteClassSeam_Ready("RemoteIo");
    return VK_RESULT_NOERROR;
}

void RemoteIo_ClassFinalize(void)
{
    if (!g_fClassReady)
        return;
    g_fClassReady = false;
    RemoteClassSeam_Leave("RemoteIo");
}

VK_RESULT RemoteIo_Create(RemoteIo** ppIo, RemoteControl* pOwner, const REMOTEIO_EVENTS* pEvents,
                          const VKREMOTE_PORTOPTION* pOption)
{
    if (ppIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppIo = nullptr;
    auto* pIo = static_cast<RemoteIo*>(VKAlloc(sizeof(RemoteIo)));
    if (pIo == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    VK_RESULT result = RemoteIo_Initialize(pIo, pOwner, pEvents, pOption);
    if (VK_FAILED(result)) {
        // A failed initialization has already undone its own steps, so only the memory is left to
        // free.
        VKFree(pIo);
        return result;
    }
    // This is the caller's reference, given back with RemoteIo_Release.
    RemoteIo_AddRef(pIo);
    *ppIo = pIo;
    return VK_RESULT_NOERROR;
}

VK_RESULT RemoteIo_Initialize(RemoteIo* pIo, RemoteControl* pOwner, const REMOTEIO_EVENTS* pEvents,
                              const VKREMOTE_PORTOPTION* pOption)
{
    if (pEvents == nullptr || pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    VK_RESULT result = RemoteObject_InitRef(&pIo->nRefCount, &pIo->mutexRef);
    if (VK_FAILED(result))
        return result;
    int e = pthread_mutex_init(&pIo->mutexLink, nullptr);
    if (e != 0) {
        // The reference mutex was set up first and must be destroyed here, since the caller only
        // frees the memory.
        RemoteObject_DestroyRef(&pIo->mutexRef);
        return VKResultFromErrNo(e);
    }
    pIo->pOwner = pOwner;
    pIo->pEvents = pEvents;
    pIo->pPort = nullptr;
    pIo->bTxSequence = 0;
    pIo->bRxSequence = 0;
    // Runs without the link lock, as no other thread knows the object yet.
    ResetLinkState(pIo);
    // Copied, so the caller's option need not outlive this call.
    std::memcpy(&pIo->option, pOption, sizeof(pIo->option));
    RemoteLog_Printf(pIo, "I/O object created\n");
    return VK_RESULT_NOERROR;
}

void RemoteIo_AddRef(RemoteIo* pIo)
{
    if (pIo != nullptr)
        RemoteObject_IncRef(&pIo->nRefCount, &pIo->mutexRef);
}

void RemoteIo_Release(RemoteIo* pIo)
{
    if (pIo == nullptr)
        return;
    if (RemoteObject_DecRef(&pIo->nRefCount, &pIo->mutexRef) != 0)
        return;
    RemoteIo_Finalize(pIo);
    VKFree(pIo);
}

void RemoteIo_Finalize(RemoteIo* pIo)
{
    // Must come before the mutexes are destroyed, because closing takes the link lock.
    if (pIo->pPort != nullptr)
        RemoteIo_Close(pIo);
    pthread_mutex_destroy(&pIo->mutexLink);
    RemoteObject_DestroyRef(&pIo->mutexRef);
    RemoteLog_Printf(pIo, "I/O object destroyed\n");
}

VK_RESULT RemoteIo_Close(RemoteIo* pIo)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    RemotePort* pPort;
    {
        // The lock covers only the read of the pointer. Holding it across RemotePort_Close could
        // deadlock, as that call waits for the port's thread, which may need the same lock.
        RemoteIoLinkLock lock(pIo);
        pPort = pIo->pPort;
    }
    if (pPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The port's thread has ended when Close returns; only then do senders lose the port.
    VK_RESULT result = RemotePort_Close(pPort);
    {
        RemoteIoLinkLock lock(pIo);
        pIo->pPort = nullptr;
    }
    // Released only after pPort is cleared, so TakePort cannot hand out a port whose last
    // reference is gone.
    RemotePort_Release(pPort);
    return result;
}

namespace {

// Gives each opening a fresh receiver and fresh sequence numbers. Once the object is shared, the
// caller must hold the link lock.
void ResetLinkState(RemoteIo* pIo)
{
    pIo->nReceiveState = 0;
    pIo->cbReceive = 0;
    pIo->cbV1Total = 0;
    RemoteIo_V2CollectReset_(&pIo->collect);
    pIo->bTxSequence = 0;
    pIo->bRxSequence = 0;
    RemoteIo_SetSenseIntervalLocked_(pIo, 0);
}

// The port pointer with a reference of the caller's, or null.
RemotePort* TakePort(RemoteIo* pIo)
{
    // Reading the pointer and adding the reference under one lock leaves no gap in which a close
    // could release the port.
    RemoteIoLinkLock lock(pIo);
    RemotePort* pPort = pIo->pPort;
    if (pPort != nullptr)
        RemotePort_AddRef(pPort);
    return pPort;
}

}  // namespace

VK_RESULT RemoteIo_OpenWithPort_(RemoteIo* pIo, RemotePort* pPort)
{
    bool fAttached = false;
    {
        RemoteIoLinkLock lock(pIo);
        if (pIo->pPort == nullptr) {
            // Reset before the port is opened, so nothing from an earlier connection mixes with
            // its first bytes.
            ResetLinkState(pIo);
            pIo->pPort = pPort;
            fAttached = true;
        }
    }
    if (!fAttached) {
        // Another open won; its rival port is destroyed outside the link lock.
        RemotePort_Release(pPort);
        return VK_RESULT_ALREADYOPEN;
    }
    // Called outside the lock. If it fails, further opens return VK_RESULT_ALREADYOPEN until
    // RemoteIo_Close detaches the port.
    return RemotePort_Open(pPort);
}

VK_RESULT RemoteIo_Open(RemoteIo* pIo)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    {
        RemoteIoLinkLock lock(pIo);
        // Only an early exit that saves creating a port. The lock is dropped afterwards, so
        // RemoteIo_OpenWithPort_ checks again and decides between rival opens.
        if (pIo->pPort != nullptr)
            return VK_RESULT_ALREADYOPEN;
    }
    RemotePort* pPort = nullptr;
    VK_RESULT result = RemotePort_Create(&pPort, pIo, &RemoteIo_PortEvents, &pIo->option);
    if (VK_FAILED(result))
        return result;
    return RemoteIo_OpenWithPort_(pIo, pPort);
}

VK_RESULT RemoteIo_Connect(RemoteIo* pIo)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The borrowed reference keeps the port's memory valid if another thread closes the I/O object
    // during the call.
    RemotePort* pPort = TakePort(pIo);
    if (pPort == nullptr)
        return VK_RESULT_INVALIDHANDLE;
    VK_RESULT result = RemotePort_Connect(pPort);
    RemotePort_Release(pPort);
    return result;
}

VK_RESULT RemoteIo_Disconnect(RemoteIo* pIo)
{
    if (pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    RemotePort* pPort = TakePort(pIo);
    if (pPort == nullptr)
        return VK_RESULT_INVALIDHANDLE;
    VK_RESULT result = RemotePort_Disconnect(pPort);
    RemotePort_Release(pPort);
    return result;
}

// Needs no I/O object, so an option can be checked before one is created.
VK_RESULT RemoteIo_CheckPortOption(const VKREMOTE_PORTOPTION* pOption) { return RemotePort_CheckPortOption(pOption); }
