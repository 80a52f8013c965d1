/*
 * Drives the base port class without a device and checks its frame queue, wake-up pipe, event
 * callbacks, timeout and reference counting, then the lookup and construction of the real port
 * kinds. In the fixture tests a sender queues a frame and posts a wake-up, while the test plays
 * the port thread: it fetches the current frame through the method table and reports it with
 * OnSent. The callbacks append to a recorder that stands in for the owner, and the tests compare
 * that record with what they queued. A port has to be opened before it accepts frames, and it must
 * be released before the frame pool is finalised.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <atomic>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <thread>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"
#include "remote/port/RemotePort.h"
#include "remote/port/RemotePortDraval.h"
#include "remote/port/RemotePortOmbra1.h"
#include "remote/port/RemotePortSerial.h"
#include "remote/port/RemotePortTcp.h"
#include "remote/port/RemotePortUsb.h"
#include "remote/port/RemotePortXPort.h"

namespace {

// What the owner saw, one record per event.
struct Event {
    // The callback's short name. Frames and raw data have separate kinds, so a test can tell which
    // callback a transmission ended in.
    std::string kind;
    // Holds the new state instead of a result code when the kind is "state".
    VK_RESULT result;
    // Kept for identity checks and not read through, since the frame or buffer may be gone by the
    // time a test compares it.
    const void* p;
    size_t size;
};

struct Recorder {
    std::vector<Event> events;
};

// The owner handed to the port is really a Recorder. This works as long as the port treats the
// pointer as opaque and just passes it back to the callbacks.
Recorder* AsRecorder(RemoteIo* pOwner) { return reinterpret_cast<Recorder*>(pOwner); }

// The entries are matched by position, so their order has to follow the members of
// REMOTEPORT_EVENTS. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const REMOTEPORT_EVENTS kEvents = {
    [](RemoteIo* o, int state) {
        AsRecorder(o)->events.push_back({"state", state, nullptr, 0});
    },
    [](RemoteIo* o) {
        AsRecorder(o)->events.push_back({"timeout", 0, nullptr, 0});
    },
    [](RemoteIo* o, VK_RESULT r) {
        AsRecorder(o)->events.push_back({"connected", r, nullptr, 0});
    },
    [](RemoteIo* o, VK_RESULT r) {
        AsRecorder(o)->events.push_back({"disconnected", r, nullptr, 0});
    },
    [](RemoteIo* o, VK_RESULT r, const void* p, size_t n) {
        AsRecorder(o)->events.push_back({"received", r, p, n});
    },
    [](RemoteIo* o, VK_RESULT r, RemoteFrame* f, size_t n) {
        AsRecorder(o)->events.push_back({"frame", r, f, n});
    },
    [](RemoteIo* o, VK_RESULT r, const void* p, size_t n) {
        AsRecorder(o)->events.push_back({"data", r, p, n});
    },
};

// A port kind without a device: Open and Close only manage the pipe, everything else is the
// base class's, so the tests drive the base slots the way a port thread would.
struct TestPort {
    // Has to stay the first member: the port is allocated with sizeof(TestPort) and handled as a
    // RemotePort*, and the casts back rely on both having the same address.
    RemotePort base;
    int nTimeouts;
};

// Creates the pipe first and sets fOpened afterwards under csQueue, so a sender that sees the flag
// under that lock also finds a pipe to write to. If the pipe cannot be created, the port stays
// closed.
VK_RESULT TestOpen(RemotePort* pPort)
{
    VK_RESULT result = VKMessage_Open(&pPort->pipe);
    if (VK_SUCCEEDED(result)) {
        VKCriticalSectionLock lock(&pPort->csQueue);
        pPort->fOpened = 1;
    }
    return result;
}

// The reverse order of TestOpen: the flag is cleared under the lock before the pipe goes away. The
// inner block ends the lock before the pipe is closed.
VK_RESULT TestClose(RemotePort* pPort)
{
    {
        VKCriticalSectionLock lock(&pPort->csQueue);
        pPort->fOpened = 0;
    }
    VKMessage_Close(&pPort->pipe);
    return VK_RESULT_NOERROR;
}

void TestOnTimeout(RemotePort* pPort) { reinterpret_cast<TestPort*>(pPort)->nTimeouts++; }

// Starts from a copy of the base table and replaces three slots, so the other slots exercised by
// the tests are the base class's own.
constexpr REMOTEPORT_METHODS MakeTestMethods()
{
    REMOTEPORT_METHODS m = RemotePort_BaseMethods;
    m.Open = TestOpen;
    m.Close = TestClose;
    m.OnTimeout = TestOnTimeout;
    return m;
}
constexpr REMOTEPORT_METHODS kTestMethods = MakeTestMethods();

// The base initialiser runs first, and the test table is installed only if it succeeded. Installed
// earlier, it could be overwritten by the base.
VK_RESULT TestInitialize(RemotePort* pPort, RemoteIo* pOwner, const REMOTEPORT_EVENTS* pEvents,
                         const VKREMOTE_PORTOPTION* pOption)
{
    VK_RESULT result = RemotePort_Initialize(pPort, pOwner, pEvents, pOption);
    if (VK_SUCCEEDED(result))
        pPort->pMethods = &kTestMethods;
    return result;
}

// Reads wake-ups until the pipe gives anything but NOERROR, and returns their codes in the order
// of arrival. An empty result means that nobody was woken.
std::vector<VK_DWORD> DrainPipe(RemotePort* pPort)
{
    std::vector<VK_DWORD> codes;
    VK_MESSAGE m;
    while (VKMessage_Get(&pPort->pipe, &m) == VK_RESULT_NOERROR)
        codes.push_back(m.dwCode);
    return codes;
}

// Gives each test a fresh frame pool and an unopened TestPort whose owner is the recorder. Each
// test opens the port itself, because several of them check the behaviour before opening.
class PortBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_liveBefore = VKAlloc_LiveCount();
        ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
        std::memset(&m_option, 0, sizeof(m_option));
        m_option.cbSize = sizeof(m_option);
        ASSERT_EQ(RemotePort_CreateObject_(&m_pPort, sizeof(TestPort), TestInitialize, Owner(), &kEvents, &m_option),
                  VK_RESULT_NOERROR);
    }
    void TearDown() override
    {
        VKAlloc_FailNth(0);
        // The release comes first because the port may still hold queued or current frames. These
        // must be back in the pool before the object count is checked and the pool is freed.
        RemotePort_Release(m_pPort);
        EXPECT_EQ(RemoteFrame_GetObjectCount(), 0) << "a frame outlived the port";
        RemoteFrame_ClassFinalize();
        EXPECT_EQ(VKAlloc_LiveCount(), m_liveBefore);
    }
    RemoteIo* Owner() { return reinterpret_cast<RemoteIo*>(&m_recorder); }

    // Returns a frame with one reference that the caller must release. The length leaves out the
    // terminating zero, so "BB" gives 2, and the text has to fit into abBuffer because nothing
    // here checks it.
    RemoteFrame* NewFrame(const char* text)
    {
        RemoteFrame* pFrame = nullptr;
        EXPECT_EQ(RemoteFrame_Create(&pFrame), VK_RESULT_NOERROR);
        pFrame->cbLength = std::strlen(text);
        std::memcpy(pFrame->abBuffer, text, pFrame->cbLength);
        return pFrame;
    }

    // What a port thread does with its queue: fetch, transmit whole, report.
    void TransmitAll()
    {
        // OnSent has to follow each fetch: GetNextFrame keeps returning the same frame until it is
        // reported, so the loop would not end without it.
        while (m_pPort->pMethods->GetNextFrame(m_pPort) == VK_RESULT_NOERROR) {
            RemoteFrame* pFrame = m_pPort->pCurrentFrame;
            m_pPort->pMethods->OnSent(m_pPort, VK_RESULT_NOERROR, pFrame, pFrame->cbLength);
        }
    }

    long m_liveBefore = 0;
    Recorder m_recorder;
    VKREMOTE_PORTOPTION m_option;
    RemotePort* m_pPort = nullptr;
};

TEST_F(PortBase, FramesAreReportedSentInQueueOrder)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    RemoteFrame* frames[3] = {NewFrame("A"), NewFrame("BB"), NewFrame("CCC")};
    for (RemoteFrame* pFrame : frames) {
        ASSERT_EQ(RemotePort_SendFrame(m_pPort, pFrame), VK_RESULT_NOERROR);
        // One reference belongs to the test and one to the queue.
        EXPECT_EQ(pFrame->nRefCount, 2);
    }
    // Each SendFrame posts its own wake-up with code 0; three frames are not merged into one
    // message.
    EXPECT_EQ(DrainPipe(m_pPort), (std::vector<VK_DWORD>{0, 0, 0}));

    TransmitAll();

    ASSERT_EQ(m_recorder.events.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_recorder.events[i].kind, "frame");
        EXPECT_EQ(m_recorder.events[i].result, VK_RESULT_NOERROR);
        EXPECT_EQ(m_recorder.events[i].p, frames[i]);
        // The texts are 1, 2 and 3 bytes long, so the size also shows which frame was reported.
        EXPECT_EQ(m_recorder.events[i].size, static_cast<size_t>(i + 1));
        EXPECT_EQ(frames[i]->nRefCount, 1) << "the port kept its reference";
    }
    EXPECT_EQ(m_pPort->pCurrentFrame, nullptr);
    EXPECT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOMOREITEMS);
    for (RemoteFrame* pFrame : frames)
        RemoteFrame_Release(pFrame);
}

// Covers both closed states, never opened and closed again. A refused frame must come back
// untouched, with one reference and no link, so that the caller can still use or release it.
TEST_F(PortBase, SendFrameOnAPortThatIsNotOpenQueuesNothing)
{
    RemoteFrame* pFrame = NewFrame("A");
    EXPECT_EQ(RemotePort_SendFrame(m_pPort, pFrame), VK_RESULT_INVALIDHANDLE);  // never opened
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_Close(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(RemotePort_SendFrame(m_pPort, pFrame), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(pFrame->nRefCount, 1);
    EXPECT_EQ(pFrame->pNext, nullptr);
    EXPECT_EQ(m_pPort->pQueueHead, nullptr);
    EXPECT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOMOREITEMS);
    EXPECT_EQ(RemotePort_SendData(m_pPort, "xy", 2), VK_RESULT_INVALIDHANDLE);
    // The one object left is pFrame. The frame that SendData wrapped around "xy" must have been
    // released on the refusal.
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 1) << "the SendData frame was not given back";
    EXPECT_TRUE(m_recorder.events.empty());
    RemoteFrame_Release(pFrame);
}

// A frame is queued before its wake-up is posted, so a failed post has to undo the queueing.
// Otherwise the caller would see an error for a frame that might still be sent.
TEST_F(PortBase, FailedWakeUpTakesTheFrameBackOutOfTheQueue)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    RemoteFrame* pFirst = NewFrame("A");
    ASSERT_EQ(RemotePort_SendFrame(m_pPort, pFirst), VK_RESULT_NOERROR);
    VKMessage_Close(&m_pPort->pipe);  // the port still counts as open, but nobody can be woken

    RemoteFrame* pSecond = NewFrame("B");
    VK_RESULT result = RemotePort_SendFrame(m_pPort, pSecond);
    EXPECT_TRUE(VK_FAILED(result));
    EXPECT_EQ(pSecond->nRefCount, 1);
    // With the second frame unlinked, head and tail both point to the first again. A tail left on
    // the removed frame would lose whatever is queued next.
    EXPECT_EQ(m_pPort->pQueueHead, pFirst);
    EXPECT_EQ(m_pPort->pQueueTail, pFirst);
    EXPECT_EQ(pFirst->pNext, nullptr);
    // Drops only the test's reference. The queue still holds the first frame until TearDown
    // releases the port.
    RemoteFrame_Release(pFirst);
    RemoteFrame_Release(pSecond);
}

TEST_F(PortBase, SendDataPassesTheCallersBytesWithoutCopying)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    // The port keeps a pointer to these bytes, so they must stay valid until the report; static
    // storage ensures that. sizeof counts the terminating zero as well, which makes 11 bytes.
    static const char payload[] = "\x7e\x40\x01payload";
    ASSERT_EQ(RemotePort_SendData(m_pPort, payload, sizeof(payload)), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 1);
    ASSERT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOERROR);
    RemoteFrame* pFrame = m_pPort->pCurrentFrame;
    EXPECT_EQ(pFrame->pContext, m_pPort);
    EXPECT_EQ(pFrame->pExternalData, reinterpret_cast<const VK_BYTE*>(payload));
    // SendData gave up its own reference after queueing, so the report below frees the wrapper and
    // the object count drops to 0.
    EXPECT_EQ(pFrame->nRefCount, 1) << "only the queue holds the wrapper frame";

    m_pPort->pMethods->OnSent(m_pPort, VK_RESULT_NOERROR, pFrame, sizeof(payload));
    ASSERT_EQ(m_recorder.events.size(), 1u);
    // The owner gets its own buffer back as a "data" event and never sees the wrapper frame.
    EXPECT_EQ(m_recorder.events[0].kind, "data");
    EXPECT_EQ(m_recorder.events[0].p, payload);
    EXPECT_EQ(m_recorder.events[0].size, sizeof(payload));
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
}

TEST_F(PortBase, SendDataWithoutMemoryQueuesNothing)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    // The pool is still empty, so the wrapper frame needs an allocation and that one fails.
    VKAlloc_FailNth(1);
    EXPECT_EQ(RemotePort_SendData(m_pPort, "x", 1), VK_RESULT_OUTOFMEMORY);
    EXPECT_EQ(m_pPort->pQueueHead, nullptr);
    EXPECT_TRUE(DrainPipe(m_pPort).empty());
}

TEST_F(PortBase, FailedTransmissionReportsTheBytesSentSoFar)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    RemoteFrame* pFrame = NewFrame("ABCDEF");
    ASSERT_EQ(RemotePort_SendFrame(m_pPort, pFrame), VK_RESULT_NOERROR);
    ASSERT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOERROR);
    // A size beyond the frame is cut to its length.
    m_pPort->pMethods->OnSent(m_pPort, VK_RESULT_IOERROR, pFrame, 2);
    ASSERT_EQ(m_recorder.events.size(), 1u);
    EXPECT_EQ(m_recorder.events[0].result, VK_RESULT_IOERROR);
    // The frame has 6 bytes, but the event carries the 2 that were passed to OnSent as already
    // sent.
    EXPECT_EQ(m_recorder.events[0].size, 2u);
    RemoteFrame_Release(pFrame);
}

// A port thread may call GetNextFrame again while a frame is only partly written. The call must
// then succeed without moving on to the next frame or losing the progress in cbSent.
TEST_F(PortBase, CurrentFrameStaysCurrentUntilReported)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    RemoteFrame* pA = NewFrame("A");
    RemoteFrame* pB = NewFrame("B");
    ASSERT_EQ(RemotePort_SendFrame(m_pPort, pA), VK_RESULT_NOERROR);
    ASSERT_EQ(RemotePort_SendFrame(m_pPort, pB), VK_RESULT_NOERROR);
    ASSERT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOERROR);
    // Stands for a partial write. If the second fetch started the frame over, this would be back
    // at 0.
    m_pPort->cbSent = 1;
    ASSERT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(m_pPort->pCurrentFrame, pA);
    EXPECT_EQ(m_pPort->cbSent, 1u);
    EXPECT_EQ(m_pPort->pQueueHead, pB);
    RemoteFrame_Release(pA);
    RemoteFrame_Release(pB);
}

// Cancelling empties the queue and gives each frame its report, with CANCELLED and 0 bytes sent.
// The port's references go too, which leaves each frame with the test's one.
TEST_F(PortBase, CancelledQueueReportsEveryFrameOnceInOrder)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    RemoteFrame* frames[3] = {NewFrame("A"), NewFrame("B"), NewFrame("C")};
    for (RemoteFrame* pFrame : frames)
        ASSERT_EQ(RemotePort_SendFrame(m_pPort, pFrame), VK_RESULT_NOERROR);
    RemotePort_CancelQueue_(m_pPort);
    ASSERT_EQ(m_recorder.events.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m_recorder.events[i].p, frames[i]);
        EXPECT_EQ(m_recorder.events[i].result, VK_RESULT_CANCELLED);
        EXPECT_EQ(m_recorder.events[i].size, 0u);
        EXPECT_EQ(frames[i]->nRefCount, 1);
        RemoteFrame_Release(frames[i]);
    }
    EXPECT_EQ(m_pPort->pQueueHead, nullptr);
    EXPECT_EQ(m_pPort->pQueueTail, nullptr);
}

// After the fetch, "A" is the current frame and "B" is still queued, so releasing the port has to
// clean up both places. The test has already given up its own references.
TEST_F(PortBase, ReleasingAPortDropsTheFramesItStillHolds)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    for (const char* text : {"A", "B"}) {
        RemoteFrame* pFrame = NewFrame(text);
        ASSERT_EQ(RemotePort_SendFrame(m_pPort, pFrame), VK_RESULT_NOERROR);
        RemoteFrame_Release(pFrame);
    }
    ASSERT_EQ(m_pPort->pMethods->GetNextFrame(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 2);
    // TearDown releases the port and checks that no frame is left.
}

TEST_F(PortBase, ConnectAndDisconnectWakeTheThreadOnlyWhenOpen)
{
    EXPECT_EQ(RemotePort_Connect(m_pPort), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(RemotePort_Disconnect(m_pPort), VK_RESULT_INVALIDHANDLE);
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(RemotePort_Connect(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(RemotePort_Disconnect(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(RemotePort_PostRequest(m_pPort, REMOTEPORT_REQUEST_EXIT), VK_RESULT_NOERROR);
    // The codes come out in posting order: 2 for connect, 3 for disconnect and 1 for the exit
    // request. The two refused calls before opening left nothing in the pipe.
    EXPECT_EQ(DrainPipe(m_pPort), (std::vector<VK_DWORD>{2, 3, 1}));
}

// Calls the slots directly, as a port thread would. A failed connect still reaches the owner but
// leaves fConnected at 0, and a disconnect clears the flag even when it carries an error code.
TEST_F(PortBase, ConnectionEventsTrackTheConnectedFlag)
{
    const REMOTEPORT_METHODS* m = m_pPort->pMethods;
    m->OnConnected(m_pPort, VK_RESULT_TIMEOUT);
    EXPECT_EQ(m_pPort->fConnected, 0);
    m->OnConnected(m_pPort, VK_RESULT_NOERROR);
    EXPECT_EQ(m_pPort->fConnected, 1);
    m->OnDisconnected(m_pPort, VK_RESULT_CONABORTED);
    EXPECT_EQ(m_pPort->fConnected, 0);
    static const VK_BYTE bytes[] = {1, 2, 3};
    m->OnReceived(m_pPort, VK_RESULT_NOERROR, bytes, sizeof(bytes));
    m->OnReceived(m_pPort, VK_RESULT_IOERROR, nullptr, 0);

    ASSERT_EQ(m_recorder.events.size(), 5u);
    EXPECT_EQ(m_recorder.events[0].kind, "connected");
    EXPECT_EQ(m_recorder.events[0].result, VK_RESULT_TIMEOUT);
    EXPECT_EQ(m_recorder.events[1].result, VK_RESULT_NOERROR);
    EXPECT_EQ(m_recorder.events[2].kind, "disconnected");
    EXPECT_EQ(m_recorder.events[3].kind, "received");
    EXPECT_EQ(m_recorder.events[3].p, bytes);
    EXPECT_EQ(m_recorder.events[3].size, 3u);
    EXPECT_EQ(m_recorder.events[4].result, VK_RESULT_IOERROR);
}

// Traces a countdown of 15 in steps of 10. The first step leaves 5, the second would go below
// zero, so it stops at 0 and fires, and later steps find it idle and do not fire again.
TEST_F(PortBase, TimeoutCountsDownAndFiresOnce)
{
    struct Step {
        VK_INT32 elapsed;
        VK_INT32 left;
        int timeouts;
    };
    const Step steps[] = {{10, 5, 0}, {10, 0, 1}, {10, 0, 1}, {0, 0, 1}};
    RemotePort_SetTimeout(m_pPort, 15);
    auto* pTest = reinterpret_cast<TestPort*>(m_pPort);
    for (const Step& s : steps) {
        RemotePort_Interval(m_pPort, s.elapsed);
        EXPECT_EQ(m_pPort->nTimeout, s.left);
        EXPECT_EQ(pTest->nTimeouts, s.timeouts);
    }
    RemotePort_SetTimeout(m_pPort, 10);
    RemotePort_Interval(m_pPort, 10);
    EXPECT_EQ(m_pPort->nTimeout, 0);
    EXPECT_EQ(pTest->nTimeouts, 2) << "reaching exactly 0 expires";
    RemotePort_SetTimeout(m_pPort, 20);
    // Setting 0 disarms the countdown of 20 without firing it, so the interval of 30 has nothing
    // to expire.
    RemotePort_SetTimeout(m_pPort, 0);
    RemotePort_Interval(m_pPort, 30);
    EXPECT_EQ(pTest->nTimeouts, 2) << "a disarmed countdown never fires";
}

// Frames of different senders may interleave, but those of one sender must arrive in the order it
// sent them. Each frame therefore carries its sender's number and a running index.
TEST_F(PortBase, ConcurrentSendersKeepTheirOrderAndEveryFrameIsReportedOnce)
{
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    constexpr int kSenders = 4;
    constexpr int kFrames = 300;
    std::atomic<int> sendFailures{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t) {
        senders.emplace_back([this, t, &sendFailures] {
            for (int i = 0; i < kFrames; ++i) {
                RemoteFrame* pFrame = nullptr;
                if (VK_FAILED(RemoteFrame_Create(&pFrame))) {
                    ++sendFailures;
                    continue;
                }
                pFrame->abBuffer[0] = static_cast<VK_BYTE>(t);
                // The index goes up to 299 and needs two bytes: 299 is stored as 43 and 1, and
                // read back as 43 | (1 << 8).
                pFrame->abBuffer[1] = static_cast<VK_BYTE>(i & 0xFF);
                pFrame->abBuffer[2] = static_cast<VK_BYTE>(i >> 8);
                pFrame->cbLength = 3;
                if (VK_FAILED(RemotePort_SendFrame(m_pPort, pFrame)))
                    ++sendFailures;
                // Released at once, although the frame may not have been sent yet; the queue's own
                // reference keeps it alive.
                RemoteFrame_Release(pFrame);
            }
        });
    }

    // The port thread's part: wait for a wake-up, then transmit what is queued.
    std::vector<int> next(kSenders, 0);
    int outOfOrder = 0;
    size_t seen = 0;
    // Ends the loop if a frame gets lost, so the test fails on the counts below instead of
    // hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (seen < static_cast<size_t>(kSenders * kFrames) && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd = {m_pPort->pipe.fdRead, POLLIN, 0};
        // The result is ignored on purpose: after a timeout of 100 ms the queue is simply looked
        // at again.
        poll(&pfd, 1, 100);
        // The pipe is emptied before the queue. In the other order, the wake-up of a frame queued
        // just after the queue ran dry could be swallowed, and the frame would wait for the next
        // timeout.
        DrainPipe(m_pPort);
        while (m_pPort->pMethods->GetNextFrame(m_pPort) == VK_RESULT_NOERROR) {
            RemoteFrame* pFrame = m_pPort->pCurrentFrame;
            int t = pFrame->abBuffer[0];
            int i = pFrame->abBuffer[1] | (pFrame->abBuffer[2] << 8);
            // The sender number is checked first because it is the index into next.
            if (t >= kSenders || i != next[t])
                ++outOfOrder;
            else
                ++next[t];
            m_pPort->pMethods->OnSent(m_pPort, VK_RESULT_NOERROR, pFrame, pFrame->cbLength);
            ++seen;
        }
    }
    for (auto& th : senders)
        th.join();
    EXPECT_EQ(sendFailures.load(), 0);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(seen, static_cast<size_t>(kSenders * kFrames));
    // The recorder has no lock. The events counted here come from the OnSent calls on this thread,
    // one for each frame.
    EXPECT_EQ(m_recorder.events.size(), seen);
    EXPECT_EQ(m_pPort->pQueueHead, nullptr);
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0);
}

// The null frame and null data are tried on an open port, so that INVALIDPOINTER cannot be
// confused with the refusal of a closed one. None of the calls may take a reference or post a
// wake-up.
TEST_F(PortBase, BadArgumentsAreRefused)
{
    RemoteFrame* pFrame = NewFrame("A");
    EXPECT_EQ(RemotePort_SendFrame(nullptr, pFrame), VK_RESULT_INVALIDPOINTER);
    ASSERT_EQ(RemotePort_Open(m_pPort), VK_RESULT_NOERROR);
    EXPECT_EQ(RemotePort_SendFrame(m_pPort, nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(RemotePort_SendData(m_pPort, nullptr, 4), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(RemotePort_Open(nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(RemotePort_PostRequest(nullptr, 0), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(pFrame->nRefCount, 1);
    EXPECT_TRUE(DrainPipe(m_pPort).empty());
    RemoteFrame_Release(pFrame);
}

// Global because the Finalize slot is a plain function pointer and cannot carry a capture. The
// test resets it before use.
std::atomic<int> g_finalized{0};

// Counts the call and then runs the base finaliser, so the port is still cleaned up as usual.
void CountingFinalize(RemotePort* pPort)
{
    ++g_finalized;
    RemotePort_Finalize_(pPort);
}

// The owner releases first while a thread still holds a reference. The port must stay usable for
// that thread and be finalised exactly once, by the thread's own release.
TEST(PortLifetime, AThreadsReferenceKeepsThePortAliveAfterTheOwnerReleases)
{
    // A local table is enough: the thread is joined before the test returns, so the last release
    // happens while the table still exists.
    constexpr REMOTEPORT_METHODS methods = [] {
        REMOTEPORT_METHODS m = RemotePort_BaseMethods;
        m.Finalize = CountingFinalize;
        return m;
    }();
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    RemotePort* pPort = nullptr;
    ASSERT_EQ(RemotePort_CreateObject_(&pPort, sizeof(TestPort), TestInitialize, nullptr, &kEvents, &option),
              VK_RESULT_NOERROR);
    // Set after creation because TestInitialize installs its own table.
    pPort->pMethods = &methods;
    g_finalized = 0;

    std::atomic<bool> ownerReleased{false};
    RemotePort_AddRef(pPort);  // what a thread entry takes before it starts
    std::thread thread([pPort, &ownerReleased] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ownerReleased && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Checked after the flag is seen, so the owner's release has already happened and the
        // thread's reference is the last one.
        EXPECT_EQ(g_finalized.load(), 0) << "finalised while the thread still held it";
        RemotePort_Interval(pPort, 10);  // still usable memory (the sanitizer would tell otherwise)
        RemotePort_Release(pPort);
    });
    RemotePort_Release(pPort);
    // Set only after the release; set earlier, the thread could run its check and drop its
    // reference while the owner still held the port.
    ownerReleased = true;
    thread.join();
    EXPECT_EQ(g_finalized.load(), 1);
}

TEST(PortCreate, MissingEventsOrOptionAreRefusedAndNothingLeaks)
{
    long live = VKAlloc_LiveCount();
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    option.cbSize = sizeof(option);
    // As with the frames, a non-null start value shows that the refusal really writes null.
    RemotePort* pPort = reinterpret_cast<RemotePort*>(0x1);
    EXPECT_EQ(RemotePort_CreateObject_(&pPort, sizeof(TestPort), TestInitialize, nullptr, nullptr, &option),
              VK_RESULT_INVALIDARG);
    EXPECT_EQ(pPort, nullptr);
    pPort = reinterpret_cast<RemotePort*>(0x1);
    EXPECT_EQ(RemotePort_CreateObject_(&pPort, sizeof(TestPort), TestInitialize, nullptr, &kEvents, nullptr),
              VK_RESULT_INVALIDARG);
    EXPECT_EQ(pPort, nullptr);
    EXPECT_EQ(VKAlloc_LiveCount(), live);
}

TEST(PortCreate, AllocationFailureGivesOutOfMemory)
{
    long live = VKAlloc_LiveCount();
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    RemotePort* pPort = reinterpret_cast<RemotePort*>(0x1);
    // Fails the first allocation of the creation. The live count afterwards must equal the one
    // taken before.
    VKAlloc_FailNth(1);
    EXPECT_EQ(RemotePort_CreateObject_(&pPort, sizeof(TestPort), TestInitialize, nullptr, &kEvents, &option),
              VK_RESULT_OUTOFMEMORY);
    VKAlloc_FailNth(0);
    EXPECT_EQ(pPort, nullptr);
    EXPECT_EQ(VKAlloc_LiveCount(), live);
}

// The option is otherwise filled in, host name included, so the refusal can only come from the
// method. Negative and very large numbers are tried too, since the lookup must not use them as an
// unchecked index.
TEST(PortCreate, FactoryRefusesMethodsWithoutAPortClass)
{
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    option.cbSize = sizeof(option);
    std::strcpy(option.HostName, "127.0.0.1");
    long live = VKAlloc_LiveCount();
    for (int method : {VKREMOTE_CONNECTIONMETHOD_OMBRA2, 10, -1, 0x7FFFFFFF}) {
        option.ConnectionMethod = method;
        RemotePort* pPort = reinterpret_cast<RemotePort*>(0x1);
        EXPECT_EQ(RemotePort_Create(&pPort, nullptr, &kEvents, &option), VK_RESULT_UNSUPPORTED) << method;
        EXPECT_EQ(pPort, nullptr) << method;
    }
    EXPECT_EQ(VKAlloc_LiveCount(), live);
    // A null output pointer and a null option give different codes, and with a null option the
    // output is still set to null.
    EXPECT_EQ(RemotePort_Create(nullptr, nullptr, &kEvents, &option), VK_RESULT_INVALIDPOINTER);
    RemotePort* pPort = reinterpret_cast<RemotePort*>(0x1);
    EXPECT_EQ(RemotePort_Create(&pPort, nullptr, &kEvents, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(pPort, nullptr);
}

TEST(PortRegistry, EveryConnectionMethodReachesItsKind)
{
    // What a method number should lead to. The function types are taken from the TCP port, so each
    // kind listed must share its signatures. A null pfnCreate means that the method has no kind.
    struct Route {
        int method;
        decltype(&RemotePortTcp_Create) pfnCreate;
        decltype(&RemotePortTcp_CheckPortOption) pfnCheck;
    };
    const Route kRoutes[] = {
        {VKREMOTE_CONNECTIONMETHOD_SERIAL, RemotePortSerial_Create, RemotePortSerial_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_TCP, RemotePortTcp_Create, RemotePortTcp_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_XPORT, RemotePortXPort_Create, RemotePortXPort_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_OMBRA1, RemotePortOmbra1_Create, RemotePortOmbra1_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_OMBRA2, nullptr, nullptr},
        {VKREMOTE_CONNECTIONMETHOD_DRAVAP, RemotePortUsb_Create, RemotePortUsb_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_DRAVAL, RemotePortDraval_Create, RemotePortDraval_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_SELVA, RemotePortUsb_Create, RemotePortUsb_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_TORRAX, RemotePortUsb_Create, RemotePortUsb_CheckPortOption},
        {VKREMOTE_CONNECTIONMETHOD_USB, RemotePortUsb_Create, RemotePortUsb_CheckPortOption},
        {10, nullptr, nullptr},
        {31, nullptr, nullptr},
        {32, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const Route& r : kRoutes) {
        // Four methods share the USB port class, so the comparison is on the functions of the kind
        // and not on the method number.
        const REMOTEPORT_KIND* pKind = RemotePort_FindKind_(r.method);
        if (r.pfnCreate == nullptr) {
            EXPECT_EQ(pKind, nullptr) << r.method;
            continue;
        }
        // ASSERT leaves the test here, because the next lines read through pKind.
        ASSERT_NE(pKind, nullptr) << r.method;
        EXPECT_EQ(pKind->pfnCreate, r.pfnCreate) << r.method << " " << pKind->pszName;
        EXPECT_EQ(pKind->pfnCheckPortOption, r.pfnCheck) << r.method << " " << pKind->pszName;
    }
}

TEST(PortRegistry, TheFactoryBuildsTheKindOfTheMethod)
{
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    option.cbSize = sizeof(option);
    option.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    RemotePort* pPort = nullptr;
    ASSERT_EQ(RemotePort_Create(&pPort, nullptr, &kEvents, &option), VK_RESULT_NOERROR);
    // The address of the method table identifies the class that was built.
    EXPECT_EQ(pPort->pMethods, &RemotePortTcp_Methods);
    RemotePort_Release(pPort);
}

// Returns an empty string if the file cannot be opened, which the order check then reports as a
// missing line.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Checks that the lines appear in this order in the text.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines)
{
    size_t pos = 0;
    for (const std::string& line : lines) {
        size_t at = text.find(line, pos);
        // Leaves only this helper at the first miss. The test that called it goes on, but is
        // marked as failed.
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << line << "\nin:\n" << text;
        // The search goes on behind the match, so a line listed twice has to occur twice in the
        // text.
        pos = at + line.size();
    }
}

// Derived ports initialise their parent first and finalise it last, so the log must show creation
// from base to derived and destruction the other way round. The second port starts its own chain
// after the first has been destroyed.
TEST(PortClassChain, DerivedPortsLogCreationAndDestructionThroughTheirParents)
{
    char path[] = "/tmp/vk_port_chain_XXXXXX";
    // mkstemp fills in the X's and creates the file. The descriptor is not needed, since the log
    // opens the file by its path.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    VKREMOTE_PORTOPTION option;
    std::memset(&option, 0, sizeof(option));
    option.cbSize = sizeof(option);

    // The converter ports create their own frames with the port.
    ASSERT_EQ(RemoteFrame_ClassInitialize(), VK_RESULT_NOERROR);
    RemoteLog_Open(path);
    RemotePort* pDraval = nullptr;
    ASSERT_EQ(RemotePort_CreateObject_(&pDraval, sizeof(RemotePortDraval), RemotePortDraval_Initialize, nullptr,
                                       &kEvents, &option),
              VK_RESULT_NOERROR);
    EXPECT_EQ(pDraval->pMethods, &RemotePortDraval_Methods);
    RemotePort_Release(pDraval);
    RemotePort* pOmbra = nullptr;
    ASSERT_EQ(RemotePort_CreateObject_(&pOmbra, sizeof(RemotePortOmbra1), RemotePortOmbra1_Initialize, nullptr,
                                       &kEvents, &option),
              VK_RESULT_NOERROR);
    RemotePort_Release(pOmbra);
    // Closed before the file is read, so that both ports' lines are in it.
    RemoteLog_Close();
    EXPECT_EQ(RemoteFrame_GetObjectCount(), 0) << "a converter port's own frame outlived it";
    RemoteFrame_ClassFinalize();

    std::string text = ReadFile(path);
    std::remove(path);
    // The first port passes through three levels, network, XPort and DRAVA-L, and the second
    // through two, which gives six lines and then four.
    ExpectInOrder(text, {"Port object (network) created\n", "Port object (XPort) created\n",
                         "Port object (DRAVA-L) created\n", "Port object (DRAVA-L) destroyed\n",
                         "Port object (XPort) destroyed\n", "Port object (network) destroyed\n",
                         "Port object (network) created\n", "Port object (OMBRA-1/2) created\n",
                         "Port object (OMBRA-1/2) destroyed\n", "Port object (network) destroyed\n"});
}

}  // namespace
