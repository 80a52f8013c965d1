// The locking every event recorder of the tests needs: events arrive on the library's threads,
// the test reads them under the same lock and waits for a condition with a deadline.
#ifndef VK_TEST_SUPPORT_EVENT_LOG_H
#define VK_TEST_SUPPORT_EVENT_LOG_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace vktest {

// Self is the recorder deriving from this log; its recorded fields are guarded by the log's lock.
template <class Self>
class EventLog {
public:
    // Waits until pred holds over the recorded events (checked under the lock), or the time is up.
    bool WaitFor(const std::function<bool(Self&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(3000))
    {
        std::unique_lock<std::mutex> g(mu_);
        return cv_.wait_for(g, timeout, [&] { return pred(static_cast<Self&>(*this)); });
    }
    template <typename F>
    auto Read(F f)
    {
        std::lock_guard<std::mutex> g(mu_);
        return f(static_cast<Self&>(*this));
    }

protected:
    // Records an event: f runs on the recorder under the lock, then every waiter wakes.
    template <typename F>
    void Add(F f)
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            f(static_cast<Self*>(this));
        }
        cv_.notify_all();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
};

}  // namespace vktest

#endif
