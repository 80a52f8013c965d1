/*
 * Feeds hand-built frames to the control object inside Harness and checks two things: which
 * callback a notification reaches, and when the control fetches the screen by itself.
 * Notifications arrive as frames of type 0x32; item 0xF001 among them reports a screen change and
 * can start a fetch, visible as pScreenRequest. DeliverScreen answers such a fetch, while Pump
 * lets queued frames go out and Tick advances the time that the fetch interval is measured in.
 * Each test builds its own Harness, so no request, event or image carries over.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "RequestHarness.h"
#include "remote/control/RemoteScreen.h"

using namespace requests_test;

namespace {

// The payload is one byte, then the item code low byte first, then the item's data: {0, 0x01,
// 0x02, 0x34, 0x12} is item 0x0201 with value 0x1234. handled is what Receive must return, which
// is separate from whether a callback runs.
struct NotifyCase {
    const char* name;
    Bytes payload;
    bool handled;
    std::vector<std::string> events;
    std::vector<VK_DWORD> values;
};

// The running screen fetch's item, or 0 when none runs.
VK_DWORD ScreenItem(Harness& h)
{
    RemoteRequest* r = h.ctl()->pScreenRequest;
    return r != nullptr ? r->request.GetBlock.dwItem : 0;
}

// Answers the running screen fetch with a whole block in one frame.
void DeliverScreen(Harness& h, const Bytes& block)
{
    // The fetch command has to go out before its id is read and answered. The item is read here
    // too, because ScreenItem returns 0 once the fetch has ended.
    h.Pump();
    const VK_BYTE id = h.CommandId();
    const VK_WORD item = static_cast<VK_WORD>(ScreenItem(h));
    ASSERT_TRUE(h.Receive(0x41, {id, '6', static_cast<VK_BYTE>(item), static_cast<VK_BYTE>(item >> 8)}));
    // Eight header bytes precede the block, so block[40] is byte 48 of the frame and must land in
    // abScreen[40]. A failed ASSERT in this helper leaves just the helper, and the calling test
    // goes on.
    Bytes frame = {id, 0x01, static_cast<VK_BYTE>(item), static_cast<VK_BYTE>(item >> 8), 0, 0, 0, 0};
    frame.insert(frame.end(), block.begin(), block.end());
    ASSERT_TRUE(h.Receive(0x44, frame));
    h.Pump();
}

}  // namespace

TEST(Notifications, ItemsReachTheirCallbacks)
{
    // A known item with too little data still counts as handled but calls nothing, except the
    // system state, which reports 0. An unknown item, or a payload that ends inside the item code,
    // is not handled. For monitor data the values are the leading word and the number of bytes
    // after it, here 5 and 2.
    const std::vector<NotifyCase> cases = {
        {"system state", {0, 0x01, 0x02, 0x34, 0x12}, true, {"state"}, {0x1234}},
        {"key", {0, 0x20, 0x0C, 0x21}, true, {"key"}, {0x21}},
        {"monitor time", {0, 0x24, 0x0C, 1, 2, 3}, true, {"time"}, {3}},
        {"monitor data", {0, 0x00, 0x80, 0x05, 0x00, 'a', 'b'}, true, {"data"}, {5, 2}},
        {"monitor data too short", {0, 0x00, 0x80, 0x05}, true, {}, {}},
        {"monitor header", {0, 0x00, 0x81, 0x10, 0, 0, 0, 'h'}, true, {"head"}, {0x10, 1}},
        {"monitor header too short", {0, 0x00, 0x81, 0x10, 0, 0}, true, {}, {}},
        {"system state without value", {0, 0x01, 0x02}, true, {"state"}, {0}},
        {"other item", {0, 0x00, 0xE0, 1}, false, {}, {}},
        {"no item", {0, 0x01}, false, {}, {}},
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        EXPECT_EQ(h.Receive(0x32, c.payload), c.handled);
        EXPECT_EQ(h.calls().events, c.events);
        EXPECT_EQ(h.calls().values, c.values);
    }
    Harness h;
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0x02, 0x07}));
    EXPECT_EQ(h.ctl()->dwSystemState, 7u);
    // The application's own handler comes first and may take the frame.
    std::vector<VK_DWORD> items;
    h.calls().onIntFrame = [&](VK_DWORD item) {
        items.push_back(item);
        return item == 0x0201 ? VK_TRUE : VK_FALSE;
    };
    // The handler returns true for 0x0201, so the 9 is not stored and the state keeps the 7 from
    // the frame before. Receive still reports the frame as handled.
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0x02, 0x09}));
    EXPECT_EQ(h.ctl()->dwSystemState, 7u);
    EXPECT_EQ(items, (std::vector<VK_DWORD>{0x0201}));
}

TEST(ScreenPlan, EffectiveIntervalBySpeed)
{
    struct Case {
        int requested, speed, effective;
    };
    // The result is the larger of the requested interval and a minimum that falls as the speed
    // rises: 990 at 40, 490 at 60, 297 from 100 to 999, 97 at 2000. A request of 100 at speed 40
    // therefore becomes 990, while 1000 stays 1000. A negative request passes through unchanged.
    const Case cases[] = {
        {100, 40, 990}, {1000, 40, 1000}, {50, 2000, 97}, {0, 480000, 0},   {-1, 40, -1},
        {100, 60, 490}, {100, 100, 297},  {5, 3000, 10},  {20, 479999, 20}, {0, 999, 297},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " at " << c.speed);
        EXPECT_EQ(RemoteControl_EffectiveVramInterval_(c.requested, c.speed), c.effective);
    }
}

TEST(ScreenPlan, ChangeReportsWhileFetchingLeadToOneFetchAnIntervalLater)
{
    Harness h;
    h.ctl()->iRemoteSpeed = 5000;
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 100), VK_RESULT_NOERROR);
    EXPECT_EQ(h.ctl()->iVramIntervalEffective, 100);
    EXPECT_EQ(ScreenItem(h), 0u);
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    EXPECT_EQ(ScreenItem(h), VKREMOTE_ITEMCODE_VRAMCOMPDATA);
    RemoteRequest* first = h.ctl()->pScreenRequest;
    // Reports during a running fetch neither restart nor replace it. However many arrive, they
    // leave one fetch owed.
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    EXPECT_EQ(h.ctl()->pScreenRequest, first);
    Bytes image(64, 0);
    image[32] = 0;  // compression 0: taken as it is
    image[40] = 0x77;
    DeliverScreen(h, image);
    EXPECT_EQ(h.calls().screenUpdates, 1);
    // The control's own fetch ends in a screen update and is not passed to the application as a
    // completed request.
    EXPECT_TRUE(h.calls().completed.empty());
    EXPECT_EQ(h.ctl()->abScreen[40], 0x77);
    EXPECT_EQ(ScreenItem(h), 0u);
    // 90 is still short of the interval of 100; the next 10 complete it and release the one fetch
    // owed.
    h.Tick(90);
    EXPECT_EQ(ScreenItem(h), 0u);
    h.Tick(10);
    EXPECT_EQ(ScreenItem(h), VKREMOTE_ITEMCODE_VRAMCOMPDATA);
    DeliverScreen(h, image);
    // No change report since: the next interval passes without a fetch.
    h.Tick(200);
    EXPECT_EQ(ScreenItem(h), 0u);
    EXPECT_EQ(h.calls().screenUpdates, 2);
}

TEST(ScreenPlan, IntervalZeroFetchesOnlyOnChangeReports)
{
    Harness h;
    // At this speed a requested interval of 0 stays 0, whereas at 999 it would be raised to 297
    // and the test would no longer cover the zero case.
    h.ctl()->iRemoteSpeed = 480000;
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 0), VK_RESULT_NOERROR);
    EXPECT_EQ(h.ctl()->iVramIntervalEffective, 0);
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    ASSERT_NE(ScreenItem(h), 0u);
    // With interval 0 a report during a fetch is not remembered: even 1000 later nothing starts,
    // and a new report is needed.
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    DeliverScreen(h, Bytes(64, 0));
    h.Tick(1000);
    EXPECT_EQ(ScreenItem(h), 0u);
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    EXPECT_NE(ScreenItem(h), 0u);
    // 0 is accepted but 9 is not, so the permitted values do not run on from 0 without a gap.
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 9), VK_RESULT_INVALIDARG);
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 10001), VK_RESULT_INVALIDARG);
}

TEST(ScreenFetch, CompressedRefusedFallsBackToUncompressed)
{
    Harness h;
    h.ctl()->iRemoteSpeed = 5000;
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 100), VK_RESULT_NOERROR);
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    ASSERT_EQ(ScreenItem(h), VKREMOTE_ITEMCODE_VRAMCOMPDATA);
    h.Pump();
    // This reply refuses the compressed item. The control moves on to the uncompressed one by
    // itself and reports no screen update yet, so the application sees a single update for both
    // attempts.
    EXPECT_TRUE(h.Receive(0x42, {h.CommandId(), '6', 2}));
    EXPECT_EQ(h.calls().screenUpdates, 0);
    EXPECT_EQ(ScreenItem(h), VKREMOTE_ITEMCODE_VRAM);
    Bytes image(100);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<VK_BYTE>(i + 1);
    DeliverScreen(h, image);
    EXPECT_EQ(h.calls().screenUpdates, 1);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), h.ctl()->abScreen));
    EXPECT_FALSE(h.ctl()->fScreenCompressed);

    // The buffer is ten bytes longer than the screen and filled with 0xCC, so zeros at its end
    // prove that GetVram clears what lies beyond the image.
    Bytes copy(REMOTESCREEN_BUFFER_SIZE + 10, 0xCC);
    EXPECT_EQ(RemoteControl_GetVram(h.ctl(), copy.data(), copy.size()), VK_RESULT_NOERROR);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), copy.begin()));
    for (size_t i = REMOTESCREEN_BUFFER_SIZE; i < copy.size(); ++i)
        ASSERT_EQ(copy[i], 0) << i;
    h.ctl()->nConnectionState = VKREMOTE_CONNECTIONSTATE_NOCONNECT;
    // The first 50 bytes still hold 1 to 50 from the previous call. Zeros now show that without a
    // connection the call succeeds and overwrites them rather than leaving the buffer alone.
    EXPECT_EQ(RemoteControl_GetVram(h.ctl(), copy.data(), 50), VK_RESULT_NOERROR);
    for (size_t i = 0; i < 50; ++i)
        ASSERT_EQ(copy[i], 0) << i;
}

TEST(ScreenFetch, PausedWhileSetBlockRuns)
{
    Harness h;
    h.ctl()->iRemoteSpeed = 5000;
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 0), VK_RESULT_NOERROR);
    const Bytes block(10, 1);
    RemoteRequest* r = h.NewRequest(VKREMOTE_REQUEST_SETBLOCK);
    r->request.SetBlock.dwItem = 0x2000;
    r->request.SetBlock.pSource = const_cast<VK_BYTE*>(block.data());
    r->request.SetBlock.cbSize = block.size();
    ASSERT_EQ(h.Submit(r), VK_RESULT_NOERROR);
    h.Pump();
    // The id is taken before the change report arrives, so it belongs to the set-block command.
    const VK_BYTE id = h.CommandId();
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    EXPECT_EQ(ScreenItem(h), 0u);
    EXPECT_TRUE(h.Receive(0x41, {id, '7', 0x00, 0x20}));
    h.Pump();
    // This reply ends the set-block request, and the change reported meanwhile starts its fetch at
    // once, without a second report.
    EXPECT_TRUE(h.Receive(0x45, {id, 0x01, 0x00, 0x20}));
    ASSERT_EQ(h.calls().results.size(), 1u);
    EXPECT_EQ(ScreenItem(h), VKREMOTE_ITEMCODE_VRAMCOMPDATA);
}

TEST(ScreenFetch, AbortedFetchStillReportsAndKeepsTheImage)
{
    Harness h;
    h.ctl()->iRemoteSpeed = 5000;
    h.ctl()->abScreen[100] = 0x42;
    EXPECT_EQ(RemoteControl_SetVramInterval(h.ctl(), 0), VK_RESULT_NOERROR);
    EXPECT_TRUE(h.Receive(0x32, {0, 0x01, 0xF0, 1}));
    ASSERT_NE(ScreenItem(h), 0u);
    h.AbortCommands();
    // An aborted fetch counts as an update although no data came; the marker byte set beforehand
    // shows that the old image was not cleared.
    EXPECT_EQ(h.calls().screenUpdates, 1);
    EXPECT_EQ(ScreenItem(h), 0u);
    EXPECT_EQ(h.ctl()->abScreen[100], 0x42);
    EXPECT_TRUE(h.calls().completed.empty());
}
