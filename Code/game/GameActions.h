#pragma once
// Game actions: context actions offered to an avatar through input actions.
//
// GameActionData ("/NE/Types/Game/GameActionData") says, per context-action
// kind (48), which input actions trigger it and with which priority.
// GameActionController ("/NE/Types/Game/GameActionController") is owned by
// an avatar: every frame it decides, for each bound input action, which of
// the avatar's potential actions that input would trigger (higher priority
// first, then the lower score: horizontal distance minus facing times
// mPerfectAimScoreWeight), fills the player's prompt list, starts an action
// on a press or when it activates itself, and keeps the current action
// running until it ends. On the controlling client it asks; on the server it
// checks, starts the action and tells every human player.
#include <map>
#include <vector>

#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "input/InputAction.h"
#include "types/ReplicatedVar.h"
#include "types/TypeDecl.h"

class BaseAvatar;
class ContextAction;

constexpr uint32 kGameActionKindCount = 48;
constexpr InputAction kNoBindingInput = 143;

// One input action's binding this frame.
struct GameActionBinding {
    WeakPtr<Object> mAvatar;
    WeakPtr<Object> mAction;
    WeakPtr<Object> mExtra;
    int32 mIndex = -1;
    InputAction mInput = kNoBindingInput;
    void Reset() {
        mAction.Reset();
        mExtra.Reset();
        mIndex = -1;
        mInput = kNoBindingInput;
    }
};

// The score of an action for an owner: horizontal distance (Y ignored)
// minus the facing (dot of the owner's forward axis with the direction to
// the action) times weight. Lower is better.
float ScoreGameAction(const Vector& ownerPosition, const Vector& ownerForward, const Vector& actionPosition,
                      float weight);

class GameActionData : public Object {
    NS_DECLARE_CLASS(GameActionData, Object)
public:
    GameActionData();
    void SerializeProperties(Archive& archive) override;

    int32 mPriorities[kGameActionKindCount];
    Array<InputAction> mInputBindings[kGameActionKindCount];
};

inline ObjectType* GameActionData::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GameActionData, false>("/NE/Types/Game/", "GameActionData",
                                                                 &Object::GetTypeDesc);
}

class GameActionController : public Object {
    NS_DECLARE_CLASS(GameActionController, Object)
public:
    GameActionController() = default;
    ~GameActionController() override;

    void SerializeProperties(Archive& archive) override;
    // Binds the change callbacks of the finisher and object-of-interest
    // actions (they notify on the master side only).
    void OnAddedToRegion() override;
    // The finisher and object-of-interest actions on a replication stream.
    void ReplicateActions(Archive& archive);
    SmartPtr<Object> GetFinisherAction() const { return mFinisherAction.Get().Lock(); }
    SmartPtr<Object> GetObjectOfInterestAction() const { return mObjectOfInterestAction.Get().Lock(); }
    // A replicated action was replaced: the old one stops being offered,
    // the new one starts.
    void OnFinisherActionChanged(const WeakPtr<Object>& newAction, const WeakPtr<Object>& oldAction);
    void OnObjectOfInterestActionChanged(const WeakPtr<Object>& newAction, const WeakPtr<Object>& oldAction);

    // Builds one binding per input action the data binds to any kind.
    void Init(const SmartPtr<Object>& owner);
    void Update(float dt);
    // A press or release of an input action; true when it was used.
    bool HandleInput(InputAction action, bool pressed);
    bool WantsInput(InputAction action) const;
    void SetPrePressed(InputAction action, bool flag);
    // Master side of a use request.
    bool RequestUse(GameActionBinding& binding);
    // Makes the binding's action current.
    void BeginUse(GameActionBinding& binding);
    bool IsBusy() const;
    bool IsBlocking() const;
    void AddPotentialAction(const SmartPtr<Object>& action);
    void RemovePotentialAction(const SmartPtr<Object>& action);
    bool HasPotentialAction(const Object* action) const;
    SmartPtr<Object> GetCurrentAction() const { return mCurrentAction; }
    void SetCurrentAction(const SmartPtr<Object>& action) { mCurrentAction = action; }
    const Array<InputAction>* GetInputBindings(int32 kind) const;
    // The binding of an input action (null: not bound by the data).
    GameActionBinding* FindBinding(InputAction action);
    uint32 GetBindingCount() const { return uint32(mBindings.size()); }
    bool IsPrePressed(InputAction action) const;
    // Sends the constant actions to the owner's player's client (the
    // answer to its RequestConstantActions); nothing when there are none.
    void SendConstantActions();
    // Master side: asks the owner's world to destroy the constant actions.
    void DestroyConstantActions();
    const Array<SmartPtr<Object>>& GetConstantActions() const { return mConstantActions; }
    bool IsRegistered() const { return mRegistered; }

    SmartPtr<Object> mGameActionData;  // a GameActionData
    ObjectType* mFinisherType = nullptr;         // a ContextAction class
    ObjectType* mObjectOfInterestType = nullptr;  // a ContextAction class
    Array<ObjectType*> mConstantPotentialActionsTRes;  // ContextAction classes
    float mPerfectAimScoreWeight = 4.0f;
    bool mEnablePrePress = false;

private:
    GameActionData* Data() const;
    BaseAvatar* Owner() const;
    void RunChooser();
    void StartWithoutPress();
    void Use(GameActionBinding& binding);
    void SendToPlayer(int32 call, GameActionBinding& binding);
    // Asks the server for the constant actions once the owner is its
    // player's avatar.
    void RegisterWithPlayer();

    SmartPtr<Object> CreateAction(ObjectType* type);

    SmartPtr<Object> mOwner;
    ReplicatedVar<WeakPtr<Object>> mFinisherAction;
    ReplicatedVar<WeakPtr<Object>> mObjectOfInterestAction;
    SmartPtr<Object> mCurrentAction;
    // Sorted by input action; looked up by binary search.
    std::vector<std::pair<InputAction, GameActionBinding>> mBindings;
    std::map<InputAction, bool> mPrePressed;
    Array<SmartPtr<Object>> mPotentialActions;
    Array<SmartPtr<Object>> mPendingRemovals;
    Array<SmartPtr<Object>> mConstantActions;
    bool mUpdating = false;
    bool mRegistered = false;
};

inline ObjectType* GameActionController::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<GameActionController, false>("/NE/Types/Game/", "GameActionController",
                                                                       &Object::GetTypeDesc);
}
