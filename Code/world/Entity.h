#pragma once
// Entity ("/NE/Types/Engine/Entity"): the base of every object placed in a
// world. It adds to BaseEntity (the authoritative, replicated transform) a
// simulated transform that is what the entity shows this frame (a master
// copies the authoritative one, a replica converges on it), attachment to a
// parent entity and one of its bones, the children an entity creates by
// itself from its AttachmentInfo lists, the per-frame update hooks the region
// manager calls while the entity is on one of its update lists, and the
// editable properties shared by every world object.
//
// An entity reaches its world through a strong handle to the world's Context
// (null before AddToWorld and after RemoveFromWorld); every other handle it
// holds (creator, parent, children) is weak.
#include "Base/Array.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/NamedHandle.h"
#include "Base/SmartPtr.h"
#include "Base/Symbol.h"
#include "physics/AttachedObjects.h"
#include "physics/PhysicsPose.h"
#include "resources/ResourceRef.h"
#include "script/ScriptThread.h"
#include "types/BaseEntity.h"
#include "types/DrawDesc.h"
#include "types/ReplicatedVar.h"
#include "world/Context.h"
#include "world/EntityAnimation.h"
#include "world/EntityPhysics.h"
#include "world/EntityRender.h"
#include "world/EntitySound.h"

class Archive;
class Context;
class RegionMgr;
class RegionMgrImpl;
class PhysicsMgr;
class GraphicsSys;
class AnimationMgr;
class ConnectivityMgr;
class EffectsMgr;
class EngineNpcMgr;
class EventScheduler;
class EditorLink;
class EditorGizmo;
class MeshAggregate;
class SelectionView;
struct UpdateListNode;
struct EntityCreateArgs;
struct DamageData;
struct PhysicsEntityDesc;
struct SoundPlayOptions;
class AnimPlayer;
class ProceduralDraw;
class RenderObjectDesc;
struct Box;

// One child an entity creates by itself (its replica-side or server-side
// auto-created children).
struct AttachmentInfo {
    virtual ~AttachmentInfo() = default;

    void SerializeProperties(Archive& archive);
    void Serialize(Archive& archive) { SerializeProperties(archive); }
    // Same local position (exactly), rotation (within 1e-6), type and bone.
    bool operator==(const AttachmentInfo& other) const;

    Vector mLocalPosition{0, 0, 0, 0};
    Quaternion mLocalRotation{0, 0, 0, 1};
    TypeRes mType;
    Range mPositionDeviation;
    Range mRotationDeviation;
    Symbol mBoneName;
    WeakPtr<Object> mChild;  // not serialised
    float mChance = 1.0f;
    bool mRelativeToBounds = false;
    bool mAttach = true;
    bool mDestroyWithOwner = true;
    bool mDestroyParentOnDeath = false;
    bool mKeepCreator = false;  // not serialised
    bool mFadeOutOnDestruction = false;
};

Archive& SerializeAttachmentInfo(Archive& archive, AttachmentInfo& info);

// What AddToWorld is given: the world, the creator handed to the entity, and
// the parent, bone and local transform to attach with (no parent: none).
struct EntityWorldArgs {
    SmartPtr<Context> mContext;
    WeakPtr<Object> mCreator;
    WeakPtr<Object> mAttachParent;
    Symbol mAttachBone;
    Vector mLocalPosition{0, 0, 0, 0};
    Quaternion mLocalRotation{0, 0, 0, 1};
};

// The entity's place in the region's update lists: its node on each of the
// four lists (null when not on it) and how often it was scheduled.
struct EntityUpdateRecord {
    UpdateListNode* mNodes[4] = {nullptr, nullptr, nullptr, nullptr};
    int32 mScheduleCount = 0;
    bool IsEmpty() const { return !mNodes[0] && !mNodes[1] && !mNodes[2] && !mNodes[3]; }
};

// The state an entity keeps for each service it is shown, simulated,
// animated and heard through sits in one record per service, declared with
// the entity's world-side code for that service (EntityRender.h,
// EntityPhysics.h, EntityAnimation.h, EntitySound.h); new state for a service
// goes into its record. Their fields are the entity's own (properties keep
// their names and stored forms).
class Entity : public BaseEntity,
               public EntityRenderState,
               public EntityPhysicsState,
               public EntityAnimationState,
               public EntitySoundState,
               public AttachedObjects,
               public PhysicsPose {
    NS_DECLARE_CLASS(Entity, BaseEntity)
public:
    enum AttachmentType : int32 { AT_NONE, AT_COPY, AT_INHERIT };
    enum DeformerType : int32 { DT_NONE, DT_CULL };
    enum SaveFlags : int32 { SF_NONE, SF_NEVER_SAVE, SF_ALWAYS_SAVE, SF_MINIMAL_SAVE };
    enum ReplicationOverride : int32 { RO_DEFAULT, RO_ALWAYS, RO_NEVER };

    // Smooth time of the critically damped replica smoothing (seconds).
    static constexpr float kSmoothDampTime = 0.015f;

    Entity();
    ~Entity() override;

    // ---- Object operations ----
    void OnAddedToRegion() override;
    void StartMaster() override;
    void StartReplica() override;
    void OnDestroying() override;
    void OnRemovedFromRegion() override;
    void GetAssetName(Symbol& out) const override;
    bool HasPortConnections() const override { return mHasPortConnections; }
    void SerializeProperties(Archive& archive) override;
    void Replicate(Archive& archive) override;
    void OnResourceChanged(ObjectType* type) override;
    void OnPropertiesLoaded() override;
    int32 GetReplicationRole() const override;
    const char* GetReplicationRoleSource() const override;
    float ScaleFloat(float value, int32 kind) const override;

    // ---- BaseEntity operations ----
    bool ReplicateTransform(Archive& archive) override;
    const TypeRes* GetMeshRef() const override { return &mMesh; }
    void GetMesh(TypeRes& out) const override { out = mMesh; }
    void GetAttachParent(WeakPtr<Object>& out) const override { out = mAttachParent.mHandle; }
    bool OnlyRegisterBounds() const override { return mOnlyRegisterBounds; }
    void SetWorldTransform(const Vector& position, const Quaternion& rotation) override;
    void SetWorldMatrix(const Matrix44& matrix) override;
    bool NeedsPersistentName() const override;
    bool BakesShadowsOnLightMaps() const override { return mBakeShadowsOnLightMaps; }
    void OnMeshStateChanged(int32 kind) override;
    void OnTransformChanged() override;
    // Fills the spatial database's record: the world bounds (mask bit 1) and
    // the render flags (mask bit 2; the static bit stays the database's).
    void UpdateRenderObject(DrawDesc* desc, uint32 mask) override;

    // ---- Entity operations ----
    // The tool-computed values (light maps, aggregate, flags); all of them
    // with writeAll, otherwise only those that hold something.
    void SerializeBakedProperties(Archive& archive, bool writeAll) override;
    bool IsAliased() const override { return mIsAliased; }
    virtual void AddToWorld(const EntityWorldArgs& args);
    virtual void RemoveFromWorld();
    // Play begins for the entity in a joining client's world: the world has
    // settled on the server's level state (placeholders retired) and the
    // refill of what it lacks is about to run. Nothing by default.
    virtual void StartPlay() {}
    virtual void UpdateMaster(float dt);
    virtual bool WantsMasterUpdate() const;
    virtual void UpdateReplica(float dt);
    virtual bool WantsReplicaUpdate() const;
    virtual void PostPhysicsUpdate(float dt);
    virtual void UpdatePose(float dt) {}
    virtual void UpdateSmoothing(float dt);
    virtual void UpdateAttachmentTransform(bool updateChildren);
    virtual void UpdateChildAttachments();
    virtual bool IsAttached() const;
    virtual void ResetAttachmentChildren();
    virtual void OnAttachmentChanged(const WeakPtr<Object>& newChild, const WeakPtr<Object>& oldChild) {}
    virtual void OnReset(const WeakPtr<Object>& self, Symbol name) {}
    virtual void UpdateAnimation(float dt, bool force);
    virtual void SetWorldPositionRotation(const Vector& position, const Quaternion& rotation);
    virtual void Teleport(const Matrix44& matrix);
    virtual void SpawnChildren(Array<AttachmentInfo>& list, int32 flags);
    virtual void DestroyChildren(Array<AttachmentInfo>& list);
    // Destruction of an auto-created child; entities that fade out do so first.
    virtual void DestroyAsChild();
    virtual void Destroy();
    virtual void OnParentChanged();
    virtual void OnChildRemoved(const WeakPtr<Object>& child) {}
    // The bone's matrix in the entity's frame (animation player); false when
    // the entity has no such bone.
    virtual bool GetBoneMatrix(Symbol bone, Matrix44& out) const { return GetBoneTransform(bone, out); }
    // The motion the entity's root bone accumulated (animation player).
    virtual bool GetRootMotionMatrix(Matrix44& out) const;
    // Damage taken on the master side and shown on a replica (nothing by default).
    virtual void MasterDamaged(const DamageData& damage);
    virtual void ReplicaDamaged(const DamageData& damage);

    // ---- world services (null outside a world) ----
    SmartPtr<Context> GetContext() const { return mContext; }
    Context* GetContextPtr() const { return mContext.Get(); }
    RegionMgr* GetRegionMgr() const;
    RegionMgrImpl* GetRegionMgrImpl() const;
    PhysicsMgr* GetPhysicsMgr() const;
    GraphicsSys* GetGraphicsSys() const;
    ConnectivityMgr* GetConnectivityMgr() const;
    EventScheduler* GetEventQueue() const;
    EffectsMgr* GetEffectsMgr() const;
    AnimationMgr* GetAnimationMgr() const;
    EngineNpcMgr* GetNpcMgr() const;
    bool IsInEditMode() const;

    // ---- scheduling ----
    // Asks the region manager to re-evaluate the entity's update lists.
    void RequestUpdateReschedule(bool force);
    EntityUpdateRecord& GetUpdateRecord() { return mUpdateRecord; }
    const EntityUpdateRecord& GetUpdateRecord() const { return mUpdateRecord; }
    bool HasAnimationPlayer() const { return bool(mComponents[kAnimationPlayerSlot]); }
    void ProcessTransform(float dt);

    // ---- transforms and attachments ----
    // Sets the local attachment transform unless it is equal within 1e-6.
    void SetLocalTransform(const Vector& position, const Quaternion& rotation);
    void GetLocalTransform(Vector& position, Quaternion& rotation) const;
    void RebuildLocalMatrix();
    // Attaches to parent at bone (a null parent detaches). A parent that is
    // the entity itself or one of its descendants is refused: false.
    bool AttachTo(const WeakPtr<Object>& parent, Symbol bone);
    void Detach();
    // Attaches child to parent keeping the child's world matrix.
    static void AttachKeepWorld(Entity& child, const Matrix44& world, Entity& parent, Symbol bone);
    // A parent received from the network: applied through AttachTo.
    void OnAttachParentReplicated(const WeakPtr<Object>& newParent);
    Entity* GetAttachParentEntity() const;
    // The top-most ancestor (the entity itself when not attached).
    Entity* GetAttachRoot();
    // True when candidate is this entity or lies below it in the attachment tree.
    bool IsInAttachmentTree(const Entity* candidate) const;
    const Array<WeakPtr<Object>>& GetAttachedChildren() const override { return mChildren; }
    void GetAttachmentTree(Array<Entity*>& out);
    void FindAttachments(const ObjectType* type, Array<Entity*>& out);
    Entity* FindAttachment(const ObjectType* type);
    void AddAttachment(const AttachmentInfo& record);
    void SpawnAttachment(AttachmentInfo& record, const WeakPtr<Object>& creator, int32 flags);
    void RemoveAttachment(AttachmentInfo& record);
    bool IsAutoChild(const Object* child) const;
    void TransferAttachments(Entity& source, bool noCopy);

    // ---- simulated transform ----
    const Vector& GetSimPosition() const { return mSimPosition; }
    void GetPhysicsPose(Vector& position, Quaternion& rotation) const override {
        position = mSimPosition;
        rotation = mSimRotation;
    }
    const Quaternion& GetSimRotation() const { return mSimRotation; }
    const Vector& GetSimVelocity() const { return mSimVelocity; }
    const Matrix44& GetRenderMatrix() const { return mRenderMatrix; }
    const Matrix44& GetLocalMatrix() const { return mLocalMatrix; }
    const WeakPtr<Object>& GetCreator() const { return mCreator; }
    bool IsVisible() const { return mVisible.Get(); }
    // The render record was drawn now; the pose is kept up while it was
    // drawn within the last 0.5 seconds.
    void NoteDrawn() { mSecondsSinceDrawn = 0.0f; }
    bool WasDrawnRecently() const { return mSecondsSinceDrawn <= 0.5f; }
    void SetVisible(bool visible) { mVisible.Set(visible); }

    // ---- state flags ----
    enum StateFlag : uint32 {
        kTransformDirty = 0x001,
        kRenderDirty = 0x002,
        kPoseUpdated = 0x004,
        kRecreateReplicaChildren = 0x008,
        kRecreateServerChildren = 0x010,
        kMeshChanged = 0x020,
        kPoseFrozen = 0x040,
        kAttachmentQueued = 0x080,
        kExcludedFromChain = 0x100,
        kInSpatialDatabase = 0x200,
        kAnimationSuspended = 0x400,
        kExcludedFromPhysicsRefresh = 0x800,
        kContinuousSceneRefresh = 0x1000,
    };
    bool HasState(uint32 flag) const { return (mStateFlags & flag) != 0; }
    void SetState(uint32 flag, bool on) { mStateFlags = on ? (mStateFlags | flag) : (mStateFlags & ~flag); }

    // ---- properties ----
    // Attachments
    TrackedValue<bool> mAttached;
    NamedHandle mAttachParentRef;  // "AttachParent"
    TrackedValue<Symbol> mAttachBone;
    ReplicatedVector mLocalPosition{Vector(0, 0, 0, 0)};
    ReplicatedQuaternion mLocalRotation{Quaternion(0, 0, 0, 1)};
    bool mUseParentAnimState = false;
    AttachmentType mAttachmentType = AT_INHERIT;
    DeformerType mAttachmentDeformerType = DT_NONE;
    float mDeformerScale = 1.0f;
    Array<AttachmentInfo> mAutoSimChildren;
    Array<AttachmentInfo> mServerChildren;
    bool mSetChildrenVisibility = false;
    // Spatial database
    // The spatial database's record of this entity (a SceneObject), held
    // while the entity is registered there.
    SmartPtr<RegionData> mSpatialRecord;
    // Entity
    bool mIgnoreParentRotation = false;
    bool mIgnoreParentScale = false;
    bool mDrawOnTop = false;
    Symbol mTag;
    bool mReplicaRunScriptInstance = false;
    SaveFlags mSaveFlags = SF_NONE;
    ReplicationOverride mReplicationOverride = RO_DEFAULT;
    float mReplicationPriority = 1.0f;
    bool mEffectedByGameSlomo = true;
    bool mHasPortConnections = false;
    bool mIsAliased = false;

    // ---- rendering, visibility and debug drawing (EntityRender.cpp) ----
    void RegisterWithGraphics(bool force);
    // The mesh aggregate whose merged mesh stands in for the entity's own:
    // it has a mesh, aggregated drawing is on and the entity needs no
    // persistent name. Null otherwise.
    const MeshAggregate* GetDrawingAggregate() const;
    void RefreshSceneRegistration();
    void GetBounds(Box& out) const override;
    bool GfxIsVisible() const override;
    void BuildRenderObject(RenderObjectDesc* desc, int32 full) override;
    void GetZone(WeakPtr<Object>& out) const override;
    void GetOverrideMaterials(Array<TypeRes*>& out) const override;
    bool IsAnimated() const override;
    void SetVisibility(bool visible, bool propagate);
    void SetChildrenVisibility(bool visible, bool propagate);
    void OnVisibilityChanged();
    void SetDissolve(float dissolve);
    float GetDissolve() const { return mDissolve; }
    void SetMesh(const TypeRes& mesh, bool rebindPhysics, bool resetAnimation);
    bool HasMesh() const { return mMesh.IsLive(); }
    // Index 0 .. kMaxOverrideMaterials - 1; others are refused (false, logged).
    static constexpr int32 kMaxOverrideMaterials = 64;
    bool SetOverrideMaterialAt(int32 index, const TypeRes& material);
    TypeRes GetOverrideMaterial(int32 index) const;
    void AppendOverrideMaterials(const Entity& other);
    void SetMaterialParamValue(const MaterialParamOverride& entry);
    // 3.4028235e38 when no entry has the name; component 1, 2, 3: x, y, z, else w.
    float GetMaterialParam(Symbol name, int32 component) const;
    void RemoveMaterialParam(Symbol name);
    void SetTextureOverride(Symbol slot, Symbol parameter, const TypeRes& texture);
    void RemoveTextureOverride(Symbol slot, Symbol parameter);
    void SetFogVolume(bool on);
    void SetFogDensity(float density);
    void SetFogColour(const Color& colour);
    void SetDrawOnTop(bool on);
    void SetUseOcclusionQuery(bool on);
    void CopyRenderFlagsTo(Entity& other) const;
    bool CanAggregate(String& reason) const;
    void SetDeformer(int32 index, const Vector& axisX, const Vector& axisY, const Vector& axisZ);
    bool ReadDeformer(int32 index, Matrix44& axes, Vector& inverseLengths) const;
    bool IsInsideDeformers(const Vector& point) const;
    void ClearDeformers();
    virtual bool HasDeformers(const Entity& child) const;
    // Carries deformer index given as a frame in this entity's space (rows:
    // the three axes) into every attached child this entity reports
    // deformers for (through the inverse of the bone the child hangs on and
    // the child's local attachment) and sets it as this entity's own. Nothing
    // when mAttachmentDeformerType is NONE.
    void PropagateDeformer(int32 index, const Matrix44& frame);
    // Propagates the attach parent's deformers into this attachment, each
    // re-expressed through the parent's bone when it hangs on one.
    void ApplyParentDeformers();
    // The editor gizmo (while the world is edited): made, handed to the
    // editor client and bound to DebugDraw; forgotten on the way out.
    virtual void RegisterEditorGizmo();
    virtual void UnregisterEditorGizmo();
    EditorGizmo* GetEditorGizmo() const { return mEditorGizmo.Get(); }
    // The world's editor client while it edits the world, else null.
    EditorLink* GetEditingClient() const;
    // Fills missing render handles of the indexed light maps' lights; while
    // edited, only lights the view holds keep or get one.
    void FillLightHandles(bool editing, const SelectionView* view);
    virtual void DebugDraw(ProceduralDraw& draw);
    virtual bool WantsDebugDraw() const { return false; }
    virtual bool IsSelfDrawn() const { return false; }
    virtual void SubmitWorldMatrix(ProceduralDraw& draw) {}

    // ---- physics and damage (EntityPhysics.cpp) ----
    bool HasPhysicsRegistration() const { return bool(mComponents[kPhysicsRegistrationSlot]); }
    void CreatePhysicsBody();
    virtual void BuildPhysicsDesc(PhysicsEntityDesc& desc);
    void RebuildPhysicsDesc(PhysicsEntityDesc& desc);
    void UnregisterPhysics(bool flag);
    void SetPhysicsBehavior(const TypeRes& behavior);
    void RecreatePhysics();
    void SyncFromPhysics();
    virtual SmartPtr<Object> GetCollisionShape() const { return SmartPtr<Object>(); }
    virtual bool GetPrimitiveShape(PhysicsEntityDesc& desc) const { return false; }
    virtual void RegisterPhysicsCallbacks() {}
    void SetDamageInstigator(const WeakPtr<Object>& instigator) { mDamageInstigator = instigator; }
    WeakPtr<Object> GetDamageInstigator() const;
    virtual void OnCallbackDamage(const WeakPtr<Object>& victim, const DamageData& damage) {}
    virtual bool WantsImpactEffects() const { return false; }
    virtual void OnDamageDealt(const DamageData& damage, const WeakPtr<Object>& victim) {}
    // The four collision-group mask words (index 0..3).
    void SetCollisionGroup(int32 index, uint32 bits) { mCollisionGroups[index & 3] = bits; }
    uint32 GetCollisionGroup(int32 index) const { return mCollisionGroups[index & 3]; }

    // ---- scripts (EntityScriptClass.cpp) ----
    // Runs mScriptInstance for the entity (the thread keeps the entity alive
    // and gets it as its argument); false when there is no script or the
    // script manager does not take the call.
    bool StartScript();
    // Takes the call's script, function, arguments and thread and starts it.
    bool SetScriptCall(const ScriptCall& call);
    // The script the entity runs (a property), and the child thread a
    // script last ran for it.
    ScriptCall mScriptInstance;
    SmartPtr<ScriptThread> mChildScript;

    // ---- animation (EntityAnimation.cpp) ----
    AnimPlayer* GetAnimPlayer() const;
    // The entity's player; one is asked of the world's animation manager
    // (and given the retarget list) when there is none. Null outside a world
    // or when the manager makes none.
    AnimPlayer* MakeAnimPlayer();
    // Entering a world: a player for an entity with a scene, a skeletal mesh
    // or a borrowed pose, bound to the mesh and the scene's animation.
    void StartAnimation();
    // Stores the scene and the animation name; in a world, binds them (and
    // the mesh) to the animation player, making one when there is none.
    void SetAnimationScene(const TypeRes& scene, Symbol animation);
    // Seconds until the animation is through (0 when nothing was played).
    float PlayAnimation(const AnimationRequest& request);
    float LoopAnimation(const TypeRes& resource, Symbol animation);
    // False without a player or a scene holding the animation.
    bool PlayAnimationRequest(const LayerRequest& request);
    void SetRootMotion(bool on);
    // Takes the parent's pose into the entity's player and skins the mesh.
    void CopyParentPose();
    void RefreshChildPoses();
    // Bone queries: false without a player or when it has no such bone.
    bool GetBoneTransform(Symbol bone, Matrix44& out) const;
    bool GetBoneWorldTransform(Symbol bone, Matrix44& out) const;
    bool GetLayerBoneTransform(Symbol bone, int32 layer, float time, Matrix44& out) const;
    bool GetLayerBoneWorldTransform(Symbol bone, int32 layer, float time, Matrix44& out) const;
    bool GetBoneBindTransform(Symbol bone, Matrix44& out) const;
    // A director rotation (angles in degrees) on a bone the player knows.
    bool SetBoneDirector(Symbol bone, float heading, float pitch, float bank);
    void ApplyFaceNormalBlending();
    void UpdateLipSync();
    // Plays the sound at the entity as the script "PlaySound" does and makes
    // the playing instance the player's speech source. out: the instance
    // (null when nothing played here).
    void PlayLipSyncSound(SmartPtr<Object>& out, const TypeRes& sound, const SoundPlayOptions& options);
    void SetMorphValue(Symbol morph, float value);
    // 3.4028235e38 for a morph the player does not know.
    float GetMorphValue(Symbol morph) const;

protected:
    void SerializeLighting(Archive& archive);
    void SerializeRendering(Archive& archive);
    void SerializeAnimation(Archive& archive);
    void SerializeAttachments(Archive& archive);
    void SerializePhysics(Archive& archive);
    void SerializeEntityGroup(Archive& archive);
    void DestroyParentChain();
    void LeaveSpatialDatabase();
    void NotifyCreatorOfRemoval();
    void FadeOutChildren(Array<AttachmentInfo>& list);
    // A parent received from the network: through AttachTo (loops refused).
    void ApplyReplicatedParent(const WeakPtr<Object>& parent);
    void SearchByType(const ObjectType* type, Array<Entity*>& out, bool stopAtFirst);
    bool IsMasterRole() const { return mRole == 1 || mRole == 3 || mRole == 5; }

    SmartPtr<Context> mContext;
    WeakPtr<Object> mCreator;
    Matrix44 mRenderMatrix;
    Matrix44 mLocalMatrix;
    Vector mSimPosition{0, 0, 0, 0};
    Quaternion mSimRotation{0, 0, 0, 1};
    Vector mSimVelocity{0, 0, 0, 0};
    ReplicatedPtr mAttachParent;
    Array<WeakPtr<Object>> mChildren;
    TrackedValue<bool> mVisible{true};
    SmartPtr<EditorGizmo> mEditorGizmo;
    bool mChildrenVisible = true;
    uint32 mStateFlags = 0;
    EntityUpdateRecord mUpdateRecord;
};

// Movers take the replica pass before every other entity.
class Mover : public Entity {
    NS_DECLARE_CLASS(Mover, Entity)
public:
    Mover() = default;
};
