// Reads arbitrary bytes into an entity's replicated state (the binary archive
// in read mode), for an entity alone and for one attached to a parent, then
// checks that what was taken is sound: transforms stay finite, attachment
// never loops and the parent's child list agrees with the child's parent.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "types/ByteArrayArchive.h"
#include "world/Entity.h"
#include "world/EntityMath.h"

namespace {

void Check(Entity& entity) {
    if (!IsFiniteVector(entity.GetPosition()) || !IsFiniteQuaternion(entity.GetRotation())) __builtin_trap();
    if (!IsFiniteVector(entity.GetSimPosition()) || !IsFiniteQuaternion(entity.GetSimRotation())) __builtin_trap();
    if (!IsFiniteVector(entity.mLocalPosition.mValue) || !IsFiniteQuaternion(entity.mLocalRotation.mValue))
        __builtin_trap();
    // The walk to the top ends at an entity without parent.
    Entity* root = entity.GetAttachRoot();
    if (root->GetAttachParentEntity()) __builtin_trap();
    if (Entity* parent = entity.GetAttachParentEntity()) {
        bool listed = false;
        for (const WeakPtr<Object>& child : parent->GetAttachedChildren()) listed |= child.Get() == &entity;
        if (!listed) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    SmartPtr<Entity> parent = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Entity> child = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Entity> alone = NewObject<Entity>(Entity::GetTypeDesc());
    parent->SetTransform(Vector(1, 2, 3), Quaternion(), Vector(), Vector());
    child->AttachTo(parent->GetSelf(), Symbol());

    for (Entity* entity : {alone.Get(), child.Get(), parent.Get()}) {
        ByteArrayReader reader;
        reader.SetBuffer(data, size);
        entity->Replicate(reader);
        entity->UpdateAttachmentTransform(true);
        entity->UpdateSmoothing(0.016f);
        Check(*entity);
    }
    return 0;
}
