#include "App/Frame/FrameServices.h"

#include "Base/Platform/Process.h"

namespace {
ResourceMgrSeam sResourceMgrSeam;
KeyPollFunction sKeyPoll = nullptr;
}  // namespace

void SetResourceMgrSeam(const ResourceMgrSeam& seam) { sResourceMgrSeam = seam; }

const ResourceMgrSeam& GetResourceMgrSeam() { return sResourceMgrSeam; }

KeyPollFunction SetKeyPollFunction(KeyPollFunction poll) {
    KeyPollFunction previous = sKeyPoll;
    sKeyPoll = poll;
    return previous;
}

bool PollConsoleKey() { return sKeyPoll ? sKeyPoll() : Platform::IsConsoleInputWaiting(); }
