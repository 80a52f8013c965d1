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

} // namespace
