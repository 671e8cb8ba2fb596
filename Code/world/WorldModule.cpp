#include "world/WorldModule.h"

#include "types/TypeList.h"
#include "world/ConnectivityMgr.h"
#include "world/ContextImpl.h"
#include "world/DebugToolMenuCommand.h"
#include "world/EngineNavigation.h"
#include "world/EngineNpcMgr.h"
#include "world/EngineVisualization.h"
#include "world/Entity.h"
#include "world/GameState.h"
#include "world/LayerPrefab.h"
#include "world/LevelInfo.h"
#include "world/NullContext.h"
#include "world/PlayerSpawn.h"
#include "world/PortsDb.h"
#include "world/RegionConfig.h"
#include "world/RegionMgrImpl.h"
#include "world/Volumes.h"
#include "world/WorldTypes.h"
#include "world/Zone.h"

void AddWorldTypes(TypeList& list) {
    AddWorldScriptClasses();
    list.AddType(Context::GetTypeDesc());
    list.AddType(ContextImpl::GetTypeDesc());
    list.AddType(NullContext::GetTypeDesc());
    list.AddType(RegionMgr::GetTypeDesc());
    list.AddType(NullRegionMgr::GetTypeDesc());
    list.AddType(RegionMgrImpl::GetTypeDesc());
    list.AddType(EngineNpcMgr::GetTypeDesc());
    list.AddType(EngineNavZone::GetTypeDesc());
    list.AddType(ConnectivityMgr::GetTypeDesc());
    list.AddType(Entity::GetTypeDesc());
    list.AddType(Mover::GetTypeDesc());
    list.AddType(GameState::GetTypeDesc());
    list.AddType(EngineVisualization::GetTypeDesc());
    list.AddType(NullVisualization::GetTypeDesc());
    list.AddType(LevelInfo::GetTypeDesc());
    list.AddType(PortsDb::GetTypeDesc());
    list.AddType(Layer::GetTypeDesc());
    list.AddType(Prefab::GetTypeDesc());
    list.AddType(XmlResource::GetTypeDesc());
    list.AddType(IBLResource::GetTypeDesc());
    list.AddType(Zone::GetTypeDesc());
    list.AddType(ZoneAttribs::GetTypeDesc());
    list.AddType(CsgZone::GetTypeDesc());
    list.AddType(VolumeEntity::GetTypeDesc());
    list.AddType(ControlZone::GetTypeDesc());
    list.AddType(Trigger::GetTypeDesc());
    list.AddType(RegionConfig::GetTypeDesc());
    list.AddType(DebugToolMenuCommand::GetTypeDesc());
    list.AddType(PlayerSpawn::GetTypeDesc());
    AddWorldHelperTypes(list);
}
