#include "remote/port/RemotePort.h"

#include <cstring>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/object/RemoteObject.h"
#include "remote/port/RemotePortDraval.h"
#include "remote/port/RemotePortOmbra1.h"
#include "remote/port/RemotePortSerial.h"
#include "remote/port/RemotePortTcp.h"
#include "remote/port/RemotePortUsb.h"
#include "remote/port/RemotePortXPort.h"

namespace {

// The port registry, in class-initialisation order; finalisation runs backwards. One row per
// port kind: name, connection methods served, methods refused, class initialise and
// finalise, create, option check.
#define VK_METHOD(name) REMOTEPORT_METHOD(VKREMOTE_CONNECTIONMETHOD_##name)
// clang-format off
constexpr REMOTEPORT_KIND kPortKinds[] = {
    {"serial",    VK_METHOD(SERIAL), 0,
     RemotePortSerial_ClassInitialize, RemotePortSerial_ClassFinalize,
     RemotePortSerial_Create, RemotePortSerial_CheckPortOption},
    {"USB",       VK_METHOD(DRAVAP) | VK_METHOD(SELVA) | VK_METHOD(TORRAX) | VK_METHOD(USB), 0,
     RemotePortUsb_ClassInitialize, RemotePortUsb_ClassFinalize,
     RemotePortUsb_Create, RemotePortUsb_CheckPortOption},
    {"network",   VK_METHOD(TCP), 0,
     RemotePortTcp_ClassInitialize, RemotePortTcp_ClassFinalize,
     RemotePortTcp_Create, RemotePortTcp_CheckPortOption},
    {"XPort",     VK_METHOD(XPORT), 0,
     RemotePortXPort_ClassInitialize, RemotePortXPort_ClassFinalize,
     RemotePortXPort_Create, RemotePortXPort_CheckPortOption},
    {"DRAVA-L",   VK_METHOD(DRAVAL), 0,
     RemotePortDraval_ClassInitialize, RemotePortDraval_ClassFinalize,
     RemotePortDraval_Create, RemotePortDraval_CheckPortOption},
    // The second OMBRA generation has no port of its own and is refused.
    {"OMBRA-1/2", VK_METHOD(OMBRA1), VK_METHOD(OMBRA2),
     RemotePortOmbra1_ClassInitialize, RemotePortOmbra1_ClassFinalize,
     RemotePortOmbra1_Create, RemotePortOmbra1_CheckPortOption},
};
// clang-format on
#undef VK_METHOD
constexpr int kPortKindCount = static_cast<int>(sizeof(kPortKinds) / sizeof(kPortKinds[0]));

// Every method is served by at most one kind, and a refused method by none.
constexpr bool KindsAreDisjoint()
{
    VK_DWORD seen = 0;
    VK_DWORD refused = 0;
    for (const REMOTEPORT_KIND& kind : kPortKinds) {
        if ((seen & kind.dwMethods) != 0 || (kind.dwMethods & kind.dwRefused) != 0)
            return false;
        seen |= kind.dwMethods;
        refused |= kind.dwRefused;
    }
    return (seen & refused) == 0;
}
static_assert(KindsAreDisjoint(), "a connection method belongs to one port kind");

constexpr int kLineSpeeds[] = {9600, 19200, 38400, 57600, 115200, 230400};

// Posts only while the port is open, under the queue lock: Close clears fOpened under that
// lock before it closes the pipe, so a post can never reach a closed (or reused) descriptor.
VK_RESULT PostIfOpened(RemotePort* pPort, VK_DWORD dwCode)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    if (!pPort->fOpened)
        return VK_RESULT_INVALIDHANDLE;
    return RemotePort_PostRequest(pPort, dwCode);
}

// Whether a frame just queued must wake the port thread; called under the queue lock.
// The thread of the classes built on a TCP socket (those with a StartSend slot) takes the
// next queued frame each time round its loop, whenever it has no current frame. It needs a
// wake-up only when it may be asleep with nothing to do: while it still has a current or an
// earlier queued frame it comes back to the queue anyway, and on the thread itself the call
// comes from one of its events, after which it returns to the queue. Fetching a frame takes
// this lock too, so the test and the queueing are one step against the thread. Other classes
// keep one wake-up per frame.
bool NeedsSendWakeUp(RemotePort* pPort, const RemoteFrame* pPrevTail)
{
    if (pPort->pMethods->StartSend == nullptr)
        return true;
    if (pPrevTail != nullptr || pPort->pCurrentFrame != nullptr)
        return false;
    return !RemotePortTcp_IsPortThread_(pPort);
}

// Takes the current frame and the whole queue off the port.
RemoteFrame* DetachAllFrames(RemotePort* pPort, RemoteFrame** ppCurrent)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    RemoteFrame* pList = pPort->pQueueHead;
    pPort->pQueueHead = nullptr;
    pPort->pQueueTail = nullptr;
    if (ppCurrent != nullptr) {
        *ppCurrent = pPort->pCurrentFrame;
        pPort->pCurrentFrame = nullptr;
        pPort->cbSent = 0;
    }
    return pList;
}

}  // namespace

VK_RESULT RemotePort_ClassInitialize(void)
{
    for (int i = 0; i < kPortKindCount; ++i) {
        VK_RESULT result = kPortKinds[i].pfnClassInitialize();
        if (VK_FAILED(result)) {
            while (--i >= 0)
                kPortKinds[i].pfnClassFinalize();
            return result;
        }
    }
    return VK_RESULT_NOERROR;
}

void RemotePort_ClassFinalize(void)
{
    for (int i = kPortKindCount - 1; i >= 0; --i)
        kPortKinds[i].pfnClassFinalize();
}

const REMOTEPORT_KIND* RemotePort_FindKind_(int method)
{
    // Methods outside 0..31 have no bit, so they cannot be served.
    if (method < 0 || method >= 32)
        return nullptr;
    for (const REMOTEPORT_KIND& kind : kPortKinds) {
        if ((kind.dwRefused & REMOTEPORT_METHOD(method)) != 0)
            return nullptr;
        if ((kind.dwMethods & REMOTEPORT_METHOD(method)) != 0)
            return &kind;
    }
    return nullptr;
}

VK_RESULT RemotePort_Create(RemotePort** ppPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                            const VKREMOTE_PORTOPTION* pOption)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    if (pOption == nullptr || pEvents == nullptr)
        return VK_RESULT_INVALIDARG;
    const REMOTEPORT_KIND* pKind = RemotePort_FindKind_(pOption->ConnectionMethod);
    return pKind != nullptr ? pKind->pfnCreate(ppPort, pOwner, pEvents, pOption) : VK_RESULT_UNSUPPORTED;
}

VK_RESULT RemotePort_CreateObject_(RemotePort** ppPort, size_t cbObject, REMOTEPORT_INITIALIZE pfnInitialize,
                                   RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                   const VKREMOTE_PORTOPTION* pOption)
{
    if (ppPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppPort = nullptr;
    if (cbObject < sizeof(RemotePort) || pfnInitialize == nullptr)
        return VK_RESULT_INVALIDARG;
    auto* pPort = static_cast<RemotePort*>(VKAlloc(cbObject));
    if (pPort == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    VK_RESULT result = pfnInitialize(pPort, pOwner, pEvents, pOption);
    if (VK_FAILED(result)) {
        VKFree(pPort);
        return result;
    }
    RemotePort_AddRef(pPort);
    *ppPort = pPort;
    return VK_RESULT_NOERROR;
}

VK_RESULT RemotePort_Initialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                                const VKREMOTE_PORTOPTION* pOption)
{
    if (pPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pEvents == nullptr || pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    VK_RESULT result = VKInitializeCriticalSection(&pPort->csQueue);
    if (VK_FAILED(result))
        return result;
    result = RemoteObject_InitRef(&pPort->nRefCount, &pPort->mutexRef);
    if (VK_FAILED(result)) {
        VKDeleteCriticalSection(&pPort->csQueue);
        return result;
    }
    pPort->pOwner = pOwner;
    pPort->pEvents = pEvents;
    pPort->fOpened = 0;
    pPort->fConnected = 0;
    pPort->pCurrentFrame = nullptr;
    pPort->cbSent = 0;
    {
        // Nobody else sees the port yet; the lock keeps every access to these fields under it.
        VKCriticalSectionLock lock(&pPort->csQueue);
        pPort->nTimeout = 0;
        pPort->pQueueHead = nullptr;
        pPort->pQueueTail = nullptr;
    }
    std::memcpy(&pPort->option, pOption, sizeof(pPort->option));
    VKMessage_Init(&pPort->pipe);
    pPort->pMethods = &RemotePort_BaseMethods;
    return VK_RESULT_NOERROR;
}

void RemotePort_AddRef(RemotePort* pPort)
{
    if (pPort != nullptr)
        RemoteObject_IncRef(&pPort->nRefCount, &pPort->mutexRef);
}

void RemotePort_Release(RemotePort* pPort)
{
    if (pPort == nullptr)
        return;
    if (RemoteObject_DecRef(&pPort->nRefCount, &pPort->mutexRef) != 0)
        return;
    RemotePort_Finalize(pPort);
    VKFree(pPort);
}

bool RemotePort_IsTextSet_(const char* pszField, size_t cbField)
{
    return cbField > 0 && pszField[0] != '\0' && std::memchr(pszField, '\0', cbField) != nullptr;
}

bool RemotePort_IsLineSettingValid_(const VKREMOTE_PORTOPTION* pOption)
{
    bool fSpeed = false;
    for (int speed : kLineSpeeds)
        fSpeed = fSpeed || pOption->Baudrate == speed;
    return fSpeed && pOption->Parity >= VKREMOTE_NOPARITY && pOption->Parity <= VKREMOTE_EVENPARITY;
}

VK_RESULT RemotePort_CheckPortOption(const VKREMOTE_PORTOPTION* pOption)
{
    if (pOption == nullptr || pOption->cbSize < sizeof(VKREMOTE_PORTOPTION))
        return VK_RESULT_INVALIDARG;
    // The record's method must be one of the listed ones (at most 9) and served by a kind.
    if (pOption->ConnectionMethod > VKREMOTE_CONNECTIONMETHOD_USB)
        return VK_RESULT_INVALIDARG;
    const REMOTEPORT_KIND* pKind = RemotePort_FindKind_(pOption->ConnectionMethod);
    return pKind != nullptr ? pKind->pfnCheckPortOption(pOption) : VK_RESULT_INVALIDARG;
}

VK_RESULT RemotePort_PostRequest(RemotePort* pPort, VK_DWORD dwCode)
{
    if (pPort == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VK_MESSAGE message;
    std::memset(&message, 0, sizeof(message));
    message.dwCode = dwCode;
    return VKMessage_Post(&pPort->pipe, &message);
}

void RemotePort_SetTimeout(RemotePort* pPort, VK_INT32 units)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    pPort->nTimeout = units > 0 ? units : 0;
}

void RemotePort_Finalize(RemotePort* pPort)
{
    if (pPort != nullptr)
        pPort->pMethods->Finalize(pPort);
}

void RemotePort_Interval(RemotePort* pPort, VK_INT32 elapsed)
{
    if (pPort != nullptr)
        pPort->pMethods->Interval(pPort, elapsed);
}

VK_RESULT RemotePort_Open(RemotePort* pPort)
{
    return pPort != nullptr ? pPort->pMethods->Open(pPort) : VK_RESULT_INVALIDPOINTER;
}

VK_RESULT RemotePort_Close(RemotePort* pPort)
{
    return pPort != nullptr ? pPort->pMethods->Close(pPort) : VK_RESULT_INVALIDPOINTER;
}

VK_RESULT RemotePort_Connect(RemotePort* pPort)
{
    return pPort != nullptr ? pPort->pMethods->Connect(pPort) : VK_RESULT_INVALIDPOINTER;
}

VK_RESULT RemotePort_Disconnect(RemotePort* pPort)
{
    return pPort != nullptr ? pPort->pMethods->Disconnect(pPort) : VK_RESULT_INVALIDPOINTER;
}

VK_RESULT RemotePort_SendFrame(RemotePort* pPort, RemoteFrame* pFrame)
{
    return pPort != nullptr ? pPort->pMethods->SendFrame(pPort, pFrame) : VK_RESULT_INVALIDPOINTER;
}

VK_RESULT RemotePort_SendData(RemotePort* pPort, const void* pData, size_t cbData)
{
    return pPort != nullptr ? pPort->pMethods->SendData(pPort, pData, cbData) : VK_RESULT_INVALIDPOINTER;
}

void RemotePort_Finalize_(RemotePort* pPort)
{
    // Frames a thread never completed are dropped here, so none outlives the port.
    RemoteFrame* pCurrent = nullptr;
    RemoteFrame* pList = DetachAllFrames(pPort, &pCurrent);
    RemoteFrame_Release(pCurrent);
    while (pList != nullptr) {
        RemoteFrame* pNext = pList->pNext;
        pList->pNext = nullptr;
        RemoteFrame_Release(pList);
        pList = pNext;
    }
    VKMessage_Close(&pPort->pipe);
    RemoteObject_DestroyRef(&pPort->mutexRef);
    VKDeleteCriticalSection(&pPort->csQueue);
}

void RemotePort_Interval_(RemotePort* pPort, VK_INT32 elapsed)
{
    bool fExpired = false;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pPort->nTimeout == 0)
            return;
        VK_INT32 left = pPort->nTimeout - (elapsed > 0 ? elapsed : 0);
        if (left > 0) {
            pPort->nTimeout = left;
        } else {
            pPort->nTimeout = 0;
            fExpired = true;
        }
    }
    if (fExpired)
        pPort->pMethods->OnTimeout(pPort);
}

VK_RESULT RemotePort_Open_(RemotePort*) { return VK_RESULT_UNSUPPORTED; }

VK_RESULT RemotePort_Close_(RemotePort*) { return VK_RESULT_UNSUPPORTED; }

VK_RESULT RemotePort_Connect_(RemotePort* pPort) { return PostIfOpened(pPort, REMOTEPORT_REQUEST_CONNECT); }

VK_RESULT RemotePort_Disconnect_(RemotePort* pPort) { return PostIfOpened(pPort, REMOTEPORT_REQUEST_DISCONNECT); }

VK_RESULT RemotePort_SendFrame_(RemotePort* pPort, RemoteFrame* pFrame)
{
    if (pFrame == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VK_RESULT result;
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (!pPort->fOpened)
            return VK_RESULT_INVALIDHANDLE;
        pFrame->pNext = nullptr;
        RemoteFrame_AddRef(pFrame);
        RemoteFrame* pPrevTail = pPort->pQueueTail;
        if (pPrevTail != nullptr)
            pPrevTail->pNext = pFrame;
        else
            pPort->pQueueHead = pFrame;
        pPort->pQueueTail = pFrame;
        if (!NeedsSendWakeUp(pPort, pPrevTail))
            return VK_RESULT_NOERROR;
        result = RemotePort_PostRequest(pPort, REMOTEPORT_REQUEST_SEND);
        if (VK_SUCCEEDED(result))
            return result;
        // The thread was not told; take the frame back so that a failure means "not queued".
        // It is still the tail: fetching from the queue needs this lock.
        if (pPrevTail != nullptr)
            pPrevTail->pNext = nullptr;
        else
            pPort->pQueueHead = nullptr;
        pPort->pQueueTail = pPrevTail;
    }
    // Outside the queue lock: the frame pool lock is never taken inside it.
    RemoteFrame_Release(pFrame);
    return result;
}

VK_RESULT RemotePort_SendData_(RemotePort* pPort, const void* pData, size_t cbData)
{
    if (pData == nullptr && cbData != 0)
        return VK_RESULT_INVALIDPOINTER;
    RemoteFrame* pFrame = nullptr;
    VK_RESULT result = RemoteFrame_Create(&pFrame);
    if (VK_FAILED(result))
        return result;
    pFrame->pContext = pPort;
    pFrame->pExternalData = static_cast<const VK_BYTE*>(pData);
    pFrame->cbLength = cbData;
    result = pPort->pMethods->SendFrame(pPort, pFrame);
    RemoteFrame_Release(pFrame);
    return result;
}

VK_RESULT RemotePort_GetNextFrame_(RemotePort* pPort)
{
    VKCriticalSectionLock lock(&pPort->csQueue);
    // A frame still being transmitted stays current; taking another would lose it.
    if (pPort->pCurrentFrame != nullptr)
        return VK_RESULT_NOERROR;
    RemoteFrame* pFrame = pPort->pQueueHead;
    if (pFrame == nullptr)
        return VK_RESULT_NOMOREITEMS;
    pPort->pQueueHead = pFrame->pNext;
    if (pPort->pQueueHead == nullptr)
        pPort->pQueueTail = nullptr;
    pFrame->pNext = nullptr;
    pPort->pCurrentFrame = pFrame;
    pPort->cbSent = 0;
    return VK_RESULT_NOERROR;
}

void RemotePort_OnTimeout_(RemotePort*) {}

void RemotePort_OnConnected_(RemotePort* pPort, VK_RESULT result)
{
    if (VK_SUCCEEDED(result))
        pPort->fConnected = 1;
    if (pPort->pEvents->OnConnected != nullptr)
        pPort->pEvents->OnConnected(pPort->pOwner, result);
}

void RemotePort_OnDisconnected_(RemotePort* pPort, VK_RESULT result)
{
    if (pPort->pEvents->OnDisconnected != nullptr)
        pPort->pEvents->OnDisconnected(pPort->pOwner, result);
    pPort->fConnected = 0;
}

void RemotePort_OnReceived_(RemotePort* pPort, VK_RESULT result, const void* pData, size_t cbData)
{
    if (VK_SUCCEEDED(result) && pData != nullptr && cbData != 0)
        RemoteLog_Dump(pPort, "<=", pData, cbData);
    if (pPort->pEvents->OnReceived != nullptr)
        pPort->pEvents->OnReceived(pPort->pOwner, result, pData, cbData);
}

void RemotePort_OnSent_(RemotePort* pPort, VK_RESULT result, RemoteFrame* pFrame, size_t cbSent)
{
    if (pFrame == nullptr)
        return;
    size_t cbLength = RemoteFrame_Length(pFrame);
    if (cbSent > cbLength)
        cbSent = cbLength;
    if (cbSent != 0)
        RemoteLog_Dump(pPort, "=>", RemoteFrame_Bytes(pFrame), cbSent);
    // The frame stops being current before the owner hears of it: an owner that closes the
    // port from inside the event must not find it current and report and release it again.
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        if (pPort->pCurrentFrame == pFrame) {
            pPort->pCurrentFrame = nullptr;
            pPort->cbSent = 0;
        }
    }
    if (pFrame->pContext == pPort) {
        if (pPort->pEvents->OnDataSent != nullptr)
            pPort->pEvents->OnDataSent(pPort->pOwner, result, pFrame->pExternalData, cbSent);
    } else if (pPort->pEvents->OnFrameSent != nullptr) {
        pPort->pEvents->OnFrameSent(pPort->pOwner, result, pFrame, cbSent);
    }
    RemoteFrame_Release(pFrame);
}

void RemotePort_CancelQueue_(RemotePort* pPort)
{
    RemoteFrame* pList = DetachAllFrames(pPort, nullptr);
    while (pList != nullptr) {
        RemoteFrame* pNext = pList->pNext;
        pList->pNext = nullptr;
        pPort->pMethods->OnSent(pPort, VK_RESULT_CANCELLED, pList, 0);
        pList = pNext;
    }
}
