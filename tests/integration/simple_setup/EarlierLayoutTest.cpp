// The 32-bit library's earlier standard layout: it places the trigger set and all after it
// elsewhere than the XB9R board does, so the setup edits that go through the standard view
// refuse that board and send nothing, while the function byte, which lies before the
// difference, is still written in the board's own 5300-byte layout; and it holds 4 triggers.
#include <functional>

#include "SimpleSetupHarness.h"

using namespace simple_setup_it;

namespace {

#if VKPC_LEGACY_LAYOUT

TEST(EarlierLayoutSerialBoard, StandardViewEditsAreRefusedWithNothingSent)
{
    Analyzer a(VK_MODEL_TORRA3R_STDX, VK_EXBOARD_XB9R);
    const Bytes served = ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R));
    ASSERT_EQ(served.size(), 5300u);
    a.ServeSetup(served);
    ASSERT_TRUE(a.Connect());
    char c = 0;
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"capture buffer", [] { return VKSetCaptureBuf(1); }},
        {"time stamps", [] { return VKSetTimeStampRec(3); }},
        {"BSC translation", [] { return VKSetBscTranslate(1); }},
        {"interface", [] { return VKInterfaceRS232C(1, 1); }},
        {"reading the idle times", [&c] { return VKGetIdleTimeRec(&c); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        a.Clear();
        EXPECT_EQ(k.call(), 0);
        EXPECT_EQ(a.Sets(kSetup), 0);
        EXPECT_TRUE(a.Blocks().Received(kSetup).empty());
    }
}

TEST(EarlierLayoutSerialBoard, StartOnlineWritesTheFunctionInTheBoardLayout)
{
    Analyzer a(VK_MODEL_TORRA3R_STDX, VK_EXBOARD_XB9R);
    a.ServeSetup(ElementSetup(ElementSizes(VK_EXBOARD_XB9R), BodySize(VK_EXBOARD_XB9R)));
    ASSERT_TRUE(a.Connect());
    a.Clear();
    // This analyzer reports no run state, so the start gives up after its wait; what matters
    // here is the setup it wrote first.
    (void)VKStartOnline();
    const Bytes sent = a.Blocks().Received(kSetup);
    ASSERT_EQ(sent.size(), 5300u);
    EXPECT_EQ(sent[16], VK_FUNCTION_ONLINE);
}

TEST(EarlierLayoutTriggers, NumbersBeyondTheFourTriggersAreRefusedWithNothingSent)
{
    Analyzer a(VK_MODEL_TORRA3R_STDX, VK_EXBOARD_NONE);
    a.ServeSetup(MinimalStdSetup());
    ASSERT_TRUE(a.Connect());
    a.Clear();
    VK_TRIGGERFACTOR f = {};
    VK_TRIGGERACTION act = {};
    char fSw = 0;
    for (int number : {4, 7}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(VKSetTrigger(number, f, act), 0);
        EXPECT_EQ(VKSetTriggerOff(number), 0);
        EXPECT_EQ(VKGetTrigger(number, &fSw, &f, &act), 0);
    }
    EXPECT_EQ(a.Gets(kSetup), 0);
    EXPECT_EQ(a.Sets(kSetup), 0);
    EXPECT_EQ(VKSetTriggerOff(3), 1) << "the last of the four";
}

#endif

}  // namespace
