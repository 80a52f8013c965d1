/*
 * Takes requests through the controller from submission to their end and checks the frames sent,
 * the refusals, the decoded answers, timeouts, aborts and log lines. A typical test builds a fresh
 * Harness, fills a request, submits it, pumps the fake port, hands back an answer and reads the
 * recorded callbacks. The frame id is known only after submission, so the tables write -1 in its
 * place and the loops fill it in. A global environment opens the log and initializes the
 * controller class before the first test. The log and the pool of command objects are shared by
 * the whole run, while controller, port and records belong to one Harness.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "RequestHarness.h"
#include "remote/control/RemoteControl.h"
#include "remote/platform/RemoteLog.h"
#include "remote/platform/VKAlloc.h"

using namespace requests_test;

namespace {

// Set-up and tear-down for the whole run. They mirror each other: the log opens before the class
// is initialized and closes after it is finalized.
class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkstemp replaces the X characters in place, so this has to be a writable array. The
        // unique name keeps parallel runs from sharing a log.
        char path[] = "/tmp/vk_requests_logXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        // Only the name is needed from here on, as the log is opened by path.
        close(fd);
        LogPath() = path;
        RemoteLog_Open(path);
        ASSERT_EQ(RemoteControl_ClassInitialize(), VK_RESULT_NOERROR);
    }
    void TearDown() override
    {
        RemoteControl_ClassFinalize();
        RemoteLog_Close();
        std::remove(LogPath().c_str());
    }
};

// Registered during static initialization, before the tests run. Googletest takes ownership of the
// object, so it is not deleted here.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Environment);

// The frame content with the sequence byte of a data type blanked, for comparison.
Bytes Blank(Bytes b)
{
    // Types from 0x40 up carry a sequence number in byte 1, so {0x40, 7, id} becomes {0x40, 0,
    // id}. In lower types such as 0x32 that byte is payload and has to stay for the comparison.
    if (b.size() >= 2 && b[0] >= 0x40)
        b[1] = 0;
    return b;
}

// One row of the table of sent frames.
struct FrameCase {
    const char* name;
    // Sets the request code too, since the loop creates every request with code 0.
    std::function<void(VKREMOTE_REQUEST&)> fill;
    // Expected content; -1 stands for the command's frame id.
    std::vector<int> content;
    // True when the sent frame alone ends the request; false when the command goes on running and
    // waits for an answer.
    bool completesWhenSent;
};

}  // namespace

// Values of more than one byte go out low byte first, and in the 0x40 set frames a length byte
// counts the value bytes that follow it.
TEST(RequestFrames, EveryCodeSendsItsV2Frame)
{
    static const char kText[] = "hello";
    // Contains 0x16, the byte that also marks both ends of a V2 frame, so the debug data case
    // shows that such a byte survives framing.
    static const VK_BYTE kData[] = {0xAA, 0x10, 0x16};
    // -1 cannot be a byte value, so it never clashes with real content; this is why the tables
    // hold int and not VK_BYTE.
    const int id = -1;
    const std::vector<FrameCase> cases = {
        {"key above one byte",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_KEY;
             // A code above 0xFF takes two bytes: 0x0123 goes out as 23 01. A small code such as
             // 0x14 in the key down case takes one.
             r.Key.dwCode = 0x0123;
         },
         {0x32, 0x00, 0x20, 0x0C, 0x23, 0x01},
         true},
        {"measure run",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_MEASURE;
             // Run is sent as the two bytes 01 80, stop in the next case as a single 00.
             r.Measure.fRun = 1;
         },
         {0x40, 0, id, '5', 0x21, 0x0C, 2, 0x01, 0x80},
         false},
        {"measure stop",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_MEASURE;
             r.Measure.fRun = 0;
         },
         {0x40, 0, id, '5', 0x21, 0x0C, 1, 0x00},
         false},
        {"get date/time",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETDATETIME; },
         {0x40, 0, id, '4', 0x01, 0x0F},
         false},
        {"set date/time",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDATETIME;
             // The fields are year, month, day of week, day, hour, minute, second, milliseconds.
             // On the wire come hundredths first (870 / 10 = 87 = 0x57), then second, minute,
             // hour, day, month and the year 2024 = 0x07E8 as E8 07. The day of week, 2, is not
             // sent.
             r.DateTime.stTime = VK_SYSTEMTIME{2024, 3, 2, 5, 14, 7, 9, 870};
         },
         {0x40, 0, id, '5', 0x01, 0x0F, 8, 0x57, 0x09, 0x07, 0x0E, 0x05, 0x03, 0xE8, 0x07},
         false},
        {"get dword",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDWORD;
             r.DWordValue.dwItem = 0x0201;
         },
         {0x40, 0, id, '4', 0x01, 0x02},
         false},
        {"set dword three bytes",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDWORD;
             r.DWordValue.dwItem = 0xE200;
             // High zero bytes are dropped, so 0x00012345 needs only three bytes: 45 23 01.
             r.DWordValue.dwSet = 0x00012345;
         },
         {0x40, 0, id, '5', 0x00, 0xE2, 3, 0x45, 0x23, 0x01},
         false},
        {"set dword zero",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDWORD;
             r.DWordValue.dwItem = 0x0C22;
             // Zero still takes one value byte; the length does not drop to 0.
             r.DWordValue.dwSet = 0;
         },
         {0x40, 0, id, '5', 0x22, 0x0C, 1, 0x00},
         false},
        {"set dword four bytes",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDWORD;
             r.DWordValue.dwItem = 0x0C22;
             // Only high zeros are dropped. Here the top byte is set, so the three low zero bytes
             // must be sent as well.
             r.DWordValue.dwSet = 0x01000000;
         },
         {0x40, 0, id, '5', 0x22, 0x0C, 4, 0x00, 0x00, 0x00, 0x01},
         false},
        {"set interface",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETINTERFACE;
             r.InterfaceValue.cbSize = 3;
             r.InterfaceValue.Values[0] = 7;
             r.InterfaceValue.Values[1] = 8;
             r.InterfaceValue.Values[2] = 9;
         },
         {0x40, 0, id, '5', 0x23, 0x0C, 3, 7, 8, 9},
         false},
        {"key down",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_KEYEX;
             r.KeyEx.dwCode = 0x14;
             // The direction is not a value in the frame but picks the item: 0x0C31 for down,
             // 0x0C30 for up.
             r.KeyEx.fKeyOn = 1;
         },
         {0x32, 0x00, 0x31, 0x0C, 0x14},
         true},
        {"key up",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_KEYEX;
             r.KeyEx.dwCode = 0x14;
             r.KeyEx.fKeyOn = 0;
         },
         {0x32, 0x00, 0x30, 0x0C, 0x14},
         true},
        {"debug data",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_DEBUGDATA;
             // The type goes out as 34 12 and the data follow at once, with no length byte.
             r.DebugData.dwType = 0x1234;
             r.DebugData.cbSize = sizeof(kData);
             r.DebugData.pData = kData;
         },
         {0x2F, 0x00, 0x00, 0x34, 0x12, 0xAA, 0x10, 0x16},
         true},
        {"debug string",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_DEBUGSTRING;
             // Sent without a length byte and without the terminating zero.
             r.DebugString.pText = kText;
         },
         {0x2F, 0x00, 0x20, 'h', 'e', 'l', 'l', 'o'},
         true},
        {"set data",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDATA;
             r.SetGetData.dwItem = 0x00F1;
             r.SetGetData.pBuffer = const_cast<VK_BYTE*>(kData);
             r.SetGetData.cbBufferSize = sizeof(kData);
             // cbDataSize decides how much is sent, not the buffer size: of the three bytes in
             // kData only AA 10 go out.
             r.SetGetData.cbDataSize = 2;
         },
         {0x40, 0, id, '5', 0xF1, 0x00, 2, 0xAA, 0x10},
         false},
        {"reboot",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_REBOOT;
             // Sending this frame does not end the request: the command then waits for the loader,
             // as the timeout test shows.
             r.Reboot.pArg = "ab";
         },
         {0x18, 0x00, 'a', 'b'},
         false},
        {"last result",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETLASTRESULT; },
         {0x40, 0, id, '4', 0x03, 0x02},
         false},
        {"touch",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_TOUCH;
             // Two single bytes, then two words low byte first: 0x0304 as 04 03 and 0x0506 as 06
             // 05.
             r.Touch = {1, 2, 0x0304, 0x0506};
         },
         {0x32, 0x00, 0x32, 0x0C, 1, 2, 0x04, 0x03, 0x06, 0x05},
         true},
        {"full key",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_FULLKEY;
             r.FullKey.dwCode = 0x1FF;
         },
         {0x32, 0x00, 0x33, 0x0C, 0xFF, 0x01},
         true},
        {"get gmt",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETGMT; },
         {0x40, 0, id, '4', 0x02, 0x0F},
         false},
        {"set gmt",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETGMT;
             // Eight bytes of seconds and four of nanoseconds, both low byte first, which gives
             // the length 12.
             r.Gmt.qwSeconds = 0x0102030405060708ull;
             r.Gmt.iNanoseconds = 0x0A0B0C0D;
         },
         {0x40, 0, id, '5', 0x02, 0x0F, 12, 8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A},
         false},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RemoteRequest* r = h.NewRequest(0);
        c.fill(r->request);
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        // A submitted request reads as incomplete until its command ends.
        EXPECT_EQ(r->request.vkResult, VK_RESULT_INCOMPLETE);
        // Read before the pump: a command that ends when its frame is sent leaves the list, and
        // CommandId() would then return 0xFF.
        const VK_BYTE frameId = h.CommandId();
        Bytes expected;
        for (int x : c.content)
            expected.push_back(x == id ? frameId : static_cast<VK_BYTE>(x));
        // Submitting only queues the frame, so nothing can have ended before the pump.
        EXPECT_TRUE(h.calls().completed.empty());
        const std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Blank(sent[0]), expected);
        if (c.completesWhenSent) {
            ASSERT_EQ(h.calls().results.size(), 1u);
            EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
        } else {
            EXPECT_TRUE(h.calls().completed.empty());
            // Reboot also stays running, but its 0x18 frame carries no id, so the range is checked
            // only for 0x40 frames.
            if (expected[0] == 0x40) {
                EXPECT_LE(frameId, 0x7F);
            }
        }
    }
}

// On a V1 link a key is sent as text with two upper-case hex digits, and measure is mapped to a
// key: 21 for run, 22 for stop. Unlike on V2, the key does not end when sent. The acknowledge
// decides: ACK gives success, NAK unsupported, CAN busy.
TEST(RequestFrames, V1KeyAndMeasureAreCommandsAnsweredByAcknowledges)
{
    struct Case {
        int code;
        VK_DWORD key;
        VK_BOOL run;
        const char* text;
        VK_DWORD answer;
        VK_RESULT result;
    };
    const Case cases[] = {
        {VKREMOTE_REQUEST_KEY, 0x21, 0, "%K21\r\n", REMOTEIO_CODE_V1ACK, VK_RESULT_NOERROR},
        {VKREMOTE_REQUEST_KEY, 0x0A, 0, "%K0A\r\n", REMOTEIO_CODE_V1NAK, VK_RESULT_UNSUPPORTEDREMOTE},
        {VKREMOTE_REQUEST_KEY, 0xFF, 0, "%KFF\r\n", REMOTEIO_CODE_V1CAN, VK_RESULT_BUSY},
        {VKREMOTE_REQUEST_MEASURE, 0, 1, "%K21\r\n", REMOTEIO_CODE_V1ACK, VK_RESULT_NOERROR},
        {VKREMOTE_REQUEST_MEASURE, 0, 0, "%K22\r\n", REMOTEIO_CODE_V1NAK, VK_RESULT_UNSUPPORTEDREMOTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Harness h(RC_PHASE_CONNECTEDV1);
        RemoteRequest* r = h.NewRequest(c.code);
        r->request.Key.dwCode = c.key;
        if (c.code == VKREMOTE_REQUEST_MEASURE) {
            r->request.Measure.fRun = c.run;
            // Set to a value the answer has to replace: an ACK carries no run state, so the field
            // must end as -1.
            r->request.Measure.iRunState = 5;
        }
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        const std::vector<Bytes> sent = h.Pump();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(std::string(sent[0].begin(), sent[0].end()), c.text);
        EXPECT_TRUE(h.calls().completed.empty());
        // V1 acknowledges have no payload, so the handler gets a null pointer and size 0.
        EXPECT_TRUE(h.Receive(c.answer, {}));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], c.result);
        if (c.code == VKREMOTE_REQUEST_MEASURE && c.answer == REMOTEIO_CODE_V1ACK) {
            EXPECT_EQ(r->request.Measure.iRunState, -1);
        }
        EXPECT_EQ(h.Command(), nullptr);
    }
}

// A refusal is both returned and stored in vkResult. No completion callback follows, so a caller
// must not wait for one.
TEST(RequestSubmission, RefusalsAreReturnedWithoutCallbackOrFrame)
{
    // 257 characters and a terminating zero, which static storage provides. Being static also lets
    // the lambda below use the array without a capture.
    static char longArg[258];
    std::memset(longArg, 'x', 257);
    struct Case {
        const char* name;
        int phase;
        bool connected;
        std::function<void(VKREMOTE_REQUEST&)> fill;
        VK_RESULT result;
    };
    const std::vector<Case> cases = {
        {"not connected", RC_PHASE_CONNECTEDV2, false, [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETDWORD; },
         VK_RESULT_INVALIDHANDLE},
        {"key above 0xFF on V1", RC_PHASE_CONNECTEDV1, true,
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_KEY;
             r.Key.dwCode = 0x0123;
         },
         VK_RESULT_UNSUPPORTEDREMOTE},
        {"V2-only code on V1", RC_PHASE_CONNECTEDV1, true,
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETDWORD; }, VK_RESULT_UNSUPPORTEDREMOTE},
        {"V1 block item outside the table", RC_PHASE_CONNECTEDV1, true,
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETBLOCK;
             r.GetBlock.dwItem = 0xF000;
         },
         VK_RESULT_UNSUPPORTEDREMOTE},
        {"unknown code", RC_PHASE_CONNECTEDV2, true, [](VKREMOTE_REQUEST& r) { r.nCode = 23; },
         VK_RESULT_UNSUPPORTEDREMOTE},
        {"interface of 17 bytes", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETINTERFACE;
             r.InterfaceValue.cbSize = 17;
         },
         VK_RESULT_INVALIDARG},
        {"set data of 256 bytes", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) {
             // Static because the pointer is used by Submit, after this lambda has returned. The
             // buffer itself is valid, so the size alone causes the refusal: a one-byte length
             // ends at 255.
             static VK_BYTE buf[256];
             r.nCode = VKREMOTE_REQUEST_SETDATA;
             r.SetGetData.pBuffer = buf;
             r.SetGetData.cbDataSize = 256;
         },
         VK_RESULT_INVALIDARG},
        {"set data without buffer", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDATA;
             // A size is given but pBuffer is not set.
             r.SetGetData.cbDataSize = 1;
         },
         VK_RESULT_INVALIDARG},
        {"reboot without argument", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_REBOOT; }, VK_RESULT_INVALIDARG},
        {"reboot argument of 257 characters", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_REBOOT;
             r.Reboot.pArg = longArg;
         },
         VK_RESULT_INVALIDARG},
        {"debug string without text", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_DEBUGSTRING; }, VK_RESULT_INVALIDARG},
        {"debug data without bytes", RC_PHASE_CONNECTEDV2, true,
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_DEBUGDATA;
             // As with set data, a non-zero size needs a data pointer, and pData is not set here.
             r.DebugData.cbSize = 4;
         },
         VK_RESULT_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.phase);
        // Only the connection state is changed; the phase still says connected, so the refusal has
        // to come from the state.
        if (!c.connected)
            h.ctl()->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
        RemoteRequest* r = h.NewRequest(0);
        c.fill(r->request);
        EXPECT_EQ(h.Submit(r), c.result);
        EXPECT_EQ(r->request.vkResult, c.result);
        EXPECT_EQ(h.Command(), nullptr);
        // An empty pump shows that the refusal came before anything was queued.
        EXPECT_TRUE(h.Pump().empty());
        EXPECT_TRUE(h.calls().completed.empty());
    }
}

// A V1 acknowledge carries no frame id, so with two commands running nothing in it would tell
// which one it answers. V2 answers name their command by id.
TEST(RequestSubmission, V1RunsOneCommandAtATimeV2Many)
{
    Harness v1(RC_PHASE_CONNECTEDV1);
    RemoteRequest* a = v1.NewRequest(VKREMOTE_REQUEST_KEY);
    RemoteRequest* b = v1.NewRequest(VKREMOTE_REQUEST_KEY);
    EXPECT_EQ(v1.Submit(a), VK_RESULT_NOERROR);
    EXPECT_EQ(v1.Submit(b), VK_RESULT_BUSY);
    EXPECT_EQ(b->request.vkResult, VK_RESULT_BUSY);

    Harness v2;
    RemoteRequest* c = v2.NewRequest(VKREMOTE_REQUEST_GETDWORD);
    RemoteRequest* d = v2.NewRequest(VKREMOTE_REQUEST_GETDWORD);
    EXPECT_EQ(v2.Submit(c), VK_RESULT_NOERROR);
    const VK_BYTE idC = v2.CommandId();
    EXPECT_EQ(v2.Submit(d), VK_RESULT_NOERROR);
    // The second command is linked behind the first, while CommandId() reads only the head of the
    // list.
    const VK_BYTE idD = v2.Command()->pNext->bFrameId;
    EXPECT_NE(idC, idD);
    // Answers complete them in the order they arrive.
    EXPECT_TRUE(v2.Receive(0x41, {idD, '4', 0x01, 0x02, 1, 0x22}));
    EXPECT_TRUE(v2.Receive(0x41, {idC, '4', 0x01, 0x02, 1, 0x11}));
    ASSERT_EQ(v2.calls().completed.size(), 2u);
    // The answer for d arrived first, so d ends first although it was submitted second. Each value
    // also has to land in its own request.
    EXPECT_EQ(v2.calls().completed[0], &d->request);
    EXPECT_EQ(v2.calls().completed[1], &c->request);
    EXPECT_EQ(c->request.DWordValue.dwGet, 0x11u);
    EXPECT_EQ(d->request.DWordValue.dwGet, 0x22u);
}

namespace {

// One row of the answer table: a request, the frame that answers it and the state expected
// afterwards.
struct AnswerCase {
    const char* name;
    std::function<void(VKREMOTE_REQUEST&)> fill;
    // 0x41 is an accepting answer, 0x42 a refusal.
    VK_DWORD type;
    std::vector<int> payload;  // -1 = frame id
    VK_RESULT result;
    // May be null when the result is all that counts; the loop tests for that before calling it.
    std::function<void(const VKREMOTE_REQUEST&)> check;
};

// At namespace scope so that the fill and the check lambda of a case reach the same buffer without
// a capture. Its two bytes are fewer than the five in the answer.
VK_BYTE g_buffer2[2];

}  // namespace

// An accepting payload is id, operation, item (low byte first), length and value. A refusal is id,
// operation and a reason, which becomes the result: 2 unsupported, 3 remote busy, 4 remote failed,
// 5 buffer protected. Many cases fill output fields beforehand, so that a field left untouched is
// noticed.
TEST(RequestAnswers, FieldsAndResultsByCode)
{
    const int id = -1;
    const std::vector<AnswerCase> cases = {
        {"dword of two bytes",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDWORD;
             r.DWordValue.dwItem = 0x0201;
         },
         0x41,
         {id, '4', 0x01, 0x02, 2, 0x34, 0x12},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_TRUE(r.DWordValue.fValid);
             // The value bytes 34 12 are put together low byte first.
             EXPECT_EQ(r.DWordValue.dwGet, 0x1234u);
         }},
        {"dword of length 0",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDWORD;
             // The old 9 has to be overwritten: a length of 0 is a valid answer with the value 0.
             r.DWordValue.dwGet = 9;
         },
         0x41,
         {id, '4', 0x01, 0x02, 0},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_TRUE(r.DWordValue.fValid);
             EXPECT_EQ(r.DWordValue.dwGet, 0u);
         }},
        {"dword without length",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDWORD;
             // Without a length byte the request still ends with success, but fValid is cleared
             // and the value is 0. The caller has to look at fValid to tell this from a real 0.
             r.DWordValue.dwGet = 9;
         },
         0x41,
         {id, '4', 0x01, 0x02},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_FALSE(r.DWordValue.fValid);
             EXPECT_EQ(r.DWordValue.dwGet, 0u);
         }},
        {"dword whose length runs past the frame",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETDWORD; },
         0x41,
         {id, '4', 0x01, 0x02, 4, 0x34},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) { EXPECT_EQ(r.DWordValue.dwGet, 0x34u); }},
        {"set dword refused",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETDWORD;
             // Starts as set, so the check proves that a refusal clears it.
             r.DWordValue.fValid = 1;
         },
         0x42,
         {id, '5', 3},
         VK_RESULT_REMOTEBUSY,
         [](const VKREMOTE_REQUEST& r) { EXPECT_FALSE(r.DWordValue.fValid); }},
        {"data cut to the buffer",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDATA;
             r.SetGetData.pBuffer = g_buffer2;
             // Room for two of the five answered bytes: 'a' and 'b' are copied, the rest is
             // dropped.
             r.SetGetData.cbBufferSize = 2;
         },
         0x41,
         {id, '4', 0xF1, 0x00, 5, 'a', 'b', 'c', 'd', 'e'},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_TRUE(r.SetGetData.fValid);
             // Reports the length of the answer, not the number of bytes copied, so a caller can
             // see that its buffer was too small.
             EXPECT_EQ(r.SetGetData.cbDataSize, 5u);
             EXPECT_EQ(g_buffer2[0], 'a');
             EXPECT_EQ(g_buffer2[1], 'b');
         }},
        {"data longer than the frame",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDATA;
             // The answer claims six bytes but holds one. The data are then marked invalid while
             // the result stays success, unlike the interface case below, which fails with
             // VK_RESULT_INVALIDDATA.
             r.SetGetData.fValid = 1;
         },
         0x41,
         {id, '4', 0xF1, 0x00, 6, 'a'},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) { EXPECT_FALSE(r.SetGetData.fValid); }},
        {"date/time",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDATETIME;
             // The answer has no day of week, so this 4 has to come back as 0 and not as a
             // leftover.
             r.DateTime.stTime.wDayOfWeek = 4;
         },
         0x41,
         {id, '4', 0x01, 0x0F, 8, 0x57, 0x09, 0x07, 0x0E, 0x05, 0x03, 0xE8, 0x07},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             const VK_SYSTEMTIME& t = r.DateTime.stTime;
             EXPECT_EQ(t.wYear, 2024);
             EXPECT_EQ(t.wMonth, 3);
             EXPECT_EQ(t.wDay, 5);
             EXPECT_EQ(t.wHour, 14);
             EXPECT_EQ(t.wMinute, 7);
             EXPECT_EQ(t.wSecond, 9);
             // The wire holds hundredths: 0x57 = 87 becomes 870.
             EXPECT_EQ(t.wMilliseconds, 870);
             EXPECT_EQ(t.wDayOfWeek, 0);
         }},
        {"date/time of seven bytes",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETDATETIME; },
         0x41,
         {id, '4', 0x01, 0x0F, 8, 0x57, 0x09, 0x07, 0x0E, 0x05, 0x03, 0xE8},
         VK_RESULT_INVALIDDATA,
         nullptr},
        {"date/time refused",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETDATETIME;
             // A refusal clears the time, so an old value cannot pass for an answer.
             r.DateTime.stTime.wYear = 1999;
         },
         0x42,
         {id, '4', 2},
         VK_RESULT_UNSUPPORTEDREMOTE,
         [](const VKREMOTE_REQUEST& r) { EXPECT_EQ(r.DateTime.stTime.wYear, 0); }},
        {"gmt",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETGMT; },
         0x41,
         {id, '4', 0x02, 0x0F, 12, 8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             // All twelve bytes are needed: eight for the seconds, four for the nanoseconds. The
             // next case has eleven and fails as a whole.
             EXPECT_EQ(r.Gmt.qwSeconds, 0x0102030405060708ull);
             EXPECT_EQ(r.Gmt.iNanoseconds, 0x0A0B0C0D);
         }},
        {"gmt one byte short",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETGMT; },
         0x41,
         {id, '4', 0x02, 0x0F, 12, 8, 7, 6, 5, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B},
         VK_RESULT_INVALIDDATA,
         nullptr},
        {"interface echo",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_SETINTERFACE;
             // The answer brings two values, so size and contents must be taken from it and not
             // from what was sent.
             r.InterfaceValue.cbSize = 1;
         },
         0x41,
         {id, '5', 0x23, 0x0C, 2, 5, 6},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_EQ(r.InterfaceValue.cbSize, 2u);
             EXPECT_EQ(r.InterfaceValue.Values[1], 6);
         }},
        {"interface length past the frame",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_SETINTERFACE; },
         0x41,
         {id, '5', 0x23, 0x0C, 3, 5},
         VK_RESULT_INVALIDDATA,
         nullptr},
        {"last result of six bytes",
         [](VKREMOTE_REQUEST& r) { r.nCode = VKREMOTE_REQUEST_GETLASTRESULT; },
         0x41,
         {id, '4', 0x03, 0x02, 6, 0xFE, 0xFF, 0xFF, 0xFF, 0x34, 0x12},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_TRUE(r.GetLastResult.fValid);
             // The first four bytes are a signed number: FE FF FF FF is -2. The two that remain,
             // 34 12, form the option 0x1234.
             EXPECT_EQ(r.GetLastResult.iResult, -2);
             EXPECT_EQ(r.GetLastResult.dwOption, 0x1234u);
         }},
        {"last result refused",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_GETLASTRESULT;
             // All three fields start non-zero, since a refusal has to reset each of them.
             r.GetLastResult = {1, 5, 6};
         },
         0x42,
         {id, '4', 5},
         VK_RESULT_BUFFERPROTECTED,
         [](const VKREMOTE_REQUEST& r) {
             EXPECT_FALSE(r.GetLastResult.fValid);
             EXPECT_EQ(r.GetLastResult.iResult, 0);
             EXPECT_EQ(r.GetLastResult.dwOption, 0u);
         }},
        {"measure run state",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_MEASURE;
             r.Measure.fRun = 1;
         },
         0x41,
         {id, '5', 0x21, 0x0C, 1, 3},
         VK_RESULT_NOERROR,
         [](const VKREMOTE_REQUEST& r) { EXPECT_EQ(r.Measure.iRunState, 3); }},
        {"measure refused",
         [](VKREMOTE_REQUEST& r) {
             r.nCode = VKREMOTE_REQUEST_MEASURE;
             // A refused request reports no run state, shown as -1.
             r.Measure.fRun = 1;
         },
         0x42,
         {id, '5', 4},
         VK_RESULT_REMOTEFAILED,
         [](const VKREMOTE_REQUEST& r) { EXPECT_EQ(r.Measure.iRunState, -1); }},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        RemoteRequest* r = h.NewRequest(0);
        c.fill(r->request);
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        // The command's own frame goes out first, as on a real link, and only then does the answer
        // arrive.
        h.Pump();
        Bytes payload;
        for (int x : c.payload)
            payload.push_back(x == id ? h.CommandId() : static_cast<VK_BYTE>(x));
        EXPECT_TRUE(h.Receive(c.type, payload));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], c.result);
        EXPECT_EQ(r->request.vkResult, c.result);
        if (c.check)
            c.check(r->request);
        // The command must have left the list by the time its answer has been handled.
        EXPECT_EQ(h.Command(), nullptr);
    }
}

// An answer belongs to a command only if type, frame id and operation fit. Otherwise the handler
// returns false and the command keeps waiting.
TEST(RequestAnswers, FramesOfOtherCommandsAreLeftAlone)
{
    Harness h;
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETDWORD);
    r->request.DWordValue.dwItem = 0x0201;
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    h.Pump();
    const VK_BYTE id = h.CommandId();
    // Four near misses: an id with its lowest bit flipped, operation '5' where the request sent
    // '4', a payload that ends after the id, and type 0x43 in place of 0x41.
    EXPECT_FALSE(h.Receive(0x41, {static_cast<VK_BYTE>(id ^ 1), '4', 0x01, 0x02, 1, 7}));
    EXPECT_FALSE(h.Receive(0x41, {id, '5', 0x01, 0x02, 1, 7}));
    EXPECT_FALSE(h.Receive(0x41, {id}));
    EXPECT_FALSE(h.Receive(0x43, {id, '4', 0x01, 0x02, 1, 7}));
    EXPECT_TRUE(h.calls().completed.empty());
    ASSERT_NE(h.Command(), nullptr);
    EXPECT_TRUE(h.Receive(0x41, {id, '4', 0x01, 0x02, 1, 7}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(r->request.DWordValue.dwGet, 7u);
    // A late duplicate finds no command.
    EXPECT_FALSE(h.Receive(0x41, {id, '4', 0x01, 0x02, 1, 8}));
    EXPECT_EQ(h.calls().results.size(), 1u);
}

// An unanswered request ends after 5000 units. A reboot whose frame was sent waits only 3000 for
// its loader.
TEST(RequestTimeouts, AnswerCountdownAndReboot)
{
    {
        Harness h;
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETDWORD);
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        // Just short of the limit; the next ten units reach 5000 exactly, and that is enough to
        // end the request.
        h.Tick(4990);
        EXPECT_TRUE(h.calls().completed.empty());
        h.Tick(10);
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], VK_RESULT_TIMEOUT);
        // The command is gone, so another full period must not report it a second time.
        h.Tick(5000);
        EXPECT_EQ(h.calls().results.size(), 1u);
    }
    {
        SCOPED_TRACE("reboot whose loader stays silent");
        Harness h;
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_REBOOT);
        r->request.Reboot.pArg = "fw";
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        // Counted from the sent frame. Silence of the loader for 3000 units counts as success, not
        // as a timeout.
        h.Tick(2990);
        EXPECT_TRUE(h.calls().completed.empty());
        h.Tick(10);
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
    }
    {
        SCOPED_TRACE("reboot frame never sent");
        Harness h;
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_REBOOT);
        r->request.Reboot.pArg = "fw";
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        // Nothing was pumped, so the loader wait never began. The ordinary limit of 5000 applies
        // and the request fails with a timeout.
        h.Tick(5000);
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], VK_RESULT_TIMEOUT);
    }
    // The loader's reply is a 0x19 frame with one byte: 0 ends the reboot as unsupported, 1 as
    // done.
    for (int byte : {0, 1}) {
        SCOPED_TRACE(byte);
        Harness h;
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_REBOOT);
        r->request.Reboot.pArg = "fw";
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        h.Pump();
        // Without its byte the reply is not handled and leaves the command waiting for the proper
        // one below.
        EXPECT_FALSE(h.Receive(0x19, {}));
        EXPECT_TRUE(h.Receive(0x19, {static_cast<VK_BYTE>(byte)}));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(h.calls().results[0], byte == 0 ? VK_RESULT_UNSUPPORTEDREMOTE : VK_RESULT_NOERROR);
    }
}

// For this model and version a stop is sent as key 0x22 three times. No answer is awaited: the
// request ends once the third frame is sent.
TEST(RequestFrames, StopOnEarlyFirmwareIsThreeStopKeys)
{
    Harness h(RC_PHASE_CONNECTEDV2, VK_MODEL_OSKAA, 0x00200000);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_MEASURE);
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    const Bytes stop = {0x32, 0x00, 0x20, 0x0C, 0x22};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Checked before each single-frame pump, so an end after the first or second key would be
        // noticed.
        EXPECT_TRUE(h.calls().completed.empty());
        const std::vector<Bytes> sent = h.Pump(1);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], stop);
    }
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(h.calls().results[0], VK_RESULT_NOERROR);
    // No fourth key and no set frame may follow.
    EXPECT_TRUE(h.Pump().empty());

    // Other versions and a run request use the normal set frame.
    Harness other(RC_PHASE_CONNECTEDV2, VK_MODEL_OSKAA, 0x00210000);
    RemoteRequest* o = other.NewRequest(VKREMOTE_REQUEST_MEASURE);
    ASSERT_EQ(other.Submit(o), VK_RESULT_NOERROR);
    const std::vector<Bytes> sent = other.Pump();
    ASSERT_EQ(sent.size(), 1u);
    // 0x40 is the frame that waits for an answer, in contrast to the 0x32 key frames above.
    EXPECT_EQ(sent[0][0], 0x40);
}

// The start line shows the result of the submission, the end line that of the whole request
// together with the value received.
TEST(RequestLog, StartAndEndLines)
{
    Harness h;
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETDWORD);
    r->request.DWordValue.dwItem = 0xE200;
    r->request.DWordValue.dwSet = 0x00012345;
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    h.Pump();
    // Only two value bytes come back, so Get is logged as 0x00002345 and differs from Set. This
    // shows that the end line prints the answer.
    EXPECT_TRUE(h.Receive(0x41, {h.CommandId(), '5', 0x00, 0xE2, 2, 0x45, 0x23}));
    RemoteRequest* k = h.NewRequest(VKREMOTE_REQUEST_KEY);
    k->request.Key.dwCode = 0x0123;
    // Dropped only after the first request has ended, so that just the key is refused.
    h.ctl()->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
    EXPECT_EQ(h.Submit(k), VK_RESULT_INVALIDHANDLE);
    const std::string log = LogText();
    EXPECT_NE(log.find("Start of set DWORD value [Item=0xe200 Set=0x00012345] (Result=0x00000000)\n"),
              std::string::npos);
    EXPECT_NE(log.find("End of set DWORD value [Item=0xe200 Set=0x00012345 Get=0x00002345] (Result=0x00000000)\n"),
              std::string::npos);
    // A refused submission is logged too: it has a start line that carries the error.
    EXPECT_NE(log.find("Start of key emulation [Key=0x0123] (Result=0x80070006)\n"), std::string::npos);
}

// The three requests differ in what they wait for: a value, a block and a boot loader. An abort
// must end each of them the same way.
TEST(RequestAbort, RunningCommandsEndOnceWithAborted)
{
    Harness h;
    std::vector<RemoteRequest*> rs;
    for (int code : {VKREMOTE_REQUEST_GETDWORD, VKREMOTE_REQUEST_GETBLOCK, VKREMOTE_REQUEST_REBOOT}) {
        RemoteRequest* r = h.NewRequest(code);
        if (code == VKREMOTE_REQUEST_REBOOT)
            r->request.Reboot.pArg = "x";
        if (code == VKREMOTE_REQUEST_GETBLOCK) {
            r->request.GetBlock.dwItem = 0x2000;
            r->request.GetBlock.cbSize = 16;
        }
        ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
        rs.push_back(r);
    }
    // Sends the frames first, so all three are waiting for the remote side when the abort comes.
    h.Pump();
    h.AbortCommands();
    ASSERT_EQ(h.calls().results.size(), 3u);
    for (VK_RESULT result : h.calls().results)
        EXPECT_EQ(result, VK_RESULT_ABORTED);
    EXPECT_EQ(h.Command(), nullptr);
    // A second abort and a tick beyond both the 3000 and the 5000 limit find no command, so the
    // count stays at three.
    h.AbortCommands();
    h.Tick(6000);
    EXPECT_EQ(h.calls().results.size(), 3u);
}

TEST(RequestSubmission, FailedAllocationsLeaveNothingBehind)
{
    // Each allocation of a submission fails in turn.
    int failures = 0;
    // n picks the allocation that fails. Once n is larger than the number a submission makes, the
    // submission succeeds and the lower half of the loop runs.
    for (long n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        // No command exists here: starting the class again empties its pool, so that the
        // submission allocates its command.
        RemoteCommand_ClassFinalize();
        ASSERT_EQ(RemoteCommand_ClassInitialize(), VK_RESULT_NOERROR);
        // Built before the failure is armed, so its own allocations succeed. It is destroyed at
        // the end of each pass, also after continue, so no command is left when the next pass
        // empties the pool.
        Harness h;
        RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_GETDWORD);
        r->request.DWordValue.dwItem = 0x0201;
        VKAlloc_FailNth(n);
        const VK_RESULT result = h.Submit(r);
        // Switched off at once, because the checks, the pump and the answer below must not meet
        // the planned failure.
        VKAlloc_FailNth(0);
        if (VK_FAILED(result)) {
            ++failures;
            // A failed allocation looks like any other refusal: result stored, no command, no
            // frame, no callback.
            EXPECT_EQ(r->request.vkResult, result);
            EXPECT_EQ(h.Command(), nullptr);
            EXPECT_TRUE(h.Pump().empty());
            EXPECT_TRUE(h.calls().completed.empty());
            continue;
        }
        // A submission that got through has to work to the end, including its answer.
        h.Pump();
        EXPECT_TRUE(h.Receive(0x41, {h.CommandId(), '4', 0x01, 0x02, 1, 9}));
        ASSERT_EQ(h.calls().results.size(), 1u);
        EXPECT_EQ(r->request.DWordValue.dwGet, 9u);
    }
    // Makes sure that at least one planned failure hit the submission; otherwise the loop would
    // have tested only the success path.
    EXPECT_GT(failures, 0);
}
