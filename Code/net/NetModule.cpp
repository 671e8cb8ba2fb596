#include "net/NetModule.h"

#include "net/ContentHandler.h"
#include "net/DemoDriver.h"
#include "net/HttpPoster.h"
#include "net/LobbySettings.h"
#include "net/NetDriverImpl.h"
#include "net/OnlineScriptBindings.h"
#include "net/NullNetDriver.h"
#include "net/PlayerProfile.h"
#include "net/PlayerProfilePreferences.h"
#include "net/ProfileScriptBindings.h"
#include "net/ReplicationMgr.h"
#include "net/SteamNetDriver.h"
#include "net/UDPDriver.h"
#include "net/VoiceMgrCommon.h"
#include "net/steam/VoiceMgrSteam.h"
#include "types/TypeList.h"

// In the order DemoDriver, NetDriver, ReplicationMgr, UDPDriver,
// SteamNetDriver (the driver bases and null drivers beside NetDriver).
void AddNetTypes(TypeList& list) {
    list.AddType(DemoDriver::GetTypeDesc());
    list.AddType(NetDriver::GetTypeDesc());
    list.AddType(NetDriverImpl::GetTypeDesc());
    list.AddType(NullNetDriver::GetTypeDesc());
    list.AddType(NullSteamNetDriver::GetTypeDesc());
    list.AddType(NullUDPDriver::GetTypeDesc());
    list.AddType(ReplicationMgr::GetTypeDesc());
    list.AddType(UDPDriver::GetTypeDesc());
    list.AddType(SteamNetDriver::GetTypeDesc());
}

void AddNetServiceTypes(TypeList& list) {
    list.AddType(HttpPoster::GetTypeDesc());
    list.AddType(HttpPosterFactory::GetTypeDesc());
    list.AddType(ContentHandler::GetTypeDesc());
    list.AddType(LobbySettings::GetTypeDesc());
    // Voice chat: the front, the manager of its own socket, the Steam one.
    list.AddType(VoiceMgr::GetTypeDesc());
    list.AddType(VoiceMgrCommon::GetTypeDesc());
    list.AddType(VoiceMgrSteam::GetTypeDesc());
    list.AddType(PlayerProfilePreferences::GetTypeDesc());
    list.AddType(PlayerProfilePreferencesCommon::GetTypeDesc());
    list.AddType(GameSpecificProfileData::GetTypeDesc());
    AddProfileScriptClasses();
    list.AddOpener(&OpenLuaProfiles);
    list.AddOpener(&OpenLuaOnline);
}
