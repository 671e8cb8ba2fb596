#include "world/RadialDamageParams.h"

#include "world/DamageData.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"

void RadialDamageParams::SerializeProperties(Archive& archive) {
    static constinit PropertyDecl sHitEffect = {PropertyDecl::kPlainName, "hitEffect", nullptr};
    NS_PROPERTY_NAMED(archive, "amount", amount, nullptr);
    NS_PROPERTY_NAMED(archive, "type", type, nullptr, PropEnum(kDamageTypeNames));
    NS_PROPERTY_NAMED(archive, "radius", radius, nullptr);
    NS_PROPERTY_NAMED(archive, "ignoreSource", ignoreSource, nullptr);
    NS_PROPERTY_NAMED(archive, "forceNoFalloffAndNoCover", forceNoFalloffAndNoCover, nullptr);
    archive.SetPropertyName(&sHitEffect);
    SerializeTypeRes(archive, hitEffect, nullptr);
    NS_PROPERTY_NAMED(archive, "verticalImpulse", verticalImpulse, nullptr);
    NS_PROPERTY_NAMED(archive, "horizontalImpulse", horizontalImpulse, nullptr);
    NS_PROPERTY_NAMED(archive, "stunAmount", stunAmount, nullptr);
    NS_PROPERTY_NAMED(archive, "severLimbOnDeath", severLimbOnDeath, nullptr);
}
