#include <gtest/gtest.h>

#include "input/InputMgrImpl.h"
#include "input/devices/VirtualInput.h"

TEST(InputSmoke, InitOnVirtualPlatform) {
    VirtualInputPlatform platform(1, true);
    SmartPtr<InputMgrWin> mgr = NewObject<InputMgrWin>(InputMgrWin::GetTypeDesc());
    mgr->SetPlatform(&platform);
    int dummy = 0;
    EXPECT_TRUE(mgr->Init(&dummy));
    EXPECT_EQ(mgr->GetDeviceCount(), 7u);
    mgr->Update(1.0f / 60);
}
