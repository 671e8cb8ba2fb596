#pragma once
// The settings the client session reads (section, key, default).
#include "types/Setting.h"

extern FloatSetting gClientInitialConnectTimeout;  // "Net", "InitialConnectTimeout", 30
extern FloatSetting gClientDisconnectTimeout;      // "Net", "DisconnectTimeout", 2
extern BoolSetting gClientSeamlessConnection;      // "Client", "SeamlessConnection", true
extern StringSetting gClientDesiredAvatar;         // "Client", "DesiredAvatar", empty
extern StringSetting gClientMPClientVersion;       // "Client", "MPClientVersion", empty: the build text
extern BoolSetting gClientShowMessages;            // "Client", "ShowMessages", true
extern BoolSetting gClientEnableGameStats;         // "Client", "EnableGameStats", false
extern BoolSetting gServerShareContext;            // "Server", "ShareContext", true
