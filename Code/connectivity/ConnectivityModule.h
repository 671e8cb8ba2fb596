#pragma once
// The Connectivity module's registration list: BaseNavZone, LightProbeData,
// OcclusionSetting and ZoningBsp in that order, then the spatial database.
struct TypeList;

void AddConnectivityTypes(TypeList& list);
