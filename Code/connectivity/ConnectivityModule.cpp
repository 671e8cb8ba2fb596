#include "connectivity/ConnectivityModule.h"

#include "connectivity/ConnectivityMgrImpl.h"
#include "connectivity/ConnectivityResources.h"
#include "connectivity/ZoningBsp.h"
#include "types/TypeList.h"

void AddConnectivityTypes(TypeList& list) {
    list.AddType(BaseNavZone::GetTypeDesc());
    list.AddType(LightProbeData::GetTypeDesc());
    list.AddType(OcclusionSetting::GetTypeDesc());
    list.AddType(ZoningBsp::GetTypeDesc());
    list.AddType(ConnectivityMgrImpl::GetTypeDesc());
}
