// One analyzer reached through the remote API, with blocking calls for vkctl's commands: each
// request is submitted and waited for on a condition variable that the completion callback
// signals. A transfer ends with a time-out only after a stretch without progress.
#ifndef VKCTL_SESSION_H
#define VKCTL_SESSION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VKRemote.h"

namespace vkctl {

// Called on the waiting thread about ten times a second with the transfer's position and its
// total (0 when the analyzer names none).
using ProgressFn = std::function<void(std::uint64_t current, std::uint64_t total)>;

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Creates and opens the remote object and connects; the analyzer is identified then.
    VK_RESULT Connect(const VKREMOTE_PORTOPTION& port);
    VK_RESULT Disconnect();

    const VKREMOTE_MODELINFO& Model() const { return model_; }
    // True once the connection ended without being asked to.
    bool Lost();
    // The state word the analyzer last reported, or asks for it.
    VK_RESULT SystemState(VK_DWORD& state);

    VK_RESULT Key(VK_DWORD code);
    // Starts or stops the measurement and waits until the analyzer reports the new state.
    VK_RESULT Measure(bool run);
    VK_RESULT GetClock(VK_SYSTEMTIME& time);
    VK_RESULT SetClock(const VK_SYSTEMTIME& time);
    VK_RESULT GetDWord(VK_DWORD item, VK_DWORD& value);
    VK_RESULT GetBlock(VK_DWORD item, std::vector<std::uint8_t>& data, const ProgressFn& progress);
    VK_RESULT SetBlock(VK_DWORD item, const std::vector<std::uint8_t>& data, const ProgressFn& progress);
    // Polls the screen and returns the first image that arrives: the analyzer's BMP file.
    VK_RESULT GetScreen(std::vector<std::uint8_t>& bmp);

private:
    VK_RESULT Run(int code, const ProgressFn& progress, std::chrono::milliseconds idle);
    void Close();

    static void OnRequestComplete(VK_INTPTR param, VKREMOTE_REQUEST* request);
    static void OnProgressChanged(VK_INTPTR param, VKREMOTE_REQUEST* request, VK_DWORD current, VK_DWORD total);
    static void OnConnectionAborted(VK_INTPTR param, VK_RESULT reason);
    static void OnModelChanged(VK_INTPTR param, const VKREMOTE_MODELINFO* info);
    static void OnAnalyzerStateChanged(VK_INTPTR param, VK_DWORD state);
    static void OnScreenUpdated(VK_INTPTR param);
    static VK_RESULT OnGetBlock(VK_INTPTR param, VKREMOTE_REQUEST* request, size_t position, const void* data,
                                size_t* size);

    VKREMOTE* remote_ = nullptr;
    VKREMOTE_REQUEST* request_ = nullptr;
    bool open_ = false;
    bool connected_ = false;

    // Written by the callbacks (remote stack threads), read by the waiting thread; all under
    // mutex_. No remote API call is made while mutex_ is held, since the callbacks take it
    // inside the remote object's lock.
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::uint64_t current_ = 0;
    std::uint64_t total_ = 0;
    std::chrono::steady_clock::time_point activity_;
    VKREMOTE_MODELINFO model_{};
    VK_DWORD state_ = 0;
    bool haveState_ = false;
    bool lost_ = false;
    unsigned screens_ = 0;
    std::vector<std::uint8_t>* sink_ = nullptr;
    bool sinkFailed_ = false;
};

}  // namespace vkctl

#endif
