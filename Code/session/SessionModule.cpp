#include "session/SessionModule.h"

#include "session/CameraController.h"
#include "session/Client.h"
#include "session/ClientEventChannel.h"
#include "session/ClientImpl.h"
#include "session/HumanPlayer.h"
#include "session/NullServer.h"
#include "session/Player.h"
#include "session/SaveGame.h"
#include "session/SaveGameMgrImpl.h"
#include "session/ServerImpl.h"
#include "types/TypeList.h"
#include "ui/HudStatus.h"
#include "world/Camera.h"

void AddSessionTypes(TypeList& list) {
    list.AddType(Server::GetTypeDesc());
    list.AddType(NullServer::GetTypeDesc());
    list.AddType(ServerImpl::GetTypeDesc());
    list.AddType(Camera::GetTypeDesc());
    list.AddType(CameraControllerBase::GetTypeDesc());
    list.AddType(NullCameraController::GetTypeDesc());
    list.AddType(HudStatus::GetTypeDesc());
    list.AddType(ClientEventChannel::GetTypeDesc());
    list.AddType(Player::GetTypeDesc());
    list.AddType(HumanPlayer::GetTypeDesc());
    list.AddType(Client::GetTypeDesc());
    list.AddType(NullClient::GetTypeDesc());
    list.AddType(ClientImpl::GetTypeDesc());
    list.AddType(SaveExtension::GetTypeDesc());
    list.AddType(SaveGame::GetTypeDesc());
    list.AddType(SaveGameMgrProxy::GetTypeDesc());
}
