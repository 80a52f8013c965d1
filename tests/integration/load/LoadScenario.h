// Many remote objects under load at once: each connected to a simulator of its own, each running
// DWORD reads, small block downloads and key emulations from several application threads while
// its analyzer pushes key notifications. Every completion is checked against the request that
// caused it, every notification against the object it was pushed to. Shared by the load test
// and the load benchmark; it uses no test framework and reports what went wrong as text.
#ifndef LOAD_SCENARIO_H
#define LOAD_SCENARIO_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VKRemote.h"
#include "support/Loopback.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimItems.h"
#include "vksim/Simulator.h"

namespace load {

using Millis = std::chrono::milliseconds;

constexpr std::uint16_t kDwordItem = 0x0F50;
constexpr std::uint16_t kBlockItem = vksim::kItemSetupBlock;
constexpr std::size_t kBlockBytes = 300;
constexpr int kWindow = 4;  // requests a thread keeps outstanding
// Upper limit for a single wait on a completion or on the keys, not for the whole run.
constexpr Millis kWait{30000};

// requestsPerObject is split evenly over the threads and a remainder is dropped: 1000 over 4 gives
// 250 each, 10 over 4 gives 2 each, so 8 in all. threadsPerObject must not be 0, and
// notificationsPerObject must stay within 65535 because a key travels as two bytes.
struct Options {
    int objects = 64;
    int requestsPerObject = 1000;
    int threadsPerObject = 4;
    int notificationsPerObject = 200;
};

// One remote object with its simulator and everything its callbacks saw.
class Analyzer {
public:
    explicit Analyzer(int index) : index_(index), items_(sim_), blocks_(sim_)
    {
        // Both items are in place before the simulator starts, so the first reads already find
        // this object's values.
        items_.Set(kDwordItem, DwordValueBytes());
        blocks_.Set(kBlockItem, Block());
    }
    // The attached callbacks hold this object's address, so it must stay where it was built.
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // The index makes the value unique to the object: index 5 gives 0xA5000005, so an answer from
    // another simulator shows up as a mismatch.
    VK_DWORD DwordValue() const { return 0xA5000000u | static_cast<VK_DWORD>(index_); }
    vksim::Bytes Block() const { return vksim::BlockPattern(kBlockBytes, 100 + static_cast<unsigned>(index_)); }

    bool Start(std::string* problems)
    {
        if (!sim_.Start()) {
            *problems += "simulator did not start\n";
            return false;
        }
        if (VK_FAILED(VKRemote_Create(&handle_)))
            return Fail(problems, "create");
        VKREMOTE_PORTOPTION po = vktest::LoopbackOption(sim_.Port());
        VKRemote_SetPortOption(handle_, &po);
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) { reinterpret_cast<Analyzer*>(p)->Completed(r); };
        t.OnKeyin = [](VK_INTPTR p, VK_DWORD key) { reinterpret_cast<Analyzer*>(p)->Key(key); };
        VKRemote_AttachCallback(handle_, &t, sizeof t, reinterpret_cast<VK_INTPTR>(this));
        if (VK_FAILED(VKRemote_Open(handle_)))
            return Fail(problems, "open");
        // The connect is a record from New like the rest, so it adds one entry to times_, which
        // Finish allows for.
        VKREMOTE_REQUEST* connect = New(VKREMOTE_REQUEST_CONNECT);
        // The order of the tests matters: vkResult is read only once the completion has been seen,
        // because until then the record is still in use.
        if (connect == nullptr || VK_FAILED(VKRemote_Request(handle_, connect)) || !WaitDone(connect) ||
            VK_FAILED(connect->vkResult))
            return Fail(problems, "connect");
        return true;
    }

    // The requests of one application thread, kWindow at a time.
    void RunThread(int thread, int count, std::string* problems)
    {
        std::vector<VKREMOTE_REQUEST*> window;
        // One buffer per window slot, so downloads outstanding together do not write over each
        // other.
        std::vector<std::vector<std::uint8_t>> buffers(kWindow, std::vector<std::uint8_t>(kBlockBytes));
        // The inner loop advances i. A count of 250 gives 62 windows of four and a last one of
        // two.
        for (int i = 0; i < count;) {
            window.clear();
            for (int w = 0; w < kWindow && i < count; ++w, ++i) {
                // The thread number shifts the mix, so threads start with different kinds: thread
                // 0 begins with a DWORD read, thread 1 with a block, thread 2 with a key.
                const int kind = (thread + i) % 3;
                VKREMOTE_REQUEST* r = New(kind == 0   ? VKREMOTE_REQUEST_GETDWORD
                                          : kind == 1 ? VKREMOTE_REQUEST_GETBLOCK
                                                      : VKREMOTE_REQUEST_KEY);
                if (r == nullptr) {
                    Problem(problems, "request record");
                    return;
                }
                r->UserParam = Tag(thread, i);
                if (kind == 0) {
                    r->DWordValue.dwItem = kDwordItem;
                } else if (kind == 1) {
                    // Every download expects the same bytes, so without clearing, the content left
                    // by an earlier window would pass for a new answer.
                    std::memset(buffers[w].data(), 0, kBlockBytes);
                    r->GetBlock.dwItem = kBlockItem;
                    r->GetBlock.pDestination = buffers[w].data();
                    r->GetBlock.cbSize = kBlockBytes;
                } else {
                    r->Key.dwCode = 0x21;
                }
                // A full controller refuses with BUSY; that request goes again later.
                VK_RESULT submitted;
                // Retries about 1 ms apart, up to 1000 times; any other result ends the loop at
                // once and is judged below.
                for (int tries = 0; (submitted = VKRemote_Request(handle_, r)) == VK_RESULT_BUSY && tries < 1000;
                     ++tries)
                    std::this_thread::sleep_for(Millis(1));
                if (VK_FAILED(submitted)) {
                    Problem(problems, "submission failed");
                    continue;
                }
                // Only accepted requests enter the window; waiting for a refused one would last
                // the full kWait.
                window.push_back(r);
            }
            // Completions may come in any order, since times_ remembers those that finished before
            // their turn. The window can be shorter than the slots used, so the block check goes
            // by the record's own pDestination and not by w.
            for (size_t w = 0; w < window.size(); ++w) {
                VKREMOTE_REQUEST* r = window[w];
                if (!WaitDone(r)) {
                    Problem(problems, "request never completed");
                    continue;
                }
                if (VK_FAILED(r->vkResult))
                    Problem(problems, "request failed");
                else if (r->nCode == VKREMOTE_REQUEST_GETDWORD && r->DWordValue.dwGet != DwordValue())
                    Problem(problems, "DWORD of another analyzer");
                else if (r->nCode == VKREMOTE_REQUEST_GETBLOCK &&
                         (r->GetBlock.cbCount != kBlockBytes ||
                          std::memcmp(r->GetBlock.pDestination, Block().data(), kBlockBytes) != 0))
                    Problem(problems, "block of another analyzer");
            }
        }
    }

    // Sends the low 16 bits, low byte first: 0x0102 goes out as 02 01.
    void PushKey(VK_DWORD key)
    {
        vksim::Notify(sim_, VKREMOTE_ITEMCODE_KEY,
                      {static_cast<std::uint8_t>(key & 0xFF), static_cast<std::uint8_t>(key >> 8)});
    }

    // Returns as soon as n keys are there; a surplus is left to the exact count in Finish.
    bool WaitKeys(size_t n)
    {
        std::unique_lock<std::mutex> g(mu_);
        return cv_.wait_for(g, kWait, [&] { return keys_.size() >= n; });
    }

    // Checks what the callbacks saw, then closes and releases everything.
    void Finish(int requests, int notifications, std::string* problems)
    {
        {
            // The lock ends with this block, before the close, so a callback that still runs
            // during the close can take mu_.
            std::lock_guard<std::mutex> g(mu_);
            for (const auto& entry : times_) {
                if (entry.second != 1)
                    Problem(problems, "a request completed more than once");
            }
            // The connect, and every request of every thread.
            if (static_cast<int>(times_.size()) != requests + 1)
                Problem(problems, "completions missing");
            if (static_cast<int>(keys_.size()) != notifications)
                Problem(problems, "notifications lost or duplicated");
            // Keys are pushed as 1, 2, 3 and so on, so entry i must hold i + 1. Only the first
            // deviation is reported, as one lost key shifts all that follow.
            for (size_t i = 0; i < keys_.size(); ++i) {
                if (keys_[i] != static_cast<VK_DWORD>(i + 1)) {
                    Problem(problems, "notification out of order or of another analyzer");
                    break;
                }
            }
            if (foreign_)
                Problem(problems, "a completion for a record of another object");
        }
        // Records are released only after the close, and the handle after its records. The
        // simulator stops last, so the connection still has its peer while it closes.
        VKRemote_Close(handle_);
        for (VKREMOTE_REQUEST* r : records_)
            VKRemote_ReleaseRequest(r);
        VKRemote_Release(handle_);
        handle_ = nullptr;
        sim_.Stop();
    }

private:
    // The thread in the upper half of the pointer-sized tag (32 bits in the 32-bit library).
    static VK_INTPTR Tag(int thread, int i)
    {
        // The shift is half the width of the type: thread 2 with i = 5 gives 0x0000000200000005 in
        // 64 bits and 0x00020005 in 32 bits, where i must stay below 65536.
        return static_cast<VK_INTPTR>(static_cast<std::uintptr_t>(thread) << (4 * sizeof(VK_INTPTR)) |
                                      static_cast<std::uintptr_t>(i));
    }

    vksim::Bytes DwordValueBytes() const
    {
        // Lowest byte first: index 5 is stored as 05 00 00 A5.
        const VK_DWORD v = DwordValue();
        return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
                static_cast<std::uint8_t>(v >> 24)};
    }

    VKREMOTE_REQUEST* New(int code)
    {
        VKREMOTE_REQUEST* r = nullptr;
        if (VK_FAILED(VKRemote_CreateRequest(handle_, &r)))
            return nullptr;
        r->nCode = code;
        // The record is registered before the caller submits it, because its completion can arrive
        // on another thread before VKRemote_Request returns and would otherwise count as foreign.
        std::lock_guard<std::mutex> g(mu_);
        records_.push_back(r);
        mine_[r] = true;
        return r;
    }

    void Completed(VKREMOTE_REQUEST* r)
    {
        std::lock_guard<std::mutex> g(mu_);
        if (mine_.find(r) == mine_.end())
            foreign_ = true;
        ++times_[r];
        // Several threads wait on cv_ for different records, so waking just one could wake the
        // wrong one.
        cv_.notify_all();
    }

    void Key(VK_DWORD key)
    {
        std::lock_guard<std::mutex> g(mu_);
        keys_.push_back(key);
        cv_.notify_all();
    }

    bool WaitDone(VKREMOTE_REQUEST* r)
    {
        std::unique_lock<std::mutex> g(mu_);
        // The predicate looks in the map, so a completion that came before the wait is not missed.
        return cv_.wait_for(g, kWait, [&] { return times_.count(r) != 0; });
    }

    bool Fail(std::string* problems, const char* what)
    {
        Problem(problems, what);
        return false;
    }

    void Problem(std::string* problems, const char* what)
    {
        // The text is shared by all analyzers, hence one static mutex. Finish calls this while
        // holding mu_, so mu_ must not be taken in here.
        std::lock_guard<std::mutex> g(problemMu_);
        *problems += "analyzer " + std::to_string(index_) + ": " + what + "\n";
    }

    int index_;
    // Must stay declared before items_ and blocks_, which are constructed from it.
    vksim::Simulator sim_;
    vksim::SimItems items_;
    vksim::SimBlocks blocks_;
    VKREMOTE* handle_ = nullptr;
    // Guards the containers and foreign_ below against the application threads and the callbacks.
    std::mutex mu_;
    std::condition_variable cv_;
    // Kept until Finish, so no record address is reused during a run and times_ can tell a
    // repeated completion from a new request.
    std::vector<VKREMOTE_REQUEST*> records_;
    std::map<VKREMOTE_REQUEST*, bool> mine_;
    std::map<VKREMOTE_REQUEST*, int> times_;
    std::vector<VK_DWORD> keys_;
    bool foreign_ = false;
    static inline std::mutex problemMu_;
};

// Runs the whole load; returns the problems found (empty when there were none).
inline std::string Run(const Options& o)
{
    std::string problems;
    std::vector<std::unique_ptr<Analyzer>> analyzers;
    for (int i = 0; i < o.objects; ++i) {
        analyzers.push_back(std::make_unique<Analyzer>(i));
        if (!analyzers.back()->Start(&problems))
            break;
    }
    if (!problems.empty()) {
        // With zero requests expected, an object that did connect has exactly its one completion
        // and adds no problem of its own.
        for (auto& a : analyzers)
            a->Finish(0, 0, &problems);
        return problems;
    }
    const int perThread = o.requestsPerObject / o.threadsPerObject;
    std::vector<std::thread> threads;
    for (auto& a : analyzers) {
        for (int t = 0; t < o.threadsPerObject; ++t)
            threads.emplace_back([&a, t, perThread, &problems] { a->RunThread(t, perThread, &problems); });
    }
    // Key notifications meanwhile, numbered per analyzer.
    std::thread pusher([&] {
        // Starts at 1 to match the check in Finish; a single pushing thread gives each object a
        // definite order.
        for (int k = 1; k <= o.notificationsPerObject; ++k) {
            for (auto& a : analyzers)
                a->PushKey(static_cast<VK_DWORD>(k));
            if (k % 16 == 0)
                std::this_thread::sleep_for(Millis(1));
        }
    });
    // Finish releases the records and stops the simulators, so the request threads and the pusher
    // must have ended first.
    for (std::thread& t : threads)
        t.join();
    pusher.join();
    for (auto& a : analyzers) {
        if (!a->WaitKeys(static_cast<size_t>(o.notificationsPerObject)))
            problems += "notifications did not all arrive\n";
        // Expects the number really issued, perThread times the threads, which is below
        // requestsPerObject when the division left a remainder.
        a->Finish(perThread * o.threadsPerObject, o.notificationsPerObject, &problems);
    }
    return problems;
}

}  // namespace load

#endif
