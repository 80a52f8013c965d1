#include "remote/link/RemoteIo.h"

#include <cstring>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/port/RemoteClassSeam.h"
#include "remote/port/RemoteObject.h"

namespace {
bool g_fClassReady = false;
}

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
        VKFree(pIo);
        return result;
    }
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
        RemoteObject_DestroyRef(&pIo->mutexRef);
        return VKResultFromErrNo(e);
    }
    pIo->pOwner = pOwner;
    pIo->pEvents = pEvents;
    pIo->pPort = nullptr;
    pIo->bTxSequence = 0;
    pIo->bRxSequence = 0;
    pIo->nReceiveState = 0;
    pIo->cbReceive = 0;
    pIo->bSenseInterval = 0;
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
    if (pIo->pPort != nullptr)
        RemoteIo_Close(pIo);
    pthread_mutex_destroy(&pIo->mutexLink);
    RemoteObject_DestroyRef(&pIo->mutexRef);
    RemoteLog_Printf(pIo, "I/O object destroyed\n");
}

VK_RESULT RemoteIo_Close(RemoteIo* pIo)
{
    if (pIo == nullptr || pIo->pPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    RemotePort* pPort = pIo->pPort;
    VK_RESULT result = RemotePort_Close(pPort);
    pIo->pPort = nullptr;
    RemotePort_Release(pPort);
    return result;
}

VK_RESULT RemoteIo_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    return RemotePort_CheckPortOption(pOption);
}
