#include "net/entities/NetRegion.h"

#include "Base/Math/Geometry.h"
#include "types/Serializers.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(NetRegion, Entity, "/NE/Types/Engine/")

void NetRegion::SerializeProperties(Archive& ar) {
    Entity::SerializeProperties(ar);
    ar.BeginGroup("NetRegion", 2);
    NS_PROPERTY(ar, mDimensions, "Net region dimensions");
    NS_PROPERTY(ar, mKey, "Net region key");
    ar.EndGroup();
}

bool NetRegion::IsLocalPlayerInside() {
    Vector position;
    if (!NetRegionServicesSeam::Get().GetLocalAvatarPosition(*this, position)) return false;
    OrientedBox box;
    box.halfExtents = Vector(mDimensions.x * 0.5f, mDimensions.y * 0.5f, mDimensions.z * 0.5f, 0.0f);
    box.transform = GetRenderMatrix();
    return PointInOrientedBox(box, position);
}

void NetRegion::UpdateReplica(float dt) {
    Entity::UpdateReplica(dt);
    if (mKey.IsEmpty()) return;
    NetRegionKeyList* keys = NetRegionServicesSeam::Get().GetSessionKeys();
    if (!keys) return;
    const bool inside = IsLocalPlayerInside();
    if (inside == keys->HasNetRegion(mKey)) return;
    if (inside)
        keys->AddNetRegion(mKey);
    else
        keys->RemoveNetRegion(mKey);
}

void NetRegion::OnRemoving() {
    Entity::OnRemoving();
    if (mKey.IsEmpty()) return;
    NetRegionKeyList* keys = NetRegionServicesSeam::Get().GetSessionKeys();
    if (keys && IsLocalPlayerInside()) keys->RemoveNetRegion(mKey);
}
