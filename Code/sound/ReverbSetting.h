#pragma once
// ReverbSetting ("/NE/Types/Sound/ReverbSetting"): a named resource, with no
// source file, describing the reverberation of one room. Zones refer to one;
// the spatial database hands it to the sound system with the zone's audio
// scale. Until the sound system blends reverbs the resource carries no
// parameters: a reference names the room's reverb and nothing more.
#include "types/ResourceBase.h"

class ReverbSetting : public ResourceBase {
    NS_DECLARE_CLASS(ReverbSetting, ResourceBase)
public:
    ReverbSetting() = default;
};

inline ObjectType* ReverbSetting::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ReverbSetting, false>("/NE/Types/Sound/", "ReverbSetting",
                                                                &ResourceBase::GetTypeDesc);
}
