// The server frame's shutdown releases the shared edit history: once the
// frame is down, the history object has been destroyed.
#include <gtest/gtest.h>

#include "App/Frame/Framework.h"
#include "App/System/CmdLine.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"
#include "types/Group.h"
#include "types/Object.h"
#include "types/TypeDecl.h"
#include "types/TypeList.h"

namespace historyshutdown {

int gLive = 0;  // instances alive

class EditHistoryImpl : public EditHistory {
    NS_DECLARE_CLASS(EditHistoryImpl, EditHistory)
public:
    EditHistoryImpl() { ++gLive; }
    ~EditHistoryImpl() override { --gLive; }
};

}  // namespace historyshutdown

NS_IMPLEMENT_CLASS(historyshutdown::EditHistoryImpl, EditHistory, "/NE/Types/Gloomwright/")

namespace {

constexpr int kOk = 0;
constexpr int kStartFailed = 10;
constexpr int kNoHistory = 11;
constexpr int kHistoryKept = 12;

int RunFrame(const TempFolder& root) {
    SetRootDirForTesting(root.Str());
    CmdLine::SetStrippedInstallationForTesting(0);
    TypeList types;
    types.AddType(Object::GetTypeDesc());
    types.AddType(EditHistory::GetTypeDesc());
    types.AddType(historyshutdown::EditHistoryImpl::GetTypeDesc());
    Framework* frame = CreateServerFramework();
    const bool started = frame->InitAndStart(String("-silent -nolog"), types);
    types.Release();
    int result = started ? kOk : kStartFailed;
    if (started && !GetEditHistory()) result = kNoHistory;
    SetExitCode(started ? 1 : 2);
    frame->Shutdown();
    DestroyFramework(frame);
    if (result == kOk && historyshutdown::gLive != 0) result = kHistoryKept;
    return result;
}

TEST(EditHistoryShutdown, TheFrameReleasesTheSharedEditHistory) {
    TempFolder root;
    ASSERT_TRUE(root.IsValid());
    root.MakeFolder("NE");
    EXPECT_EQ(RunInChild([&] { return RunFrame(root); }), kOk);
}

}  // namespace
