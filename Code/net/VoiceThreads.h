#pragma once
// The voice managers capture and play voice on a thread of their own,
// started with ThreadCall::StartMemberFunction under these names.
#include "Base/Thread.h"

constexpr const char* kVoiceThreadName = "Voice";            // the common voice manager
constexpr const char* kSteamVoiceThreadName = "SteamVoice";  // the online service's voice manager
constexpr uint32 kVoiceThreadStack = 0x4000;                  // raised to 64 KB by Thread::Start
constexpr int32 kVoiceThreadPriority = Thread::kPriorityAboveNormal;
