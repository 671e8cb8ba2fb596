#pragma once
// PhysicsMgrDesc ("/NE/Types/Physics/PhysicsMgrDesc"): the description a
// world names (its region's "PhysicsMgrDesc" property) to get a simulating
// physics manager: the scene's gravity, the world's extent (the bounds are
// -extent to +extent on each axis), whether the bounds grow with the static
// bodies, and whether batched rays run asynchronously. Besides its
// properties it holds the callback told about an entity that leaves the
// world's bounds, set by the world before it creates its manager.
//
// CreatePhysicsMgr gives a world its manager: with a description a
// PhysXMgr initialised from it (the null handle when that fails), without
// one a NullMgr.
#include "Base/Callback.h"
#include "Base/Math/Vector.h"
#include "types/TypeDecl.h"

class PhysicsMgr;

using LeftWorldCallback = SmartCallback<void, const WeakPtr<Object>&>;

class PhysicsMgrDesc : public Object {
    NS_DECLARE_CLASS(PhysicsMgrDesc, Object)
public:
    PhysicsMgrDesc();
    ~PhysicsMgrDesc() override;
    // After Object's: "Gravity", "MaxWorldExtent", "AutoBoundary",
    // "AsyncRaycasts".
    void SerializeProperties(Archive& archive) override;

    // Replaces the held callback by a copy of callback (an empty one leaves none).
    void SetCallback(const LeftWorldCallback& callback) { mCallback = callback; }
    const LeftWorldCallback& GetCallback() const { return mCallback; }
    const Vector* GetMaxWorldExtent() const { return &mMaxWorldExtent; }
    bool IsAutoBoundary() const { return mAutoBoundary; }
    bool IsAsyncRaycasts() const { return mAsyncRaycasts; }

    Vector mGravity{0, 0, 0, 0};
    Vector mMaxWorldExtent{0, 0, 0, 0};
    bool mAutoBoundary = false;
    bool mAsyncRaycasts = false;

private:
    LeftWorldCallback mCallback;
};

SmartPtr<PhysicsMgr> CreatePhysicsMgr(const SmartPtr<PhysicsMgrDesc>& desc);
