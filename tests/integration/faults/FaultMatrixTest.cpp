// The connection dropped after every frame the analyzer sends during a procedure: closed,
// reset, or gone mute. Each run must end its request exactly once with a failure, leave the
// object without a connection, and let the next connect succeed; the whole matrix must leave
// no descriptor, thread or allocation behind.
//
// The transfers send some 3,100 frames each; the suite drops the link after the first and
// last few of them and after evenly spread ones between. VK_FAULT_EVERY_FRAME=1 runs them all.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VKRemote.h"
#include "remote/port/RemoteFrame.h"
#include "support/Leftovers.h"
#include "support/Loopback.h"
#include "vksim/SimBlocks.h"
#include "vksim/SimIdentity.h"
#include "vksim/Simulator.h"

namespace {

using Millis = std::chrono::milliseconds;
using vksim::Bytes;
using Drop = vksim::Simulator::Drop;

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new vktest::LibraryEnvironment);

// Long enough for two connection-step time-outs (2.5 s each) and a quit.
constexpr Millis kWait{12000};
constexpr size_t kBlockSize = 3u << 20;
constexpr VK_DWORD kItem = vksim::kItemSetupBlock;

using vktest::CountEntries;
using vktest::LiveOutsidePools;
using vktest::WaitForCount;

// A remote object on the simulator, counting the completions of each request.
class Remote {
public:
    std::mutex mu;
    std::condition_variable cv;
    std::map<VKREMOTE_REQUEST*, int> times;
    // The simulator's answer count when each request completed. The completion runs on the
    // port thread before anything the controller sends next (the screen fetch that follows a
    // connect) has left, so no answer to that can be in the count yet.
    std::map<VKREMOTE_REQUEST*, long> answersAtEnd;
    const vksim::Simulator* sim = nullptr;
    int state = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
    VKREMOTE* handle = nullptr;

    Remote(const vksim::Simulator& simulator, VK_DWORD flags) : sim(&simulator)
    {
        const std::uint16_t port = simulator.Port();
        EXPECT_EQ(VKRemote_Create(&handle), VK_RESULT_NOERROR);
        VKREMOTE_PORTOPTION po = vktest::LoopbackOption(port);
        EXPECT_EQ(VKRemote_SetPortOption(handle, &po), VK_RESULT_NOERROR);
        // A short supervision (interval 10: 0.5 s), so that a mute link is noticed soon, yet
        // long enough that a sanitized build under load does not miss a keep-alive.
        VKREMOTE_REMOTEOPTION ro{VKREMOTE_REMOTEOPTION_VALID_FLAGS | VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL, flags,
                                 10, 0};
        EXPECT_EQ(VKRemote_SetRemoteOption(handle, &ro), VK_RESULT_NOERROR);
        VKREMOTE_CALLBACK_FUNCTIONS t;
        std::memset(&t, 0, sizeof t);
        t.OnRequestComplete = [](VK_INTPTR p, VKREMOTE_REQUEST* r) {
            Remote* self = reinterpret_cast<Remote*>(p);
            std::lock_guard<std::mutex> g(self->mu);
            ++self->times[r];
            self->answersAtEnd[r] = self->sim->AnswersSent();
            self->cv.notify_all();
        };
        t.OnConnectionStateChanged = [](VK_INTPTR p, int s) {
            Remote* self = reinterpret_cast<Remote*>(p);
            std::lock_guard<std::mutex> g(self->mu);
            self->state = s;
            self->cv.notify_all();
        };
        EXPECT_EQ(VKRemote_AttachCallback(handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(this)), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_Open(handle), VK_RESULT_NOERROR);
    }
    ~Remote()
    {
        VKRemote_Close(handle);
        for (VKREMOTE_REQUEST* r : requests_)
            VKRemote_ReleaseRequest(r);
        VKRemote_Release(handle);
    }
    Remote(const Remote&) = delete;
    Remote& operator=(const Remote&) = delete;

    VKREMOTE_REQUEST* New(int code)
    {
        VKREMOTE_REQUEST* r = nullptr;
        EXPECT_EQ(VKRemote_CreateRequest(handle, &r), VK_RESULT_NOERROR);
        if (r != nullptr) {
            r->nCode = code;
            requests_.push_back(r);
        }
        return r;
    }
    // Submits and waits for the completion: the final result, or VK_RESULT_PENDING.
    VK_RESULT Run(VKREMOTE_REQUEST* r)
    {
        const VK_RESULT submitted = VKRemote_Request(handle, r);
        if (VK_FAILED(submitted))
            return submitted;
        std::unique_lock<std::mutex> g(mu);
        if (!cv.wait_for(g, kWait, [&] { return times[r] != 0; }))
            return VK_RESULT_PENDING;
        return r->vkResult;
    }
    long AnswersAtEnd(VKREMOTE_REQUEST* r)
    {
        std::lock_guard<std::mutex> g(mu);
        return answersAtEnd[r];
    }
    int Times(VKREMOTE_REQUEST* r)
    {
        std::lock_guard<std::mutex> g(mu);
        return times[r];
    }
    bool WaitNoConnection()
    {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, kWait, [&] { return state == VKREMOTE_CONNECTIONSTATE_NOCONNECT; });
    }

private:
    std::vector<VKREMOTE_REQUEST*> requests_;
};

enum class Procedure { ConnectV2, ConnectV1, Download, Upload, Disconnect };

struct Case {
    const char* name;
    Procedure procedure;
    Drop drop;
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class FaultMatrix : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        sim_ = std::make_unique<vksim::Simulator>(c.procedure == Procedure::ConnectV1 ? vksim::V1OskcOptions()
                                                                                      : vksim::SimOptions{});
        blocks_ = std::make_unique<vksim::SimBlocks>(*sim_);
        ASSERT_TRUE(sim_->Start());
        block_ = vksim::BlockPattern(kBlockSize, 5);
        blocks_->Set(kItem, block_);
        // Without the notification registration no screen fetch follows the connect, so the
        // frames of a transfer are the transfer's alone.
        flags_ = c.procedure == Procedure::ConnectV2 ? 0 : VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH;
        destination_.resize(kBlockSize);
    }

    VKREMOTE_REQUEST* Prepare(Remote& remote)
    {
        switch (GetParam().procedure) {
        case Procedure::ConnectV2:
        case Procedure::ConnectV1:
            return remote.New(VKREMOTE_REQUEST_CONNECT);
        case Procedure::Download: {
            VKREMOTE_REQUEST* r = remote.New(VKREMOTE_REQUEST_GETBLOCK);
            r->GetBlock.dwItem = kItem;
            r->GetBlock.pDestination = destination_.data();
            r->GetBlock.cbSize = destination_.size();
            return r;
        }
        case Procedure::Upload: {
            VKREMOTE_REQUEST* r = remote.New(VKREMOTE_REQUEST_SETBLOCK);
            r->SetBlock.dwItem = kItem;
            r->SetBlock.pSource = block_.data();
            r->SetBlock.cbSize = block_.size();
            return r;
        }
        case Procedure::Disconnect:
            return remote.New(VKREMOTE_REQUEST_DISCONNECT);
        }
        return nullptr;
    }

    bool IsConnect() const
    {
        return GetParam().procedure == Procedure::ConnectV2 || GetParam().procedure == Procedure::ConnectV1;
    }

    // One run: connected first unless the procedure is the connect, the drop armed for after
    // `after` answers (-1: none), the procedure, then a new connect. Returns the procedure's
    // result, or VK_RESULT_PENDING after a fault already reported.
    VK_RESULT RunOnce(int after, long* answers = nullptr)
    {
        Remote remote(*sim_, flags_);
        VKREMOTE_REQUEST* connect = remote.New(VKREMOTE_REQUEST_CONNECT);
        if (!IsConnect()) {
            EXPECT_EQ(remote.Run(connect), VK_RESULT_NOERROR);
            EXPECT_TRUE(sim_->Sync(kWait)) << "simulator stuck";
        }
        VKREMOTE_REQUEST* r = Prepare(remote);
        // Counted from the procedure's first request, so that no drop comes before it.
        if (after >= 0)
            sim_->DropAfterAnswers(after, GetParam().drop, !IsConnect());
        const long before = sim_->AnswersSent();
        const VK_RESULT result = remote.Run(r);
        if (answers != nullptr)
            *answers = remote.AnswersAtEnd(r) - before;
        if (result == VK_RESULT_PENDING) {
            ADD_FAILURE() << "no completion after " << after << " answers";
            return result;
        }
        if (after < 0)
            return result;
        // Nothing of the dropped connection is left: no connection, and the next connect works.
        EXPECT_TRUE(remote.WaitNoConnection()) << "after " << after << " answers";
        sim_->DropAfterAnswers(1 << 30, Drop::Close);  // disarms a drop that did not fire
        EXPECT_EQ(remote.Run(remote.New(VKREMOTE_REQUEST_CONNECT)), VK_RESULT_NOERROR)
            << "reconnect after " << after << " answers";
        EXPECT_EQ(remote.Run(remote.New(VKREMOTE_REQUEST_DISCONNECT)), VK_RESULT_NOERROR);
        EXPECT_EQ(remote.Times(r), 1) << "completions after " << after << " answers";
        return result;
    }

    std::unique_ptr<vksim::Simulator> sim_;
    std::unique_ptr<vksim::SimBlocks> blocks_;
    Bytes block_;
    Bytes destination_;
    VK_DWORD flags_ = 0;
};

std::vector<int> Indices(long total)
{
    std::vector<int> out;
    const char* every = std::getenv("VK_FAULT_EVERY_FRAME");
    if ((every != nullptr && std::strcmp(every, "1") == 0) || total <= 24) {
        for (int i = 0; i < total; ++i)
            out.push_back(i);
        return out;
    }
    for (int i = 0; i < 6; ++i)
        out.push_back(i);
    for (int i = 1; i <= 12; ++i)
        out.push_back(static_cast<int>(6 + (total - 12) * i / 13));
    for (long i = total - 6; i < total; ++i)
        out.push_back(static_cast<int>(i));
    return out;
}

TEST_P(FaultMatrix, EveryFrameDroppedEndsTheRequestOnceAndTheNextConnectWorks)
{
    // A clean run counts the procedure's answers and fills the pools.
    long total = 0;
    ASSERT_EQ(RunOnce(-1, &total), VK_RESULT_NOERROR);
    ASSERT_GT(total, 0);
    if (GetParam().procedure == Procedure::Download || GetParam().procedure == Procedure::Upload) {
        ASSERT_GT(total, static_cast<long>(kBlockSize / vksim::kBlockPortion));
    }
    ASSERT_TRUE(sim_->Sync(kWait));
    const int fds = CountEntries("/proc/self/fd");
    const int threads = CountEntries("/proc/self/task");
    const long live = LiveOutsidePools();

    for (int after : Indices(total)) {
        SCOPED_TRACE(::testing::Message() << "dropped after " << after << " of " << total << " answers");
        // The simulator keeps every byte it receives; thousands of 3 MiB runs would pile up.
        sim_->ClearRecord();
        const VK_RESULT result = RunOnce(after);
        EXPECT_TRUE(VK_FAILED(result)) << "result 0x" << std::hex << result;
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_TRUE(WaitForCount("/proc/self/task", threads)) << CountEntries("/proc/self/task") << " threads";
    EXPECT_TRUE(WaitForCount("/proc/self/fd", fds)) << CountEntries("/proc/self/fd") << " descriptors";
    EXPECT_EQ(LiveOutsidePools(), live);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
}

const Case kCases[] = {
    {"ConnectV2_Close", Procedure::ConnectV2, Drop::Close},   {"ConnectV2_Reset", Procedure::ConnectV2, Drop::Reset},
    {"ConnectV2_Mute", Procedure::ConnectV2, Drop::Mute},     {"ConnectV1_Close", Procedure::ConnectV1, Drop::Close},
    {"ConnectV1_Reset", Procedure::ConnectV1, Drop::Reset},   {"ConnectV1_Mute", Procedure::ConnectV1, Drop::Mute},
    {"Download_Close", Procedure::Download, Drop::Close},     {"Download_Reset", Procedure::Download, Drop::Reset},
    {"Download_Mute", Procedure::Download, Drop::Mute},       {"Upload_Close", Procedure::Upload, Drop::Close},
    {"Upload_Reset", Procedure::Upload, Drop::Reset},         {"Upload_Mute", Procedure::Upload, Drop::Mute},
    {"Disconnect_Close", Procedure::Disconnect, Drop::Close}, {"Disconnect_Reset", Procedure::Disconnect, Drop::Reset},
    {"Disconnect_Mute", Procedure::Disconnect, Drop::Mute},
};

INSTANTIATE_TEST_SUITE_P(Drops, FaultMatrix, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
