// Connecting by one string, run control, keys, the state word and the clock.
#include "SimpleHarness.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace simple_it {
namespace {

TEST_F(SimpleTest, ConnectsOverTcpRefusesASecondConnectAndDisconnects)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(g_PortOption.ConnectionMethod, VKREMOTE_CONNECTIONMETHOD_TCP);
    EXPECT_STREQ(g_PortOption.HostName, "127.0.0.1");
    EXPECT_EQ(std::to_string(sim->Port()), g_PortOption.SerialService);
    EXPECT_EQ(W().GetModelId(), 0x00020101u);
    // The connection asked the analyzer for its state.
    EXPECT_GE(vksim::FindRequest(sim->Frames(), '4'), 0);
    // A second connect while connected returns 0 and leaves the existing link alone: the simulator
    // still counts one connection.
    EXPECT_EQ(Connect(), 0);
    EXPECT_EQ(sim->Connections(), 1);
    EXPECT_EQ(VKDisconnect(), 1);
    EXPECT_TRUE(sim->WaitForPeerCloses(1, Millis(3000)));
    // A new connection after the disconnection works again.
    ASSERT_EQ(Connect(), 1);
    EXPECT_TRUE(sim->WaitForConnections(2, Millis(3000)));
}

TEST_F(SimpleTest, ConnectStopsARunningAnalyzer)
{
    StartSim();
    // The run bit is set before the connection exists, as a four-byte little-endian state word, so
    // VKConnect itself has to clear it.
    store->Items().Set(vksim::kItemSystemState, Le(vksim::kStateRun, 4));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(store->SystemState() & vksim::kStateRun, 0u);
}

// One connection string and what VKConnect must have stored in g_PortOption after taking it apart.
// The method decides which name field is compared: SerialNumber for USB, ComPortName for serial.
struct StringCase {
    const char* what;
    const char* input;
    int method;
    const char* field;  // the name field that VKConnect fills
};

// Forms that loopback cannot complete: each is taken apart, then fails at the port.
const StringCase kStringCases[] = {
    {"serial device path kept unchanged", "/dev/vk-no-such-tty", VKREMOTE_CONNECTIONMETHOD_SERIAL,
     "/dev/vk-no-such-tty"},
    {"COMn upper-cased", "com3", VKREMOTE_CONNECTIONMETHOD_SERIAL, "COM3"},
    {"USB serial number", "12345", VKREMOTE_CONNECTIONMETHOD_USB, "12345"},
    {"port 0 makes it a USB serial number", "192.168.0.10:0", VKREMOTE_CONNECTIONMETHOD_USB, "192.168.0.10:0"},
};

TEST_F(SimpleTest, ConnectionStringForms)
{
    for (const StringCase& c : kStringCases) {
        // VKConnect takes a writable string, so the constant is copied first. The options are
        // checked although the call returns 0, since they are filled before the port is opened.
        char s[64];
        std::snprintf(s, sizeof s, "%s", c.input);
        EXPECT_EQ(VKConnect(s), 0) << c.what;
        EXPECT_EQ(g_PortOption.ConnectionMethod, c.method) << c.what;
        const char* field =
            c.method == VKREMOTE_CONNECTIONMETHOD_USB ? g_PortOption.SerialNumber : g_PortOption.ComPortName;
        EXPECT_STREQ(field, c.field) << c.what;
        EXPECT_EQ(VKGetState(nullptr), 0) << c.what;
    }
    char plain[] = "127.0.0.1";
    // The result is ignored because it depends on whether something on this machine listens on the
    // default port. VKDisconnect then clears up in either case.
    VKConnect(plain);
    EXPECT_EQ(g_PortOption.ConnectionMethod, VKREMOTE_CONNECTIONMETHOD_TCP);
    EXPECT_STREQ(g_PortOption.SerialService, "10101");
    VKDisconnect();
}

TEST_F(SimpleTest, StartOnlineSendsTheSetupRunsAndStops)
{
    StartSim();
    // The start reads this setup from the analyzer, changes the function and sends the section
    // back, so an image has to be there before VKStartOnline.
    store->Blocks().Set(vksim::kItemSetupBlock, vksim::StandardSetupImage(3, 0));
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(VKStartOnline(), 1);
    const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
    // The whole section of this build's layout: 5000 bytes, 1916 in the 32-bit library's.
    const std::size_t n = VKPC_LEGACY_LAYOUT ? 1916 : 5000;
    ASSERT_EQ(sent.size(), n);
    // The header is the identifier followed by the section length, low byte first: 5000 is 0x1388
    // and gives 0x88, 0x13, while 1916 is 0x077C and gives 0x7C, 0x07.
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 8),
              (Bytes{'S', 'T', 'U', 'P', static_cast<VK_BYTE>(n), static_cast<VK_BYTE>(n >> 8), 0, 0}));
    EXPECT_EQ(sent[16], 0) << "function set to on-line monitoring";
    EXPECT_NE(store->SystemState() & vksim::kStateRun, 0u);
    unsigned long state = 0;
    EXPECT_EQ(VKGetState(&state), 1);
    EXPECT_EQ(state, STATE_RUN);
    BOOL run = 0;
    EXPECT_EQ(VKGetRunStatus(&run), 1);
    EXPECT_EQ(run, 1);
    EXPECT_EQ(VKStop(), 1);
    EXPECT_EQ(store->SystemState() & vksim::kStateRun, 0u);
    EXPECT_EQ(VKGetStateRunning(&run), 1);
    EXPECT_EQ(run, 0);
}

// VKStartOnlineCallBack needs a function to call; the test looks at the setup that was sent, so
// the data can be dropped.
void IgnoreMonitorData(void*, int32_t) {}

// The standard reader leaves the MODBUS and PROFIBUS configurations empty; a start must send
// back what the analyzer holds there, as the setup functions do, not zeros.
TEST_F(SimpleTest, StartsKeepTheAnalyzersModbusAndProfibusConfigurations)
{
    // Byte offsets within the setup section: the MODBUS part starts at 308 and takes 16 bytes, so
    // the PROFIBUS part starts at 324.
    constexpr std::size_t kModbus = 308, kProfibus = kModbus + 16;
    // The whole standard section of this build's layout (the 32-bit library's is shorter).
    const std::size_t n = VKPC_LEGACY_LAYOUT ? 1916 : 5000;
    const struct {
        const char* what;
        std::function<int()> start;
    } starts[] = {
        {"VKStartOnline", [] { return VKStartOnline(); }},
        {"VKStartOnlineCallBack", [] { return VKStartOnlineCallBack(&IgnoreMonitorData, VK_MONDATA_FORMAT_1); }},
    };
    StartSim();
    store->Blocks().Set(vksim::kItemSetupBlock, vksim::StandardSetupImage(3, 0));
    ASSERT_EQ(Connect(), 1);
    // This first start and stop serve to obtain a section of full size, which then becomes the
    // template for what the analyzer holds.
    ASSERT_EQ(VKStartOnline(), 1);
    ASSERT_EQ(VKStop(), 1);
    Bytes held = store->Blocks().Received(vksim::kItemSetupBlock);
    ASSERT_EQ(held.size(), n);
    // The length word at offset 4 becomes the size without the 8 header bytes, 4992 for a section
    // of 5000, where the section just sent carried the full size. The configuration values are
    // nonzero, so a start that sent zeros in their place would show.
    const Bytes body = Le(static_cast<std::uint32_t>(n - 8), 4), modbus = Le(19200, 4), profibus = Le(1500000, 4);
    std::copy(body.begin(), body.end(), held.begin() + 4);
    std::copy(modbus.begin(), modbus.end(), held.begin() + kModbus + 4);
    std::copy(modbus.begin(), modbus.end(), held.begin() + kModbus + 8);
    held[kModbus + 12] = 1;
    held[kModbus + 13] = 2;
    std::copy(profibus.begin(), profibus.end(), held.begin() + kProfibus + 4);

    for (const auto& c : starts) {
        // The image is put back before each start, so the second variant does not work from what
        // the first one sent.
        store->Blocks().Set(vksim::kItemSetupBlock, held);
        ASSERT_EQ(c.start(), 1) << c.what;
        const Bytes sent = store->Blocks().Received(vksim::kItemSetupBlock);
        ASSERT_EQ(sent.size(), n) << c.what;
        // Compares bytes 312 to 331: the last 12 bytes of the MODBUS part and the first 8 of the
        // PROFIBUS part. The first four MODBUS bytes, 308 to 311, are not compared.
        EXPECT_EQ(Bytes(sent.begin() + kModbus + 4, sent.begin() + kProfibus + 8),
                  Bytes(held.begin() + kModbus + 4, held.begin() + kProfibus + 8))
            << c.what;
        EXPECT_EQ(VKStop(), 1) << c.what;
    }
}

TEST_F(SimpleTest, StartOnlineGivesUpAfterThreeSecondsWithoutARunReport)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    // The simulator accepts the run request but does not report the run state, so VKStartOnline
    // has to wait until its own limit. The bounds of 2.8 and 6 seconds leave room for timer
    // tolerance and a slow machine.
    store->SetRunReported(false);
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(VKStartOnline(), 0);
    const auto took = std::chrono::duration_cast<Millis>(Clock::now() - t0);
    EXPECT_GE(took.count(), 2800);
    EXPECT_LT(took.count(), 6000);
    // The run request itself was sent.
    bool runSent = false;
    // A set of the run/stop item with a nonzero first byte is a run request. Finding one shows
    // that the start failed for want of the report and not because nothing was sent.
    for (const auto& s : store->Items().Sets())
        runSent = runSent || (s.first == vksim::kItemRunStop && !s.second.empty() && s.second[0] != 0);
    EXPECT_TRUE(runSent);
}

TEST_F(SimpleTest, StartRefusesARunningAnalyzer)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    // The run state is set after connecting, because connecting stops a running analyzer. The
    // number of sets is taken afterwards, so those made by the connection do not count.
    store->SetSystemState(vksim::kStateRun);
    const size_t before = store->Items().Sets().size();
    EXPECT_EQ(W().StartMeasure(), VK_RESULT_FAILED);
    EXPECT_EQ(store->Items().Sets().size(), before) << "nothing was set";
}

TEST_F(SimpleTest, StateWordTakesTheHighestReportedBit)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    // With several known bits the highest wins: 0x100 with 0x800 gives STATE_BERT, and adding
    // 0x1000 gives STATE_BERTSYNC. 0x200 maps to no state and gives 0, yet the call still
    // succeeds.
    const struct {
        std::uint32_t reported;
        unsigned long expected;
    } cases[] = {
        {0x100, STATE_RUN},
        {0x100 | 0x800, STATE_BERT},
        {0x100 | 0x800 | 0x1000, STATE_BERTSYNC},
        {0x1000, STATE_BERTSYNC},
        {0x200, 0},
    };
    for (const auto& c : cases) {
        store->SetSystemState(c.reported);
        // The report arrives asynchronously. Without waiting for the raw word, VKGetState could
        // still translate the word of the previous case.
        EXPECT_TRUE(Eventually([&] { return W().m_AnalyzerState.load() == c.reported; })) << c.reported;
        unsigned long state = 99;
        EXPECT_EQ(VKGetState(&state), 1);
        EXPECT_EQ(state, c.expected) << std::hex << c.reported;
    }
    VKDisconnect();
    unsigned long state = 99;
    EXPECT_EQ(VKGetState(&state), 0);
}

// Index of the key event frame carrying the code, from `from` on, or -1.
long FindKey(const std::vector<vksim::RecordedFrame>& frames, std::uint8_t code, std::size_t from = 0)
{
    for (std::size_t i = from; i < frames.size(); ++i) {
        const Bytes& p = frames[i].payload;
        // A key event is recognised by the adjacent bytes 0x20 0x0C anywhere in the payload and by
        // the code as its last byte. Writing the bound as k + 1 < size keeps an empty payload from
        // wrapping around and ensures that back() has a byte to return.
        for (std::size_t k = 0; k + 1 < p.size(); ++k)
            if (p[k] == 0x20 && p[k + 1] == 0x0C && p.back() == code)
                return static_cast<long>(i);
    }
    return -1;
}

TEST_F(SimpleTest, KeysAreSentExceptTheOnesTheModelLacks)
{
    StartSim(ModelWith(0x00016201, 1));  // a TORRA2XR
    ASSERT_EQ(Connect(), 1);
    // The refusal depends on the full code: DISPLAY alone is refused on this model, but DISPLAY
    // with the shift bit is sent.
    const struct {
        int code;
        bool sent;
    } cases[] = {
        {VK_REMOTE_KEY_DISPLAY, false}, {VK_REMOTE_KEY_F3, false},
        {VK_REMOTE_KEY_SHIFTON, false}, {VK_REMOTE_KEY_DISPLAY | VK_REMOTE_KEY_SHIFT, true},
        {VK_REMOTE_KEY_RUN, true},      {VK_REMOTE_KEY_ENTER, true},
    };
    for (const auto& c : cases) {
        // The search starts at the frames recorded so far, so a key sent by an earlier case cannot
        // be taken for this one.
        const std::size_t from = sim->Frames().size();
        EXPECT_EQ(VKEmulationKey(c.code), c.sent ? 1 : 0) << c.code;
        if (c.sent) {
            EXPECT_TRUE(Eventually([&] {
                return FindKey(sim->Frames(), static_cast<std::uint8_t>(c.code), from) >= 0;
            })) << c.code;
        } else {
            // A frame that must not come cannot be waited for, so a stray one gets 50 ms to arrive
            // before the check.
            std::this_thread::sleep_for(Millis(50));
            EXPECT_LT(FindKey(sim->Frames(), static_cast<std::uint8_t>(c.code), from), 0) << c.code;
        }
    }
}

TEST_F(SimpleTest, DisplayKeyRefusalByModel)
{
    // 0x000163FF is refused while 0x00016401, just 2 higher, is sent, so the cases hold the edge
    // of the refusal closely from both sides.
    const struct {
        const char* what;
        std::uint32_t model;
        bool sent;
    } cases[] = {
        {"TORRA2XR", 0x00016201, false}, {"TORRA3XR", 0x000163FF, false},
        {"a MIRRA", 0x00030A05, false},  {"TORRA2XR2 is not refused", 0x00016401, true},
        {"KAPPA1", 0x00020101, true},
    };
    for (const auto& c : cases) {
        // Each model needs a fresh simulator. The library disconnects first, and the store goes
        // before the simulator because it was built on a reference to it. In the first round there
        // is no simulator yet, hence the test of the pointer.
        VKDisconnect();
        if (sim)
            sim->Stop();
        store.reset();
        sim.reset();
        StartSim(ModelWith(c.model, 1));
        ASSERT_EQ(Connect(), 1) << c.what;
        EXPECT_EQ(VKEmulationKey(VK_REMOTE_KEY_DISPLAY), c.sent ? 1 : 0) << c.what;
        if (c.sent)
            EXPECT_TRUE(Eventually([&] { return FindKey(sim->Frames(), VK_REMOTE_KEY_DISPLAY) >= 0; })) << c.what;
        else
            EXPECT_LT(FindKey(sim->Frames(), VK_REMOTE_KEY_DISPLAY), 0) << c.what;
    }
}

TEST_F(SimpleTest, ClockBothWays)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    VK_SYSTIME t{};
    ASSERT_EQ(VKGetDateTime(&t), 1);
    // The stored clock 0x57 09 07 0E 05 03 E8 07: 870 ms, 14:07:09, 5 March 2024.
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wMonth, 3);
    EXPECT_EQ(t.wDay, 5);
    EXPECT_EQ(t.wHour, 14);
    EXPECT_EQ(t.wMinute, 7);
    EXPECT_EQ(t.wSecond, 9);
    EXPECT_EQ(t.wMilliseconds, 870);
    // The third value is the day of the week, which has no byte in the stored clock. The item
    // holds hundredths of a second, seconds, minutes, hours, day, month and then the year, low
    // byte first: 990 ms becomes 99 and 2031, which is 0x07EF, becomes EF 07.
    VK_SYSTIME set{2031, 12, 0, 24, 23, 59, 58, 990};
    ASSERT_EQ(VKSetDateTime(set), 1);
    EXPECT_EQ(store->Items().Get(vksim::kItemRealTimeClock), (Bytes{99, 58, 59, 23, 24, 12, 0xEF, 0x07}));
    EXPECT_EQ(VKGetDateTime(nullptr), 0);
}

TEST_F(SimpleTest, RefusedClockReadFailsAndLeavesTheRecord)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    store->Items().Refuse(vksim::kItemRealTimeClock, 2);
    // The record starts with distinct values, so a failed read that cleared or partly filled it
    // would show in the first or last field.
    VK_SYSTIME t{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(VKGetDateTime(&t), 0);
    EXPECT_EQ(t.wYear, 1);
    EXPECT_EQ(t.wMilliseconds, 8);
}

TEST_F(SimpleTest, UnansweredStateReadClosesTheConnection)
{
    StartSim();
    ASSERT_EQ(Connect(), 1);
    // The simulator goes silent after a complete connection, so the state read is the request left
    // without an answer. It must fail within 3 seconds and the library must then close the link
    // from its side.
    sim->SetSilent(true);
    BOOL run = 0;
    const Clock::time_point t0 = Clock::now();
    EXPECT_EQ(VKGetRunStatus(&run), 0);
    EXPECT_LT(std::chrono::duration_cast<Millis>(Clock::now() - t0).count(), 3000);
    EXPECT_TRUE(sim->WaitForPeerCloses(1, Millis(3000)));
}

}  // namespace
}  // namespace simple_it

namespace simple_it {
namespace {

// On a first-generation link the remote stack refuses the clock request when it is submitted;
// no completion will come, so the call fails at once with the refusal instead of waiting.
TEST_F(SimpleTest, RequestRefusedAtSubmissionFailsAtOnceWithItsReason)
{
    sim = std::make_unique<vksim::Simulator>(vksim::V1OskcOptions());
    store = std::make_unique<vksim::SimStore>(*sim);
    ASSERT_TRUE(sim->Start(0));
    // VKConnect itself reads the state word, which such a link does not have; the wrapper
    // connects alone.
    g_PortOption.ConnectionMethod = VKREMOTE_CONNECTIONMETHOD_TCP;
    // These are the fields VKConnect would fill from its string; the wrapper reads them when it
    // connects. The port goes in as text because the service field is a string.
    std::snprintf(g_PortOption.HostName, sizeof g_PortOption.HostName, "127.0.0.1");
    std::snprintf(g_PortOption.SerialService, sizeof g_PortOption.SerialService, "%u", sim->Port());
    ASSERT_EQ(W().Initialize(), VK_RESULT_NOERROR);
    ASSERT_EQ(W().Connect(), VK_RESULT_NOERROR);
    SYSTEMTIME t{};
    const Clock::time_point t0 = Clock::now();
    const HRESULT hr = W().GetDateTime(&t);
    const auto took = std::chrono::duration_cast<Millis>(Clock::now() - t0).count();
    EXPECT_EQ(hr, VK_RESULT_UNSUPPORTEDREMOTE);
    // The time limit tells an immediate refusal from a wait that ends in a timeout; the return
    // code alone would not show how long the caller was held.
    EXPECT_LT(took, 500);
    EXPECT_EQ(W().Disconnect(), VK_RESULT_NOERROR);
}

// The simulator on the master side of a pseudo-terminal; the library opens the slave by path.
TEST_F(SimpleTest, ConnectsOverASerialLineByDevicePath)
{
    vksim::SimOptions o;
    sim = std::make_unique<vksim::Simulator>(o);
    store = std::make_unique<vksim::SimStore>(*sim);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    // grantpt and unlockpt must come before the slave is opened, since a locked slave cannot be
    // opened. ptsname returns static storage, so its result is copied into a string at once.
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string path = ::ptsname(master);
    // A slave kept open and raw, so the line stays up and nothing is echoed.
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ASSERT_TRUE(sim->StartOnDescriptor(master));
    // VKConnect needs a writable, null-terminated string, so the path is copied and the terminator
    // added by hand.
    std::vector<char> s(path.begin(), path.end());
    s.push_back('\0');
    EXPECT_EQ(VKConnect(s.data()), 1);
    EXPECT_EQ(g_PortOption.ConnectionMethod, VKREMOTE_CONNECTIONMETHOD_SERIAL);
    EXPECT_EQ(path, g_PortOption.ComPortName);
    VK_SYSTIME now{};
    EXPECT_EQ(VKGetDateTime(&now), 1);
    EXPECT_EQ(now.wYear, 2024);
    EXPECT_EQ(VKDisconnect(), 1);
    sim->Stop();
    ::close(slave);
}

}  // namespace
}  // namespace simple_it
