#include "game/GameActions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "game/ContextAction.h"
#include "game/GameActionPlayer.h"
#include "types/Archive.h"
#include "types/ObjectRole.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "ui/HudStatus.h"
#include "world/Context.h"
#include "world/ObjectCreateArgs.h"

namespace {

const char* const kKindNames[kGameActionKindCount] = {
    "VAULT_OVER", "VAULT_UP", "NONE", "STEP_UP", "STEP_DOWN", "LADDER_MOUNT_BOTTOM", "LADDER_CLIMB_UP_LOOP",
    "LADDER_CLIMB_UP_LOOP_ALT", "LADDER_DISMOUNT_TOP", "LADDER_MOUNT_TOP", "LADDER_MOUNT_MIDDLE",
    "LADDER_MOUNT_MIDDLE_ALT", "LADDER_CLIMB_DOWN_LOOP", "LADDER_CLIMB_DOWN_LOOP_ALT", "LADDER_DISMOUNT_BOTTOM",
    "LADDER_DISMOUNT_MIDDLE", "LADDER_DISMOUNT_MIDDLE_ALT", "JUMP", "JUMP_LOOP", "JUMP_LAND",
    "DROP_VAULT_OVER_EDGE", "DROP_FALLING_LOOP", "DROP_LAND", "LOOK_AROUND", "HIT_SWITCH", "OPEN_DOOR",
    "JUMP_ACROSS", "AMBIENT", "CUSTOM", "FEAR", "ENEMY_SPOTTED", "COMBAT", "HIBERNATE", "FINISHER", "PICKUP",
    "EMPLACEMENT", "GRENADE_FEAR", "BLACK_MARKET", "MUTATION_TRIGGERED", "MUTATION_REVERSED", "DISC_FEAR", "CLOAK",
    "DECLOAK", "KICK", "CROUCH_ENTER", "CROUCH_EXIT", "VAULT_PREPARE", "OBJECT_OF_INTEREST",
};
const char* const kPriorityNames =
    "CA_PRIORITY_NONE, CA_PRIORITY_VERY_LOW, CA_PRIORITY_LOW, CA_PRIORITY_MEDIUM, CA_PRIORITY_HIGH, "
    "CA_PRIORITY_VERY_HIGH, CA_PRIORITY_HIGHEST";

bool Better(int32 priority, float score, int32 bestPriority, float bestScore, bool orEqualScore) {
    if (priority != bestPriority) return priority > bestPriority;
    return orEqualScore ? score <= bestScore : score < bestScore;
}

}  // namespace

float ScoreGameAction(const Vector& ownerPosition, const Vector& ownerForward, const Vector& actionPosition,
                      float weight) {
    const float dx = actionPosition.x - ownerPosition.x;
    const float dy = actionPosition.y - ownerPosition.y;
    const float dz = actionPosition.z - ownerPosition.z;
    const float horizontal = std::sqrt(dx * dx + dz * dz);
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float facing =
        length > 0.0f ? (ownerForward.x * dx + ownerForward.y * dy + ownerForward.z * dz) / length : 0.0f;
    return horizontal - facing * weight;
}

// ---- GameActionData ------------------------------------------------------------

GameActionData::GameActionData() {
    for (int32& priority : mPriorities) priority = CA_PRIORITY_LOW;
}

void GameActionData::SerializeProperties(Archive& ar) {
    Object::SerializeProperties(ar);
    static PropertyDecl sBindingDecls[kGameActionKindCount];
    static PropertyDecl sPriorityDecls[kGameActionKindCount];
    static String sPriorityNames[kGameActionKindCount];
    static const bool sNamed = [] {
        for (uint32 k = 0; k < kGameActionKindCount; ++k) {
            sBindingDecls[k] = {PropertyDecl::kPlainName, kKindNames[k], "Context action input binding"};
            sPriorityNames[k] = String("Priority:");
            sPriorityNames[k].AppendCStr(kKindNames[k]);
            sPriorityDecls[k] = {PropertyDecl::kPlainName, sPriorityNames[k].CStr(), "Context action priority"};
        }
        return true;
    }();
    (void)sNamed;
    ar.BeginGroup("Game Action Input Bindings", 0);
    for (uint32 k = 0; k < kGameActionKindCount; ++k) {
        ar.SetPropertyName(&sBindingDecls[k]);
        SerializeArray(ar, mInputBindings[k], false,
                       [](Archive& a, InputAction& action) { SerializeInputAction(a, action); });
    }
    ar.EndGroup();
    ar.BeginGroup("Game Action Priorities", 0);
    for (uint32 k = 0; k < kGameActionKindCount; ++k) {
        ar.SetPropertyName(&sPriorityDecls[k]);
        SerializeEnumMember(ar, mPriorities[k], kPriorityNames);
    }
    ar.EndGroup();
}

// ---- GameActionController -----------------------------------------------------

GameActionController::~GameActionController() = default;

void GameActionController::SerializeProperties(Archive& ar) {
    Object::SerializeProperties(ar);
    NS_PROPERTY(ar, mFinisherType, "Type of ContextAction to use for FinisherAction",
                PropRequired(ContextAction::GetTypeDesc()));
    NS_PROPERTY(ar, mObjectOfInterestType, "Type of ContextAction to use for ObjectOfInterestAction",
                PropRequired(ContextAction::GetTypeDesc()));
    NS_PROPERTY(ar, mConstantPotentialActionsTRes, "Constant Potential Context Actions.",
                PropRequired(ContextAction::GetTypeDesc()));
    NS_PROPERTY(ar, mPerfectAimScoreWeight,
                "How many meters of distance is looking directly at action worth when compared to looking 90 "
                "degrees left/right");
    NS_PROPERTY(ar, mEnablePrePress, "Allow players to start pressing an action's button before entering the trigger");
}

GameActionData* GameActionController::Data() const { return ObjectCast<GameActionData>(mGameActionData.Get()); }

BaseAvatar* GameActionController::Owner() const { return ObjectCast<BaseAvatar>(mOwner.Get()); }

void GameActionController::Init(const SmartPtr<Object>& owner) {
    mOwner = owner;
    BaseAvatar* avatar = Owner();
    if (avatar && IsServerSide(avatar)) {
        // The master makes the avatar's own actions in the owner's world.
        if (SmartPtr<Object> finisher = CreateAction(mFinisherType)) mFinisherAction.AssignPtr(WeakPtr<Object>(finisher));
        if (SmartPtr<Object> interest = CreateAction(mObjectOfInterestType))
            mObjectOfInterestAction.AssignPtr(WeakPtr<Object>(interest));
        for (ObjectType* type : mConstantPotentialActionsTRes) {
            SmartPtr<Object> made = CreateAction(type);
            if (!made) continue;
            mConstantActions.PushBack(made);
            mPotentialActions.PushBack(made);
        }
    } else {
        mRegistered = false;
        RegisterWithPlayer();
    }
    GameActionData* data = Data();
    if (!data) return;
    for (uint32 k = 0; k < kGameActionKindCount; ++k) {
        for (InputAction input : data->mInputBindings[k]) {
            auto at = std::lower_bound(mBindings.begin(), mBindings.end(), input,
                                       [](const auto& entry, InputAction key) { return entry.first < key; });
            if (at != mBindings.end() && at->first == input) continue;
            GameActionBinding binding;
            binding.mInput = 0;
            mBindings.insert(at, {input, binding});
            mPrePressed[input] = false;
        }
    }
}

GameActionBinding* GameActionController::FindBinding(InputAction action) {
    auto at = std::lower_bound(mBindings.begin(), mBindings.end(), action,
                               [](const auto& entry, InputAction key) { return entry.first < key; });
    return at != mBindings.end() && at->first == action ? &at->second : nullptr;
}

const Array<InputAction>* GameActionController::GetInputBindings(int32 kind) const {
    GameActionData* data = Data();
    if (!data || kind < 0 || uint32(kind) >= kGameActionKindCount) return nullptr;
    return &data->mInputBindings[kind];
}

bool GameActionController::IsPrePressed(InputAction action) const {
    auto it = mPrePressed.find(action);
    return it != mPrePressed.end() && it->second;
}

void GameActionController::SetPrePressed(InputAction action, bool flag) {
    auto it = mPrePressed.find(action);
    if (it != mPrePressed.end()) it->second = flag;
}

bool GameActionController::WantsInput(InputAction action) const {
    if (mEnablePrePress) return mPrePressed.count(action) != 0;
    for (const auto& [input, binding] : mBindings)
        if (input == action) return binding.mAction.Get() != nullptr;
    return false;
}

bool GameActionController::IsBusy() const {
    const BaseAvatar* owner = Owner();
    return mCurrentAction || (owner && owner->IsDoingFinisher());
}

bool GameActionController::IsBlocking() const {
    const ContextAction* current = ObjectCast<ContextAction>(mCurrentAction.Get());
    return IsBusy() && (!current || current->BlocksWhileInUse());
}

void GameActionController::AddPotentialAction(const SmartPtr<Object>& action) {
    if (!ObjectCast<ContextAction>(action.Get()) || HasPotentialAction(action.Get())) return;
    mPotentialActions.PushBack(action);
}

void GameActionController::RemovePotentialAction(const SmartPtr<Object>& action) {
    for (size_t i = 0; i < mPotentialActions.Size(); ++i) {
        if (mPotentialActions[i].Get() != action.Get()) continue;
        if (mUpdating)
            mPendingRemovals.PushBack(action);
        else
            mPotentialActions.Erase(mPotentialActions.begin() + i);
        return;
    }
}

bool GameActionController::HasPotentialAction(const Object* action) const {
    for (const SmartPtr<Object>& held : mPotentialActions)
        if (held.Get() == action) return true;
    return false;
}

void GameActionController::Update(float dt) {
    for (auto& [input, binding] : mBindings) {
        binding.mAvatar.Reset();
        binding.Reset();
    }
    BaseAvatar* owner = Owner();
    GameActionPlayer* player = owner ? GetGameActionPlayer(owner->GetPlayer()) : nullptr;
    ContextAction* current = ObjectCast<ContextAction>(mCurrentAction.Get());
    if (player && (!current || !current->KeepsPromptWhileInUse()))
        if (HudStatus* status = player->GetHudStatus()) status->ClearPrompts();
    if (current && owner) {
        if (current->UpdateUse(*owner, dt)) return;
        current->EndUse(*owner);
        mCurrentAction.Reset();
    }
    if (owner && owner->TakesPlayerInput()) {
        RunChooser();
        StartWithoutPress();
    }
}

SmartPtr<Object> GameActionController::CreateAction(ObjectType* type) {
    BaseAvatar* avatar = Owner();
    Context* world = avatar ? avatar->GetContextPtr() : nullptr;
    RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    SmartPtr<Object> made;
    if (!region || !type || !type->IsA(ContextAction::GetTypeDesc())) return made;
    region->CreateEntity(made, EntityCreateArgs(type, Vector(0, 0, 0, 1), Quaternion(0, 0, 0, 1), avatar->GetSelf()));
    return made;
}

void GameActionController::OnAddedToRegion() {
    Object::OnAddedToRegion();
    const bool master = IsServerSide(this);
    WeakPtr<GameActionController> self(GetSelfNode());
    mFinisherAction.SetChangeCallback(self, &GameActionController::OnFinisherActionChanged, master);
    mObjectOfInterestAction.SetChangeCallback(self, &GameActionController::OnObjectOfInterestActionChanged, master);
}

void GameActionController::OnFinisherActionChanged(const WeakPtr<Object>& newAction, const WeakPtr<Object>& oldAction) {
    RemovePotentialAction(oldAction.Lock());
    AddPotentialAction(newAction.Lock());
}

void GameActionController::OnObjectOfInterestActionChanged(const WeakPtr<Object>& newAction,
                                                           const WeakPtr<Object>& oldAction) {
    OnFinisherActionChanged(newAction, oldAction);
}

void GameActionController::ReplicateActions(Archive& ar) {
    ar.SetReplicationLevel(4);
    for (ReplicatedVar<WeakPtr<Object>>* member : {&mFinisherAction, &mObjectOfInterestAction}) {
        ar.SetChangeTracker(&member->mTracker);
        WeakPtr<Object> action = member->Get();
        ar.SerializeWeakPtr(action, ContextAction::GetTypeDesc());
        if (ar.IsLoading() && ar.mMemberChanged) member->AssignPtr(action);
    }
    ar.SetReplicationLevel(2);
}

void GameActionController::RegisterWithPlayer() {
    BaseAvatar* owner = Owner();
    GameActionPlayer* player = owner ? GetGameActionPlayer(owner->GetPlayer()) : nullptr;
    if (!player || player->GetDrivenAvatar().Get() != owner) return;
    if (!mConstantPotentialActionsTRes.IsEmpty()) player->CallRequestConstantActions();
    mRegistered = true;
}

void GameActionController::SendConstantActions() {
    BaseAvatar* owner = Owner();
    GameActionPlayer* player = owner ? GetGameActionPlayer(owner->GetPlayer()) : nullptr;
    if (!player || mConstantActions.IsEmpty()) return;
    Array<WeakPtr<Object>> actions;
    for (const SmartPtr<Object>& action : mConstantActions) actions.PushBack(WeakPtr<Object>(action));
    player->CallAddPotentialActions(actions);
}

void GameActionController::DestroyConstantActions() {
    BaseAvatar* owner = Owner();
    Context* world = owner && IsServerSide(owner) ? owner->GetContextPtr() : nullptr;
    RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    if (!region) return;
    for (const SmartPtr<Object>& action : mConstantActions)
        if (action) region->DestroyObject(action);
}

void GameActionController::RunChooser() {
    BaseAvatar* owner = Owner();
    GameActionData* data = Data();
    if (!owner || !data || owner->IsKilled() || owner->IsDeadType() || owner->IsDoingStruggle()) return;
    if (!mRegistered) RegisterWithPlayer();
    const Vector position = owner->GetPosition();
    Vector forward = owner->GetWorldMatrix().row[2];
    forward.w = 0.0f;
    forward.SafeNormalize();
    std::vector<int32> bestPriority(mBindings.size(), CA_PRIORITY_LOW);
    std::vector<float> bestScore(mBindings.size(), FLT_MAX);
    GameActionPlayer* player = GetGameActionPlayer(owner->GetPlayer());
    HudStatus* status = player ? player->GetHudStatus() : nullptr;
    if (status) status->mText = String();
    mUpdating = true;

    const ContextAction* precedence = nullptr;
    // By index with the length read again: actions may join during the pass.
    for (size_t p = 0; p < mPotentialActions.Size(); ++p) {
        ContextAction* action = ObjectCast<ContextAction>(mPotentialActions[p].Get());
        if (!action) {
            mPotentialActions.Erase(mPotentialActions.begin() + p);
            --p;
            continue;
        }
        if (!action->IsEnabled()) continue;
        const int32 kind = action->mContextActionType;
        if (kind < 0 || uint32(kind) >= kGameActionKindCount) continue;
        const bool autoActivates = action->IsAutoFor(*owner);
        if (!action->IsAvailableTo(*owner, autoActivates)) continue;
        const bool forced = action->TakesPrecedenceFor(*owner);
        int32 priority = action->mActionPriority != CA_PRIORITY_NONE ? action->mActionPriority : data->mPriorities[kind];
        if (forced) {
            precedence = action;
            priority = kPriorityPrecedence;
        }
        for (InputAction input : data->mInputBindings[kind]) {
            size_t i = 0;
            while (i < mBindings.size() && mBindings[i].first != input) ++i;
            if (i == mBindings.size()) continue;
            GameActionBinding& binding = mBindings[i].second;
            const float score = ScoreGameAction(position, forward, action->GetPosition(), mPerfectAimScoreWeight);
            const ContextAction* bound = ObjectCast<ContextAction>(binding.mAction.Get());
            if (!autoActivates && !forced && bound &&
                !Better(priority, score, bestPriority[i], bestScore[i], false))
                continue;
            if (bound && bound->IsAutoFor(*owner)) {
                if (!autoActivates) continue;
                if (!Better(priority, score, bestPriority[i], bestScore[i], true)) continue;
            }
            if (!autoActivates && bound && bound == precedence && bound != action) continue;
            action->Bind(*owner, binding);
            bestPriority[i] = priority;
            bestScore[i] = score;
        }
    }

    // The prompts: one per bound action that waits for its button.
    std::vector<PromptEntry> entries;
    for (size_t i = 0; i < mBindings.size(); ++i) {
        ContextAction* action = ObjectCast<ContextAction>(mBindings[i].second.mAction.Get());
        if (!action || action->IsAutoFor(*owner)) continue;
        PromptEntry entry;
        entry.mAction = action->GetSelf().Lock();
        entry.mPriority = bestPriority[i];
        action->FillPrompt(entry, *owner);
        entries.push_back(entry);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const PromptEntry& a, const PromptEntry& b) {
        if (bool(a.mAction) != bool(b.mAction)) return bool(a.mAction);
        return a.mPriority > b.mPriority;
    });
    if (status) status->ClearPrompts();
    for (size_t e = 0; e < entries.size(); ++e) {
        ContextAction* action = ObjectCast<ContextAction>(entries[e].mAction.Get());
        const ContextAction* first = ObjectCast<ContextAction>(entries[0].mAction.Get());
        const bool hidden = e > 0 && ((first && first->mIsExclusive) || (action && action->mIsExclusive));
        if (action) action->mSuppressed = hidden;
        if (!hidden && status) status->AddPrompt(entries[e]);
    }

    mUpdating = false;
    for (const SmartPtr<Object>& gone : mPendingRemovals)
        for (size_t i = 0; i < mPotentialActions.Size(); ++i)
            if (mPotentialActions[i].Get() == gone.Get()) {
                mPotentialActions.Erase(mPotentialActions.begin() + i);
                break;
            }
    mPendingRemovals.Clear();
}

void GameActionController::StartWithoutPress() {
    BaseAvatar* owner = Owner();
    GameActionData* data = Data();
    if (!owner || !data) return;
    GameActionBinding* winner = nullptr;
    InputAction winnerInput = 0;
    int32 winnerPriority = -1;
    bool byPrePress = false;
    for (auto& [input, binding] : mBindings) {
        const ContextAction* action = ObjectCast<ContextAction>(binding.mAction.Get());
        if (!action) continue;
        const bool autoActivates = action->IsAutoFor(*owner);
        const bool prePressed = mEnablePrePress && IsPrePressed(input) && action->mPrePress;
        if (!autoActivates && !prePressed) continue;
        const int32 kind = action->mContextActionType;
        const int32 priority = data->mPriorities[kind];
        if (winner && priority <= winnerPriority) continue;
        winner = &binding;
        winnerInput = input;
        winnerPriority = priority;
        byPrePress = !autoActivates;
    }
    if (!winner) return;
    if (byPrePress) SetPrePressed(winnerInput, false);
    Use(*winner);
}

void GameActionController::Use(GameActionBinding& binding) {
    const ContextAction* action = ObjectCast<ContextAction>(binding.mAction.Get());
    if (!action || action->mSuppressed) return;
    SendToPlayer(10, binding);
}

void GameActionController::SendToPlayer(int32 call, GameActionBinding& binding) {
    BaseAvatar* owner = Owner();
    GameActionPlayer* player = owner ? GetGameActionPlayer(owner->GetPlayer()) : nullptr;
    if (!player) return;
    if (call == 10)
        player->CallUseGameAction(binding);
    else if (call == 11)
        player->CallReleaseGameAction(binding);
}

bool GameActionController::HandleInput(InputAction input, bool pressed) {
    BaseAvatar* owner = Owner();
    if (!owner || !owner->TakesPlayerInput()) return false;
    GameActionBinding* binding = FindBinding(input);
    if (pressed) {
        const ContextAction* action = binding ? ObjectCast<ContextAction>(binding->mAction.Get()) : nullptr;
        if (!action || action->mSuppressed) {
            SetPrePressed(input, true);
            return false;
        }
        binding->mInput = input;
        Use(*binding);
        SetPrePressed(input, false);
        return true;
    }
    SetPrePressed(input, false);
    ContextAction* current = ObjectCast<ContextAction>(mCurrentAction.Get());
    const Array<InputAction>* inputs = current ? GetInputBindings(current->mContextActionType) : nullptr;
    if (!current || !current->mNeedReleaseNotification || !inputs || !binding) return false;
    if (std::find(inputs->begin(), inputs->end(), input) == inputs->end()) return false;
    binding->mInput = input;
    current->Bind(*owner, *binding);
    SendToPlayer(11, *binding);
    return true;
}

bool GameActionController::RequestUse(GameActionBinding& binding) {
    if (mCurrentAction) return false;
    BaseAvatar* owner = Owner();
    ContextAction* action = ObjectCast<ContextAction>(binding.mAction.Get());
    if (!owner || !action || !action->IsEnabled()) return false;
    action->Prepare(binding);
    const bool available = action->IsAvailableTo(*owner, false);
    action->Bind(*owner, binding);
    return available;
}

void GameActionController::BeginUse(GameActionBinding& binding) {
    BaseAvatar* owner = Owner();
    ContextAction* action = ObjectCast<ContextAction>(binding.mAction.Get());
    if (mCurrentAction || !owner || !action || action->mSuppressed) return;
    action->Prepare(binding);
    mCurrentAction = action->GetSelf().Lock();
    action->Activate(*owner);
    if (!IsServerSide(owner)) return;
    // The master tells every human player, so every replica makes the same
    // action current.
    Context* world = owner->GetContextPtr();
    const RegionMgr* region = world ? world->GetRegionMgr() : nullptr;
    if (!region) return;
    for (const SmartPtr<Object>& handle : region->GetHumanPlayers())
        if (GameActionPlayer* player = GetGameActionPlayer(handle.Get())) player->CallBeginGameAction(binding);
}
