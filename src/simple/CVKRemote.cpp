#include "simple/CVKRemote.h"

#include <cstdint>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "capture/CaptureSaveFile.h"
#include "simple/VKPCMonitor.h"
#include "VKPC.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The inactivity time of the request timer.
constexpr std::chrono::milliseconds kRequestIdle{1000};
// The first allocation of the receive buffer; it grows as blocks arrive.
constexpr size_t kInitialBuffer = 64 * 1024;
// Largest single growth step of the receive buffer.
constexpr size_t kMaxGrowthStep = 0x40000000;
// How often a producer waiting for the hand-off slot looks at the stop flag.
constexpr std::chrono::milliseconds kSlotPoll{50};
// How long the idle callback thread sleeps between looks.
constexpr std::chrono::milliseconds kThreadIdle{1000};
// How long a new measurement's start waits for the previous measurement's last delivery.
constexpr std::chrono::milliseconds kDeliveryEnd{10000};

// A block that was waiting for the hand-off slot when the measurement was stopped: it arrived
// before the stop, so it is delivered after the block in the callback instead of being dropped,
// and the remote stack's thread goes on at once. Guarded by the callback mutex.
BYTE* g_pStoppedBlock = nullptr;
DWORD g_cbStoppedBlock = 0;

int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// "Current whole second + n": the real-time clock's seconds plus n, with fixed nanoseconds,
// turned into a point on the steady clock so that a clock change cannot stretch the wait.
SteadyClock::time_point WholeSecondDeadline(int nSeconds, long nNanos)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t remainingNs = (static_cast<int64_t>(nSeconds) * 1000000000LL + nNanos) - now.tv_nsec;
    return SteadyClock::now() + std::chrono::nanoseconds(remainingNs > 0 ? remainingNs : 0);
}

bool IsReadBlockItem(VK_DWORD item)
{
    switch (item) {
    case VKREMOTE_ITEMCODE_SETUPBLOCK:
    case VKREMOTE_ITEMCODE_TABLEBLOCK:
    case VKREMOTE_ITEMCODE_TABLEBLOCK2:
    case VKREMOTE_ITEMCODE_PROGRAMBLOCK:
    case VKREMOTE_ITEMCODE_MONDATAHEAD:
    case VKREMOTE_ITEMCODE_MONDATABODY:
    case VKREMOTE_ITEMCODE_WAVDATAHEAD:
    case VKREMOTE_ITEMCODE_WAVDATABODY:
    case VKREMOTE_ITEMCODE_BERTDATA:
        return true;
    default:
        return (item >= VKREMOTE_ITEMCODE_TIMER0 && item <= VKREMOTE_ITEMCODE_TIMER0 + 3) ||
               (item >= VKREMOTE_ITEMCODE_COUNTER0 && item <= VKREMOTE_ITEMCODE_COUNTER0 + 3);
    }
}

bool IsSendBlockItem(VK_DWORD item)
{
    return item == VKREMOTE_ITEMCODE_SETUPBLOCK || item == VKREMOTE_ITEMCODE_TABLEBLOCK ||
           item == VKREMOTE_ITEMCODE_TABLEBLOCK2 || item == VKREMOTE_ITEMCODE_PROGRAMBLOCK;
}

// What the capture file writer asks of the wrapper: the capture description at the end of a
// saved measurement, and the stop when the size limit is reached.
bool FetchDescriptionForSave(BYTE* pBuffer, DWORD cbMax, DWORD* pcb)
{
    if (global_this_pointer == nullptr || pcb == nullptr)
        return false;
    *pcb = cbMax;
    return global_this_pointer->GetMonDataHead(pBuffer, pcb) == VK_RESULT_NOERROR;
}

bool StopMeasureForSave()
{
    return global_this_pointer != nullptr && global_this_pointer->StopMeasure() == VK_RESULT_NOERROR;
}

}  // namespace

CVKRemote* CVKRemote::m_pThis = nullptr;
CVKRemote* global_this_pointer = nullptr;

CVKRemote::CVKRemote()
    : m_ModelSelection{0, 0}, m_AnalyzerState(0), m_buffer(nullptr), m_pRemote(nullptr), m_buffer_max(0),
      m_buffer_size(0), m_requestsuccess(FALSE), m_is_abort(FALSE), m_savestate(SAVESTATE_NO_START),
      bProgressCallback(FALSE), m_hCallbackThread(), m_bThreadKill(FALSE), m_CallbackData(nullptr), m_CallbackLength(0),
      m_bCallbackOK(TRUE), m_bStopped(FALSE)
{
    VKRemote_Initialize();
    m_pThis = this;
    global_this_pointer = this;
    // The receive buffer starts small and grows with the blocks, so loading the library costs
    // almost no memory; a failed first allocation is retried when the first block arrives.
    m_buffer = static_cast<BYTE*>(std::malloc(kInitialBuffer));
    if (m_buffer != nullptr)
        m_buffer_size = static_cast<DWORD>(kInitialBuffer);
    VKCAPTURE::SetSaveFileHooks({&FetchDescriptionForSave, &StopMeasureForSave});
    LOG_OUTPUT_("*** start callback ***\r\n");
    m_fThreadStarted = pthread_create(&m_hCallbackThread, nullptr, &CVKRemote::ThreadFunc, this) == 0;
}

CVKRemote::~CVKRemote()
{
    // An automatic stop of the capture file writer still calls StopMeasure on this object.
    VKCAPTURE::WaitAutoStopIdle(16000);
    m_bCallbackOK = FALSE;
    {
        std::lock_guard<std::mutex> g(m_hCallbackWait_m);
        m_bThreadKill = TRUE;
    }
    m_hCallbackWait.notify_all();
    LOG_OUTPUT_("*** waiting join ***\r\n");
    if (m_fThreadStarted)
        pthread_join(m_hCallbackThread, nullptr);
    LOG_OUTPUT_("*** done ***\r\n");
    if (m_savestate == SAVESTATE_START) {
        CloseSaveFile();
        m_savestate = SAVESTATE_CLOSE;
    }
    if (m_pRemote != nullptr) {
        // An open connection must be closed before the last release.
        VKRemote_Close(m_pRemote);
        VKRemote_Release(m_pRemote);
        m_pRemote = nullptr;
    }
    std::free(m_buffer);
    m_buffer = nullptr;
    std::free(m_CallbackData);
    m_CallbackData = nullptr;
    std::free(g_pStoppedBlock);
    g_pStoppedBlock = nullptr;
    VKRemote_Finalize();
    if (global_this_pointer == this)
        global_this_pointer = nullptr;
    if (m_pThis == this)
        m_pThis = nullptr;
}

void CVKRemote::LOG_OUTPUT_(const char* format, ...) { (void)format; }

int CVKRemote::ErrorCheck()
{
    if (m_pRemote == nullptr) {
        LOG_OUTPUT_("*** No Initialized ***\r\n");
        return -1;
    }
    return 0;
}

DWORD CVKRemote::GetModelId() { return m_ModelSelection.dwModel; }

BOOL CVKRemote::IsAbort() { return m_is_abort; }

HRESULT CVKRemote::Initialize()
{
    // Every connection gets a fresh remote object; the one of an earlier connection is closed
    // and released here so that reconnecting does not leak it.
    if (m_pRemote != nullptr) {
        VKRemote_Close(m_pRemote);
        VKRemote_Release(m_pRemote);
        m_pRemote = nullptr;
    }
    VKREMOTE* pRemote = nullptr;
    if (VK_FAILED(VKRemote_Create(&pRemote)))
        return VK_RESULT_FAILED;
    if (VK_FAILED(VKRemote_SetPortOption(pRemote, &g_PortOption))) {
        VKRemote_Release(pRemote);
        return VK_RESULT_FAILED;
    }
    VKREMOTE_CALLBACK_FUNCTIONS fn = {
        &CVKRemote::OnRequestComplete,
        &CVKRemote::OnProgressChanged,
        &CVKRemote::OnConnectionStateChanged,
        &CVKRemote::OnConnectionAborted,
        &CVKRemote::OnCheckModel,
        &CVKRemote::OnModelChanged,
        &CVKRemote::OnAnalyzerStateChanged,
        &CVKRemote::OnKeyin,
        &CVKRemote::OnScreenUpdated,
        &CVKRemote::OnMonHeaderReceived,
        &CVKRemote::OnMonDataReceived,
        &CVKRemote::OnMonTimeReceived,
        &CVKRemote::OnGetBlock,
        &CVKRemote::OnSetBlock,
        &CVKRemote::OnIntFrameReceived,
        &CVKRemote::OnDebugFrameReceived,
        &CVKRemote::OnDiagFrameReceived,
    };
    VKRemote_AttachCallback(pRemote, &fn, sizeof fn, static_cast<VK_INTPTR>(0xAA5533CC));
    m_ModelSelection = {0, 0};
    m_AnalyzerState = 0;
    m_pRemote = pRemote;
    return VK_RESULT_NOERROR;
}

// ---- request pairs ----

void CVKRemote::Expect_(std::mutex& m, PairState& s, VKREMOTE_REQUEST* pRequest)
{
    std::lock_guard<std::mutex> g(m);
    s.pExpected = pRequest;
    s.fSignalled = false;
    s.vkResult = VK_RESULT_NOERROR;
}

bool CVKRemote::Complete_(std::mutex& m, std::condition_variable& cv, PairState& s, VKREMOTE_REQUEST* pRequest,
                          VK_RESULT vkResult)
{
    {
        std::lock_guard<std::mutex> g(m);
        // A completion of an earlier, abandoned request must not end the current wait.
        if (pRequest != nullptr && s.pExpected != pRequest)
            return false;
        s.fSignalled = true;
        s.vkResult = vkResult;
    }
    cv.notify_all();
    return true;
}

int CVKRemote::WaitPair_(std::mutex& m, std::condition_variable& cv, PairState& s, int nSeconds, long nNanos,
                         const char* pszName, const char* pszFailed)
{
    LOG_OUTPUT_("-- %s\r\n", pszName);
    const SteadyClock::time_point deadline = WholeSecondDeadline(nSeconds, nNanos);
    std::unique_lock<std::mutex> g(m);
    if (!cv.wait_until(g, deadline, [&] { return s.fSignalled; })) {
        LOG_OUTPUT_("-- %s-%s\r\n", pszName, pszFailed);
        return VK_RESULT_FAILED;
    }
    LOG_OUTPUT_("-- %s-ok\r\n", pszName);
    return 0;
}

void CVKRemote::WaitRestartRead() { Complete_(m_hReadComplete_m, m_hReadComplete, m_read, nullptr, VK_RESULT_NOERROR); }

void CVKRemote::WaitRestartConnect()
{
    Complete_(m_hConnectComplete_m, m_hConnectComplete, m_connect, nullptr, VK_RESULT_NOERROR);
}

void CVKRemote::WaitRestartGetMeasure()
{
    Complete_(m_hGetMeasureComplete_m, m_hGetMeasureComplete, m_measure, nullptr, VK_RESULT_NOERROR);
}

void CVKRemote::WaitRestartEmulationKey()
{
    Complete_(m_hEmulationKeyComplete_m, m_hEmulationKeyComplete, m_key, nullptr, VK_RESULT_NOERROR);
}

int CVKRemote::WaitingConnect()
{
    return WaitPair_(m_hConnectComplete_m, m_hConnectComplete, m_connect, 5, 0, "WaitingConnect", "timeout");
}

int CVKRemote::WaitingGetMeasure()
{
    return WaitPair_(m_hGetMeasureComplete_m, m_hGetMeasureComplete, m_measure, 2, 500000000L, "WaitingGetMeasure",
                     "ng");
}

int CVKRemote::WaitingEmulationKey()
{
    return WaitPair_(m_hEmulationKeyComplete_m, m_hEmulationKeyComplete, m_key, 2, 500000000L, "WaitingEmulationKey",
                     "ng");
}

// ---- request timer ----

int CVKRemote::StartTimer()
{
    m_timerDeadline = SteadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kRequestIdle).count();
    return 1;
}

void CVKRemote::StopTimer() { m_timerDeadline = 0; }

// Only the awaited request's own progress re-arms the timer, and only while it is armed.
void CVKRemote::RearmTimer_(const VKREMOTE_REQUEST* pRequest)
{
    std::lock_guard<std::mutex> g(m_hReadComplete_m);
    if (m_read.pExpected == pRequest && m_timerDeadline.load(std::memory_order_relaxed) != 0)
        m_timerDeadline = SteadyNowNs() + std::chrono::duration_cast<std::chrono::nanoseconds>(kRequestIdle).count();
}

// Runs on the waiting thread when the timer expires (called with the read mutex held).
void CVKRemote::TimerProc()
{
    LOG_OUTPUT_("* SetEvent:TimerProc\r\n");
    m_requestsuccess = FALSE;
    m_read.fSignalled = true;
    m_read.vkResult = VK_RESULT_TIMEOUT;
    m_timerDeadline = 0;
}

int CVKRemote::WaitingRead()
{
    LOG_OUTPUT_("-- WaitingRead\r\n");
    // Without an armed timer only the fixed deadline can end the wait.
    const SteadyClock::time_point backstop = WholeSecondDeadline(10, 500000000L);
    std::unique_lock<std::mutex> g(m_hReadComplete_m);
    while (!m_read.fSignalled) {
        const int64_t deadline = m_timerDeadline.load();
        if (deadline == 0) {
            if (m_hReadComplete.wait_until(g, backstop) == std::cv_status::timeout && !m_read.fSignalled) {
                LOG_OUTPUT_("-- WaitingRead-ng\r\n");
                return VK_RESULT_FAILED;
            }
            continue;
        }
        const int64_t now = SteadyNowNs();
        if (now >= deadline) {
            TimerProc();
            break;
        }
        m_hReadComplete.wait_for(g, std::chrono::nanoseconds(deadline - now));
    }
    LOG_OUTPUT_("-- WaitingRead-ok\r\n");
    return 0;
}

HRESULT CVKRemote::WaitRequestComplete(int WaitMulti)
{
    (void)WaitMulti;
    VKREMOTE_REQUEST* pRequest = nullptr;
    {
        std::lock_guard<std::mutex> g(m_hReadComplete_m);
        pRequest = m_read.pExpected;
    }
    if (!StartTimer()) {
        LOG_OUTPUT_("timerid ZERO *");
        return VK_RESULT_FAILED;
    }
    const int waited = WaitingRead();
    StopTimer();
    VK_RESULT vkResult;
    bool fCompleted;
    {
        std::lock_guard<std::mutex> g(m_hReadComplete_m);
        vkResult = m_read.vkResult;
        // From here on no completion or piece of this request is taken any more.
        m_read.pExpected = nullptr;
        if (waited != 0)
            m_requestsuccess = FALSE;
        fCompleted = m_requestsuccess != FALSE;
    }
    if (waited != 0)
        LOG_OUTPUT_("*** TIME OUT ***");
    else if (!fCompleted)
        LOG_OUTPUT_("- but m_hReadComplete is Disabled : TIMEOUT");
    if (!fCompleted) {
        // Cancelling takes the remote object's lock, so once it returns no callback of the
        // request is running or will run: nothing more reaches the receive buffer.
        if (pRequest != nullptr && m_pRemote != nullptr)
            VKRemote_Cancel(m_pRemote, pRequest);
        vkResult = VK_RESULT_TIMEOUT;
    }
    if (pRequest != nullptr)
        VKRemote_ReleaseRequest(pRequest);
    return vkResult;
}

// Submits a request waited on by the read pair. The pair keeps the record (one reference)
// until WaitRequestComplete has finished with it, so a stalled request can be cancelled.
HRESULT CVKRemote::SubmitRead_(VKREMOTE_REQUEST* pRequest)
{
    m_requestsuccess = FALSE;
    Expect_(m_hReadComplete_m, m_read, pRequest);
    const VK_RESULT submitted = VKRemote_Request(m_pRemote, pRequest);
    if (VK_FAILED(submitted)) {
        // A refused submission gets no completion: fail at once with its reason.
        Expect_(m_hReadComplete_m, m_read, nullptr);
        VKRemote_ReleaseRequest(pRequest);
        return submitted;
    }
    return WaitRequestComplete(0);
}

// ---- connection ----

HRESULT CVKRemote::Connect()
{
    if (m_pRemote == nullptr)
        return VK_RESULT_FAILED;
    if (VK_FAILED(VKRemote_Open(m_pRemote)))
        return VK_RESULT_FAILED;
    VKREMOTE_REQUEST* pRequest = nullptr;
    if (VK_FAILED(VKRemote_CreateRequest(m_pRemote, &pRequest)) || pRequest == nullptr) {
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    pRequest->nCode = VKREMOTE_REQUEST_CONNECT;
    Expect_(m_hConnectComplete_m, m_connect, pRequest);
    const VK_RESULT submitted = VKRemote_Request(m_pRemote, pRequest);
    VKRemote_ReleaseRequest(pRequest);
    if (VK_FAILED(submitted)) {
        Expect_(m_hConnectComplete_m, m_connect, nullptr);
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    const int waited = WaitingConnect();
    VK_RESULT vkResult;
    {
        std::lock_guard<std::mutex> g(m_hConnectComplete_m);
        vkResult = m_connect.vkResult;
        m_connect.pExpected = nullptr;
    }
    if (waited != 0 || VK_FAILED(vkResult)) {
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    m_is_abort = FALSE;
    VKREMOTE_REMOTEOPTION ro{};
    if (VKRemote_GetRemoteOption(m_pRemote, &ro) != VK_RESULT_NOERROR) {
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    ro.dwValid |= VKREMOTE_REMOTEOPTION_VALID_VRAMINTERVAL;
    ro.iVramInterval = 300;
    if (VKRemote_SetRemoteOption(m_pRemote, &ro) != VK_RESULT_NOERROR) {
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    return VK_RESULT_NOERROR;
}

HRESULT CVKRemote::Disconnect()
{
    if (m_pRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKREMOTE_REQUEST* pRequest = nullptr;
    if (VK_FAILED(VKRemote_CreateRequest(m_pRemote, &pRequest)) || pRequest == nullptr) {
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    pRequest->nCode = VKREMOTE_REQUEST_DISCONNECT;
    m_requestsuccess = FALSE;
    Expect_(m_hReadComplete_m, m_read, pRequest);
    if (VK_FAILED(VKRemote_Request(m_pRemote, pRequest))) {
        Expect_(m_hReadComplete_m, m_read, nullptr);
        VKRemote_ReleaseRequest(pRequest);
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    // Whether the analyzer confirmed or not, the connection is closed.
    WaitRequestComplete(0);
    VKRemote_Close(m_pRemote);
    return VK_RESULT_NOERROR;
}

// ---- system state and keys ----

HRESULT CVKRemote::ShortRequest_(VKREMOTE_REQUEST* pRequest, std::mutex& m, PairState& s, int (CVKRemote::*waiting)())
{
    Expect_(m, s, pRequest);
    const VK_RESULT submitted = VKRemote_Request(m_pRemote, pRequest);
    VKRemote_ReleaseRequest(pRequest);
    if (VK_FAILED(submitted)) {
        Expect_(m, s, nullptr);
        return submitted;
    }
    const int waited = (this->*waiting)();
    VK_RESULT vkResult;
    {
        std::lock_guard<std::mutex> g(m);
        vkResult = s.vkResult;
        s.pExpected = nullptr;
    }
    if (waited != 0) {
        // No answer within the deadline: the link is taken as dead.
        VKRemote_Close(m_pRemote);
        return VK_RESULT_FAILED;
    }
    return vkResult;
}

HRESULT CVKRemote::GetMeasuringState(BOOL* fMeasuring)
{
    if (m_pRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKREMOTE_REQUEST* pRequest = nullptr;
    VK_RESULT vkResult = VKRemote_CreateRequest(m_pRemote, &pRequest);
    if (VK_FAILED(vkResult) || pRequest == nullptr)
        return VK_FAILED(vkResult) ? vkResult : VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_GETDWORD;
    pRequest->DWordValue.dwItem = VKREMOTE_ITEMCODE_SYSTEMSTATE;
    pRequest->DWordValue.fValid = false;
    vkResult = ShortRequest_(pRequest, m_hGetMeasureComplete_m, m_measure, &CVKRemote::WaitingGetMeasure);
    if (VK_FAILED(vkResult))
        return vkResult;
    DWORD state;
    {
        std::lock_guard<std::mutex> g(m_hGetMeasureComplete_m);
        state = m_dwSystemState;
    }
    if (m_buffer != nullptr && m_buffer_size >= 4)
        std::memcpy(m_buffer, &state, 4);
    if (fMeasuring != nullptr)
        *fMeasuring = (state & VKREMOTE_SYSTEMSTATE_RUN) != 0 ? 1 : 0;
    return VK_RESULT_NOERROR;
}

BOOL CVKRemote::IsRunning()
{
    BOOL fRunning = FALSE;
    if (GetMeasuringState(&fRunning) != VK_RESULT_NOERROR)
        return TRUE;
    return fRunning ? TRUE : FALSE;
}

HRESULT CVKRemote::EmulationKey(DWORD dwCode)
{
    if (m_pRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKREMOTE_REQUEST* pRequest = nullptr;
    VK_RESULT vkResult = VKRemote_CreateRequest(m_pRemote, &pRequest);
    if (VK_FAILED(vkResult) || pRequest == nullptr)
        return VK_FAILED(vkResult) ? vkResult : VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_KEY;
    pRequest->Key.dwCode = dwCode;
    return ShortRequest_(pRequest, m_hEmulationKeyComplete_m, m_key, &CVKRemote::WaitingEmulationKey);
}

HRESULT CVKRemote::GetScreen(BYTE* VramDataRaw, DWORD size)
{
    if (m_pRemote == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    VKRemote_GetVram(m_pRemote, VramDataRaw, size);
    return VK_RESULT_NOERROR;
}

// ---- run and stop ----

HRESULT CVKRemote::Measure_(bool fRun)
{
    VKREMOTE_REQUEST* pRequest = nullptr;
    const VK_RESULT vkResult = VKRemote_CreateRequest(m_pRemote, &pRequest);
    if (VK_FAILED(vkResult) || pRequest == nullptr)
        return VK_FAILED(vkResult) ? vkResult : VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_MEASURE;
    pRequest->Measure.fRun = fRun;
    return SubmitRead_(pRequest);
}

HRESULT CVKRemote::StartMeasure_(SAVESTATE state, const char* pszRunningTrace)
{
    BOOL fRunning = FALSE;
    if (GetMeasuringState(&fRunning) != VK_RESULT_NOERROR || fRunning) {
        LOG_OUTPUT_("%s", pszRunningTrace);
        return VK_RESULT_FAILED;
    }
    m_savestate = state;
    return Measure_(true);
}

HRESULT CVKRemote::StartMeasure()
{
    if (ErrorCheck() != 0) {
        LOG_OUTPUT_("*** StartMeasure starterror ***\r\n");
        return VK_RESULT_FAILED;
    }
    return StartMeasure_(SAVESTATE_NOSAVE, "*** StartMeasure Running error ***\r\n");
}

HRESULT CVKRemote::StartMeasureSave(char* sFilename, uint32_t iSize)
{
    if (ErrorCheck() != 0)
        return VK_RESULT_FAILED;
    if (iSize == 0 || iSize > 0x40000000u || sFilename == nullptr)
        return VK_RESULT_INVALIDARG;
    BOOL fRunning = FALSE;
    if (GetMeasuringState(&fRunning) != VK_RESULT_NOERROR || fRunning) {
        LOG_OUTPUT_("*** StartMeasure Running error ***\r\n");
        return VK_RESULT_FAILED;
    }
    if (!CreateSaveFile(sFilename, static_cast<int>(iSize)))
        return VK_RESULT_FILEEXIST;
    m_savestate = SAVESTATE_START;
    m_bStopped = FALSE;
    return Measure_(true);
}

void CVKRemote::EndStoppedDelivery()
{
    std::unique_lock<std::mutex> g(m_hCallbackWait_m);
    std::free(g_pStoppedBlock);
    g_pStoppedBlock = nullptr;
    g_cbStoppedBlock = 0;
    // From inside the application's callback the delivery in progress is the caller's own.
    if (!m_fThreadStarted || pthread_equal(pthread_self(), m_hCallbackThread))
        return;
    m_hCallbackWait.wait_for(g, kDeliveryEnd, [this] { return m_bCallbackOK || m_bThreadKill; });
}

HRESULT CVKRemote::StartMeasureCallBack(BOOL bProgress)
{
    if (ErrorCheck() != 0)
        return VK_RESULT_FAILED;
    EndStoppedDelivery();
    BOOL fRunning = FALSE;
    if (GetMeasuringState(&fRunning) != VK_RESULT_NOERROR || fRunning) {
        LOG_OUTPUT_("*** StartMeasureCallBack Running error ***\r\n");
        return VK_RESULT_FAILED;
    }
    m_savestate = SAVESTATE_CALLBACK;
    m_bStopped = FALSE;
    bProgressCallback = bProgress;
    return Measure_(true);
}

HRESULT CVKRemote::StopMeasure()
{
    if (ErrorCheck() != 0)
        return VK_RESULT_FAILED;
    {
        // Under the callback mutex, so a producer waiting for the hand-off slot sees it.
        std::lock_guard<std::mutex> g(m_hCallbackWait_m);
        m_bStopped = TRUE;
    }
    m_hCallbackWait.notify_all();
    // The analyzer is stopped before the capture file is completed: the description fetched for
    // the file is then that of the finished measurement, and its answer does not queue behind
    // monitor data still streaming in (blocks arriving meanwhile are dropped by m_bStopped).
    const HRESULT hr = Measure_(false);
    bool fSaveFailed = false;
    if (m_savestate == SAVESTATE_START || m_savestate == SAVESTATE_STOP) {
        CloseSaveFile();
        m_savestate = SAVESTATE_CLOSE;
        // A capture file write that failed fails the measurement's stop.
        fSaveFailed = SaveFileError() != 0;
    }
    return hr == VK_RESULT_NOERROR && fSaveFailed ? VK_RESULT_FAILED : hr;
}

// ---- block requests ----

HRESULT CVKRemote::GetRequest(DWORD itemcode, DWORD dwSize, int WaitMulti)
{
    (void)WaitMulti;
    if (ErrorCheck() != 0)
        return VK_RESULT_FAILED;
    m_buffer_max = 0;
    m_requestsuccess = FALSE;
    VKREMOTE_REQUEST* pRequest = nullptr;
    if (VK_FAILED(VKRemote_CreateRequest(m_pRemote, &pRequest)) || pRequest == nullptr)
        return VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_GETBLOCK;
    pRequest->UserParam = 0;
    pRequest->GetBlock.dwItem = itemcode;
    pRequest->GetBlock.pDestination = nullptr;
    pRequest->GetBlock.cbSize = dwSize;
    return SubmitRead_(pRequest);
}

HRESULT CVKRemote::RequestSend(DWORD dwItem, void* pBuffer, DWORD dwSize)
{
    if (ErrorCheck() != 0)
        return VK_RESULT_FAILED;
    if (pBuffer == nullptr)
        return VK_RESULT_INVALIDPOINTER;
    {
        // No request of the read pair is expected now, so no OnSetBlock reads the copy.
        std::lock_guard<std::mutex> g(m_hReadComplete_m);
        try {
            m_sendData.assign(static_cast<const BYTE*>(pBuffer), static_cast<const BYTE*>(pBuffer) + dwSize);
        } catch (const std::bad_alloc&) {
            return VK_RESULT_OUTOFMEMORY;
        }
    }
    VKREMOTE_REQUEST* pRequest = nullptr;
    const VK_RESULT vkResult = VKRemote_CreateRequest(m_pRemote, &pRequest);
    if (VK_FAILED(vkResult) || pRequest == nullptr)
        return VK_FAILED(vkResult) ? vkResult : VK_RESULT_FAILED;
    pRequest->nCode = VKREMOTE_REQUEST_SETBLOCK;
    pRequest->UserParam = reinterpret_cast<VK_INTPTR>(pBuffer);
    pRequest->SetBlock.dwItem = dwItem;
    // The data comes through OnSetBlock from the wrapper's copy.
    pRequest->SetBlock.pSource = nullptr;
    pRequest->SetBlock.cbSize = dwSize;
    const HRESULT hr = SubmitRead_(pRequest);
    // Finished or abandoned, the request takes nothing more from the copy.
    std::lock_guard<std::mutex> g(m_hReadComplete_m);
    std::vector<BYTE>().swap(m_sendData);
    return hr;
}

bool CVKRemote::Grow_(size_t cbNeeded)
{
    if (cbNeeded <= m_buffer_size && m_buffer != nullptr)
        return true;
    if (cbNeeded > 0xFFFFFFFFu)
        return false;
    // Grown in 64 bits: with a 32-bit size_t the steps would wrap past 4 GiB and never end.
    uint64_t cbNew = m_buffer_size < kInitialBuffer ? kInitialBuffer : m_buffer_size;
    while (cbNew < cbNeeded)
        cbNew = cbNew > kMaxGrowthStep ? cbNew + kMaxGrowthStep : cbNew * 2;
    if (cbNew > 0xFFFFFFFFu || cbNew > SIZE_MAX)
        cbNew = cbNeeded;
    BYTE* p = static_cast<BYTE*>(std::realloc(m_buffer, static_cast<size_t>(cbNew)));
    if (p == nullptr)
        return false;
    m_buffer = p;
    m_buffer_size = static_cast<DWORD>(cbNew);
    return true;
}

// ---- callbacks ----

void CVKRemote::OnRequestComplete(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest)
{
    (void)Param;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || pRequest == nullptr)
        return;
    const VK_RESULT vkResult = pRequest->vkResult;
    switch (pRequest->nCode) {
    case VKREMOTE_REQUEST_CONNECT:
        // A connection that failed ends the connect wait at once instead of at its deadline.
        if (VK_FAILED(vkResult))
            Complete_(p->m_hConnectComplete_m, p->m_hConnectComplete, p->m_connect, pRequest, vkResult);
        break;
    case VKREMOTE_REQUEST_KEY:
        Complete_(p->m_hEmulationKeyComplete_m, p->m_hEmulationKeyComplete, p->m_key, pRequest, vkResult);
        break;
    case VKREMOTE_REQUEST_GETBLOCK:
        if (!IsReadBlockItem(pRequest->GetBlock.dwItem))
            break;
        [[fallthrough]];
    case VKREMOTE_REQUEST_SETBLOCK:
        if (pRequest->nCode == VKREMOTE_REQUEST_SETBLOCK && !IsSendBlockItem(pRequest->SetBlock.dwItem))
            break;
        [[fallthrough]];
    case VKREMOTE_REQUEST_DISCONNECT:
    case VKREMOTE_REQUEST_MEASURE:
    case VKREMOTE_REQUEST_SETDATETIME:
    case VKREMOTE_REQUEST_GETDATETIME: {
        std::unique_lock<std::mutex> g(p->m_hReadComplete_m);
        if (p->m_read.pExpected != pRequest)
            break;  // late: its waiter has given up, and nothing of it reaches the caller
        if (pRequest->nCode == VKREMOTE_REQUEST_GETDATETIME)
            p->m_stDateTime = pRequest->DateTime.stTime;
        p->m_requestsuccess = TRUE;
        p->m_read.fSignalled = true;
        p->m_read.vkResult = vkResult;
        g.unlock();
        p->LOG_OUTPUT_("-- WaitingRead-set\r\n");
        p->m_hReadComplete.notify_all();
        break;
    }
    case VKREMOTE_REQUEST_GETDWORD:
        if (pRequest->DWordValue.dwItem == VKREMOTE_ITEMCODE_SYSTEMSTATE) {
            {
                std::lock_guard<std::mutex> g(p->m_hGetMeasureComplete_m);
                if (p->m_measure.pExpected != pRequest)
                    break;
                p->m_dwSystemState = pRequest->DWordValue.dwGet;
            }
            Complete_(p->m_hGetMeasureComplete_m, p->m_hGetMeasureComplete, p->m_measure, pRequest, vkResult);
        }
        break;
    default:
        break;
    }
}

void CVKRemote::OnProgressChanged(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest, VK_DWORD dwCurrent, VK_DWORD dwTotal)
{
    (void)Param;
    (void)dwCurrent;
    (void)dwTotal;
    if (global_this_pointer != nullptr && pRequest != nullptr)
        global_this_pointer->RearmTimer_(pRequest);
}

void CVKRemote::OnConnectionStateChanged(VK_INTPTR Param, int iState)
{
    (void)Param;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || iState != VKREMOTE_CONNECTIONSTATE_CONNECTED)
        return;
    p->LOG_OUTPUT_("-- WaitingConnect-set\r\n");
    Complete_(p->m_hConnectComplete_m, p->m_hConnectComplete, p->m_connect, nullptr, VK_RESULT_NOERROR);
}

void CVKRemote::OnConnectionAborted(VK_INTPTR Param, VK_RESULT leResult)
{
    (void)Param;
    (void)leResult;
    if (global_this_pointer != nullptr)
        global_this_pointer->m_is_abort = TRUE;
}

namespace {

void StoreModel(const VKREMOTE_MODELINFO* pModelInfo)
{
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || pModelInfo == nullptr)
        return;
    p->m_ModelSelection.dwModel = pModelInfo->dwModel;
    // The LANE variants are handled with the XB7E layout whatever board they report.
    if (pModelInfo->dwModel == VK_MODEL_KAPPA2_LANE || pModelInfo->dwModel == VK_MODEL_KAPPA2A_LANE)
        p->m_ModelSelection.dwExboard = VK_EXBOARD_XB7E;
    else
        p->m_ModelSelection.dwExboard = pModelInfo->dwExboard;
}

}  // namespace

VK_BOOL CVKRemote::OnCheckModel(VK_INTPTR Param, const VKREMOTE_MODELINFO* pModelInfo)
{
    (void)Param;
    StoreModel(pModelInfo);
    return true;
}

void CVKRemote::OnModelChanged(VK_INTPTR Param, const VKREMOTE_MODELINFO* pModelInfo)
{
    (void)Param;
    StoreModel(pModelInfo);
}

void CVKRemote::OnAnalyzerStateChanged(VK_INTPTR Param, VK_DWORD dwState)
{
    (void)Param;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr)
        return;
    p->LOG_OUTPUT_("-- OnAnalyzerStateChanged dwState:%08x \r\n", static_cast<unsigned>(dwState));
    p->m_AnalyzerState = dwState;
}

void CVKRemote::OnKeyin(VK_INTPTR Param, VK_DWORD dwKeyData)
{
    (void)Param;
    (void)dwKeyData;
}

void CVKRemote::OnScreenUpdated(VK_INTPTR Param) { (void)Param; }

void CVKRemote::OnMonHeaderReceived(VK_INTPTR Param, size_t cbPosition, const void* pHeader, size_t cbLength)
{
    (void)Param;
    (void)cbPosition;
    (void)pHeader;
    if (global_this_pointer != nullptr)
        global_this_pointer->LOG_OUTPUT_("-- OnReceivedMonHeader dwCount:%08x \r\n", static_cast<unsigned>(cbLength));
}

void CVKRemote::OnMonDataReceived(VK_INTPTR Param, VK_WORD wNumber, const void* pData, size_t cbLength)
{
    (void)Param;
    (void)wNumber;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || pData == nullptr || p->m_bStopped)
        return;
    if (cbLength > 0x7FFFFFFF)
        return;
    if (p->m_savestate == SAVESTATE_START) {
        Save(static_cast<BYTE*>(const_cast<void*>(pData)), static_cast<DWORD>(cbLength));
        return;
    }
    if (p->m_savestate != SAVESTATE_CALLBACK)
        return;
    std::unique_lock<std::mutex> g(p->m_hCallbackWait_m);
    // Only one block is in flight: the remote stack's thread waits here until the previous
    // block was delivered, unless the measurement is stopped meanwhile.
    while (!p->m_bCallbackOK) {
        if (p->m_bThreadKill)
            return;
        if (p->m_bStopped) {
            if (g_pStoppedBlock == nullptr) {
                g_pStoppedBlock = static_cast<BYTE*>(std::malloc(cbLength > 0 ? cbLength : 1));
                if (g_pStoppedBlock != nullptr) {
                    std::memcpy(g_pStoppedBlock, pData, cbLength);
                    g_cbStoppedBlock = static_cast<DWORD>(cbLength);
                }
            }
            return;
        }
        p->m_hCallbackWait.wait_for(g, kSlotPoll);
    }
    if (p->m_bStopped)
        return;
    BYTE* copy = static_cast<BYTE*>(std::malloc(cbLength > 0 ? cbLength : 1));
    if (copy == nullptr)
        return;
    std::memcpy(copy, pData, cbLength);
    p->m_bCallbackOK = FALSE;
    p->m_CallbackData = copy;
    p->m_CallbackLength = static_cast<DWORD>(cbLength);
    g.unlock();
    p->m_hCallbackWait.notify_all();
}

void CVKRemote::OnMonTimeReceived(VK_INTPTR Param, const void* pData, size_t cbLength)
{
    (void)Param;
    (void)pData;
    (void)cbLength;
}

VK_RESULT CVKRemote::OnGetBlock(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest, size_t dwPosition, const void* pBuffer,
                                size_t* pdwCount)
{
    (void)Param;
    (void)dwPosition;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || pRequest == nullptr || pdwCount == nullptr)
        return VK_RESULT_FAILED;
    {
        // Pieces of a request whose waiter has given up are refused, so the request ends.
        std::lock_guard<std::mutex> g(p->m_hReadComplete_m);
        if (p->m_read.pExpected != pRequest)
            return VK_RESULT_CANCELLED;
    }
    // The buffer itself is written without the lock: its reader waits for the completion, and
    // a waiter that gives up cancels the request under the remote object's lock, which this
    // callback holds.
    const size_t count = *pdwCount;
    if (count == 0)
        return VK_RESULT_NOERROR;
    if (pBuffer == nullptr)
        return VK_RESULT_FAILED;
    const uint64_t needed = static_cast<uint64_t>(p->m_buffer_max) + count;
    if (needed > 0xFFFFFFFFu || !p->Grow_(static_cast<size_t>(needed)))
        return VK_RESULT_FAILED;
    std::memcpy(p->m_buffer + p->m_buffer_max, pBuffer, count);
    p->m_buffer_max = static_cast<DWORD>(needed);
    return VK_RESULT_NOERROR;
}

VK_RESULT CVKRemote::OnSetBlock(VK_INTPTR Param, VKREMOTE_REQUEST* pRequest, size_t cbPosition, void* pData,
                                size_t* pcbLength)
{
    (void)Param;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || pRequest == nullptr || pcbLength == nullptr)
        return VK_RESULT_FAILED;
    const size_t room = *pcbLength;
    *pcbLength = 0;
    {
        std::lock_guard<std::mutex> g(p->m_hReadComplete_m);
        // An upload whose waiter has given up gets nothing more: the transfer ends cancelled.
        if (p->m_read.pExpected != pRequest)
            return VK_RESULT_CANCELLED;
        const size_t total = p->m_sendData.size();
        if (cbPosition >= total)
            return VK_RESULT_FALSE;  // nothing left: the end of the block
        if (pData == nullptr)
            return VK_RESULT_FAILED;
        const size_t n = room < total - cbPosition ? room : total - cbPosition;
        std::memcpy(pData, p->m_sendData.data() + cbPosition, n);
        *pcbLength = n;
    }
    p->RearmTimer_(pRequest);
    return VK_RESULT_NOERROR;
}

VK_BOOL CVKRemote::OnIntFrameReceived(VK_INTPTR Param, VK_DWORD dwItem, const void* pData, size_t cbLength)
{
    (void)Param;
    CVKRemote* p = global_this_pointer;
    if (p == nullptr || !p->bProgressCallback || dwItem != VKREMOTE_ITEMCODE_TMCTDATA || pData == nullptr)
        return false;
    const BYTE* b = static_cast<const BYTE*>(pData);
    for (size_t at = 0; at + 6 <= cbLength; at += 6) {
        const uint32_t item = static_cast<uint32_t>(b[at] | (b[at + 1] << 8));
        const uint32_t value = static_cast<uint32_t>(b[at + 2]) | (static_cast<uint32_t>(b[at + 3]) << 8) |
                               (static_cast<uint32_t>(b[at + 4]) << 16) | (static_cast<uint32_t>(b[at + 5]) << 24);
        const uint32_t n = item & 0x0F;
        uint32_t progress;
        switch (item & 0xFFF0) {
        case VKREMOTE_ITEMCODE_SDCOUNTER & 0xFFF0:
            if (item == VKREMOTE_ITEMCODE_SDCOUNTER) {
                p->LOG_OUTPUT_("SDCOUNTER Value %08x\r\n", value);
                progress = 1;
            } else if (item == VKREMOTE_ITEMCODE_RDCOUNTER) {
                p->LOG_OUTPUT_("TDCOUNTER Value %08x\r\n", value);
                progress = 2;
            } else {
                continue;
            }
            break;
        case VKREMOTE_ITEMCODE_TIMERSET0:
            p->LOG_OUTPUT_("SET TM%d Value %08x\r\n", static_cast<int>(n), value);
            progress = 0x18 + n;
            break;
        case VKREMOTE_ITEMCODE_COUNTERSET0:
            p->LOG_OUTPUT_("SET CT%d Value %08x\r\n", static_cast<int>(n), value);
            progress = 0x28 + n;
            break;
        case VKREMOTE_ITEMCODE_TIMER0:
            p->LOG_OUTPUT_("NOW TM%d Value %08x\r\n", static_cast<int>(n), value);
            progress = 0x10 + n;
            break;
        case VKREMOTE_ITEMCODE_COUNTER0:
            p->LOG_OUTPUT_("NOW CT%d Value %08x\r\n", static_cast<int>(n), value);
            progress = 0x20 + n;
            break;
        case VKREMOTE_ITEMCODE_REGISTER0:
            p->LOG_OUTPUT_("NOW REG%d Value %08x\r\n", static_cast<int>(n), value);
            progress = 0x30 + n;
            break;
        default:
            continue;
        }
        CallBackProgress(progress, value);
    }
    return false;
}

VK_BOOL CVKRemote::OnDebugFrameReceived(VK_INTPTR Param, const void* pData, size_t cbLength)
{
    (void)Param;
    (void)pData;
    (void)cbLength;
    return false;
}

VK_BOOL CVKRemote::OnDiagFrameReceived(VK_INTPTR Param, const void* pData, size_t cbLength)
{
    (void)Param;
    (void)pData;
    (void)cbLength;
    return false;
}

// ---- callback thread ----

void* CVKRemote::ThreadFunc(void* arg)
{
    CVKRemote* p = static_cast<CVKRemote*>(arg);
    p->LOG_OUTPUT_("callback thread working\n");
    std::unique_lock<std::mutex> g(p->m_hCallbackWait_m);
    for (;;) {
        // Idle waits are bounded too; the loop simply looks again.
        if (!p->m_hCallbackWait.wait_for(g, kThreadIdle,
                                         [p] { return p->m_bThreadKill || (!p->m_bCallbackOK && p->m_CallbackData); }))
            continue;
        if (p->m_bThreadKill) {
            p->LOG_OUTPUT_("thread kill\n");
            break;
        }
        p->LOG_OUTPUT_("callback signal\n");
        BYTE* data = p->m_CallbackData;
        const DWORD length = p->m_CallbackLength;
        // The application's callback runs without the mutex, so a producer can still see a stop
        // and let the remote stack's thread go on.
        g.unlock();
        CallBack(data, static_cast<int>(length));
        g.lock();
        std::free(data);
        p->m_CallbackData = g_pStoppedBlock;
        p->m_CallbackLength = g_cbStoppedBlock;
        p->m_bCallbackOK = g_pStoppedBlock == nullptr ? TRUE : FALSE;
        g_pStoppedBlock = nullptr;
        g_cbStoppedBlock = 0;
        p->m_hCallbackWait.notify_all();
    }
    p->LOG_OUTPUT_("thread kill done\n");
    return nullptr;
}

// The one wrapper object of the process, constructed when the library is loaded.
static CVKRemote g_VKRemote;
