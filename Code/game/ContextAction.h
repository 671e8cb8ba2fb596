#pragma once
// ContextAction ("/NE/Types/Engine/ContextAction"): a usable world action
// (a vault, a ladder, a pick-up, a finisher) offered to an avatar through an
// input action. This is the least the game-action controller relies on:
// the action's kind and priority, whether it is enabled, activates itself,
// is available to an avatar or takes precedence, and the hooks it is driven
// through while it is bound and in use. The action classes themselves come
// with the context-action subsystem; the values here are plain members a
// subclass or a test sets.
#include "game/GameActions.h"
#include "world/BaseAvatar.h"

struct PromptEntry;

// Priorities of game actions; 7 (one above the highest) marks an action that
// takes precedence in a chooser pass and is never stored.
enum GameActionPriority : int32 {
    CA_PRIORITY_NONE,
    CA_PRIORITY_VERY_LOW,
    CA_PRIORITY_LOW,
    CA_PRIORITY_MEDIUM,
    CA_PRIORITY_HIGH,
    CA_PRIORITY_VERY_HIGH,
    CA_PRIORITY_HIGHEST,
};
constexpr int32 kPriorityPrecedence = 7;
constexpr uint32 kContextActionKindCount = 48;

class ContextAction : public Entity {
    NS_DECLARE_CLASS(ContextAction, Entity)
public:
    ContextAction() = default;

    virtual bool IsEnabled() const { return mEnabled; }
    // Activates itself for owner now.
    virtual bool IsAutoFor(const BaseAvatar& owner) const { return mAutoActivate; }
    virtual bool IsAvailableTo(const BaseAvatar& owner, bool autoActivate) const { return mAvailable; }
    virtual bool TakesPrecedenceFor(const BaseAvatar& owner) const { return mTakesPrecedence; }
    // Binds itself to the binding for owner.
    virtual void Bind(BaseAvatar& owner, GameActionBinding& binding) {
        binding.mAvatar = owner.GetSelf();
        binding.mAction = GetSelf();
    }
    virtual void FillPrompt(PromptEntry& entry, BaseAvatar& owner) {}
    virtual void Prepare(GameActionBinding& binding) {}
    // Per-frame use; false when the use ends.
    virtual bool UpdateUse(BaseAvatar& owner, float dt) { return mGoesOn; }
    virtual void EndUse(BaseAvatar& owner) { ++mEnded; }
    virtual void Activate(BaseAvatar& owner) { ++mActivated; }
    virtual void OnRelease(GameActionBinding& binding) { ++mReleased; }
    virtual bool KeepsPromptWhileInUse() const { return false; }
    virtual bool BlocksWhileInUse() const { return true; }
    virtual bool StartsAtOnce() const { return false; }

    int32 mContextActionType = 0;  // kind, 0..47
    int32 mActionPriority = CA_PRIORITY_NONE;
    bool mIsExclusive = false;
    bool mNeedReleaseNotification = false;
    bool mPrePress = false;
    bool mAutoActivate = false;
    bool mEnabled = true;
    bool mAvailable = true;
    bool mTakesPrecedence = false;
    bool mGoesOn = true;
    bool mSuppressed = false;  // hidden by an exclusive prompt this frame
    int32 mActivated = 0;
    int32 mEnded = 0;
    int32 mReleased = 0;
};

inline ObjectType* ContextAction::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ContextAction, false>("/NE/Types/Engine/", "ContextAction",
                                                                &Entity::GetTypeDesc);
}
