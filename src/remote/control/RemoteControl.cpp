/*
 * Implements the controller object behind the remote API: its lifetime by reference count, its
 * options and callbacks, opening and closing its port, and the way requests go in and completions
 * come out. A request is routed by its code to the connect, disconnect or command path, and its
 * end comes back through RemoteControl_RequestComplete to the application's callback. The object's
 * state is guarded by csControl, which a thread may take again while holding it, as happens when a
 * callback calls in. Ports are opened and closed outside that lock, with fOpenClose keeping a
 * second open or close out meanwhile.
 */
#include "remote/control/RemoteControl.h"

#include <cstring>
#include <ctime>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteControlPrivate.h"
#include "remote/control/RemoteRequest.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/port/RemoteFrame.h"
#include "remote/object/RemoteObject.h"
#include "remote/port/RemotePort.h"

namespace {

void DefaultOnRequestComplete(VK_INTPTR, VKREMOTE_REQUEST*) {}
void DefaultOnProgressChanged(VK_INTPTR, VKREMOTE_REQUEST*, VK_DWORD, VK_DWORD) {}
void DefaultOnConnectionStateChanged(VK_INTPTR, int) {}
void DefaultOnConnectionAborted(VK_INTPTR, VK_RESULT) {}
// Returns VK_TRUE, so an application without this callback raises no objection to a model.
VK_BOOL DefaultOnCheckModel(VK_INTPTR, const VKREMOTE_MODELINFO*) { return VK_TRUE; }
void DefaultOnModelChanged(VK_INTPTR, const VKREMOTE_MODELINFO*) {}
void DefaultOnAnalyzerStateChanged(VK_INTPTR, VK_DWORD) {}
void DefaultOnKeyin(VK_INTPTR, VK_DWORD) {}
void DefaultOnScreenUpdated(VK_INTPTR) {}
void DefaultOnMonHeaderReceived(VK_INTPTR, size_t, const void*, size_t) {}
void DefaultOnMonDataReceived(VK_INTPTR, VK_WORD, const void*, size_t) {}
void DefaultOnMonTimeReceived(VK_INTPTR, const void*, size_t) {}
// Without a callback there is nothing to take or supply the data of a block transfer, so both
// block defaults report failure instead of a false success.
VK_RESULT DefaultOnGetBlock(VK_INTPTR, VKREMOTE_REQUEST*, size_t, const void*, size_t*) { return VK_RESULT_FAILED; }
VK_RESULT DefaultOnSetBlock(VK_INTPTR, VKREMOTE_REQUEST*, size_t, void*, size_t*) { return VK_RESULT_FAILED; }
VK_BOOL DefaultOnIntFrameReceived(VK_INTPTR, VK_DWORD, const void*, size_t) { return VK_FALSE; }
VK_BOOL DefaultOnDebugFrameReceived(VK_INTPTR, const void*, size_t) { return VK_FALSE; }
VK_BOOL DefaultOnDiagFrameReceived(VK_INTPTR, const void*, size_t) { return VK_FALSE; }

// Adapters for the timer, which knows its owner only as a plain pointer. They let it hold a
// counted reference on the controller.
void TimerAddRef(void* pContext) { RemoteControl_AddRef(static_cast<RemoteControl*>(pContext)); }

void TimerRelease(void* pContext) { RemoteControl_Release(static_cast<RemoteControl*>(pContext)); }

void TimerInterval(void* pContext, VK_BOOL8 fStop, VK_INT32 elapsed)
{
    RemoteControl_Interval_(static_cast<RemoteControl*>(pContext), fStop, elapsed);
}

const VK_TIMER_CALLBACKS TimerThreadCallback = {TimerAddRef, TimerRelease, TimerInterval};

struct StackClass {
    VK_RESULT (*pfnClassInitialize)(void);
    void (*pfnClassFinalize)(void);
};

// Initialisation order of the classes below the API; finalisation runs backwards.
constexpr StackClass kStackClasses[] = {
    {RemoteFrame_ClassInitialize, RemoteFrame_ClassFinalize},
    {RemotePort_ClassInitialize, RemotePort_ClassFinalize},
    {RemoteIo_ClassInitialize, RemoteIo_ClassFinalize},
    {RemoteCommand_ClassInitialize, RemoteCommand_ClassFinalize},
    {RemoteRequest_ClassInitialize, RemoteRequest_ClassFinalize},
};
// Signed, because the loops that run backwards end when the index falls below zero.
constexpr int kStackClassCount = static_cast<int>(sizeof(kStackClasses) / sizeof(kStackClasses[0]));

// I/O objects still being closed by threads of their own (see RetireIoLater). Their ports
// use the frame pool until they are down, so the classes are not finalised before. A plain
// counter, since finalisation may run while static objects are being destroyed.
int g_nRetiring = 0;
// Five seconds, in the nanoseconds that MonotonicNs returns.
constexpr long long kRetireWaitNs = 5LL * 1000 * 1000 * 1000;

// The monotonic clock is used because setting the system time must not stretch or cut the wait. 2
// s and 500 ns give 2000000500.
long long MonotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Looks at the counter about once a millisecond until it is zero or the deadline has passed, so a
// port that hangs while closing cannot block finalisation for ever. The acquire load pairs with
// the release decrement in RetireIoThread: once zero is seen, that thread's closing work is
// visible here.
void WaitForRetiredIo()
{
    const long long deadline = MonotonicNs() + kRetireWaitNs;
    while (__atomic_load_n(&g_nRetiring, __ATOMIC_ACQUIRE) != 0 && MonotonicNs() < deadline) {
        const timespec pause = {0, 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

// The entries are matched by position, so their order must follow the structure's.
// RemoteControl_AttachCallback uses this table as the base for each new one.
const VKREMOTE_CALLBACK_FUNCTIONS RemoteControl_DefaultCallbacks = {
    DefaultOnRequestComplete,
    DefaultOnProgressChanged,
    DefaultOnConnectionStateChanged,
    DefaultOnConnectionAborted,
    DefaultOnCheckModel,
    DefaultOnModelChanged,
    DefaultOnAnalyzerStateChanged,
    DefaultOnKeyin,
    DefaultOnScreenUpdated,
    DefaultOnMonHeaderReceived,
    DefaultOnMonDataReceived,
    DefaultOnMonTimeReceived,
    DefaultOnGetBlock,
    DefaultOnSetBlock,
    DefaultOnIntFrameReceived,
    DefaultOnDebugFrameReceived,
    DefaultOnDiagFrameReceived,
};

VK_RESULT RemoteControl_ClassInitialize(void)
{
    for (int i = 0; i < kStackClassCount; ++i) {
        VK_RESULT result = kStackClasses[i].pfnClassInitialize();
        if (VK_FAILED(result)) {
            // Undoes just the classes that were initialised, last one first. If the third (index
            // 2) fails, those at index 1 and 0 are finalised and the failed one is left out.
            while (--i >= 0)
                kStackClasses[i].pfnClassFinalize();
            return result;
        }
    }
    return VK_RESULT_NOERROR;
}

void RemoteControl_ClassFinalize(void)
{
    // Must come before the loop: the threads that close ports still need the classes finalised
    // there.
    WaitForRetiredIo();
    for (int i = kStackClassCount - 1; i >= 0; --i)
        kStackClasses[i].pfnClassFinalize();
}

// Returns a new controller that carries one reference for the caller, or null in *ppControl on
// failure once that pointer is known to be valid.
VK_RESULT RemoteControl_Create(RemoteControl** ppControl)
{
    if (ppControl == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppControl = nullptr;
    auto* pControl = static_cast<RemoteControl*>(VKAlloc(sizeof(RemoteControl)));
    if (pControl == nullptr)
        return VK_RESULT_OUTOFMEMORY;
    VK_RESULT result = RemoteControl_Initialize(pControl);
    if (VK_FAILED(result)) {
        // The memory is simply freed, since RemoteControl_Initialize has already taken back
        // whatever it set up.
        VKFree(pControl);
        return result;
    }
    RemoteControl_AddRef(pControl);
    *ppControl = pControl;
    return VK_RESULT_NOERROR;
}

// Sets up the lock, then the reference count, then the state. If the count fails, the lock is
// deleted again, so a failure leaves nothing for the caller to finalise.
VK_RESULT RemoteControl_Initialize(RemoteControl* pControl)
{
    VK_RESULT result = VKInitializeCriticalSection(&pControl->csControl);
    if (VK_FAILED(result))
        return result;
    result = RemoteObject_InitRef(&pControl->nRefCount, &pControl->mutexRef);
    if (VK_FAILED(result)) {
        VKDeleteCriticalSection(&pControl->csControl);
        return result;
    }
    pControl->timer.fRunning = 0;
    // The timer calls back with pContext, so these two must be in place before RemoteControl_Open
    // starts it.
    pControl->timer.pCallbacks = &TimerThreadCallback;
    pControl->timer.pContext = pControl;
    {
        // Nobody else sees the object yet; the lock keeps every access to its state under it.
        VKCriticalSectionLock lock(&pControl->csControl);
        pControl->nPhase = 0;
        pControl->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
        pControl->nStepCountdown = 0;
        pControl->pIo = nullptr;
        pControl->pCommands = nullptr;
        pControl->pPendingRequest = nullptr;
        pControl->pScreenRequest = nullptr;
        pControl->fFirmwareWriter = false;
        pControl->dwSystemState = 0;
        pControl->callbackParam = 0;
        pControl->callbacks = RemoteControl_DefaultCallbacks;
        pControl->dwFlags = 0;
        pControl->iSenseInterval = 100;
        pControl->fScreenModified = false;
        pControl->fScreenCompressed = true;
        pControl->nScreenCountdown = 0;
        // -1 is one of the values RemoteControl_SetRemoteOption accepts for this interval, outside
        // its range of 10 to 10000.
        pControl->iVramIntervalEffective = -1;
        pControl->iVramIntervalRequested = -1;
        pControl->nSetBlockRunning = 0;
        pControl->bLastFrameId = 0;
        pControl->bOwnFrameId = 0;
        pControl->vkDisconnectResult = VK_RESULT_NOERROR;
        // The same value that RemoteControl_GetRemoteSpeed hands out when it cannot report a
        // speed.
        pControl->iRemoteSpeed = 115;
        pControl->modelInfo.cbSize = sizeof(pControl->modelInfo);
    }
    RemoteLog_Printf(pControl, "Control object created\n");
    return VK_RESULT_NOERROR;
}

void RemoteControl_AddRef(RemoteControl* pControl)
{
    if (pControl != nullptr)
        RemoteObject_IncRef(&pControl->nRefCount, &pControl->mutexRef);
}

// Gives up one reference; the last one closes the port and frees the object. It must not be the
// last while the caller holds csControl, because RemoteControl_Finalize deletes that lock.
void RemoteControl_Release(RemoteControl* pControl)
{
    if (pControl == nullptr)
        return;
    if (RemoteObject_DecRef(&pControl->nRefCount, &pControl->mutexRef) != 0)
        return;
    RemoteControl_Finalize(pControl);
    VKFree(pControl);
}

void RemoteControl_Finalize(RemoteControl* pControl)
{
    // An application that releases without closing still gets its port closed.
    RemoteIo* pIo;
    {
        // The pointer is taken out under the lock but the port is closed after leaving it, since
        // closing waits for the port's thread, which may want this lock. For the same reason the
        // lock is deleted only after the port is down.
        VKCriticalSectionLock lock(&pControl->csControl);
        pIo = pControl->pIo;
        pControl->pIo = nullptr;
    }
    if (pIo != nullptr) {
        RemoteIo_Close(pIo);
        RemoteIo_Release(pIo);
    }
    RemoteObject_DestroyRef(&pControl->mutexRef);
    VKDeleteCriticalSection(&pControl->csControl);
    RemoteLog_Printf(pControl, "Control object destroyed\n");
}

// Hands out the port's I/O object with a reference that the caller must release. It fails while
// the controller has none, which is the case before opening and after closing.
VK_RESULT RemoteControl_GetIoObject(RemoteControl* pControl, RemoteIo** ppIo)
{
    if (ppIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    *ppIo = nullptr;
    if (pControl == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKCriticalSectionLock lock(&pControl->csControl);
    if (pControl->pIo == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // Counted while the lock is held, so that a close on another thread cannot release the object
    // between reading the pointer and adding the reference.
    RemoteIo_AddRef(pControl->pIo);
    *ppIo = pControl->pIo;
    return VK_RESULT_NOERROR;
}

// dwValid works both ways: the caller marks the fields it wants, and on return the bits still set
// name the fields filled in.
VK_RESULT RemoteControl_GetRemoteOption(RemoteControl* p, VKREMOTE_REMOTEOPTION* pOption)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    VKCriticalSectionLock lock(&p->csControl);
    // Clears bits this function does not know, so the caller can see that those fields were not
    // written.
    pOption->dwValid &= VKREMOTE_REMOTEOPTION_VALID_FLAGS | VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL |
                        VKREMOTE_REMOTEOPTION_VALID_VRAMINTERVAL;
    if ((pOption->dwValid & VKREMOTE_REMOTEOPTION_VALID_FLAGS) != 0)
        pOption->dwFlags = p->dwFlags;
    if ((pOption->dwValid & VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL) != 0)
        pOption->iSenseInterval = p->iSenseInterval;
    // Returns the interval that was asked for, not the one in effect, which is kept apart in
    // iVramIntervalEffective.
    if ((pOption->dwValid & VKREMOTE_REMOTEOPTION_VALID_VRAMINTERVAL) != 0)
        pOption->iVramInterval = p->iVramIntervalRequested;
    return VK_RESULT_NOERROR;
}

// Changes just the fields marked in dwValid. The checks come before the first store, so one bad
// value leaves every option as it was.
VK_RESULT RemoteControl_SetRemoteOption(RemoteControl* p, const VKREMOTE_REMOTEOPTION* pOption)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pOption == nullptr)
        return VK_RESULT_INVALIDARG;
    // Works on a copy, so the values checked are the values stored even if the caller's structure
    // changes in between.
    const VKREMOTE_REMOTEOPTION option = *pOption;
    const bool fFlags = (option.dwValid & VKREMOTE_REMOTEOPTION_VALID_FLAGS) != 0;
    const bool fSense = (option.dwValid & VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL) != 0;
    const bool fVram = (option.dwValid & VKREMOTE_REMOTEOPTION_VALID_VRAMINTERVAL) != 0;
    if (fSense && (option.iSenseInterval < 0 || option.iSenseInterval > 255))
        return VK_RESULT_INVALIDARG;
    // Takes -1, 0 or 10 to 10000; a value such as 5 is refused.
    if (fVram && !(option.iVramInterval == -1 || option.iVramInterval == 0 ||
                   (option.iVramInterval >= 10 && option.iVramInterval <= 10000)))
        return VK_RESULT_INVALIDARG;
    VKCriticalSectionLock lock(&p->csControl);
    if (fFlags)
        p->dwFlags = option.dwFlags;
    if (fSense)
        p->iSenseInterval = option.iSenseInterval;
    if (fVram) {
        p->iVramIntervalRequested = option.iVramInterval;
        RemoteControl_ResetVramInterval_(p);
    }
    return VK_RESULT_NOERROR;
}

// Copies the port options into a structure whose size the caller states in cbSize, so callers with
// a shorter or longer structure are served too. cbSize itself is left as given.
VK_RESULT RemoteControl_GetPortOption(RemoteControl* p, VKREMOTE_PORTOPTION* pOption)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    // The size must at least cover its own field; otherwise the subtractions below would wrap
    // around.
    if (pOption == nullptr || pOption->cbSize < sizeof pOption->cbSize)
        return VK_RESULT_INVALIDARG;
    const size_t cbCaller = pOption->cbSize;
    const size_t cbHead = sizeof pOption->cbSize;
    auto* pOut = reinterpret_cast<VK_BYTE*>(pOption);
    // Zeroes everything behind the size field first, so a caller with a longer structure finds
    // zeros in the fields not known here.
    std::memset(pOut + cbHead, 0, cbCaller - cbHead);
    const size_t cbCopy = (cbCaller < sizeof(VKREMOTE_PORTOPTION) ? cbCaller : sizeof(VKREMOTE_PORTOPTION)) - cbHead;
    VKCriticalSectionLock lock(&p->csControl);
    std::memcpy(pOut + cbHead, reinterpret_cast<const VK_BYTE*>(&p->portOption) + cbHead, cbCopy);
    return VK_RESULT_NOERROR;
}

// Stores the port options for the next RemoteControl_Open, which takes its own copy; a port
// already open is not touched from here.
VK_RESULT RemoteControl_SetPortOption(RemoteControl* p, const VKREMOTE_PORTOPTION* pOption)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pOption == nullptr || pOption->cbSize < sizeof pOption->cbSize)
        return VK_RESULT_INVALIDARG;
    VKREMOTE_PORTOPTION option;
    // Fields missing from a shorter caller structure stay zero, and cbSize is then set to the full
    // size, so the check and the stored copy deal with one complete layout.
    std::memset(&option, 0, sizeof option);
    const size_t cbCopy = pOption->cbSize < sizeof option ? pOption->cbSize : sizeof option;
    std::memcpy(&option, pOption, cbCopy);
    option.cbSize = sizeof option;
    const VK_RESULT result = RemoteIo_CheckPortOption(&option);
    if (VK_FAILED(result))
        return result;
    VKCriticalSectionLock lock(&p->csControl);
    p->portOption = option;
    return VK_RESULT_NOERROR;
}

// Installs the application's callbacks and its parameter. Each call starts from the defaults, so a
// slot left out or null goes back to its default even if an earlier call had set it. A null table
// restores the defaults and sets the parameter to 0.
VK_RESULT RemoteControl_AttachCallback(RemoteControl* p, const VKREMOTE_CALLBACK_FUNCTIONS* pFunctions,
                                       size_t cbFunctions, VK_INTPTR param)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    using Slot = void (*)();
    constexpr size_t kSlots = sizeof(VKREMOTE_CALLBACK_FUNCTIONS) / sizeof(Slot);
    // The table is handled as a plain array of function pointers; this stops the build when a
    // callback is added or removed without a look at this code.
    static_assert(kSlots == 17, "17 callback slots");
    VKREMOTE_CALLBACK_FUNCTIONS table = RemoteControl_DefaultCallbacks;
    VK_INTPTR tableParam = 0;
    if (pFunctions != nullptr) {
        tableParam = param;
        Slot given[kSlots];
        Slot merged[kSlots];
        std::memcpy(given, pFunctions, cbFunctions < sizeof given ? cbFunctions : sizeof given);
        std::memcpy(merged, &table, sizeof merged);
        // Takes just the slots that lie wholly inside the caller's table, since the rest of given
        // was not filled. With 8-byte pointers and cbFunctions = 20, slots 0 and 1 are taken and
        // the partial third is ignored.
        for (size_t i = 0; i < kSlots && (i + 1) * sizeof(Slot) <= cbFunctions; ++i) {
            if (given[i] != nullptr)
                merged[i] = given[i];
        }
        std::memcpy(&table, merged, sizeof table);
    }
    VKCriticalSectionLock lock(&p->csControl);
    // Functions and parameter change under one lock, so a callback made under that lock does not
    // see new functions with the old parameter.
    p->callbacks = table;
    p->callbackParam = tableParam;
    return VK_RESULT_NOERROR;
}

namespace {

// Whether the calling thread is inside the controller lock, that is inside a callback.
bool HoldsControlLock(RemoteControl* p)
{
    // Other threads may change the owner at the same time, hence the atomic read. Their changes do
    // not affect the answer, because the owner equals the calling thread only while that thread
    // itself holds the lock.
    const pthread_t owner = __atomic_load_n(&p->csControl.tidOwner, __ATOMIC_SEQ_CST);
    return owner != pthread_t() && pthread_equal(owner, pthread_self());
}

// What a retiring thread receives: a reference of its own on the controller and the I/O reference
// that RemoteControl_Close gave up. The thread releases both and frees the record.
struct RetiredIo {
    RemoteControl* pControl;
    RemoteIo* pIo;
};

// Closes the port, then drops the references and the record. The counter goes down last, because
// WaitForRetiredIo lets the classes be finalised as soon as it reads zero.
void* RetireIoThread(void* pArg)
{
    auto* pRetired = static_cast<RetiredIo*>(pArg);
    RemoteIo_Close(pRetired->pIo);
    RemoteIo_Release(pRetired->pIo);
    RemoteControl_Release(pRetired->pControl);
    VKFree(pRetired);
    __atomic_sub_fetch(&g_nRetiring, 1, __ATOMIC_RELEASE);
    return nullptr;
}

// Close called from inside a callback: the port thread may be the caller itself, with the
// I/O object's receiver still on its stack, or it may be waiting for the controller lock
// this thread holds. Either way the I/O object must outlive the event, so it is closed and
// released by a thread of its own, which holds the controller until then; the controller
// ignores every event once closed. False when no thread could be started.
bool RetireIoLater(RemoteControl* p, RemoteIo* pIo)
{
    auto* pRetired = static_cast<RetiredIo*>(VKAlloc(sizeof(RetiredIo)));
    if (pRetired == nullptr)
        return false;
    pRetired->pControl = p;
    pRetired->pIo = pIo;
    // The reference and the count are taken before the thread exists, since it may have finished
    // and given both back before pthread_create returns.
    RemoteControl_AddRef(p);
    __atomic_add_fetch(&g_nRetiring, 1, __ATOMIC_ACQ_REL);
    pthread_attr_t attr;
    bool fStarted = false;
    if (pthread_attr_init(&attr) == 0) {
        // Nobody joins this thread; g_nRetiring is the sole means of waiting for it.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        fStarted = pthread_create(&thread, &attr, RetireIoThread, pRetired) == 0;
        pthread_attr_destroy(&attr);
    }
    // Takes back the reference, the record and the count. The I/O object is untouched and still
    // belongs to the caller, which then closes it itself.
    if (!fStarted) {
        RemoteControl_Release(p);
        VKFree(pRetired);
        __atomic_sub_fetch(&g_nRetiring, 1, __ATOMIC_RELEASE);
    }
    return fStarted;
}

}  // namespace

// Opens the port in three stages: claim the object under the lock, create and open the port
// outside it, then publish the port and start the timer under the lock again.
VK_RESULT RemoteControl_Open(RemoteControl* p)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKREMOTE_PORTOPTION option;
    {
        VKCriticalSectionLock lock(&p->csControl);
        // fOpenClose covers the time spent outside the lock, when the phase still reads closed
        // although another thread is opening.
        if (p->nPhase != RC_PHASE_CLOSED || p->fOpenClose)
            return VK_RESULT_ALREADYOPEN;
        p->fOpenClose = true;
        option = p->portOption;
    }
    // The port is created, opened and on failure closed outside the controller lock: closing
    // waits for its thread, which may itself be waiting for that lock.
    RemoteIo* pIo = nullptr;
    VK_RESULT result = RemoteIo_Create(&pIo, p, &RemoteControl_IoEvents, &option);
    if (VK_SUCCEEDED(result))
        result = RemoteIo_Open(pIo);
    if (VK_SUCCEEDED(result)) {
        VKCriticalSectionLock lock(&p->csControl);
        p->pIo = pIo;
        p->nPhase = RC_PHASE_IDLE;
        p->nStepCountdown = 0;
        // Started last, when the port and the phase are in place. If it fails, both are withdrawn
        // under the same lock, so other threads do not get to see a half-open controller, and the
        // port is closed below.
        result = VKTimerThread_Start(&p->timer);
        if (VK_FAILED(result)) {
            p->pIo = nullptr;
            p->nPhase = RC_PHASE_CLOSED;
        }
    }
    if (VK_FAILED(result) && pIo != nullptr) {
        RemoteIo_Close(pIo);
        RemoteIo_Release(pIo);
    }
    // Reached on success and failure alike; without it, later opens and closes would be turned
    // away.
    VKCriticalSectionLock lock(&p->csControl);
    p->fOpenClose = false;
    return result;
}

// Closes the controller: stops the timer, detaches the port and reports the lost connection, then
// closes the port. It may be called from inside a callback, where the port's closing is passed to
// another thread.
VK_RESULT RemoteControl_Close(RemoteControl* p)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    {
        VKCriticalSectionLock lock(&p->csControl);
        // Also refuses a close made from a callback that this very close sets off, since
        // fOpenClose is already set by then.
        if (p->nPhase == RC_PHASE_CLOSED || p->fOpenClose)
            return VK_RESULT_INVALIDHANDLE;
        p->fOpenClose = true;
    }
    // Its last call aborts every running request and enters phase 0.
    VKTimerThread_Stop(&p->timer);
    RemoteIo* pIo;
    {
        VKCriticalSectionLock lock(&p->csControl);
        p->nPhase = RC_PHASE_CLOSED;
        p->nStepCountdown = 0;
        // Once detached here, the port can no longer be obtained through
        // RemoteControl_GetIoObject, and this function owns the controller's reference to it.
        pIo = p->pIo;
        p->pIo = nullptr;
        // A closed object has no connection, whatever state its last one was in.
        if (p->nConnectionState != VKREMOTE_CONNECTIONSTATE_NOCONNECT)
            RemoteControl_ChangeState_(p, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    }
    // The test has to stand outside the locked block, where the lock is held only if the caller
    // brought it along; inside, it would be true each time. Without a held lock, or when no thread
    // could be started, the port is closed right here.
    if (pIo != nullptr && !(HoldsControlLock(p) && RetireIoLater(p, pIo))) {
        RemoteIo_Close(pIo);
        RemoteIo_Release(pIo);
    }
    VKCriticalSectionLock lock(&p->csControl);
    p->fOpenClose = false;
    return VK_RESULT_NOERROR;
}

// Creates a request record for this controller and gives the application the address of the public
// part inside it, not of the record itself.
VK_RESULT RemoteControl_CreateRequest(RemoteControl* p, VKREMOTE_REQUEST** ppRequest)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (ppRequest == nullptr)
        return VK_RESULT_INVALIDARG;
    *ppRequest = nullptr;
    RemoteRequest* pRequest = nullptr;
    VK_RESULT result = RemoteRequest_Create(&pRequest, p);
    if (VK_FAILED(result))
        return result;
    *ppRequest = &pRequest->request;
    return VK_RESULT_NOERROR;
}

// Routes a request by its code. Connect and disconnect have paths of their own, and the remaining
// codes go out as commands.
VK_RESULT RemoteControl_Request(RemoteControl* p, RemoteRequest* pRequest)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pRequest == nullptr)
        return VK_RESULT_INVALIDARG;
    switch (pRequest->request.nCode) {
    case VKREMOTE_REQUEST_NOOPERATION:
        // Done at once: the result is stored and returned, and OnRequestComplete is not called.
        pRequest->request.vkResult = VK_RESULT_NOERROR;
        return VK_RESULT_NOERROR;
    case VKREMOTE_REQUEST_CONNECT:
        return RemoteControl_Connect_(p, pRequest);
    case VKREMOTE_REQUEST_DISCONNECT:
        return RemoteControl_Disconnect_(p, pRequest);
    default:
        break;
    }
    return RemoteControl_SubmitCommand_(p, pRequest);
}

// Looks for the running command of a request and cancels it. Only the ring of commands is
// searched; VK_RESULT_FALSE says that none of them is running this request.
VK_RESULT RemoteControl_Cancel(RemoteControl* p, RemoteRequest* pRequest)
{
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (pRequest == nullptr)
        return VK_RESULT_INVALIDARG;
    VKCriticalSectionLock lock(&p->csControl);
    RemoteCommand* pHead = p->pCommands;
    if (pHead == nullptr)
        return VK_RESULT_FALSE;
    RemoteCommand* pCommand = pHead;
    // The commands form a ring, so the walk ends on coming back to the head. The empty ring was
    // dealt with above, since the body runs before the first test.
    do {
        RemoteCommand_OwnerLockHeld_(pCommand);
        // A command at step 0 is idle and is passed over even if it still points to the request.
        // After a cancel the walk stops at once and reads no further links.
        if (pCommand->pRequest == pRequest && pCommand->nStep != 0) {
            RemoteCommand_Cancel(pCommand);
            return VK_RESULT_NOERROR;
        }
        pCommand = pCommand->pNext;
    } while (pCommand != pHead);
    return VK_RESULT_FALSE;
}

// Reports the speed of a connected remote. The default of 115 is written before the other checks,
// so *piSpeed holds a value even when the call fails.
VK_RESULT RemoteControl_GetRemoteSpeed(RemoteControl* p, int* piSpeed)
{
    if (piSpeed != nullptr)
        *piSpeed = 115;
    if (p == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    if (piSpeed == nullptr)
        return VK_RESULT_INVALIDARG;
    VKCriticalSectionLock lock(&p->csControl);
    if (p->nConnectionState != VKREMOTE_CONNECTIONSTATE_CONNECTED)
        return VK_RESULT_NOTREADY;
    *piSpeed = p->iRemoteSpeed;
    return VK_RESULT_NOERROR;
}

// Common end of a request: stores the result, settles the controller's own records and calls the
// application. RemoteCommand_Finish_ comes here with the controller lock already held, and the
// callback runs under it as well.
void RemoteControl_RequestComplete(RemoteControl* p, RemoteRequest* pRequest, VK_RESULT result)
{
    if (p == nullptr || pRequest == nullptr)
        return;
    VKREMOTE_REQUEST& r = pRequest->request;
    r.vkResult = result;
    RemoteControl_LogRequestEnd_(pRequest);
    bool fPendingReference = false;
    VKCriticalSectionLock lock(&p->csControl);
    // The controller's screen request ends in its own handler, and OnRequestComplete is not called
    // from here for it.
    if (pRequest == p->pScreenRequest) {
        RemoteControl_ScreenRequestComplete_(p, pRequest, result);
        return;
    }
    if (pRequest == p->pPendingRequest) {
        // Cleared before the callback, so the application finds the pending place free if it
        // submits a new request from there. The reference that went with it is remembered and
        // released after the callback.
        p->pPendingRequest = nullptr;
        fPendingReference = true;
    }
    if (r.nCode == VKREMOTE_REQUEST_SETBLOCK)
        RemoteControl_SetBlockEnded_(p);
    // The controller's reference keeps the record alive through the callback, even when the
    // application has already released its own.
    p->callbacks.OnRequestComplete(p->callbackParam, &r);
    if (fPendingReference)
        RemoteRequest_Release(pRequest);
}
