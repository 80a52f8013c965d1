// Requests at the edges: many at once, answers and notifications of every length, and frames
// that a failed or timed-out command leaves behind.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "RequestHarness.h"

using namespace requests_test;

// However many requests an application submits at once on a V2 link, every one that is
// accepted runs under a frame id no other running command uses, and every one ends exactly
// once when the commands are aborted (as on a link reset, a lost link or Close).
TEST(ManyRequests, ManyRequestsAtOnceKeepDistinctIdsAndAllEndOnAbort)
{
    Harness h;
    constexpr int kRequests = 300;
    std::vector<RemoteRequest*> accepted;
    int refused = 0;
    for (int i = 0; i < kRequests; ++i) {
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETDWORD);
        r->request.DWordValue.dwItem = static_cast<VK_DWORD>(0x1000 + i);
        const VK_RESULT result = h.Submit(r);
        if (VK_SUCCEEDED(result)) {
            accepted.push_back(r);
        } else {
            EXPECT_EQ(result, VK_RESULT_BUSY);
            EXPECT_EQ(r->request.vkResult, VK_RESULT_BUSY);
            ++refused;
        }
    }
    // Well beyond the 64 that an application is known to run at once.
    ASSERT_GE(accepted.size(), 100u);

    std::set<VK_BYTE> ids;
    size_t frames = 0;
    for (const Bytes& frame : h.Pump()) {
        ASSERT_GE(frame.size(), 4u);
        ids.insert(frame[2]);
        ++frames;
    }
    EXPECT_EQ(frames, accepted.size());
    EXPECT_EQ(ids.size(), accepted.size()) << "frame ids used by more than one running command";

    h.AbortCommands();
    std::map<VKREMOTE_REQUEST*, int> ends;
    for (VKREMOTE_REQUEST* r : h.calls().completed)
        ++ends[r];
    size_t endedOnce = 0;
    for (RemoteRequest* r : accepted) {
        if (ends[&r->request] == 1 && r->request.vkResult == VK_RESULT_ABORTED)
            ++endedOnce;
    }
    EXPECT_EQ(endedOnce, accepted.size()) << "requests that did not end exactly once with VK_RESULT_ABORTED";
    EXPECT_EQ(h.calls().completed.size(), accepted.size());
    EXPECT_EQ(h.Command(), nullptr);
    EXPECT_EQ(accepted.size() + static_cast<size_t>(refused), static_cast<size_t>(kRequests));
}

// A download that meets a data frame out of place ends at once, while its abandon acknowledge
// still waits in the port queue. When that acknowledge goes out, it must not count as the frame
// of the next command, even one that takes over the same (pooled) command object.
TEST(StaleFrame, AcknowledgeOfAFailedDownloadIsNoFrameOfTheNextCommand)
{
    Harness h;
    Bytes dest(100);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
    r->request.GetBlock.dwItem = 0x2000;
    r->request.GetBlock.pDestination = dest.data();
    r->request.GetBlock.cbSize = dest.size();
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    h.Pump();
    const VK_BYTE id = h.CommandId();
    RemoteCommand* const pDownload = h.Command();
    EXPECT_TRUE(h.Receive(0x41, {id, '6', 0x00, 0x20}));
    EXPECT_TRUE(h.Receive(0x44, {id, 0, 0x00, 0x20, 5, 0, 0, 0, 1, 2}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_FAILED);

    RemoteRequest* k = h.NewRequest(VKREMOTE_REQUEST_KEY);
    k->request.Key.dwCode = 0x21;
    ASSERT_EQ(h.Submit(k), VK_RESULT_NOERROR);
    if (h.Command() != pDownload)
        GTEST_SKIP() << "the key emulation did not reuse the download's command object";

    const std::vector<Bytes> ack = h.Pump(1);
    ASSERT_EQ(ack.size(), 1u);
    EXPECT_EQ(ack[0][0], 0x45);
    EXPECT_EQ(h.calls().results.size(), 1u) << "key emulation reported done before its own frame was sent";
    const std::vector<Bytes> key = h.Pump();
    ASSERT_EQ(key.size(), 1u);
    EXPECT_EQ(key[0], (Bytes{0x32, 0x00, 0x20, 0x0C, 0x21}));
    ASSERT_EQ(h.calls().results.size(), 2u);
    EXPECT_EQ(h.calls().results[1], VK_RESULT_NOERROR);
}

// Every answer, whatever its length, is read only inside its frame (the harness hands the
// controller an exact-size copy, so a read past the end stops the sanitized build), ends its
// command exactly once, and builds no field from bytes the frame does not have: the length byte
// here always claims 255 value bytes.
TEST(FrameBounds, AnswersOfEveryLengthStayInsideTheirFrame)
{
    struct Code {
        int code;
        VK_BYTE op;
    };
    const Code codes[] = {
        {VKREMOTE_REQUEST_MEASURE, '5'},  {VKREMOTE_REQUEST_GETDATETIME, '4'}, {VKREMOTE_REQUEST_SETDATETIME, '5'},
        {VKREMOTE_REQUEST_GETDWORD, '4'}, {VKREMOTE_REQUEST_SETDWORD, '5'},    {VKREMOTE_REQUEST_SETINTERFACE, '5'},
        {VKREMOTE_REQUEST_GETDATA, '4'},  {VKREMOTE_REQUEST_SETDATA, '5'},     {VKREMOTE_REQUEST_GETLASTRESULT, '4'},
        {VKREMOTE_REQUEST_GETGMT, '4'},   {VKREMOTE_REQUEST_SETGMT, '5'},
    };
    for (const Code& c : codes) {
        for (VK_DWORD type : {0x41u, 0x42u}) {
            for (size_t length = 2; length <= 20; ++length) {
                SCOPED_TRACE(::testing::Message() << "code " << c.code << " type 0x" << std::hex << type << std::dec
                                                  << " length " << length);
                Harness h;
                RemoteRequest* r = h.NewRequest(c.code);
                VK_BYTE buffer[300];
                r->request.SetGetData.pBuffer = (c.code == VKREMOTE_REQUEST_GETDATA) ? buffer : nullptr;
                r->request.SetGetData.cbBufferSize = (c.code == VKREMOTE_REQUEST_GETDATA) ? sizeof buffer : 0;
                ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
                h.Pump();
                Bytes payload(length, 0xA5);
                payload[0] = h.CommandId();
                payload[1] = c.op;
                if (length > 4)
                    payload[4] = 0xFF;
                EXPECT_TRUE(h.Receive(type, payload));
                ASSERT_EQ(h.calls().results.size(), 1u);
                EXPECT_EQ(h.Command(), nullptr);
                const VKREMOTE_REQUEST& q = r->request;
                if (type == 0x42) {
                    EXPECT_TRUE(VK_FAILED(q.vkResult));
                    continue;
                }
                switch (c.code) {
                case VKREMOTE_REQUEST_GETDWORD:
                case VKREMOTE_REQUEST_SETDWORD: {
                    const size_t present = length > 5 ? std::min<size_t>(length - 5, 4) : 0;
                    VK_DWORD expected = 0;
                    for (size_t i = 0; i < present; ++i)
                        expected |= 0xA5u << (8 * i);
                    EXPECT_EQ(q.DWordValue.dwGet, expected);
                    break;
                }
                case VKREMOTE_REQUEST_GETDATA:
                case VKREMOTE_REQUEST_SETDATA:
                    EXPECT_FALSE(q.SetGetData.fValid);
                    break;
                case VKREMOTE_REQUEST_GETDATETIME:
                case VKREMOTE_REQUEST_SETDATETIME:
                    // The clock needs its 8 value bytes in the frame, whatever the length byte says.
                    EXPECT_EQ(q.vkResult, length >= 5 + 8 ? VK_RESULT_NOERROR : VK_RESULT_INVALIDDATA);
                    break;
                case VKREMOTE_REQUEST_GETGMT:
                case VKREMOTE_REQUEST_SETGMT:
                    EXPECT_EQ(q.vkResult, length >= 5 + 12 ? VK_RESULT_NOERROR : VK_RESULT_INVALIDDATA);
                    break;
                case VKREMOTE_REQUEST_SETINTERFACE:
                    EXPECT_EQ(q.vkResult, VK_RESULT_INVALIDDATA);
                    break;
                default:
                    EXPECT_EQ(q.vkResult, VK_RESULT_NOERROR);
                    break;
                }
            }
        }
    }
}

// Block answers, data frames and acknowledges of every short length.
TEST(FrameBounds, BlockFramesOfEveryLengthStayInsideTheirFrame)
{
    for (size_t length = 0; length <= 13; ++length) {
        SCOPED_TRACE(::testing::Message() << "accepted answer of " << length << " bytes");
        Harness h;
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        r->request.GetBlock.dwItem = 0x2000;
        r->request.GetBlock.cbSize = 64;
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        Bytes answer = {h.CommandId(), '6', 0x00, 0x20, 0, 0, 0, 0, 100, 0, 0, 0, 0};
        answer.resize(length);
        const bool handled = h.Receive(0x41, answer);
        EXPECT_EQ(handled, length >= 2);
        EXPECT_EQ(h.calls().results.size(), length >= 2 && length < 4 ? 1u : 0u);
        if (length >= 4) {
            ASSERT_FALSE(h.calls().progress.empty());
            EXPECT_EQ(h.calls().progress.back().total, length >= 12 ? 100u : 0u);
        }
    }
    for (size_t length = 0; length <= 9; ++length) {
        SCOPED_TRACE(::testing::Message() << "data frame of " << length << " bytes");
        Harness h;
        Bytes dest(64, 0);
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETBLOCK);
        r->request.GetBlock.dwItem = 0x2000;
        r->request.GetBlock.pDestination = dest.data();
        r->request.GetBlock.cbSize = dest.size();
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        const VK_BYTE id = h.CommandId();
        ASSERT_TRUE(h.Receive(0x41, {id, '6', 0x00, 0x20}));
        Bytes frame = {id, 0x01, 0x00, 0x20, 0, 0, 0, 0, 0x5A};
        frame.resize(length);
        EXPECT_EQ(h.Receive(0x44, frame), length >= 2);
        h.Pump();
        if (length >= 2) {
            ASSERT_EQ(h.calls().results.size(), 1u);
            EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
            EXPECT_EQ(r->request.GetBlock.cbCount, length == 9 ? 1u : 0u);
        } else {
            EXPECT_TRUE(h.calls().results.empty());
        }
    }
    for (size_t length = 0; length <= 3; ++length) {
        SCOPED_TRACE(::testing::Message() << "data acknowledge of " << length << " bytes");
        Harness h;
        Bytes src(10, 7);
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
        r->request.SetBlock.dwItem = 0x2000;
        r->request.SetBlock.pSource = src.data();
        r->request.SetBlock.cbSize = src.size();
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        const VK_BYTE id = h.CommandId();
        ASSERT_TRUE(h.Receive(0x41, {id, '7', 0x00, 0x20}));
        h.Pump();
        Bytes ack = {id, 0x01, 0x00};
        ack.resize(length);
        EXPECT_EQ(h.Receive(0x45, ack), length >= 2);
        EXPECT_EQ(h.calls().results.size(), length >= 2 ? 1u : 0u);
    }
}

// Notifications of every short length reach their callbacks only with the bytes they carry.
TEST(FrameBounds, NotificationsOfEveryLengthStayInsideTheirFrame)
{
    for (VK_WORD item : {0x0201, 0x0C20, 0x0C24, 0x8000, 0x8100, 0xF001, 0x1234}) {
        for (size_t length = 0; length <= 9; ++length) {
            SCOPED_TRACE(::testing::Message() << "item 0x" << std::hex << item << std::dec << " length " << length);
            Harness h;
            Bytes frame(length, 0xC3);
            if (length > 1)
                frame[1] = static_cast<VK_BYTE>(item);
            if (length > 2)
                frame[2] = static_cast<VK_BYTE>(item >> 8);
            const bool handled = h.Receive(0x32, frame);
            EXPECT_EQ(handled, length >= 3 && item != 0x1234);
            for (VK_BYTE b : h.calls().received)
                EXPECT_EQ(b, 0xC3);
            const size_t v = length >= 3 ? length - 3 : 0;
            if (item == 0x8000) {
                EXPECT_EQ(h.calls().received.size(), v >= 2 ? v - 2 : 0);
            } else if (item == 0x8100) {
                EXPECT_EQ(h.calls().received.size(), v >= 4 ? v - 4 : 0);
            }
        }
    }
}

// A request that times out while its frame still waits in the port queue leaves that frame
// behind. When it goes out later, the command that has taken over the same (pooled) object
// must not take it for its own: a key emulation would be reported done before its frame was
// sent, a reboot would start its loader wait early.
TEST(StaleFrame, LeftoverFrameOfATimedOutRequestIsNoFrameOfTheNextCommand)
{
    struct Case {
        const char* name;
        int code;
        bool completesWhenSent;
    };
    const Case cases[] = {
        {"key emulation", VKREMOTE_REQUEST_KEY, true},
        {"debug string", VKREMOTE_REQUEST_DEBUGSTRING, true},
        {"reboot", VKREMOTE_REQUEST_REBOOT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RemoteRequest* stale = h.NewRequest(VKREMOTE_REQUEST_GETDWORD);
        stale->request.DWordValue.dwItem = 0x0201;
        ASSERT_EQ(h.Submit(stale), VK_RESULT_NOERROR);
        RemoteCommand* const pStale = h.Command();
        h.Tick(5000);
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], VK_RESULT_TIMEOUT);

        RemoteRequest* r = h.NewRequest(c.code);
        if (c.code == VKREMOTE_REQUEST_KEY)
            r->request.Key.dwCode = 0x21;
        else if (c.code == VKREMOTE_REQUEST_DEBUGSTRING)
            r->request.DebugString.pText = "x";
        else
            r->request.Reboot.pArg = "fw";
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        if (h.Command() != pStale)
            GTEST_SKIP() << "the new request did not reuse the timed-out command object";

        const std::vector<Bytes> leftover = h.Pump(1);
        ASSERT_EQ(leftover.size(), 1u);
        EXPECT_EQ(leftover[0][0], 0x40);
        EXPECT_EQ(h.calls().results.size(), 1u) << "completed on a frame that was not its own";
        // A reboot that took the leftover for its own frame would wait only 3000 units now.
        h.Tick(3000);
        EXPECT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.Pump().size(), 1u);
        ASSERT_EQ(h.calls().results.size(), c.completesWhenSent ? 2u : 1u);
        if (c.completesWhenSent) {
            EXPECT_EQ(h.calls().results[1], VK_RESULT_NOERROR);
        }
    }
}
