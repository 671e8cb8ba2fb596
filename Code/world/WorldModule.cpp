#include "world/WorldModule.h"

#include "types/TypeList.h"
#include "world/ConnectivityMgr.h"
#include "world/ContextImpl.h"
#include "world/EngineNpcMgr.h"
#include "world/EngineVisualization.h"
#include "world/Entity.h"
#include "game/GameState.h"
#include "world/LevelInfo.h"
#include "world/NullContext.h"
#include "world/NullLevel.h"
#include "world/RegionMgrImpl.h"
#include "world/DebugToolMenuCommand.h"
#include "world/RegionConfig.h"
#include "world/PlayerSpawn.h"

void AddWorldTypes(TypeList& list) {
    list.AddType(Level::GetTypeDesc());
    list.AddType(NullLevel::GetTypeDesc());
    list.AddType(Context::GetTypeDesc());
    list.AddType(ContextImpl::GetTypeDesc());
    list.AddType(NullContext::GetTypeDesc());
    list.AddType(RegionMgr::GetTypeDesc());
    list.AddType(NullRegionMgr::GetTypeDesc());
    list.AddType(RegionMgrImpl::GetTypeDesc());
    list.AddType(EngineNpcMgr::GetTypeDesc());
    list.AddType(ConnectivityMgr::GetTypeDesc());
    list.AddType(Entity::GetTypeDesc());
    list.AddType(Mover::GetTypeDesc());
    list.AddType(GameState::GetTypeDesc());
    list.AddType(EngineVisualization::GetTypeDesc());
    list.AddType(NullVisualization::GetTypeDesc());
    list.AddType(LevelInfo::GetTypeDesc());
    list.AddType(PortsDb::GetTypeDesc());
    list.AddType(RegionConfig::GetTypeDesc());
    list.AddType(DebugToolMenuCommand::GetTypeDesc());
    list.AddType(PlayerSpawn::GetTypeDesc());
}
