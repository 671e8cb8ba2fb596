#include "world/RegionConfig.h"

#include "physics/ZonePhysics.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(RegionConfig, Object, "/NE/Types/Framework/")

RegionConfig::RegionConfig() = default;
RegionConfig::~RegionConfig() = default;

void RegionConfig::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    static constinit PropertyDecl sDefaultPhysics =
        PropertyDecl::Member("mDefaultPhysics", "Default physics properties for this region");
    archive.SetPropertyName(&sDefaultPhysics);
    SerializeTypeRes(archive, mDefaultPhysics, ZonePhysics::GetTypeDesc());
}
