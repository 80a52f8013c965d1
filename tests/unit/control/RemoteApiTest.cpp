// The exported remote API: argument checks, options, the callback table and the requests that
// need no analyzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "VKRemote.h"
#include "remote/control/RemoteCommand.h"
#include "remote/control/RemoteControl.h"
#include "remote/control/RemoteRequest.h"
#include "remote/platform/VKAlloc.h"

namespace {

// Calls the exported functions on a live handle and then reads the object behind it to see what
// each call really stored. The fixture gives each test an initialised library and one new,
// unopened remote object, and takes both down afterwards. Most tests set a known baseline, make
// one call from a case table and expect either the new values or the untouched baseline. Where no
// analyzer can supply a state, they write it straight into the object, and a test that fakes a
// connection puts the state back before teardown closes the object. Opening follows a fixed order:
// store a port option, then open.
class RemoteApi : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These checks are fatal: if one fails, GoogleTest skips the test body but still runs
        // TearDown, possibly with a null handle.
        ASSERT_EQ(VKRemote_Initialize(), VK_RESULT_NOERROR);
        ASSERT_EQ(VKRemote_Create(&remote), VK_RESULT_NOERROR);
        ASSERT_NE(remote, nullptr);
    }
    void TearDown() override
    {
        // The result is ignored because many tests never open the object, and Close then answers
        // VK_RESULT_INVALIDHANDLE. The handle is given back before the library is finalised.
        VKRemote_Close(remote);
        VKRemote_Release(remote);
        VKRemote_Finalize();
    }
    // The public handle is the address of the RemoteControl itself, so a cast is enough. Tests use
    // it for fields such as pIo and pPendingRequest, which the exported calls do not return.
    RemoteControl* Control() { return reinterpret_cast<RemoteControl*>(remote); }

    static VKREMOTE_PORTOPTION TcpOption()
    {
        VKREMOTE_PORTOPTION o;
        // Clearing the whole record first gives every field not set below a known value, which the
        // later comparisons rely on.
        std::memset(&o, 0, sizeof o);
        o.cbSize = sizeof o;
        o.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
        std::strcpy(o.HostName, "127.0.0.1");
        std::strcpy(o.SerialService, "1");
        return o;
    }

    // Null until Create succeeds, then the one reference that TearDown releases.
    VKREMOTE* remote = nullptr;
};

// Counts across calls, so a test that reads it has to reset it first.
int g_completions = 0;
void CountCompletion(VK_INTPTR, VKREMOTE_REQUEST*) { ++g_completions; }
// The three Slot functions serve by their addresses alone. Their numbers are one-based positions
// in the callback table, so Slot1 sits at index 0 and Slot17 at index 16.
void Slot1(VK_INTPTR, VKREMOTE_REQUEST*) {}
VK_BOOL Slot16(VK_INTPTR, const void*, size_t) { return VK_TRUE; }
VK_BOOL Slot17(VK_INTPTR, const void*, size_t) { return VK_TRUE; }

// Several calls pass a null record along with the null handle. They must answer INVALIDPOINTER and
// not INVALIDARG, which proves that the handle is examined first.
TEST_F(RemoteApi, NullHandleIsRefusedBeforeAnyArgument)
{
    VKREMOTE_REMOTEOPTION ro{};
    VKREMOTE_PORTOPTION po = TcpOption();
    VKREMOTE_REQUEST* pRequest = nullptr;
    EXPECT_EQ(VKRemote_Create(nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_GetRemoteOption(nullptr, &ro), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_SetRemoteOption(nullptr, nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_GetPortOption(nullptr, &po), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_SetPortOption(nullptr, nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_AttachCallback(nullptr, nullptr, 0, 0), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_Open(nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_Close(nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_CreateRequest(nullptr, &pRequest), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_Request(nullptr, nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_Cancel(nullptr, nullptr), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_GetVram(nullptr, nullptr, 0), VK_RESULT_INVALIDPOINTER);
    EXPECT_EQ(VKRemote_SetVramInterval(nullptr, 0), VK_RESULT_INVALIDPOINTER);
    int speed = 0;
    EXPECT_EQ(VKRemote_GetRemoteSpeed(nullptr, &speed), VK_RESULT_INVALIDPOINTER);
    // The output is written even though the call fails: speed started at 0 and comes back as the
    // fallback 115.
    EXPECT_EQ(speed, 115);
    // These two calls have no result to compare; the test only needs them to return normally on
    // null.
    VKRemote_AddRef(nullptr);
    VKRemote_Release(nullptr);
}

// With a valid handle the same null records turn into INVALIDARG. AttachCallback is absent because
// a null table is a legal way to go back to the defaults.
TEST_F(RemoteApi, NullRecordsAreInvalidArguments)
{
    EXPECT_EQ(VKRemote_GetRemoteOption(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_SetRemoteOption(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_GetPortOption(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_SetPortOption(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_CreateRequest(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_Request(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_Cancel(remote, nullptr), VK_RESULT_INVALIDARG);
    EXPECT_EQ(VKRemote_GetRemoteSpeed(remote, nullptr), VK_RESULT_INVALIDARG);
}

// The size is in bytes, and a slot counts only if it lies wholly inside. With 8-byte pointers, one
// and a half slots are 12 bytes, and 12 / 8 leaves one usable slot. The result is capped at the 17
// slots of the table, and is 0 when no table is passed.
struct AttachCase {
    const char* name;
    bool table;
    size_t size;
    int firstDefault;  // slots from this index on keep their defaults
};

TEST_F(RemoteApi, AttachTakesTheSlotsWithinTheGivenSize)
{
    const AttachCase cases[] = {
        {"full table", true, sizeof(VKREMOTE_CALLBACK_FUNCTIONS), 17},
        {"16 slots", true, 16 * sizeof(void*), 16},
        {"one slot and a half", true, sizeof(void*) * 3 / 2, 1},
        {"size 0", true, 0, 0},
        {"larger than the table", true, sizeof(VKREMOTE_CALLBACK_FUNCTIONS) + 64, 17},
        {"no table", false, sizeof(VKREMOTE_CALLBACK_FUNCTIONS), 0},
    };
    VKREMOTE_CALLBACK_FUNCTIONS given;
    // All slots but three stay null. The three filled ones are the first, the sixteenth and the
    // last, next to the boundaries that the cases cut at.
    std::memset(&given, 0, sizeof given);
    given.OnRequestComplete = Slot1;
    given.OnDebugFrameReceived = Slot16;
    given.OnDiagFrameReceived = Slot17;
    // A buffer larger than the table, as an application with a newer header might pass.
    std::vector<unsigned char> buffer(sizeof given + 64, 0);
    std::memcpy(buffer.data(), &given, sizeof given);
    const auto* pTable = reinterpret_cast<const VKREMOTE_CALLBACK_FUNCTIONS*>(buffer.data());
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Something attached before is always replaced.
        VKREMOTE_CALLBACK_FUNCTIONS before = given;
        // OnKeyin is set in the earlier table alone, so finding its default afterwards shows that
        // the old table was dropped and not merged with the new one.
        before.OnKeyin = [](VK_INTPTR, VK_DWORD) {};
        ASSERT_EQ(VKRemote_AttachCallback(remote, &before, sizeof before, 7), VK_RESULT_NOERROR);
        ASSERT_EQ(VKRemote_AttachCallback(remote, c.table ? pTable : nullptr, c.size, 42), VK_RESULT_NOERROR);
        const VKREMOTE_CALLBACK_FUNCTIONS& now = Control()->callbacks;
        // The parameter follows the table pointer and not the size: a table of size 0 still stores
        // 42, while a null table stores 0. The earlier 7 must be gone either way.
        EXPECT_EQ(Control()->callbackParam, c.table ? 42 : 0);
        EXPECT_EQ(now.OnRequestComplete, c.firstDefault > 0 ? Slot1 : RemoteControl_DefaultCallbacks.OnRequestComplete);
        EXPECT_EQ(now.OnKeyin, RemoteControl_DefaultCallbacks.OnKeyin);
        // For "16 slots", firstDefault is 16: 16 > 15 selects Slot16 here, while 16 > 16 is false
        // below and leaves the default in the last slot.
        EXPECT_EQ(now.OnDebugFrameReceived,
                  c.firstDefault > 15 ? Slot16 : RemoteControl_DefaultCallbacks.OnDebugFrameReceived);
        EXPECT_EQ(now.OnDiagFrameReceived,
                  c.firstDefault > 16 ? Slot17 : RemoteControl_DefaultCallbacks.OnDiagFrameReceived);
        // A null slot inside the size keeps its default.
        EXPECT_EQ(now.OnCheckModel, RemoteControl_DefaultCallbacks.OnCheckModel);
    }
    // The defaults behave as documented.
    const VKREMOTE_CALLBACK_FUNCTIONS& d = RemoteControl_DefaultCallbacks;
    VKREMOTE_MODELINFO info{};
    size_t cb = 0;
    // The defaults are called directly, with null buffers and zero sizes, so they have to answer
    // without reading through those pointers.
    EXPECT_EQ(d.OnCheckModel(0, &info), VK_TRUE);
    EXPECT_EQ(d.OnGetBlock(0, nullptr, 0, nullptr, &cb), VK_RESULT_FAILED);
    EXPECT_EQ(d.OnSetBlock(0, nullptr, 0, nullptr, &cb), VK_RESULT_FAILED);
    EXPECT_EQ(d.OnIntFrameReceived(0, 0, nullptr, 0), VK_FALSE);
    EXPECT_EQ(d.OnDebugFrameReceived(0, nullptr, 0), VK_FALSE);
    EXPECT_EQ(d.OnDiagFrameReceived(0, nullptr, 0), VK_FALSE);
}

// Bit 1 of valid selects the flags, bit 2 the sense interval and bit 4 the VRAM interval. Values
// in fields that are not selected must have no effect.
struct RemoteOptionCase {
    VK_DWORD valid;
    int sense;
    int vram;
    VK_RESULT expected;
};

TEST_F(RemoteApi, RemoteOptionsAreCheckedAndStoredTogether)
{
    // A sense interval may be 0 to 255; a VRAM interval may be -1, 0 or 10 to 10000. The first
    // case pairs a bad sense interval of 300 with a good VRAM interval of 10, and neither may be
    // stored. The last case selects just the flags, so its two values of 999 are not even checked.
    const RemoteOptionCase cases[] = {
        {0x06, 300, 10, VK_RESULT_INVALIDARG},  {0x02, -1, 0, VK_RESULT_INVALIDARG},
        {0x02, 256, 0, VK_RESULT_INVALIDARG},   {0x04, 0, 9, VK_RESULT_INVALIDARG},
        {0x04, 0, 10001, VK_RESULT_INVALIDARG}, {0x04, 0, -2, VK_RESULT_INVALIDARG},
        {0x04, 0, 1, VK_RESULT_INVALIDARG},     {0x07, 0, -1, VK_RESULT_NOERROR},
        {0x07, 255, 0, VK_RESULT_NOERROR},      {0x06, 1, 10, VK_RESULT_NOERROR},
        {0x06, 2, 10000, VK_RESULT_NOERROR},    {0x01, 999, 999, VK_RESULT_NOERROR},
    };
    for (const RemoteOptionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "valid " << c.valid << " sense " << c.sense << " vram " << c.vram);
        // None of these values occurs in the case table, so a field that was wrongly changed or
        // wrongly kept is visible.
        VKREMOTE_REMOTEOPTION before{0x07, 0x10, 77, 500};
        ASSERT_EQ(VKRemote_SetRemoteOption(remote, &before), VK_RESULT_NOERROR);
        VKREMOTE_REMOTEOPTION set{c.valid, 0x05, c.sense, c.vram};
        EXPECT_EQ(VKRemote_SetRemoteOption(remote, &set), c.expected);
        // Every bit is requested, but the answer names just the three known fields, so dwValid
        // comes back as 0x07.
        VKREMOTE_REMOTEOPTION got{0xFFFFFFFF, 0, 0, 0};
        ASSERT_EQ(VKRemote_GetRemoteOption(remote, &got), VK_RESULT_NOERROR);
        EXPECT_EQ(got.dwValid, 0x07u);
        const bool taken = c.expected == VK_RESULT_NOERROR;
        // A field changes only if the whole call succeeded and its bit was set. For {0x06, 1, 10}
        // the flags stay 0x10, while the intervals become 1 and 10.
        EXPECT_EQ(got.dwFlags, taken && (c.valid & 1) ? 0x05u : 0x10u);
        EXPECT_EQ(got.iSenseInterval, taken && (c.valid & 2) ? c.sense : 77);
        EXPECT_EQ(got.iVramInterval, taken && (c.valid & 4) ? c.vram : 500);
    }
    // Only the selected fields are filled in.
    VKREMOTE_REMOTEOPTION part{VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL | 0x100, 0xAB, 0, 0xCD};
    ASSERT_EQ(VKRemote_GetRemoteOption(remote, &part), VK_RESULT_NOERROR);
    EXPECT_EQ(part.dwValid, VKREMOTE_REMOTEOPTION_VALID_SENSEINTERVAL);
    EXPECT_EQ(part.dwFlags, 0xABu);
    EXPECT_EQ(part.iVramInterval, 0xCD);
}

TEST_F(RemoteApi, NewObjectStartsWithDocumentedOptions)
{
    // The fields start at 1, which is none of the expected defaults, so each one must really be
    // written by the call.
    VKREMOTE_REMOTEOPTION got{0x07, 1, 1, 1};
    ASSERT_EQ(VKRemote_GetRemoteOption(remote, &got), VK_RESULT_NOERROR);
    EXPECT_EQ(got.dwFlags, 0u);
    EXPECT_EQ(got.iSenseInterval, 100);
    EXPECT_EQ(got.iVramInterval, -1);
}

// The dedicated setter keeps the same limits as the option record: -1, 0 and 10 to 10000 pass, and
// the neighbours -2, 9 and 10001 do not.
TEST_F(RemoteApi, VramIntervalIsChecked)
{
    struct {
        int interval;
        VK_RESULT expected;
    } const cases[] = {{-2, VK_RESULT_INVALIDARG},   {-1, VK_RESULT_NOERROR}, {0, VK_RESULT_NOERROR},
                       {9, VK_RESULT_INVALIDARG},    {10, VK_RESULT_NOERROR}, {10000, VK_RESULT_NOERROR},
                       {10001, VK_RESULT_INVALIDARG}};
    for (const auto& c : cases) {
        // The baseline is stored anew for each case, so a refused 9 must read back as 500 and not
        // as the value of the case before.
        ASSERT_EQ(VKRemote_SetVramInterval(remote, 500), VK_RESULT_NOERROR);
        EXPECT_EQ(VKRemote_SetVramInterval(remote, c.interval), c.expected) << c.interval;
        VKREMOTE_REMOTEOPTION got{VKREMOTE_REMOTEOPTION_VALID_VRAMINTERVAL, 0, 0, 0};
        ASSERT_EQ(VKRemote_GetRemoteOption(remote, &got), VK_RESULT_NOERROR);
        EXPECT_EQ(got.iVramInterval, c.expected == VK_RESULT_NOERROR ? c.interval : 500) << c.interval;
    }
}

TEST_F(RemoteApi, PortOptionIsCopiedAsFarAsTheCallersSizeGoes)
{
    const VKREMOTE_PORTOPTION stored = TcpOption();
    ASSERT_EQ(VKRemote_SetPortOption(remote, &stored), VK_RESULT_NOERROR);
    // The three sizes cover the size field alone, a cut four bytes into HostName, and the complete
    // record.
    const size_t sizes[] = {sizeof(size_t), offsetof(VKREMOTE_PORTOPTION, HostName) + 4, sizeof(VKREMOTE_PORTOPTION)};
    for (size_t cb : sizes) {
        SCOPED_TRACE(cb);
        // The buffer is longer than the record and filled with 0xEE, so a write past the requested
        // size shows up as a changed byte.
        std::vector<unsigned char> buffer(sizeof(VKREMOTE_PORTOPTION) + 16, 0xEE);
        // The size field is the first member, so it is placed at the start of the raw bytes.
        // GetPortOption reads it from there to learn how much it may write.
        std::memcpy(buffer.data(), &cb, sizeof cb);
        ASSERT_EQ(VKRemote_GetPortOption(remote, reinterpret_cast<VKREMOTE_PORTOPTION*>(buffer.data())),
                  VK_RESULT_NOERROR);
        size_t cbAfter;
        std::memcpy(&cbAfter, buffer.data(), sizeof cbAfter);
        // The caller's size survives the call and is not replaced by the stored one. The
        // comparison below therefore starts after that field; for the smallest size it covers 0
        // bytes.
        EXPECT_EQ(cbAfter, cb);
        const auto* pStored = reinterpret_cast<const unsigned char*>(&stored);
        EXPECT_EQ(std::memcmp(buffer.data() + sizeof(size_t), pStored + sizeof(size_t), cb - sizeof(size_t)), 0);
        for (size_t i = cb; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], 0xEE) << "byte " << i << " lies behind the caller's size";
    }
    VKREMOTE_PORTOPTION tiny;
    // One byte less than the size field itself is the largest size that must be refused.
    tiny.cbSize = sizeof(size_t) - 1;
    EXPECT_EQ(VKRemote_GetPortOption(remote, &tiny), VK_RESULT_INVALIDARG);
}

TEST_F(RemoteApi, PortOptionIsCheckedBeforeItIsStored)
{
    struct Case {
        const char* name;
        int method;
        size_t cbSize;
        VK_RESULT expected;
    };
    // A TCP record may end where ConfigService begins, but it must include SerialService. The same
    // method thus passes or fails purely on how far cbSize reaches.
    const Case cases[] = {
        {"TCP", VKREMOTE_CONNECTIONMETHOD_TCP, sizeof(VKREMOTE_PORTOPTION), VK_RESULT_NOERROR},
        {"TCP in a shorter record", VKREMOTE_CONNECTIONMETHOD_TCP, offsetof(VKREMOTE_PORTOPTION, ConfigService),
         VK_RESULT_NOERROR},
        {"TCP record cut before the service", VKREMOTE_CONNECTIONMETHOD_TCP,
         offsetof(VKREMOTE_PORTOPTION, SerialService), VK_RESULT_INVALIDARG},
        {"OMBRA2", VKREMOTE_CONNECTIONMETHOD_OMBRA2, sizeof(VKREMOTE_PORTOPTION), VK_RESULT_INVALIDARG},
        {"unknown method", 10, sizeof(VKREMOTE_PORTOPTION), VK_RESULT_INVALIDARG},
        {"size below its own field", VKREMOTE_CONNECTIONMETHOD_TCP, 4, VK_RESULT_INVALIDARG},
    };
    VKREMOTE_PORTOPTION first = TcpOption();
    // This host name marks the baseline: reading it back means the new record was refused, and
    // reading the TcpOption name means it was taken.
    std::strcpy(first.HostName, "first");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(VKRemote_SetPortOption(remote, &first), VK_RESULT_NOERROR);
        VKREMOTE_PORTOPTION o = TcpOption();
        o.ConnectionMethod = c.method;
        o.cbSize = c.cbSize;
        EXPECT_EQ(VKRemote_SetPortOption(remote, &o), c.expected);
        VKREMOTE_PORTOPTION got;
        // The size has to be set before the call, because it decides how much of the record is
        // filled in.
        got.cbSize = sizeof got;
        ASSERT_EQ(VKRemote_GetPortOption(remote, &got), VK_RESULT_NOERROR);
        EXPECT_STREQ(got.HostName, c.expected == VK_RESULT_NOERROR ? "127.0.0.1" : "first");
        if (c.expected == VK_RESULT_NOERROR && c.cbSize < sizeof o) {
            EXPECT_EQ(got.Baudrate, 0) << "fields behind the caller's size are cleared";
        }
    }
}

TEST_F(RemoteApi, RequestsWithoutAnAnalyzer)
{
    VKREMOTE_CALLBACK_FUNCTIONS t;
    std::memset(&t, 0, sizeof t);
    t.OnRequestComplete = CountCompletion;
    ASSERT_EQ(VKRemote_AttachCallback(remote, &t, sizeof t, 0), VK_RESULT_NOERROR);
    // Reset after attaching, so that only completions from the requests below are counted.
    g_completions = 0;
    VKREMOTE_REQUEST* r = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote, &r), VK_RESULT_NOERROR);
    ASSERT_NE(r, nullptr);

    struct Case {
        const char* name;
        bool open;
        int code;
        VK_RESULT expected;
    };
    // The order matters: once a case has opened the object, nothing closes it again, so the cases
    // that need it closed come first. Code 99 yields INVALIDHANDLE just like a valid key request,
    // so the missing connection is reported before the code is judged.
    const Case cases[] = {
        {"no operation", false, VKREMOTE_REQUEST_NOOPERATION, VK_RESULT_NOERROR},
        {"connect while closed", false, VKREMOTE_REQUEST_CONNECT, VK_RESULT_INVALIDHANDLE},
        {"disconnect while closed", false, VKREMOTE_REQUEST_DISCONNECT, VK_RESULT_INVALIDHANDLE},
        {"disconnect while not connected", true, VKREMOTE_REQUEST_DISCONNECT, VK_RESULT_INVALIDHANDLE},
        {"key while not connected", true, VKREMOTE_REQUEST_KEY, VK_RESULT_INVALIDHANDLE},
        {"unknown code while not connected", true, 99, VK_RESULT_INVALIDHANDLE},
        {"no operation while open", true, VKREMOTE_REQUEST_NOOPERATION, VK_RESULT_NOERROR},
    };
    const VKREMOTE_PORTOPTION po = TcpOption();
    ASSERT_EQ(VKRemote_SetPortOption(remote, &po), VK_RESULT_NOERROR);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // pIo is null exactly while the object is closed, so Open runs for the first open case and
        // is not repeated for the later ones.
        if (c.open && Control()->pIo == nullptr) {
            ASSERT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
        }
        r->nCode = c.code;
        // A value that no case expects, so the request's own result field must be overwritten.
        r->vkResult = 12345;
        EXPECT_EQ(VKRemote_Request(remote, r), c.expected);
        EXPECT_EQ(r->vkResult, c.expected);
        // The request is settled before the call returns. Nothing stays pending, which is why
        // Cancel finds nothing to stop and answers VK_RESULT_FALSE.
        EXPECT_EQ(Control()->pPendingRequest, nullptr);
        EXPECT_EQ(VKRemote_Cancel(remote, r), VK_RESULT_FALSE);
    }
    // The outcome is delivered through the return value and vkResult alone, even for the requests
    // that succeed.
    EXPECT_EQ(g_completions, 0);
    EXPECT_EQ(Control()->nConnectionState, VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    VKRemote_ReleaseRequest(r);
}

// A second Open is refused without disturbing the first, since the Close after it still succeeds.
// The last Open shows that a closed object can be reused, and leaves it open for TearDown to
// close.
TEST_F(RemoteApi, OpenAndCloseReportTheirState)
{
    const VKREMOTE_PORTOPTION po = TcpOption();
    ASSERT_EQ(VKRemote_SetPortOption(remote, &po), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_Close(remote), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_ALREADYOPEN);
    EXPECT_EQ(VKRemote_Close(remote), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_Close(remote), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
}

TEST_F(RemoteApi, ScreenCopyIsZeroFilledBehindTheImage)
{
    std::vector<unsigned char> buffer(REMOTECONTROL_SCREEN_BUFFER_SIZE + 100, 0xAA);
    // A null buffer is accepted as long as its size is 0; one byte is enough to make it an invalid
    // argument.
    EXPECT_EQ(VKRemote_GetVram(remote, nullptr, 0), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_GetVram(remote, nullptr, 1), VK_RESULT_INVALIDARG);
    // Not connected: nothing of the image, all zeros.
    for (unsigned char& b : Control()->abScreen)
        b = 0x5C;
    // The stored image holds 0x5C at this point, so all zeros prove that it is withheld without a
    // connection, not that it was empty.
    ASSERT_EQ(VKRemote_GetVram(remote, buffer.data(), buffer.size()), VK_RESULT_NOERROR);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](unsigned char b) { return b == 0; }));
    // Connected: the image, then zeros up to the caller's size.
    Control()->nConnectionState = VKREMOTE_CONNECTIONSTATE_CONNECTED;
    // The fill is renewed because the zeros left by the previous call would otherwise satisfy the
    // check on the tail.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    ASSERT_EQ(VKRemote_GetVram(remote, buffer.data(), buffer.size()), VK_RESULT_NOERROR);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + REMOTECONTROL_SCREEN_BUFFER_SIZE,
                            [](unsigned char b) { return b == 0x5C; }));
    EXPECT_TRUE(std::all_of(buffer.begin() + REMOTECONTROL_SCREEN_BUFFER_SIZE, buffer.end(),
                            [](unsigned char b) { return b == 0; }));
    // A smaller buffer gets the start of the image and nothing is written beyond it.
    std::vector<unsigned char> small(64, 0xAA);
    // The call is told of 32 bytes while the vector holds 64, so the upper half acts as a guard
    // area.
    ASSERT_EQ(VKRemote_GetVram(remote, small.data(), 32), VK_RESULT_NOERROR);
    EXPECT_TRUE(std::all_of(small.begin(), small.begin() + 32, [](unsigned char b) { return b == 0x5C; }));
    EXPECT_TRUE(std::all_of(small.begin() + 32, small.end(), [](unsigned char b) { return b == 0xAA; }));
    Control()->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
}

TEST_F(RemoteApi, RemoteSpeedNeedsAConnection)
{
    int speed = 0;
    // A speed is stored in the object, yet without a connection the caller gets the fallback 115
    // and NOTREADY. The 921 appears only once the state is connected.
    Control()->iRemoteSpeed = 921;
    EXPECT_EQ(VKRemote_GetRemoteSpeed(remote, &speed), VK_RESULT_NOTREADY);
    EXPECT_EQ(speed, 115);
    Control()->nConnectionState = VKREMOTE_CONNECTIONSTATE_CONNECTED;
    EXPECT_EQ(VKRemote_GetRemoteSpeed(remote, &speed), VK_RESULT_NOERROR);
    EXPECT_EQ(speed, 921);
    Control()->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
}

TEST_F(RemoteApi, RequestRecordsAreHandedOutZeroed)
{
    VKREMOTE_REQUEST* r = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote, &r), VK_RESULT_NOERROR);
    // The record is dirtied so that leftover contents would show if the next request reuses its
    // memory.
    std::memset(r, 0x77, sizeof *r);
    // The count goes from one to two and back to zero, so it is the second release that gives the
    // record up.
    VKRemote_AddRefRequest(r);
    VKRemote_ReleaseRequest(r);
    VKRemote_ReleaseRequest(r);
    VKREMOTE_REQUEST* again = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote, &again), VK_RESULT_NOERROR);
    const VKREMOTE_REQUEST zero{};
    EXPECT_EQ(std::memcmp(again, &zero, sizeof zero), 0);
    VKRemote_ReleaseRequest(again);
    VKRemote_AddRefRequest(nullptr);
    VKRemote_ReleaseRequest(nullptr);
}

TEST_F(RemoteApi, FrameIdsSkipThoseInUseAndWrapAfter127)
{
    // Commands need an I/O object; an opened remote object has one.
    const VKREMOTE_PORTOPTION po = TcpOption();
    ASSERT_EQ(VKRemote_SetPortOption(remote, &po), VK_RESULT_NOERROR);
    ASSERT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
    RemoteControl* p = Control();
    RemoteRequest* pRequest = nullptr;
    ASSERT_EQ(RemoteRequest_Create(&pRequest, p), VK_RESULT_NOERROR);
    RemoteCommand* a = nullptr;
    RemoteCommand* b = nullptr;
    // Both commands belong to the same remote object, so their frame ids count as in use although
    // neither has been sent.
    ASSERT_EQ(RemoteCommand_Create(&a, p, pRequest), VK_RESULT_NOERROR);
    ASSERT_EQ(RemoteCommand_Create(&b, p, pRequest), VK_RESULT_NOERROR);
    struct Case {
        VK_BYTE last, own, cmdA, cmdB, expected;
    };
    // The search starts one above the last id and passes over the object's own id and those of
    // both commands. After 0x7E with 0x7F, 0x00 and 0x01 taken, the answer is 0x02. An entry of
    // 0xFF lies outside 0 to 127 and so blocks nothing.
    const Case cases[] = {
        {0x00, 0x00, 0xFF, 0xFF, 0x01}, {0x7E, 0x00, 0xFF, 0xFF, 0x7F}, {0x7F, 0x05, 0xFF, 0xFF, 0x00},
        {0x7F, 0x00, 0xFF, 0xFF, 0x01}, {0x10, 0x11, 0x12, 0x13, 0x14}, {0x7E, 0x7F, 0x00, 0x01, 0x02},
    };
    for (const Case& c : cases) {
        p->bLastFrameId = c.last;
        p->bOwnFrameId = c.own;
        a->bFrameId = c.cmdA;
        b->bFrameId = c.cmdB;
        EXPECT_EQ(RemoteControl_GenerateFrameId(p), c.expected) << "after " << int(c.last);
        // The id handed out becomes the starting point for the next search.
        EXPECT_EQ(p->bLastFrameId, c.expected);
    }
    RemoteCommand_Release(a);
    RemoteCommand_Release(b);
    RemoteRequest_Release(pRequest);
}

}  // namespace

namespace {

// Storing the option succeeds because the device is not tried until Open. The failure must then
// leave no I/O object and phase 0 behind, or the later Open could not succeed.
TEST_F(RemoteApi, FailedOpenLeavesTheObjectClosed)
{
    VKREMOTE_PORTOPTION o;
    std::memset(&o, 0, sizeof o);
    o.cbSize = sizeof o;
    o.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_SERIAL;
    std::strcpy(o.ComPortName, "/nonexistent/tty-for-this-test");
    o.Baudrate = 9600;
    ASSERT_EQ(VKRemote_SetPortOption(remote, &o), VK_RESULT_NOERROR);
    const VK_RESULT r = VKRemote_Open(remote);
    // Any failure code will do, since the exact one depends on how the system reports a missing
    // device.
    EXPECT_TRUE(VK_FAILED(r)) << std::hex << r;
    EXPECT_EQ(Control()->pIo, nullptr);
    EXPECT_EQ(Control()->nPhase, 0);
    EXPECT_EQ(VKRemote_Close(remote), VK_RESULT_INVALIDHANDLE);
    // With a usable option the same object opens.
    const VKREMOTE_PORTOPTION tcp = TcpOption();
    ASSERT_EQ(VKRemote_SetPortOption(remote, &tcp), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
}

}  // namespace

namespace {

TEST_F(RemoteApi, OutOfMemoryIsReportedAndLeavesNothingHalfMade)
{
    // The pointer starts as a non-null marker that is never dereferenced, so a null afterwards
    // proves that the failed call cleared it.
    VKREMOTE* other = reinterpret_cast<VKREMOTE*>(0x1);
    // Makes the next allocation fail. It is armed again directly before each call under test, so
    // that no call in between uses up the failure.
    VKAlloc_FailNth(1);
    EXPECT_EQ(VKRemote_Create(&other), VK_RESULT_OUTOFMEMORY);
    EXPECT_EQ(other, nullptr);

    // A request from the empty pool of a freshly initialised library needs memory.
    VKREMOTE_REQUEST* r = reinterpret_cast<VKREMOTE_REQUEST*>(0x1);
    VKAlloc_FailNth(1);
    EXPECT_EQ(VKRemote_CreateRequest(remote, &r), VK_RESULT_OUTOFMEMORY);
    EXPECT_EQ(r, nullptr);

    // Opening needs an I/O object first.
    const VKREMOTE_PORTOPTION tcp = TcpOption();
    ASSERT_EQ(VKRemote_SetPortOption(remote, &tcp), VK_RESULT_NOERROR);
    VKAlloc_FailNth(1);
    EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_OUTOFMEMORY);
    // Switches the forced failure off, so the final Open can allocate and show that the object
    // survived.
    VKAlloc_FailNth(0);
    EXPECT_EQ(Control()->pIo, nullptr);
    EXPECT_EQ(VKRemote_Close(remote), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKRemote_Open(remote), VK_RESULT_NOERROR);
}

}  // namespace
