/*
 * Checks how the remote library's classes and objects come to life and go away. The first fixture
 * records each class step through a trace hook and compares the order, also when a step is made to
 * fail. The second brings the classes up, makes one controller and compares the count of live
 * allocations at the end, so each of its tests is a leak check too. Its tests look at reference
 * counts, at recycled requests and commands, at the command list and at clean-up after failed
 * allocations. Commands need the controller's I/O object, so Open has to come before they are
 * created.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteControl.h"
#include "remote/control/RemoteRequest.h"
#include "remote/link/RemoteIo.h"
#include "remote/platform/VKAlloc.h"
#include "remote/object/RemoteClassSeam.h"
#include "remote/port/RemoteFrame.h"

namespace {

// Global because the trace hook is a plain function without a context argument; ClassChain clears
// it before each test.
std::vector<std::string> g_trace;

void Trace(const char* pszClass, bool fInitialized)
{
    // Initialising RemoteIo is noted as "+RemoteIo" and finalising it as "-RemoteIo".
    g_trace.push_back(std::string(fInitialized ? "+" : "-") + pszClass);
}

// The start-up order the chain must follow. Its length is also the expected number of live classes
// and the number of steps at which a failure is injected, so a class added to the chain has to be
// added here at its place.
const std::vector<std::string> kInitOrder = {
    "RemoteFrame",      "RemotePortSerial", "RemotePortUsb", "RemotePortTcp", "RemotePortXPort",
    "RemotePortDraval", "RemotePortOmbra1", "RemoteIo",      "RemoteCommand", "RemoteRequest",
};

// Whether any pooled class still accepts work.
void ExpectNoPoolUsable()
{
    RemoteFrame* pFrame = nullptr;
    // Once the classes are finalised, a pool has to refuse with NOTREADY and not quietly allocate
    // a fresh object.
    EXPECT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOTREADY);
    RemoteRequest* pRequest = nullptr;
    EXPECT_EQ(RemoteRequest_Create(&pRequest, nullptr), VK_RESULT_NOTREADY);
}

class ClassChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_trace.clear();
        RemoteClassSeam_SetTrace(Trace);
    }
    void TearDown() override
    {
        // Steps count from 1, so 0 matches none. Hook and injected failure are global and would
        // otherwise carry over into the tests that follow.
        RemoteClassSeam_FailNth(0, VK_RESULT_NOERROR);
        RemoteClassSeam_SetTrace(nullptr);
    }
};

TEST_F(ClassChain, InitialisesInOrderAndFinalisesInReverse)
{
    // Taken before the chain comes up, so that anything the classes allocate and keep counts as a
    // leak at the end.
    long live = VKAlloc_LiveCount();
    ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteClassSeam_LiveCount(), static_cast<int>(kInitOrder.size()));
    RemoteControl_ClassFinalize();
    EXPECT_EQ(RemoteClassSeam_LiveCount(), 0);

    std::vector<std::string> expected;
    for (const auto& name : kInitOrder)
        expected.push_back("+" + name);
    for (auto it = kInitOrder.rbegin(); it != kInitOrder.rend(); ++it)
        expected.push_back("-" + *it);
    EXPECT_EQ(g_trace, expected);
    ExpectNoPoolUsable();
    EXPECT_EQ(VKAlloc_LiveCount(), live);
}

TEST_F(ClassChain, FailureAtEveryStepLeavesNothingInitialised)
{
    const VK_RESULT injected = VK_RESULT_GENFAILURE;
    for (size_t step = 1; step <= kInitOrder.size(); ++step) {
        g_trace.clear();
        long live = VKAlloc_LiveCount();
        // This must fail one step once: the next round, and the start after the loop, work without
        // the injection being reset in between.
        RemoteClassSeam_FailNth(static_cast<int>(step), injected);
        EXPECT_EQ(RemoteControl_ClassInitialize(), injected) << "step " << step;
        EXPECT_EQ(RemoteClassSeam_LiveCount(), 0) << "step " << step;

        // The steps before the failing one come up and go down again in reverse order.
        std::vector<std::string> expected;
        // With step 3 the trace is +RemoteFrame, +RemotePortSerial, -RemotePortSerial,
        // -RemoteFrame. The failing class appears on neither side, as it never came up.
        for (size_t i = 0; i + 1 < step; ++i)
            expected.push_back("+" + kInitOrder[i]);
        // The test comes before the decrement, so the unsigned index ends at 0 without wrapping;
        // for step 1 the body does not run at all.
        for (size_t i = step - 1; i-- > 0;)
            expected.push_back("-" + kInitOrder[i]);
        EXPECT_EQ(g_trace, expected) << "step " << step;
        ExpectNoPoolUsable();
        EXPECT_EQ(VKAlloc_LiveCount(), live) << "step " << step;
    }
    // After all that the chain still works.
    ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);
    RemoteControl_ClassFinalize();
}

TEST_F(ClassChain, FinalisingTwiceOrWithoutInitialisingIsHarmless)
{
    RemoteControl_ClassFinalize();
    EXPECT_TRUE(g_trace.empty());
    ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);
    RemoteControl_ClassFinalize();
    // A second finalise must not run any class step again, so the trace may not grow.
    size_t n = g_trace.size();
    RemoteControl_ClassFinalize();
    EXPECT_EQ(g_trace.size(), n);
    EXPECT_EQ(RemoteClassSeam_LiveCount(), 0);
}

// Compares raw bytes, padding included, so leftovers are found wherever they lie in the structure.
bool IsAllZero(const void* p, size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0)
            return false;
    return true;
}

// An event table with no handlers. It still has to be passed, as RemoteIo_Create refuses a null
// table.
const REMOTEIO_EVENTS kNoIoEvents = {};

// Library classes up, one controller with an I/O object, as while a remote object is open.
class Objects : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counted before the classes and the controller exist, so TearDown can demand exactly the
        // same number once both are gone.
        m_liveBefore = VKAlloc_LiveCount();
        ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);
        ASSERT_EQ(RemoteControl_Create(&m_pControl), VK_RESULT_NOERROR);
        std::memset(&m_option, 0, sizeof(m_option));
        m_option.cbSize = sizeof(m_option);
        m_option.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    }
    void TearDown() override
    {
        // Switched off first, because a test that ended early may have left a failure armed. The
        // controller is released while the classes are still up, since it can hold an I/O object;
        // the count is compared only after the pools have been emptied.
        VKAlloc_FailNth(0);
        RemoteControl_Release(m_pControl);
        RemoteControl_ClassFinalize();
        EXPECT_EQ(VKAlloc_LiveCount(), m_liveBefore) << "memory left behind";
    }
    void Open()
    {
        // Written straight into the controller, which thereby owns the reference and gives it up
        // when it is released. A failed assertion here only leaves this helper, not the calling
        // test.
        ASSERT_EQ(RemoteIo_Create(&m_pControl->pIo, m_pControl, &kNoIoEvents, &m_option), VK_RESULT_NOERROR);
    }
    long m_liveBefore = 0;
    RemoteControl* m_pControl = nullptr;
    VKREMOTE_PORTOPTION m_option;
};

TEST_F(Objects, ControllerStartsWithItsDocumentedValues)
{
    const RemoteControl* c = m_pControl;
    EXPECT_EQ(c->nRefCount, 1);
    EXPECT_EQ(c->nConnectionState, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    EXPECT_EQ(c->pIo, nullptr);
    EXPECT_EQ(c->iSenseInterval, 100);
    EXPECT_EQ(c->iRemoteSpeed, 115);
    EXPECT_EQ(c->iVramIntervalRequested, -1);
    EXPECT_EQ(c->iVramIntervalEffective, -1);
    EXPECT_TRUE(c->fScreenCompressed);
    EXPECT_EQ(c->modelInfo.cbSize, sizeof(VKREMOTE_MODELINFO));
    // The timer carries a pointer back to its controller.
    EXPECT_EQ(c->timer.pContext, c);
    // Defaults of the slots that answer something.
    EXPECT_TRUE(c->callbacks.OnCheckModel(0, nullptr));
    // The slots can be called even though nobody has set them: a request for data fails, and the
    // frame handlers answer that they did not take the frame.
    EXPECT_EQ(c->callbacks.OnGetBlock(0, nullptr, 0, nullptr, nullptr), VK_RESULT_FAILED);
    EXPECT_EQ(c->callbacks.OnSetBlock(0, nullptr, 0, nullptr, nullptr), VK_RESULT_FAILED);
    EXPECT_FALSE(c->callbacks.OnIntFrameReceived(0, 0, nullptr, 0));
    EXPECT_FALSE(c->callbacks.OnDiagFrameReceived(0, nullptr, 0));
}

TEST_F(Objects, ControllerReferencesIncludingNull)
{
    // A null controller must be accepted by both calls; TearDown relies on this when SetUp could
    // not create one.
    RemoteControl_AddRef(nullptr);
    RemoteControl_Release(nullptr);
    RemoteControl_AddRef(m_pControl);
    EXPECT_EQ(m_pControl->nRefCount, 2);
    RemoteControl_Release(m_pControl);
    EXPECT_EQ(m_pControl->nRefCount, 1);
}

TEST_F(Objects, ControllerReleasedWhileOpenDropsItsIoObject)
{
    Open();
    // TearDown's release must free the I/O object too, or the leak check fails.
}

TEST_F(Objects, RequestIsRecycledZeroFilled)
{
    RemoteRequest* pFirst = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pFirst, m_pControl), VK_RESULT_NOERROR);
    EXPECT_EQ(pFirst->nRefCount, 1);
    EXPECT_EQ(pFirst->pOwner, m_pControl);
    // The public structure lies inside the request object, and this leads from it back to the
    // object; null stays null.
    EXPECT_EQ(RemoteRequest_FromPublic(&pFirst->request), pFirst);
    EXPECT_EQ(RemoteRequest_FromPublic(nullptr), nullptr);
    // Fills the request with values other than zero, so that the check after recycling proves it
    // was really cleared.
    pFirst->request.nCode = VKREMOTE_REQUEST_GETBLOCK;
    pFirst->request.vkResult = VK_RESULT_TIMEOUT;
    pFirst->request.UserParam = 42;
    std::memset(&pFirst->request.GetBlock, 0xCC, sizeof(pFirst->request.GetBlock));
    RemoteRequest_Release(pFirst);
    EXPECT_EQ(RemoteRequest_PoolSize_(), 1u);

    RemoteRequest* pSecond = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pSecond, m_pControl), VK_RESULT_NOERROR);
    // The same address shows that the object came from the pool and not from a new allocation.
    EXPECT_EQ(pSecond, pFirst);
    EXPECT_EQ(pSecond->nRefCount, 1);
    EXPECT_EQ(pSecond->pOwner, m_pControl);
    EXPECT_TRUE(IsAllZero(&pSecond->request, sizeof(pSecond->request)));
    RemoteRequest_Release(pSecond);
}

TEST_F(Objects, CommandIsLinkedHoldsItsReferencesAndIsRecycledClean)
{
    Open();
    RemoteRequest* pRequest = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pRequest, m_pControl), VK_RESULT_NOERROR);

    RemoteCommand* pFirst = nullptr;
    ASSERT_EQ(RemoteCommand_Create(&pFirst, m_pControl, pRequest), VK_RESULT_NOERROR);
    EXPECT_EQ(pFirst->nRefCount, 1);
    // The command takes a reference of its own on the request and one on the I/O object, so both
    // stay alive as long as it does.
    EXPECT_EQ(pRequest->nRefCount, 2);
    EXPECT_EQ(m_pControl->pIo->nRefCount, 2);
    EXPECT_EQ(pFirst->pIo, m_pControl->pIo);
    EXPECT_EQ(pFirst->bFrameId, REMOTECOMMAND_NO_FRAMEID);
    EXPECT_EQ(m_pControl->pCommands, pFirst);

    // Every value that a recycled command must not inherit is changed here, with a frame id other
    // than the "none" marker.
    pFirst->nStep = 3;
    pFirst->nCountdown = 5000;
    pFirst->position = 10;
    pFirst->total = 20;
    pFirst->bFlags = REMOTECOMMAND_FLAG_CANCELLED;
    pFirst->bFrameId = 7;
    // The last release takes the command out of the controller's list, which is then empty with a
    // null head, and gives back both references.
    RemoteCommand_Release(pFirst);
    EXPECT_EQ(m_pControl->pCommands, nullptr);
    EXPECT_EQ(pRequest->nRefCount, 1);
    EXPECT_EQ(m_pControl->pIo->nRefCount, 1);

    RemoteCommand* pSecond = nullptr;
    ASSERT_EQ(RemoteCommand_Create(&pSecond, m_pControl, pRequest), VK_RESULT_NOERROR);
    EXPECT_EQ(pSecond, pFirst);
    EXPECT_EQ(pSecond->nStep, 0);
    EXPECT_EQ(pSecond->nCountdown, 0);
    EXPECT_EQ(pSecond->position, 0u);
    EXPECT_EQ(pSecond->total, 0u);
    EXPECT_EQ(pSecond->bFlags, 0);
    EXPECT_EQ(pSecond->bFrameId, REMOTECOMMAND_NO_FRAMEID);
    RemoteCommand_Release(pSecond);
    RemoteRequest_Release(pRequest);
}

TEST_F(Objects, CommandListKeepsCreationOrderAcrossRemovals)
{
    Open();
    RemoteRequest* pRequest = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pRequest, m_pControl), VK_RESULT_NOERROR);
    RemoteCommand* c[4] = {};
    for (auto& pCommand : c)
        ASSERT_EQ(RemoteCommand_Create(&pCommand, m_pControl, pRequest), VK_RESULT_NOERROR);

    // Walks the list once from the head. It is a ring, so the walk ends on meeting the head again,
    // and each link is checked in both directions. The limit of 10 keeps a broken ring from
    // looping forever.
    auto order = [this] {
        std::vector<RemoteCommand*> seen;
        RemoteCommand* pHead = m_pControl->pCommands;
        if (pHead == nullptr)
            return seen;
        RemoteCommand* p = pHead;
        do {
            EXPECT_EQ(p->pNext->pPrev, p);
            seen.push_back(p);
            p = p->pNext;
        } while (p != pHead && seen.size() < 10);
        return seen;
    };
    EXPECT_EQ(order(), (std::vector<RemoteCommand*>{c[0], c[1], c[2], c[3]}));
    // The removals cover each position in turn: middle, head (the list must then start at c[2]),
    // tail, and finally the only command left.
    RemoteCommand_Release(c[1]);
    EXPECT_EQ(order(), (std::vector<RemoteCommand*>{c[0], c[2], c[3]}));
    RemoteCommand_Release(c[0]);
    EXPECT_EQ(order(), (std::vector<RemoteCommand*>{c[2], c[3]}));
    RemoteCommand_Release(c[3]);
    EXPECT_EQ(order(), (std::vector<RemoteCommand*>{c[2]}));
    RemoteCommand_Release(c[2]);
    EXPECT_TRUE(order().empty());
    EXPECT_EQ(pRequest->nRefCount, 1);
    RemoteRequest_Release(pRequest);
}

TEST_F(Objects, CommandOnAClosedControllerIsRefused)
{
    RemoteRequest* pRequest = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pRequest, m_pControl), VK_RESULT_NOERROR);
    long live = VKAlloc_LiveCount();
    // A pointer that is neither null nor valid, so the null found afterwards must have been
    // written by the call itself.
    RemoteCommand* pCommand = reinterpret_cast<RemoteCommand*>(0x1);
    EXPECT_EQ(RemoteCommand_Create(&pCommand, m_pControl, pRequest), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(pCommand, nullptr);
    // A refused command must not keep a reference to the request, enter the list or leave an
    // object in the pool.
    EXPECT_EQ(pRequest->nRefCount, 1);
    EXPECT_EQ(m_pControl->pCommands, nullptr);
    EXPECT_EQ(VKAlloc_LiveCount(), live);
    EXPECT_EQ(RemoteCommand_PoolSize_(), 0u);
    RemoteRequest_Release(pRequest);
}

// Each allocation that a Create makes, failed in turn.
TEST_F(Objects, AllocationFailureGivesOutOfMemoryAndLeavesNothing)
{
    Open();
    RemoteRequest* pRequest = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pRequest, m_pControl), VK_RESULT_NOERROR);
    RemoteRequest_Release(pRequest);
    RemoteClassSeam_SetTrace(nullptr);
    RemoteControl_ClassFinalize();  // empty every pool so that each Create must allocate
    ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);

    struct Case {
        const char* name;
        // All creators are brought to one void** form, so that a single loop can run the same
        // checks on each of them.
        std::function<VK_RESULT(void**)> create;
        std::function<void(void*)> release;
    };
    ASSERT_EQ(RemoteRequest_Create(&pRequest, m_pControl), VK_RESULT_NOERROR);
    const Case cases[] = {
        {"frame", [](void** pp) { return RemoteFrame_Create(reinterpret_cast<RemoteFrame**>(pp)); },
         [](void* p) { RemoteFrame_Release(static_cast<RemoteFrame*>(p)); }},
        {"request",
         [this](void** pp) { return RemoteRequest_Create(reinterpret_cast<RemoteRequest**>(pp), m_pControl); },
         [](void* p) { RemoteRequest_Release(static_cast<RemoteRequest*>(p)); }},
        {"command",
         [this, pRequest](void** pp) {
             return RemoteCommand_Create(reinterpret_cast<RemoteCommand**>(pp), m_pControl, pRequest);
         },
         [](void* p) { RemoteCommand_Release(static_cast<RemoteCommand*>(p)); }},
        {"controller", [](void** pp) { return RemoteControl_Create(reinterpret_cast<RemoteControl**>(pp)); },
         [](void* p) { RemoteControl_Release(static_cast<RemoteControl*>(p)); }},
        {"I/O object",
         [this](void** pp) {
             return RemoteIo_Create(reinterpret_cast<RemoteIo**>(pp), m_pControl, &kNoIoEvents, &m_option);
         },
         [](void* p) { RemoteIo_Release(static_cast<RemoteIo*>(p)); }},
    };
    for (const Case& c : cases) {
        // Fail the first, then the second ... allocation until the creation gets through.
        bool fCreated = false;
        // If a creation makes two allocations, rounds 1 and 2 fail and round 3 succeeds. The limit
        // of 16 ends the loop should it never succeed.
        for (long nth = 1; nth <= 16 && !fCreated; ++nth) {
            long live = VKAlloc_LiveCount();
            // A failed creation may already have taken references before the allocation that
            // failed; these counts show whether it gave them back.
            VK_INT32 requestRefs = pRequest->nRefCount;
            VK_INT32 ioRefs = m_pControl->pIo->nRefCount;
            void* pObject = reinterpret_cast<void*>(0x1);
            VKAlloc_FailNth(nth);
            VK_RESULT result = c.create(&pObject);
            // After a success the failure is still armed, since fewer allocations were made than
            // nth, and would hit some later, unrelated one.
            VKAlloc_FailNth(0);
            if (VK_SUCCEEDED(result)) {
                // Success in the first round would mean the object came from a filled pool, and
                // then no failure has been tested.
                EXPECT_GT(nth, 1) << c.name << ": the first allocation was not failed";
                fCreated = true;
                c.release(pObject);
                continue;
            }
            EXPECT_EQ(result, VK_RESULT_OUTOFMEMORY) << c.name << " allocation " << nth;
            EXPECT_EQ(pObject, nullptr) << c.name << " allocation " << nth;
            EXPECT_EQ(VKAlloc_LiveCount(), live) << c.name << " allocation " << nth;
            EXPECT_EQ(pRequest->nRefCount, requestRefs) << c.name << " allocation " << nth;
            EXPECT_EQ(m_pControl->pIo->nRefCount, ioRefs) << c.name << " allocation " << nth;
            // A half-built command must not stay linked in the controller's list.
            EXPECT_EQ(m_pControl->pCommands, nullptr) << c.name << " allocation " << nth;
        }
        EXPECT_TRUE(fCreated) << c.name;
        // Empty the pools again so that the next case allocates too.
        RemoteControl_ClassFinalize();
        ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);
    }
    EXPECT_EQ(m_pControl->pCommands, nullptr);
    // No frame may be left in use after the failed and the successful rounds.
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
    RemoteRequest_Release(pRequest);
}

TEST_F(Objects, BadArgumentsAreRefused)
{
    EXPECT_EQ(RemoteControl_Create(nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(RemoteRequest_Create(nullptr, m_pControl), VK_RESULT_INVALIDPOINTER);
    RemoteCommand* pCommand = reinterpret_cast<RemoteCommand*>(0x1);
    EXPECT_EQ(RemoteCommand_Create(&pCommand, m_pControl, nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(pCommand, nullptr);
    RemoteIo* pIo = reinterpret_cast<RemoteIo*>(0x1);
    // Without an event table or without options the call is refused with INVALIDARG, and the
    // output is set to null even then.
    EXPECT_EQ(RemoteIo_Create(&pIo, m_pControl, nullptr, &m_option), VK_RESULT_INVALIDARG);
    EXPECT_EQ(pIo, nullptr);
    // Set again because the call before has cleared it; otherwise the next null check would prove
    // nothing.
    pIo = reinterpret_cast<RemoteIo*>(0x1);
    EXPECT_EQ(RemoteIo_Create(&pIo, m_pControl, &kNoIoEvents, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(pIo, nullptr);
    RemoteIo* pNone = nullptr;
    // No I/O object is open in this test, and the answer is the same as for a null output pointer.
    EXPECT_EQ(RemoteControl_GetIoObject(m_pControl, &pNone), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(RemoteControl_GetIoObject(m_pControl, nullptr), VK_RESULT_INVALIDPOINTER);
}

}  // namespace
