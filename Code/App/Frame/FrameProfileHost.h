#pragma once
// The frame's ProfileHost (net/ProfileHost.h): what the player profiles need
// of the layers above the online services.
template <class T>
class SmartPtr;
class InputMgr;

void InstallFrameProfileHost(bool install);
// The client's input, whose gamepad bindings the southpaw option swaps (an
// empty handle: none, the profiles leave bindings alone).
void SetFrameProfileHostInput(const SmartPtr<InputMgr>& input);
