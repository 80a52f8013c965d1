// CONNECT and DISCONNECT against the simulator over loopback TCP: the bytes on the wire, the
// V1 paths, the firmware loader, refusals, silence, lost links and reconnection.
#include "ControlHarness.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace {

using namespace control_test;
using vksim::Bytes;
using vksim::RecordedFrame;
using vksim::Simulator;
using vksim::Step;

// The library is initialised once for the whole program (every source of it).
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);

// Joins the parts in the given order, so an expected payload can be written as its header followed
// by its list. For example, {0x02, '4'} with the 15 model items of two bytes each gives 32 bytes.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& b : parts)
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Twelve characters without a terminator. A V1 analyzer takes the same bytes as commands, which is
// why the V1 test finds three "/" and "@@@" at the head of its list.
Bytes ProbePayload()
{
    const std::string s = "///%@@@\r\n###";
    return Bytes(s.begin(), s.end());
}

// The order of the items is part of the expectation, since the payload is compared byte for byte.
Bytes ModelRequestItems()
{
    const std::uint16_t items[] = {0x0001, 0x0002, 0x0011, 0x0012, 0x0280, 0x0281, 0x0003, 0x0013,
                                   0x0004, 0x0014, 0x0005, 0x0006, 0x0007, 0x0008, 0x0022};
    Bytes b;
    for (std::uint16_t w : items) {
        // Low byte first, so 0x0280 becomes 80 02.
        b.push_back(static_cast<std::uint8_t>(w & 0xFF));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

// Three bytes for each item: the number with its low byte first, then a 1. Item 0x0201 becomes 01
// 02 01, and the full list of twelve items takes 36 bytes.
Bytes Entries(std::initializer_list<std::uint16_t> items)
{
    Bytes b;
    for (std::uint16_t w : items) {
        b.push_back(static_cast<std::uint8_t>(w & 0xFF));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
        b.push_back(1);
    }
    return b;
}

// Frames the simulator received, without the keep-alives that run beside everything else.
std::vector<RecordedFrame> FramesWithoutKeepAlive(const Simulator& sim)
{
    std::vector<RecordedFrame> out;
    for (const RecordedFrame& f : sim.Frames()) {
        // Keep-alives arrive on a timer, so leaving them in would shift fixed positions such as
        // frames[3] from run to run. Positions in this list therefore do not match those in
        // sim.Frames().
        if (!(f.kind == RecordedFrame::V2Control && f.type == 0x31))
            out.push_back(f);
    }
    return out;
}

::testing::AssertionResult IsControl(const RecordedFrame& f, std::uint8_t type, const Bytes& payload)
{
    // The payload must match in full, not just at its start. The result also serves as a plain
    // condition, which the searches with any_of rely on.
    if (f.kind != RecordedFrame::V2Control || f.type != type || f.payload != payload)
        return ::testing::AssertionFailure() << "not the control frame 0x" << std::hex << int(type);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult IsRequest(const RecordedFrame& f, std::uint8_t seq, const Bytes& payload)
{
    // Besides the expected number, the frame must have been in sequence for the simulator, so a
    // repeated or skipped frame fails even if its payload is right.
    if (f.kind != RecordedFrame::V2Data || f.type != 0x40 || f.seq != seq || !f.inSequence || f.payload != payload)
        return ::testing::AssertionFailure() << "not the request with sequence " << int(seq);
    return ::testing::AssertionSuccess();
}

TEST(ControlConnect, V2ConnectionByteByByte)
{
    vksim::SimOptions o = vksim::V2Options(vksim::KappaModelItems());
    // The sense request below carries 100, so a grant of 20 shows whether the keep-alives use the
    // granted value or the requested one.
    o.grantInterval = 20;
    Simulator sim(o);
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);

    // Reset, probe, reset and the sense request exactly as they go on the wire.
    const Bytes expectedStart = Cat({
        {0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16},
        vksim::EncodeV2Control(0x28, ProbePayload()),
        {0x16, 0x30, 0x00, 0xE5, 0xB9, 0x16},
        {0x16, 0x40, 0x00, 0x01, 0x31, 0x64, 0xD1, 0xDE, 0x16},
    });
    const Bytes received = sim.Received();
    // The comparison below builds a range of this length, so a shorter recording has to stop the
    // test here.
    ASSERT_GE(received.size(), expectedStart.size());
    EXPECT_EQ(Bytes(received.begin(), received.begin() + static_cast<long>(expectedStart.size())), expectedStart);

    // What follows the registration (the first screen fetch) is not part of connecting.
    const std::vector<RecordedFrame> frames = FramesWithoutKeepAlive(sim);
    // Six frames are the least a registered connection sends. More may follow, so the count is not
    // checked for equality.
    ASSERT_GE(frames.size(), 6u);
    EXPECT_TRUE(IsControl(frames[0], 0x30, {0x00}));
    EXPECT_TRUE(IsControl(frames[1], 0x28, ProbePayload()));
    EXPECT_TRUE(IsControl(frames[2], 0x30, {0x00}));
    // Two counters run side by side: the link's sequence starts at 0 and the first payload byte at
    // 1, and both rise by one with each request. The three requests therefore carry 0 and 0x01, 1
    // and 0x02, 2 and 0x03. This one is also the last raw frame above, where 0x31 is '1' and 0x64
    // is 100.
    EXPECT_TRUE(IsRequest(frames[3], 0, {0x01, '1', 100}));
    EXPECT_TRUE(IsRequest(frames[4], 1, Cat({{0x02, '4'}, ModelRequestItems()})));
    EXPECT_TRUE(IsRequest(frames[5], 2,
                          Cat({{0x03, '3'},
                               Entries({0x0201, 0x0303, 0xF001, 0x0B01, 0x0C20, 0x8000, 0xE000, 0xE800, 0xE900, 0xEA00,
                                        0xEB00, 0xEC00})})));

    // The granted interval is the link's: keep-alives carry 20, one every 200 units (100 ms).
    RecordedFrame keepAlive;
    // At one keep-alive every 100 ms, the limit of 2000 ms leaves room for about twenty of them,
    // so a slow machine does not fail the test.
    ASSERT_GE(
        sim.WaitForFrame([](const RecordedFrame& f) { return f.kind == RecordedFrame::V2Control && f.type == 0x31; },
                         Millis(2000), 0, &keepAlive),
        0);
    EXPECT_EQ(keepAlive.payload, Bytes{20});

    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        ASSERT_FALSE(remote.rec.states.empty());
        // Only the first and the last state are fixed. The test leaves open what is reported
        // between them.
        EXPECT_EQ(remote.rec.states.front(), VKREMOTE_CONNECTIONSTATE_CONNECTING);
        EXPECT_EQ(remote.rec.states.back(), VKREMOTE_CONNECTIONSTATE_CONNECTED);
        ASSERT_EQ(remote.rec.models.size(), 1u);
        EXPECT_EQ(remote.rec.models[0].dwModel, 0x00020101u);
        EXPECT_EQ(remote.rec.models[0].dwVersion, 0x00200000u);
        EXPECT_STREQ(remote.rec.models[0].szModel, "VK-KAPPA1");
        ASSERT_EQ(remote.rec.completions.size(), 1u);
        EXPECT_EQ(remote.rec.completions[0].code, VKREMOTE_REQUEST_CONNECT);
    }
    EXPECT_EQ(remote.connect->vkResult, VK_RESULT_NOERROR);
    int speed = 0;
    EXPECT_EQ(VKRemote_GetRemoteSpeed(remote.handle, &speed), VK_RESULT_NOERROR);
    EXPECT_EQ(speed, 115);

    // The search for the '0' request starts at this count, so only a frame sent by the
    // disconnection can satisfy it.
    const size_t before = sim.Frames().size();
    ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    EXPECT_GE(vksim::FindRequest(sim.Frames(), '0', before), 0);
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
}

// One set of option flags and the registration it must lead to. When registers is false, no '3'
// request may appear at all and entries is not looked at.
struct RegistrationCase {
    const char* name;
    VK_DWORD flags;
    bool registers;
    Bytes entries;
};

TEST(ControlConnect, RegistrationEntriesFollowTheFlags)
{
    // The lists follow a pattern. Five entries from 0x0201 to 0x0C20 are the base, the monitor
    // adds seven from 0x8000 to 0xEC00, and auto-config appends 0x8106. No monitor with
    // auto-config thus gives 5 + 1 = 6 entries, while system state only overrides the rest and
    // leaves 0x0201 alone.
    const RegistrationCase cases[] = {
        {"all", 0, true,
         Entries({0x0201, 0x0303, 0xF001, 0x0B01, 0x0C20, 0x8000, 0xE000, 0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00})},
        {"system state only", VKREMOTE_REMOTEOPTION_FLAG_SYSTEMSTATEONLY, true, Entries({0x0201})},
        {"system state only ignores auto-config",
         VKREMOTE_REMOTEOPTION_FLAG_SYSTEMSTATEONLY | VKREMOTE_REMOTEOPTION_FLAG_AUTOCONFIG, true, Entries({0x0201})},
        {"no monitor", VKREMOTE_REMOTEOPTION_FLAG_NOREMOTEMONITOR, true,
         Entries({0x0201, 0x0303, 0xF001, 0x0B01, 0x0C20})},
        {"auto-config", VKREMOTE_REMOTEOPTION_FLAG_AUTOCONFIG, true,
         Entries(
             {0x0201, 0x0303, 0xF001, 0x0B01, 0x0C20, 0x8000, 0xE000, 0xE800, 0xE900, 0xEA00, 0xEB00, 0xEC00, 0x8106})},
        {"no monitor, auto-config", VKREMOTE_REMOTEOPTION_FLAG_NOREMOTEMONITOR | VKREMOTE_REMOTEOPTION_FLAG_AUTOCONFIG,
         true, Entries({0x0201, 0x0303, 0xF001, 0x0B01, 0x0C20, 0x8106})},
        {"no registration", VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH, false, {}},
    };
    for (const RegistrationCase& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        Remote remote(sim.Port(), c.flags);
        ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        const std::vector<RecordedFrame> frames = sim.Frames();
        const long model = vksim::FindRequest(frames, '4');
        const long reg = vksim::FindRequest(frames, '3');
        ASSERT_GE(model, 0);
        if (!c.registers) {
            EXPECT_LT(reg, 0);
        } else {
            // This checks the order of the two requests and also that reg is a valid index: model
            // is at least 0 here, so a missing registration, which is negative, stops the test
            // before the access below.
            ASSERT_GT(reg, model);
            const Bytes& p = frames[static_cast<size_t>(reg)].payload;
            // The first two payload bytes, the frame's number and the '3', are skipped so that the
            // table holds the entries alone.
            EXPECT_EQ(Bytes(p.begin() + 2, p.end()), c.entries);
        }
        EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_CONNECTED);
        EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    }
}

// The model answer of each analyzer as the application is shown it.
struct ModelCase {
    const char* name;
    std::vector<vksim::ModelItem> items;
    VK_DWORD model;
    VK_DWORD board;
    VK_DWORD version;
    const char* boardText;
    int speed;
};

TEST(ControlConnect, IdentifiesEachAnalyzer)
{
    // Board number and board text are checked separately because one does not imply the other: the
    // KAPPA1 and early TORRA3 rows have a board number but an empty text. The speeds differ as
    // well, so a fixed default would not pass for all rows.
    const ModelCase cases[] = {
        {"KAPPA1", vksim::KappaModelItems(), 0x00020101, 1, 0x00200000, "", 115},
        {"early TORRA3", vksim::TorraEarlyModelItems(), 0x00012013, 0x10, 0x00100000, "", 921},
        {"KAPPA1 with LAN board", vksim::LanBoardModelItems(), 0x00020109, 0x17, 0x00310000, "XB7G", 100000},
        {"DUNA3 CAN", vksim::DunaCanModelItems(), 0x00010013, 7, 0x00120000, "OP-XB5", 115},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim(vksim::V2Options(c.items));
        ASSERT_TRUE(sim.Start());
        Remote remote(sim.Port());
        ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        {
            std::lock_guard<std::mutex> g(remote.rec.mu);
            ASSERT_EQ(remote.rec.models.size(), 1u);
            const VKREMOTE_MODELINFO& m = remote.rec.models[0];
            EXPECT_EQ(m.cbSize, sizeof m);
            EXPECT_EQ(m.dwModel, c.model);
            EXPECT_EQ(m.dwExboard, c.board);
            EXPECT_EQ(m.dwVersion, c.version);
            EXPECT_STREQ(m.szExboard, c.boardText);
        }
        int speed = 0;
        EXPECT_EQ(VKRemote_GetRemoteSpeed(remote.handle, &speed), VK_RESULT_NOERROR);
        EXPECT_EQ(speed, c.speed);
        EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
        // The speed belongs to the connection; without one the default is reported.
        EXPECT_EQ(VKRemote_GetRemoteSpeed(remote.handle, &speed), VK_RESULT_NOTREADY);
        EXPECT_EQ(speed, 115);
    }
}

// Puts command lines and single characters into one list in the order of arrival. A single
// character is held in the frame's type and becomes a string of length one, so the probe's three
// cancels show up as three separate "/" items.
std::vector<std::string> V1Commands(const Simulator& sim)
{
    std::vector<std::string> out;
    for (const RecordedFrame& f : sim.Frames()) {
        if (f.kind == RecordedFrame::V1Command)
            out.push_back(f.text);
        else if (f.kind == RecordedFrame::V1Char)
            out.push_back(std::string(1, static_cast<char>(f.type)));
    }
    return out;
}

TEST(ControlConnect, V1AnalyzerRefusingTheSwitchIsIdentifiedFromItsTextLine)
{
    Simulator sim(vksim::V1OskcOptions(false, "1.20"));
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_CONNECTED);
    // The connection can be complete before the simulator has recorded the last acknowledgement.
    // Comparing the list without this wait could miss the final "*".
    ASSERT_TRUE(
        sim.WaitForFrame([](const RecordedFrame& f) { return f.kind == RecordedFrame::V1Char && f.type == '*'; },
                         kQuickWait) >= 0);
    // The probe's cancel characters and command line, "@X" refused, "T0", the text line acknowledged.
    EXPECT_EQ(V1Commands(sim), (std::vector<std::string>{"/", "/", "/", "@@@", "@X", "T0", "*"}));
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        ASSERT_EQ(remote.rec.models.size(), 1u);
        EXPECT_EQ(remote.rec.models[0].dwModel, 3u);
        // The version is held twice in the record: 1.20 as the hex digits of 0x00120000 and,
        // further down, as the text it came in.
        EXPECT_EQ(remote.rec.models[0].dwVersion, 0x00120000u);
        EXPECT_EQ(remote.rec.models[0].dwFacility[0], 0x00458717u);
        EXPECT_STREQ(remote.rec.models[0].szVersion, "1.20");
    }
    int speed = 0;
    EXPECT_EQ(VKRemote_GetRemoteSpeed(remote.handle, &speed), VK_RESULT_NOERROR);
    EXPECT_EQ(speed, 115);

    ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    EXPECT_EQ(V1Commands(sim).back(), "Q");
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    // A V1 link carries no V2 frame apart from the probe and the resets before it.
    for (const RecordedFrame& f : sim.Frames())
        EXPECT_NE(f.kind, RecordedFrame::V2Data);
}

// An analyzer that starts in V1 and accepts "@X" must be driven from there on like one that spoke
// V2 from the start, with both request counters beginning afresh.
TEST(ControlConnect, V1AnalyzerAcceptingTheSwitchContinuesAsV2)
{
    vksim::SimOptions o = vksim::V1OskcOptions(true);
    o.grantInterval = 20;
    Simulator sim(o);
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    const std::vector<RecordedFrame> frames = FramesWithoutKeepAlive(sim);
    // V1 until "@X" is acknowledged, then exactly the V2 sequence from the reset on.
    const auto switchAt = std::find_if(frames.begin(), frames.end(), [](const RecordedFrame& f) {
        return f.kind == RecordedFrame::V1Command && f.text == "@X";
    });
    // The copy below starts one past this frame, which is only valid if the frame was found.
    ASSERT_NE(switchAt, frames.end());
    const std::vector<RecordedFrame> v2(switchAt + 1, frames.end());
    ASSERT_GE(v2.size(), 4u);
    // A single reset leads straight to the sense request. The probe is not repeated after the
    // switch.
    EXPECT_TRUE(IsControl(v2[0], 0x30, {0x00}));
    EXPECT_TRUE(IsRequest(v2[1], 0, {0x01, '1', 100}));
    EXPECT_TRUE(IsRequest(v2[2], 1, Cat({{0x02, '4'}, ModelRequestItems()})));
    // Only the operation is checked, because the entries are covered by the registration test.
    EXPECT_EQ(v2[3].Operation(), '3');
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_CONNECTED);
    EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
}

// A refused "Q" makes the DISCONNECT end with FAILED, unlike a V2 analyzer's refusal of '0', which
// still ends with NOERROR. The connection is gone in both cases, and the later Connect shows that
// nothing of the failure stays behind.
TEST(ControlConnect, V1AnalyzerRefusingQuitEndsTheDisconnectionWithFailed)
{
    Simulator sim(vksim::V1OskcOptions());
    ASSERT_TRUE(sim.Start());
    vksim::RefuseV1Quit(sim);
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Disconnect(), VK_RESULT_FAILED);
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    sim.SetV1CommandHandler("Q", nullptr);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

// The refused "T0" decides the outcome here. Once its handler is removed, the same simulator with
// the same model line is connected.
TEST(ControlConnect, V1AnalyzerThatCannotBeIdentifiedIsRefused)
{
    vksim::SimOptions o = vksim::V1OskcOptions();
    o.v1ModelLine = "VK-OSKC 1.20";
    Simulator sim(o);
    ASSERT_TRUE(sim.Start());
    sim.SetV1CommandHandler("T0", [](vksim::Session& s, const RecordedFrame&) { s.SendV1({'?'}); });
    Remote remote(sim.Port());
    EXPECT_EQ(remote.Connect(), VK_RESULT_UNSUPPORTEDMODEL);
    // A connection given up at this point still takes leave with "Q", as a normal V1 disconnection
    // does.
    EXPECT_EQ(V1Commands(sim).back(), "Q");
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    sim.SetV1CommandHandler("T0", nullptr);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

TEST(ControlConnect, FirmwareWriterConnectsThroughTheLoaderAndLeavesInNormalMode)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    vksim::SetLoaderAnswers(sim, 1, 0);
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_FORFIRMWRITE);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    std::vector<RecordedFrame> frames = FramesWithoutKeepAlive(sim);
    const std::string loader = "VESKORA FW2LOADER";
    ASSERT_GE(frames.size(), 4u);
    // The loader frame comes fourth, after reset, probe and reset. Its payload is a zero byte
    // followed by the text without a terminator.
    EXPECT_TRUE(IsControl(frames[3], 0x18, Cat({{0x00}, Bytes(loader.begin(), loader.end())})));
    // Four frames come before it at the least, so the sense request may go out only after the
    // loader frame.
    EXPECT_GE(vksim::FindRequest(frames, '1'), 4);

    const size_t before = sim.Frames().size();
    ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    // The unfiltered list is taken on purpose: before was counted with the keep-alives included
    // and would point too far into a filtered one.
    frames = sim.Frames();
    EXPECT_LT(vksim::FindRequest(frames, '0', before), 0);
    const std::string normal = "VESKORA NORMAL";
    const Bytes normalPayload = Cat({{0x00}, Bytes(normal.begin(), normal.end())});
    EXPECT_TRUE(std::any_of(frames.begin() + static_cast<long>(before), frames.end(),
                            [&](const RecordedFrame& f) { return IsControl(f, 0x18, normalPayload); }));
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
}

TEST(ControlConnect, SecondConnectWhilePendingIsBusyAndLeavesTheFirstAlone)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    // Delaying the answers by 300 ms keeps the first CONNECT pending while the other submissions
    // are made.
    sim.SetAnswerDelay(Millis(300));
    Remote remote(sim.Port());
    ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.connect->vkResult, VK_RESULT_INCOMPLETE);
    VKREMOTE_REQUEST* second = nullptr;
    ASSERT_EQ(VKRemote_CreateRequest(remote.handle, &second), VK_RESULT_NOERROR);
    second->nCode = VKREMOTE_REQUEST_CONNECT;
    EXPECT_EQ(VKRemote_Request(remote.handle, second), VK_RESULT_BUSY);
    EXPECT_EQ(second->vkResult, VK_RESULT_BUSY);
    // The same record submitted again is refused without touching its pending result.
    EXPECT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_BUSY);
    EXPECT_EQ(remote.connect->vkResult, VK_RESULT_INCOMPLETE);
    // The record can be changed and used again because its refused submission never started. The
    // DISCONNECT it now holds is refused as well while the CONNECT is pending.
    second->nCode = VKREMOTE_REQUEST_DISCONNECT;
    EXPECT_EQ(VKRemote_Request(remote.handle, second), VK_RESULT_BUSY);
    ASSERT_TRUE(remote.rec.WaitCompletions(1));
    EXPECT_EQ(remote.connect->vkResult, VK_RESULT_NOERROR);
    VKRemote_ReleaseRequest(second);
    // A refused submission reports BUSY through its return value and its record only. It brings no
    // completion callback, so the count stays at the one for the CONNECT.
    EXPECT_EQ(remote.Completions(), 1u);
}

// One step of the connection at which the simulator falls silent. The v1 flag picks the kind of
// analyzer, since the V1 steps are never reached on a V2 one.
struct SilenceCase {
    const char* name;
    Step step;
    bool v1;
};

TEST(ControlConnect, SilentAnalyzerEndsConnectWithTimeoutAndCanBeConnectedAgain)
{
    const SilenceCase cases[] = {
        {"probe", Step::Probe, false},           {"sense", Step::Sense, false}, {"model", Step::Model, false},
        {"registration", Step::Register, false}, {"T0", Step::V1Model, true},   {"@X", Step::V1Switch, true},
    };
    for (const SilenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        Simulator sim(c.v1 ? vksim::V1OskcOptions() : vksim::SimOptions{});
        ASSERT_TRUE(sim.Start());
        vksim::SilenceAt(sim, c.step);
        Remote remote(sim.Port());
        const auto start = std::chrono::steady_clock::now();
        // The allowance of 10 s is far above the 2.5 s of a step, so the time-out reported here is
        // the library's own.
        EXPECT_EQ(remote.Connect(Millis(10000)), VK_RESULT_TIMEOUT);
        // 5000 units are 2.5 s; the step is not given up earlier.
        EXPECT_GE(std::chrono::steady_clock::now() - start, Millis(2400));
        EXPECT_TRUE(remote.rec.WaitState(VKREMOTE_CONNECTIONSTATE_NOCONNECT, kQuickWait));
        // Each override is removed whichever step was silenced, so one clean-up serves all rows.
        // The probe needs two, as it is answered as a control frame by a V2 analyzer and as the
        // "@@@" line by a V1 one.
        sim.SetControlHandler(0x28, nullptr);
        sim.SetV1CommandHandler("@@@", nullptr);
        sim.SetV1CommandHandler("T0", nullptr);
        sim.SetV1CommandHandler("@X", nullptr);
        for (std::uint8_t op : {'1', '3', '4'})
            sim.SetRequestHandler(op, nullptr);
        EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    }
}

// A reason the simulator gives for refusing the registration, and the result the CONNECT must then
// end with.
struct RefusalCase {
    std::uint16_t reason;
    VK_RESULT expected;
};

TEST(ControlConnect, RefusedRegistrationEndsWithTheMappedReason)
{
    const RefusalCase cases[] = {
        {2, VK_RESULT_UNSUPPORTEDREMOTE},
        {3, VK_RESULT_REMOTEBUSY},
        {5, VK_RESULT_BUFFERPROTECTED},
        {9, VK_RESULT_REMOTEFAILED},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.reason);
        Simulator sim;
        ASSERT_TRUE(sim.Start());
        sim.RejectOperation('3', c.reason);
        Remote remote(sim.Port());
        EXPECT_EQ(remote.Connect(), c.expected);
        // The analyzer is told the connection ends.
        EXPECT_GT(vksim::FindRequest(sim.Frames(), '0'), vksim::FindRequest(sim.Frames(), '3'));
        EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
        // A reason of 0 lifts the refusal, so the same simulator accepts the next connection.
        sim.RejectOperation('3', 0);
        EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    }
}

// Covers two ways to the same result. First the application turns down the model it is shown, then
// the analyzer itself refuses the model request.
TEST(ControlConnect, RefusedModelEndsWithUnsupportedModel)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    remote.rec.acceptModel = false;
    EXPECT_EQ(remote.Connect(), VK_RESULT_UNSUPPORTEDMODEL);
    const std::vector<RecordedFrame> frames = sim.Frames();
    // The application is asked between the model answer and the registration, so a refusal means
    // that no '3' goes out, while the closing '0' still does.
    EXPECT_LT(vksim::FindRequest(frames, '3'), 0);
    EXPECT_GT(vksim::FindRequest(frames, '0'), vksim::FindRequest(frames, '4'));
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        // The model was put to the application once for a decision but never announced as the
        // connected one, hence one entry in checked and none in models.
        EXPECT_EQ(remote.rec.checked.size(), 1u);
        EXPECT_TRUE(remote.rec.models.empty());
        remote.rec.acceptModel = true;
    }
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    // A refused model answer is refused like a refusing application.
    sim.RejectOperation('4', 2);
    // The rejection set above concerns the model request only, so the running connection can end
    // normally and the next CONNECT is the first to meet it.
    EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Connect(), VK_RESULT_UNSUPPORTEDMODEL);
}

TEST(ControlConnect, RefusedPortConnectionCompletesWithThePortResult)
{
    // A listener that was closed again leaves a port nobody accepts on.
    std::uint16_t port;
    {
        Simulator gone;
        ASSERT_TRUE(gone.Start());
        port = gone.Port();
    }
    Remote remote(port);
    const VK_RESULT r = remote.Connect();
    // The exact code comes from the port and is left open. It must be a failure, and PENDING must
    // not leak out as the final result.
    EXPECT_TRUE(VK_FAILED(r));
    EXPECT_NE(r, VK_RESULT_PENDING);
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    Simulator sim;
    // Starting on the same port lets the unchanged remote object reach a listener now, which shows
    // that the failed attempt left it usable.
    ASSERT_TRUE(sim.Start(port));
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

TEST(ControlConnect, SupervisionLossAbortsTheConnection)
{
    vksim::SimOptions o;
    o.grantInterval = 10;
    Simulator sim(o);
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port(), 0, 10);
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    // A system state is known; losing the connection reports it cleared.
    sim.SendControl(0x32, {0x00, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00});
    ASSERT_TRUE(remote.rec.WaitUntil([&] { return !remote.rec.systemStates.empty(); }, kQuickWait));
    // The simulator goes quiet without closing the connection, so the loss can be noticed only
    // through the missing traffic.
    sim.SetStopSending(true);
    ASSERT_TRUE(remote.rec.WaitAborts(1));
    EXPECT_TRUE(remote.rec.WaitState(VKREMOTE_CONNECTIONSTATE_NOCONNECT, kQuickWait));
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        EXPECT_EQ(remote.rec.aborts[0], VK_RESULT_CONABORTED);
        // The first value is the state sent above, the second the zero that reports it cleared
        // when the connection goes.
        EXPECT_EQ(remote.rec.systemStates, (std::vector<VK_DWORD>{0x100, 0}));
        // The one completion is that of the CONNECT. A loss with no request running is reported
        // through the abort callback alone.
        EXPECT_EQ(remote.rec.completions.size(), 1u);
    }
    sim.SetStopSending(false);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

// Here the port itself sees the end of the stream, so the abort carries the port's code and not
// the CONABORTED of a lost supervision. The low half, 0x2749, is 10057, the socket error for "not
// connected".
TEST(ControlConnect, SimulatorClosingTheSocketAbortsTheConnection)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    sim.CloseConnection();
    ASSERT_TRUE(remote.rec.WaitAborts(1));
    EXPECT_TRUE(remote.rec.WaitState(VKREMOTE_CONNECTIONSTATE_NOCONNECT, kQuickWait));
    {
        std::lock_guard<std::mutex> g(remote.rec.mu);
        // The port reports the peer's end as "not connected".
        EXPECT_EQ(remote.rec.aborts[0], static_cast<VK_RESULT>(0x80072749u));
    }
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

TEST(ControlConnect, DisconnectionWithoutAnswerTimesOutAndResetsTheLink)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    vksim::SilenceAt(sim, Step::Disconnect);
    const size_t before = sim.Frames().size();
    EXPECT_EQ(remote.Disconnect(Millis(10000)), VK_RESULT_TIMEOUT);
    // Everything sent before the socket was shut has been read once the simulator saw the end.
    ASSERT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    const std::vector<RecordedFrame> frames = sim.Frames();
    const long quit = vksim::FindRequest(frames, '0', before);
    ASSERT_GE(quit, 0);
    // The search begins at the '0' request because connecting sends identical reset frames, and
    // one of those would satisfy a search from the start.
    EXPECT_TRUE(std::any_of(frames.begin() + quit, frames.end(),
                            [](const RecordedFrame& f) { return IsControl(f, 0x30, {0x00}); }));
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    sim.SetRequestHandler('0', nullptr);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

TEST(ControlConnect, RequestsFromInsideTheCompletionWork)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    // On connection the application disconnects at once, and on disconnection connects again,
    // both from inside OnRequestComplete on the library's thread.
    int rounds = 0;
    remote.rec.onComplete = [&](VKREMOTE_REQUEST* r) {
        // The count limits the chain. The completions of connect, disconnect and connect each
        // submit the next request, and the fourth, of the last disconnect, raises rounds to 4 and
        // stops, which gives the four completions waited for below.
        if (r->vkResult != VK_RESULT_NOERROR || ++rounds > 3)
            return;
        // The finished record itself tells which step is next, and each of the two records is
        // submitted only when it is not running.
        VKREMOTE_REQUEST* next = r == remote.connect ? remote.disconnect : remote.connect;
        EXPECT_EQ(VKRemote_Request(remote.handle, next), VK_RESULT_NOERROR);
    };
    ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
    ASSERT_TRUE(remote.rec.WaitCompletions(4));
    std::lock_guard<std::mutex> g(remote.rec.mu);
    remote.rec.onComplete = nullptr;
    for (const Completion& c : remote.rec.completions)
        EXPECT_EQ(c.result, VK_RESULT_NOERROR);
}

TEST(ControlConnect, CloseWhileConnectingAbortsTheRequest)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    vksim::SilenceAt(sim, Step::Model);
    Remote remote(sim.Port());
    ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
    // Waiting until the model request is on the wire places the Close in the middle of that step
    // and not before the connection has begun.
    ASSERT_GE(sim.WaitForFrame([](const RecordedFrame& f) { return f.Operation() == '4'; }, kQuickWait), 0);
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_NOERROR);
    // The count is read without waiting, because Close must have ended the request by the time it
    // returns.
    ASSERT_EQ(remote.Completions(), 1u);
    EXPECT_EQ(remote.LastCompletion().result, VK_RESULT_ABORTED);
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_INVALIDHANDLE);
    EXPECT_EQ(VKRemote_Open(remote.handle), VK_RESULT_NOERROR);
    vksim::SilenceAt(sim, Step::Model);
    sim.SetRequestHandler('4', nullptr);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

}  // namespace

namespace {

using namespace control_test;
using vksim::RecordedFrame;
using vksim::Simulator;

TEST(ControlConnect, TruncatedModelAnswerGivesAnEmptyRecord)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    // A MODELID record that claims four bytes and carries two.
    sim.SetRequestHandler('4', [](vksim::Session& s, const RecordedFrame& f) {
        // The item is 0x0001 with its low byte first, then the length 4, then only two bytes. The
        // record must be dropped as a whole and not filled from the two bytes, yet the connection
        // still succeeds.
        s.Accept(f, {0x01, 0x00, 0x04, 0x01, 0x02});
    });
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    std::lock_guard<std::mutex> g(remote.rec.mu);
    ASSERT_EQ(remote.rec.checked.size(), 1u);
    VKREMOTE_MODELINFO empty;
    std::memset(&empty, 0, sizeof empty);
    empty.cbSize = sizeof empty;
    // Comparing the whole structure also covers fields this test does not name. It works because
    // the expected record is cleared in full before its size is set.
    EXPECT_EQ(std::memcmp(&remote.rec.checked[0], &empty, sizeof empty), 0);
}

// The application closes the remote object from inside its own callback on the port thread.
VKREMOTE* g_closeFrom = nullptr;
// The recorder runs first, so CONNECTED is noted before the close reports NOCONNECT. The
// callback's parameter is already taken by the recorder, which is why the handle comes from a
// global.
void CloseWhenConnected(VK_INTPTR p, int state)
{
    Recorder::OnConnectionStateChanged(p, state);
    if (state == VKREMOTE_CONNECTIONSTATE_CONNECTED) {
        EXPECT_EQ(VKRemote_Close(g_closeFrom), VK_RESULT_NOERROR);
    }
}

TEST(ControlConnect, CloseFromInsideACallback)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    // Without registration the model answer connects, and nothing else holds the link object
    // while the callback runs. A keep-alive in the same write keeps the receiver busy after
    // the event (the answer carries the simulator's second data number, 1).
    sim.SetRequestHandler('4', [](vksim::Session& s, const RecordedFrame& f) {
        // The answer is built by hand and repeats the request's frame number, so that the library
        // accepts it as the reply to its model request.
        vksim::Bytes wire =
            vksim::EncodeV2Data(0x41, 1, {static_cast<std::uint8_t>(f.FrameId()), '4', 0x01, 0x00, 0x01, 0x05});
        const vksim::Bytes keepAlive = vksim::EncodeV2Control(0x31, {100});
        wire.insert(wire.end(), keepAlive.begin(), keepAlive.end());
        // The bytes go out as they are, so frames already encoded for V2 can be sent this way,
        // both in a single write.
        s.SendV1(wire);
    });
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_NOSETINTSWITCH);
    g_closeFrom = remote.handle;
    VKREMOTE_CALLBACK_FUNCTIONS t = remote.rec.Table();
    t.OnConnectionStateChanged = CloseWhenConnected;
    ASSERT_EQ(VKRemote_AttachCallback(remote.handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&remote.rec)),
              VK_RESULT_NOERROR);
    ASSERT_EQ(VKRemote_Request(remote.handle, remote.connect), VK_RESULT_NOERROR);
    ASSERT_TRUE(remote.rec.WaitCompletions(1));
    // CONNECTED has been reported, yet the CONNECT ends as aborted: the state callback closes the
    // object before the request is completed.
    EXPECT_EQ(remote.LastCompletion().result, VK_RESULT_ABORTED);
    EXPECT_TRUE(remote.rec.WaitState(VKREMOTE_CONNECTIONSTATE_NOCONNECT, kQuickWait));
    EXPECT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    // The object is closed and can be opened and connected again.
    t.OnConnectionStateChanged = Recorder::OnConnectionStateChanged;
    // The recorder's plain callback has to be back before the next connection, which would
    // otherwise be closed again as soon as it is up.
    ASSERT_EQ(VKRemote_AttachCallback(remote.handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&remote.rec)),
              VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_Close(remote.handle), VK_RESULT_INVALIDHANDLE);
    sim.SetRequestHandler('4', nullptr);
    ASSERT_EQ(VKRemote_Open(remote.handle), VK_RESULT_NOERROR);
    EXPECT_EQ(remote.Connect(), VK_RESULT_NOERROR);
}

}  // namespace

namespace {

using namespace control_test;
using vksim::RecordedFrame;
using vksim::Simulator;

// Silence at the loader step counts as success, unlike at the steps where a silent analyzer ends
// the CONNECT with a time-out.
TEST(ControlConnect, SilentLoaderIsTakenForAFirmwareWriter)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    vksim::SilenceAt(sim, vksim::Step::Loader);
    Remote remote(sim.Port(), VKREMOTE_REMOTEOPTION_FLAG_FORFIRMWRITE);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    // Once the loader frame is out, 3000 units (1.5 s) without an answer end the wait.
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, Millis(1400));
    // The upper bound lies below the 2.5 s of the other steps, so falling back to their longer
    // time-out would fail here.
    EXPECT_LT(waited, Millis(2400));
    const size_t before = sim.Frames().size();
    ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    const std::vector<RecordedFrame> frames = sim.Frames();
    EXPECT_LT(vksim::FindRequest(frames, '0', before), 0) << "a firmware writer leaves through the loader";
    EXPECT_TRUE(std::any_of(frames.begin() + static_cast<long>(before), frames.end(), [](const RecordedFrame& f) {
        return f.kind == RecordedFrame::V2Control && f.type == 0x18;
    }));
}

// The analyzer's refusal does not change the result, because the link is given up either way. The
// application sees an ordinary disconnection.
TEST(ControlConnect, RefusedDisconnectionStillEndsTheConnection)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    sim.RejectOperation('0', 3);
    const size_t before = sim.Frames().size();
    EXPECT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
    ASSERT_TRUE(sim.WaitForPeerCloses(1, kQuickWait));
    const std::vector<RecordedFrame> frames = sim.Frames();
    const long quit = vksim::FindRequest(frames, '0', before);
    ASSERT_GE(quit, 0);
    // The link is reset after the refusal, before the socket is shut.
    EXPECT_TRUE(std::any_of(frames.begin() + quit, frames.end(), [](const RecordedFrame& f) {
        return f.kind == RecordedFrame::V2Control && f.type == 0x30 && f.payload == vksim::Bytes{0x00};
    }));
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_NOCONNECT);
}

}  // namespace

namespace {

using namespace control_test;

TEST(ControlConnect, DebugAndDiagnosticFramesReachTheApplication)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    // The first payload byte is the analyzer's own; the application gets what follows.
    sim.SendControl(0x2F, {0x07, 0x20, 'h', 'i'});
    sim.SendControl(0x2E, {0x01, 0xAA});
    // With its first byte taken off nothing is left of this frame, but it must still be delivered,
    // as an empty one.
    sim.SendControl(0x2F, {0x09});
    // Both lists are waited for together, since the frames arrive on a library thread and the
    // checks below index into them.
    ASSERT_TRUE(remote.rec.WaitUntil(
        [&] { return remote.rec.debugFrames.size() >= 2 && remote.rec.diagFrames.size() >= 1; }, kQuickWait));
    std::lock_guard<std::mutex> g(remote.rec.mu);
    EXPECT_EQ(remote.rec.debugFrames[0], (std::vector<unsigned char>{0x20, 'h', 'i'}));
    EXPECT_TRUE(remote.rec.debugFrames[1].empty());
    EXPECT_EQ(remote.rec.diagFrames[0], (std::vector<unsigned char>{0xAA}));
}

}  // namespace

namespace {

using namespace control_test;
using vksim::RecordedFrame;
using vksim::Simulator;

// Leaves out the single characters that V1Commands includes, so that the last item is a command
// line and not an acknowledgement.
std::vector<std::string> V1Lines(const Simulator& sim)
{
    std::vector<std::string> out;
    for (const RecordedFrame& f : sim.Frames()) {
        if (f.kind == RecordedFrame::V1Command)
            out.push_back(f.text);
    }
    return out;
}

// A V1 analyzer that cancels a command once makes the library send it again.
TEST(ControlConnect, V1CancelRepeatsTheCommand)
{
    const char* const commands[] = {"@X", "T0", "Q"};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        Simulator sim(vksim::V1OskcOptions());
        ASSERT_TRUE(sim.Start());
        // The handler is kept by the simulator, which outlives this variable in the loop body.
        // Shared ownership keeps the flag alive for as long as the handler can run.
        auto cancelled = std::make_shared<bool>(false);
        const std::string text = command;
        sim.SetV1CommandHandler(text, [cancelled, text](vksim::Session& s, const RecordedFrame&) {
            if (!*cancelled) {
                *cancelled = true;
                // The first arrival gets only the cancel character. Each later one gets the
                // regular answer, so a library that did not repeat the command would time out.
                s.SendV1({'/'});
            } else if (text == "@X") {
                // The switch must be refused here: acknowledging it would move the link to V2, and
                // neither "T0" nor the final "Q" would then be sent.
                s.SendV1({'?'});
            } else if (text == "T0") {
                // The acknowledgement and the text line go out in one write, so the library has to
                // take both from the same piece of input.
                vksim::Bytes b{'*'};
                const vksim::Bytes line = vksim::EncodeV1TextLine(vksim::OskcModelLine());
                b.insert(b.end(), line.begin(), line.end());
                s.SendV1(b);
            } else {
                s.SendV1({'*'});
            }
        });
        Remote remote(sim.Port());
        ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
        ASSERT_EQ(remote.Disconnect(), VK_RESULT_NOERROR);
        const std::vector<std::string> lines = V1Lines(sim);
        // One cancelled sending and one repetition. For "Q" these are the last two lines.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), text), 2) << "sent twice";
        EXPECT_EQ(lines.back(), "Q");
    }
}

}  // namespace

namespace {

using namespace control_test;

// The callback's parameter carries the recorder, so the handle and the request to submit reach the
// callback through these globals. They must be set before it is attached.
VKREMOTE* g_reconnectRemote = nullptr;
VKREMOTE_REQUEST* g_reconnectRequest = nullptr;
std::atomic<int> g_reconnects{0};

// Reconnects from inside the state callback as soon as the connection is lost.
void ReconnectOnLoss(VK_INTPTR p, int state)
{
    Recorder::OnConnectionStateChanged(p, state);
    // The count rises only on NOCONNECT, and only the first one reconnects. Without this limit,
    // the NOCONNECT of a later close would start another connection.
    if (state == VKREMOTE_CONNECTIONSTATE_NOCONNECT && g_reconnects.fetch_add(1) == 0) {
        EXPECT_EQ(VKRemote_Request(g_reconnectRemote, g_reconnectRequest), VK_RESULT_NOERROR);
    }
}

TEST(ControlConnect, ReconnectFromTheStateCallbackAfterALostConnection)
{
    vksim::Simulator sim;
    ASSERT_TRUE(sim.Start());
    Remote remote(sim.Port());
    ASSERT_EQ(remote.Connect(), VK_RESULT_NOERROR);
    g_reconnectRemote = remote.handle;
    g_reconnectRequest = remote.connect;
    // Reset before the callback is attached, so that the next loss counts as the first even if the
    // test is repeated in one run.
    g_reconnects = 0;
    VKREMOTE_CALLBACK_FUNCTIONS t = remote.rec.Table();
    t.OnConnectionStateChanged = ReconnectOnLoss;
    // The first connection was made with the recorder's own callback. This one takes over only
    // now, just before the loss it is meant for.
    ASSERT_EQ(VKRemote_AttachCallback(remote.handle, &t, sizeof t, reinterpret_cast<VK_INTPTR>(&remote.rec)),
              VK_RESULT_NOERROR);
    sim.CloseConnection();
    ASSERT_TRUE(remote.rec.WaitAborts(1));
    // The loss is reported once, and the new connection is not ended with the loss's result.
    ASSERT_TRUE(remote.rec.WaitCompletions(2));
    // The two completions are the original CONNECT and the one submitted from the callback. The
    // second must carry its own success although it was started while the loss was still being
    // handled.
    EXPECT_EQ(remote.LastCompletion().result, VK_RESULT_NOERROR);
    EXPECT_EQ(remote.rec.LastState(), VKREMOTE_CONNECTIONSTATE_CONNECTED);
    std::lock_guard<std::mutex> g(remote.rec.mu);
    EXPECT_EQ(remote.rec.aborts.size(), 1u);
}

}  // namespace
