#pragma once
// Full-screen post-processing as configurable objects (named instances in
// the type registry, referenced by typed references):
//   PostEffect        one effect of a chain
//   PostProcess       a chain of post effects and the three targets handed
//                     to each of them
//   SuperPostProcess  a PostProcess that also names the render targets and
//                     materials of the bloom, depth-of-field and heat passes;
//                     the drivers render it from those members
// All three are objects, not resources.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class PostEffect : public Object {
    NS_DECLARE_CLASS(PostEffect, Object)
public:
    // Applies the effect with the chain's three targets; this class only
    // lets go of the handle.
    virtual void Apply(int32 context, TypeRes* targets, SmartPtr<Object> handle);
};

class PostProcess : public Object {
    NS_DECLARE_CLASS(PostProcess, Object)
public:
    static constexpr uint32 kTargetCount = 3;

    void SerializeProperties(Archive& archive) override;
    // Runs every effect of the chain in order (each with its own reference
    // on the handle and the three targets), then lets go of the handle.
    virtual void Apply(int32 context, SmartPtr<Object> handle);
    // Stores a target (index 0 to 2; others are ignored).
    virtual void SetTarget(uint32 index, const TypeRes& target);
    // Whether the chain reads the target: only target 0.
    virtual bool UsesTarget(uint32 index) const;

    Array<TypeRes> mPostEffects;  // the chain, in order
    TypeRes mTargets[kTargetCount];  // not stored
};

class SuperPostProcess : public PostProcess {
    NS_DECLARE_CLASS(SuperPostProcess, PostProcess)
public:
    void SerializeProperties(Archive& archive) override;
    // Lets go of the handle: the drivers render it from the members.
    void Apply(int32 context, SmartPtr<Object> handle) override;
    // Every target.
    bool UsesTarget(uint32 index) const override;

    TypeRes mBloomExtract;  // Texture references
    TypeRes mBloomResult;
    TypeRes mAuxTarget;
    TypeRes mDofResult;
    TypeRes mHotFilter;  // Material references
    TypeRes mVerticalFilter;
    TypeRes mHorizontalFilter;
    TypeRes mSuperPostProcess;
    TypeRes mHeatAdd;
    float mDoHeatPass = 0.0f;  // heat pass on (1) or off (0)
};
