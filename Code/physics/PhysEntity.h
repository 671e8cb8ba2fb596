#pragma once
// Two small placed objects for testing physics:
//   PhysEntity ("/NE/Types/Physics/PhysEntity"): a body; its behaviour name
//     defaults to "/Tests/Physics/Dynamic", its bounds are its position
//     minus and plus its half-extents, (1, 1, 1) by default;
//   ControlledEntity ("/NE/Types/Physics/ControlledEntity"): a body with a
//     character controller; its bounds are its position minus and plus
//     (1, 1, 1).
#include "Base/String.h"
#include "resources/ResourceRef.h"
#include "types/BaseEntity.h"

class PhysEntity : public BaseEntity {
    NS_DECLARE_CLASS(PhysEntity, BaseEntity)
public:
    PhysEntity();
    ~PhysEntity() override;
    void GetBounds(Box& out) const override;

    Vector mHalfExtents{1, 1, 1, 0};
    String mBehaviorName{"/Tests/Physics/Dynamic"};
    TypeRes mBehavior;
    bool mOverlapTestWanted = false;
    bool mOverlapTestDone = false;
};

class ControlledEntity : public BaseEntity {
    NS_DECLARE_CLASS(ControlledEntity, BaseEntity)
public:
    ControlledEntity();
    ~ControlledEntity() override;
    void GetBounds(Box& out) const override;

    WeakPtr<Object> mController;
};
