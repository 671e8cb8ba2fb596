#pragma once
// The frame's ProfileHost (net/ProfileHost.h): what the player profiles need
// of the layers above the online services.
void InstallFrameProfileHost(bool install);
