#include <gtest/gtest.h>

#include "VKRemote.h"

namespace {

TEST(RemoteApiLifecycle, InitializeOnceFinalizeTwice)
{
    EXPECT_EQ(VKRemote_GetAPIVersion(), 0x00010301u);
    ASSERT_EQ(VKRemote_Initialize(), VK_RESULT_NOERROR);
    EXPECT_EQ(VKRemote_Initialize(), VK_RESULT_ALREADYINITIALIZED);
    VKRemote_Finalize();
    VKRemote_Finalize();
    // After finalising, the library can be initialised again.
    ASSERT_EQ(VKRemote_Initialize(), VK_RESULT_NOERROR);
    VKRemote_Finalize();
}

}  // namespace

namespace {

VK_BOOL CountDevice(const VKREMOTE_ENUMUSBDEVICES_DEVICEINFO*, VK_INTPTR counter)
{
    ++*reinterpret_cast<int*>(counter);
    return VK_TRUE;
}

// The USB class state exists only while the library is initialised.
TEST(RemoteApiUsb, EnumerationBeforeInitialisationFailsWithoutCallingBack)
{
    int calls = 0;
    EXPECT_EQ(VKRemote_EnumUSBDevices(VK_MODEL_IGNORE, CountDevice, reinterpret_cast<VK_INTPTR>(&calls)),
              VK_RESULT_FAILED);
    EXPECT_EQ(calls, 0);
}

}  // namespace
