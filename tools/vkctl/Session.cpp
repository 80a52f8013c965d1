/*
 * Turns the callback-driven remote API into blocking calls. Connect creates the remote object and
 * the one request object that later calls reuse; a call fills that request, and Run submits it and
 * sleeps on changed_ until OnRequestComplete sets done_. Block data and screen notices come in
 * through other callbacks, which leave their results in members guarded by mutex_. Connect has to
 * succeed before the request calls are used, and they run one at a time, since they share request_
 * and done_.
 */
#include "Session.h"

#include <cstring>
#include <thread>

namespace vkctl {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Short requests get this long; block transfers this long without progress.
constexpr milliseconds kRequestIdle{10000};
constexpr milliseconds kTransferIdle{15000};
// The analyzer reports a started or stopped measurement within this time.
constexpr milliseconds kRunReport{3000};
// A screen image arrives within this time once polling runs.
constexpr milliseconds kScreenWait{5000};
// Largest block vkctl takes from an analyzer.
constexpr size_t kMaxBlock = 256u << 20;
// The BMP file behind the two padding bytes of the screen copy.
constexpr size_t kScreenCapacity = 1152056;
constexpr size_t kScreenPadding = 2;

// param is the this pointer that Connect gave to VKRemote_AttachCallback, so the Session must stay
// at one address while callbacks can arrive.
Session* Self(VK_INTPTR param) { return reinterpret_cast<Session*>(param); }

}  // namespace

Session::Session() = default;

// Tears down without sending a disconnect request; Disconnect is the call that does that first.
Session::~Session() { Close(); }

// Undoes Connect from any stage it reached. The remote object is closed before the request is
// released, and released last. Clearing the pointers and flags makes a second call do nothing,
// which happens when the destructor follows Disconnect.
void Session::Close()
{
    if (open_)
        VKRemote_Close(remote_);
    open_ = false;
    if (request_ != nullptr)
        VKRemote_ReleaseRequest(request_);
    request_ = nullptr;
    if (remote_ != nullptr)
        VKRemote_Release(remote_);
    remote_ = nullptr;
    connected_ = false;
}

// Each step runs only if the one before succeeded, and the first failure is returned. Whatever was
// created by then stays in remote_ and request_ for Close to release.
VK_RESULT Session::Connect(const VKREMOTE_PORTOPTION& port)
{
    VKREMOTE_CALLBACK_FUNCTIONS callbacks;
    // Callbacks that are not set below stay null.
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.OnRequestComplete = &Session::OnRequestComplete;
    callbacks.OnProgressChanged = &Session::OnProgressChanged;
    callbacks.OnConnectionAborted = &Session::OnConnectionAborted;
    callbacks.OnModelChanged = &Session::OnModelChanged;
    callbacks.OnAnalyzerStateChanged = &Session::OnAnalyzerStateChanged;
    callbacks.OnScreenUpdated = &Session::OnScreenUpdated;
    callbacks.OnGetBlock = &Session::OnGetBlock;
    VK_RESULT result = VKRemote_Create(&remote_);
    if (!VK_FAILED(result))
        result = VKRemote_SetPortOption(remote_, &port);
    if (!VK_FAILED(result))
        result = VKRemote_AttachCallback(remote_, &callbacks, sizeof callbacks, reinterpret_cast<VK_INTPTR>(this));
    if (!VK_FAILED(result))
        result = VKRemote_CreateRequest(remote_, &request_);
    if (!VK_FAILED(result))
        result = VKRemote_Open(remote_);
    if (VK_FAILED(result))
        return result;
    // Set before the connect request runs, so that Close also closes the remote object when that
    // request fails.
    open_ = true;
    result = Run(VKREMOTE_REQUEST_CONNECT, nullptr, kTransferIdle);
    connected_ = !VK_FAILED(result);
    return result;
}

// Returns the outcome of the disconnect request, but closes and releases everything whatever that
// outcome is.
VK_RESULT Session::Disconnect()
{
    VK_RESULT result = VK_RESULT_NOERROR;
    if (connected_)
        result = Run(VKREMOTE_REQUEST_DISCONNECT, nullptr, kRequestIdle);
    connected_ = false;
    Close();
    return result;
}

// Submits request_, whose other fields the caller has filled, and waits for its completion. The
// idle limit counts from the last activity, not from the start: with 15 s, a transfer that
// advances every 10 s can go on for minutes. A time-out is noticed at the next wake-up, at most
// about 100 ms late, and the cancel that follows may take 2 s more.
VK_RESULT Session::Run(int code, const ProgressFn& progress, milliseconds idle)
{
    {
        // Reset before the request is submitted: the completion may arrive before VKRemote_Request
        // returns, and a later reset would wipe it out.
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = false;
        current_ = total_ = 0;
        activity_ = Clock::now();
    }
    request_->nCode = code;
    VK_RESULT result = VKRemote_Request(remote_, request_);
    if (VK_FAILED(result))
        return result;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_) {
        changed_.wait_for(lock, milliseconds(100));
        if (progress && !done_) {
            const std::uint64_t current = current_;
            const std::uint64_t total = total_;
            // Progress runs unlocked, so a slow one does not hold up the callbacks, which need
            // mutex_.
            lock.unlock();
            progress(current, total);
            lock.lock();
        }
        if (!done_ && Clock::now() - activity_ > idle) {
            // No answer and no progress: ask the transfer to end, then end the object, which
            // completes every running request.
            lock.unlock();
            VKRemote_Cancel(remote_, request_);
            lock.lock();
            // Gives the cancelled request 2 s to complete. Even if it does, the call still reports
            // a time-out.
            changed_.wait_for(lock, milliseconds(2000), [this] { return done_; });
            if (!done_) {
                lock.unlock();
                VKRemote_Close(remote_);
                open_ = false;
                lock.lock();
            }
            return VK_RESULT_TIMEOUT;
        }
    }
    result = request_->vkResult;
    // One last report after success, since the transfer may have ended between two wake-ups and
    // the bar would stop short of the end.
    if (progress && !VK_FAILED(result)) {
        const std::uint64_t current = current_;
        const std::uint64_t total = total_;
        lock.unlock();
        progress(current, total);
    }
    return result;
}

// Asks the analyzer first and falls back on the last known word, from an earlier query or from
// OnAnalyzerStateChanged. The query's error is returned only when no word was ever received.
VK_RESULT Session::SystemState(VK_DWORD& state)
{
    VK_DWORD value = 0;
    const VK_RESULT result = GetDWord(VKREMOTE_ITEMCODE_SYSTEMSTATE, value);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!VK_FAILED(result))
        state_ = value, haveState_ = true;
    if (!haveState_)
        return result;
    state = state_;
    return VK_RESULT_NOERROR;
}

VK_RESULT Session::Key(VK_DWORD code)
{
    request_->Key.dwCode = code;
    return Run(VKREMOTE_REQUEST_KEY, nullptr, kRequestIdle);
}

// An accepted request does not yet mean a changed state, so the state word is polled every 100 ms
// until its run bit matches. A failed poll ends the wait with that error.
VK_RESULT Session::Measure(bool run)
{
    request_->Measure.fRun = run;
    request_->Measure.iRunState = 0;
    VK_RESULT result = Run(VKREMOTE_REQUEST_MEASURE, nullptr, kRequestIdle);
    if (VK_FAILED(result))
        return result;
    const Clock::time_point deadline = Clock::now() + kRunReport;
    // The deadline is tested between polls; a poll already under way may overrun it.
    while (Clock::now() < deadline) {
        VK_DWORD state = 0;
        result = GetDWord(VKREMOTE_ITEMCODE_SYSTEMSTATE, state);
        if (VK_FAILED(result))
            return result;
        if (((state & VKREMOTE_SYSTEMSTATE_RUN) != 0) == run)
            return VK_RESULT_NOERROR;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return VK_RESULT_TIMEOUT;
}

VK_RESULT Session::GetClock(VK_SYSTEMTIME& time)
{
    const VK_RESULT result = Run(VKREMOTE_REQUEST_GETDATETIME, nullptr, kRequestIdle);
    if (!VK_FAILED(result))
        time = request_->DateTime.stTime;
    return result;
}

VK_RESULT Session::SetClock(const VK_SYSTEMTIME& time)
{
    request_->DateTime.stTime = time;
    return Run(VKREMOTE_REQUEST_SETDATETIME, nullptr, kRequestIdle);
}

// The value is valid only if the request succeeded and fValid is set; otherwise value is left
// untouched.
VK_RESULT Session::GetDWord(VK_DWORD item, VK_DWORD& value)
{
    // Clears what an earlier query left, so an old fValid or dwGet cannot pass for a new answer.
    std::memset(&request_->DWordValue, 0, sizeof request_->DWordValue);
    request_->DWordValue.dwItem = item;
    const VK_RESULT result = Run(VKREMOTE_REQUEST_GETDWORD, nullptr, kRequestIdle);
    if (VK_FAILED(result))
        return result;
    if (!request_->DWordValue.fValid)
        return VK_RESULT_INVALIDDATA;
    value = request_->DWordValue.dwGet;
    return result;
}

// Collects the block in data while Run waits: OnGetBlock appends each piece to sink_. After a
// failure data may hold the part that had arrived.
VK_RESULT Session::GetBlock(VK_DWORD item, std::vector<std::uint8_t>& data, const ProgressFn& progress)
{
    data.clear();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sink_ = &data;
        sinkFailed_ = false;
    }
    std::memset(&request_->GetBlock, 0, sizeof request_->GetBlock);
    request_->GetBlock.dwItem = item;
    request_->GetBlock.pDestination = nullptr;  // the pieces arrive through OnGetBlock
    request_->GetBlock.cbSize = kMaxBlock;
    VK_RESULT result = Run(VKREMOTE_REQUEST_GETBLOCK, progress, kTransferIdle);
    std::lock_guard<std::mutex> lock(mutex_);
    // Ends the callback's use of the caller's vector; a piece that comes in late, after a
    // time-out, is then refused.
    sink_ = nullptr;
    if (!VK_FAILED(result) && sinkFailed_)
        result = VK_RESULT_OUTOFMEMORY;
    return result;
}

// The request points at the caller's own bytes, so data must stay unchanged until Run returns.
VK_RESULT Session::SetBlock(VK_DWORD item, const std::vector<std::uint8_t>& data, const ProgressFn& progress)
{
    std::memset(&request_->SetBlock, 0, sizeof request_->SetBlock);
    request_->SetBlock.dwItem = item;
    request_->SetBlock.pSource = const_cast<std::uint8_t*>(data.data());
    request_->SetBlock.cbSize = data.size();
    return Run(VKREMOTE_REQUEST_SETBLOCK, progress, kTransferIdle);
}

VK_RESULT Session::GetScreen(std::vector<std::uint8_t>& bmp)
{
    // The remote object fetches the screen once as the connection is made, and a V2 analyzer
    // reports changes after that; an image that arrived since the connect is current.
    unsigned seen = 0;
    // 200 timer units: a fetch every 100 ms at most.
    VK_RESULT result = VKRemote_SetVramInterval(remote_, 200);
    if (VK_FAILED(result))
        return result;
    std::vector<std::uint8_t> copy(kScreenCapacity);
    const Clock::time_point deadline = Clock::now() + kScreenWait;
    while (Clock::now() < deadline) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_until(lock, deadline, [&] { return screens_ != seen; });
            // Still no new image, so the deadline has passed.
            if (screens_ == seen)
                break;
            // Noted before the copy is made, so an image that arrives during the copy causes
            // another round instead of being missed.
            seen = screens_;
        }
        result = VKRemote_GetVram(remote_, copy.data(), copy.size());
        if (VK_FAILED(result))
            return result;
        const std::uint8_t* file = copy.data() + kScreenPadding;
        if (file[0] != 'B' || file[1] != 'M')
            continue;
        // The BMP header's own file size, little-endian. It must cover the 54 header bytes and fit
        // in the 1152056 - 2 = 1152054 bytes behind the padding; otherwise the next image is
        // awaited.
        const size_t size = file[2] | file[3] << 8 | file[4] << 16 | static_cast<size_t>(file[5]) << 24;
        if (size < 54 || size > kScreenCapacity - kScreenPadding)
            continue;
        bmp.assign(file, file + size);
        VKRemote_SetVramInterval(remote_, -1);
        return VK_RESULT_NOERROR;
    }
    VKRemote_SetVramInterval(remote_, -1);
    return VK_RESULT_TIMEOUT;
}

void Session::OnRequestComplete(VK_INTPTR param, VKREMOTE_REQUEST*)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->done_ = true;
    s->changed_.notify_all();
}

void Session::OnProgressChanged(VK_INTPTR param, VKREMOTE_REQUEST* request, VK_DWORD current, VK_DWORD total)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    if (request != s->request_)
        return;  // the remote object's own screen fetches
    s->current_ = current;
    // A total of 0 keeps the last one named for this request.
    if (total != 0)
        s->total_ = total;
    s->activity_ = Clock::now();
}

bool Session::Lost()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

void Session::OnConnectionAborted(VK_INTPTR param, VK_RESULT)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->lost_ = true;
    s->changed_.notify_all();
}

void Session::OnModelChanged(VK_INTPTR param, const VKREMOTE_MODELINFO* info)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    if (info != nullptr)
        s->model_ = *info;
}

// Also stores states that nobody asked for, which SystemState can fall back on.
void Session::OnAnalyzerStateChanged(VK_INTPTR param, VK_DWORD state)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->state_ = state;
    s->haveState_ = true;
}

// Counts images instead of setting a flag, so GetScreen can tell a new one from the one it has
// seen.
void Session::OnScreenUpdated(VK_INTPTR param)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    ++s->screens_;
    s->changed_.notify_all();
}

// Appends a piece in order of arrival; its position is not used. Each piece counts as activity and
// so puts off Run's time-out.
VK_RESULT Session::OnGetBlock(VK_INTPTR param, VKREMOTE_REQUEST* request, size_t, const void* data, size_t* size)
{
    Session* s = Self(param);
    std::lock_guard<std::mutex> lock(s->mutex_);
    if (request != s->request_ || s->sink_ == nullptr || size == nullptr)
        return VK_RESULT_FAILED;
    s->activity_ = Clock::now();
    try {
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(data);
        s->sink_->insert(s->sink_->end(), bytes, bytes + *size);
    } catch (...) {
        // The exception is stopped here rather than thrown through the library that made the call;
        // GetBlock turns the flag into an out-of-memory result.
        s->sinkFailed_ = true;
        return VK_RESULT_FAILED;
    }
    return VK_RESULT_NOERROR;
}

}  // namespace vkctl
