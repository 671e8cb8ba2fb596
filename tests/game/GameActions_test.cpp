#include <gtest/gtest.h>

#include <cmath>

#include "game/ContextAction.h"
#include "game/GameActions.h"

namespace {

constexpr InputAction kUse = 68;     // PICKUP
constexpr InputAction kJump = 34;    // JUMP
constexpr int32 kVault = 0;          // VAULT_OVER
constexpr int32 kPickup = 34;        // PICKUP kind
constexpr int32 kOpenDoor = 25;      // OPEN_DOOR

void Place(Entity& entity, const Vector& position) {
    entity.mPosition.Set(position);
    entity.mRotation.Set(Quaternion(0, 0, 0, 1));  // facing +Z
    entity.RebuildWorldMatrix();
}

// An avatar at the origin facing +Z whose controller binds PICKUP to the
// pick-up and door kinds and JUMP to vaults.
class GameActionChooser : public ::testing::Test {
protected:
    void SetUp() override {
        mData = NewObject<GameActionData>(GameActionData::GetTypeDesc());
        mData->mInputBindings[kPickup].PushBack(kUse);
        mData->mInputBindings[kOpenDoor].PushBack(kUse);
        mData->mInputBindings[kVault].PushBack(kJump);
        mAvatar = NewObject<BaseAvatar>(BaseAvatar::GetTypeDesc());
        mAvatar->mTakesPlayerInput = true;
        Place(*mAvatar, Vector(0, 0, 0, 1));
        mController = NewObject<GameActionController>(GameActionController::GetTypeDesc());
        mController->mGameActionData = mData;
        mController->Init(mAvatar);
    }
    SmartPtr<ContextAction> Action(int32 kind, const Vector& position, int32 priority = CA_PRIORITY_NONE) {
        SmartPtr<ContextAction> action = NewObject<ContextAction>(ContextAction::GetTypeDesc());
        action->mContextActionType = kind;
        action->mActionPriority = priority;
        Place(*action, position);
        mController->AddPotentialAction(action);
        return action;
    }
    Object* BoundTo(InputAction input) { return mController->FindBinding(input)->mAction.Get(); }

    SmartPtr<GameActionData> mData;
    SmartPtr<BaseAvatar> mAvatar;
    SmartPtr<GameActionController> mController;
};

TEST_F(GameActionChooser, ScoreWeighsFacingAgainstDistance) {
    const Vector origin(0, 0, 0, 1), forward(0, 0, 1, 0);
    EXPECT_NEAR(ScoreGameAction(origin, forward, Vector(0, 0, 3, 1), 4.0f), -1.0f, 1e-5f);
    EXPECT_NEAR(ScoreGameAction(origin, forward, Vector(0, 0, -1, 1), 4.0f), 5.0f, 1e-5f);
    EXPECT_NEAR(ScoreGameAction(origin, forward, Vector(2, 0, 0, 1), 4.0f), 2.0f, 1e-5f);
    // Height does not add to the distance but lowers the facing.
    EXPECT_NEAR(ScoreGameAction(origin, forward, Vector(0, 3, 3, 1), 4.0f), 3.0f - 4.0f / std::sqrt(2.0f), 1e-5f);
}

TEST_F(GameActionChooser, ActionAheadBeatsNearerActionBehind) {
    SmartPtr<ContextAction> behind = Action(kPickup, Vector(0, 0, -1, 1));
    SmartPtr<ContextAction> ahead = Action(kPickup, Vector(0, 0, 3, 1));
    mController->Update(0.1f);
    EXPECT_EQ(BoundTo(kUse), ahead.Get());
    EXPECT_EQ(mController->GetBindingCount(), 2u);  // PICKUP once, though two kinds list it
}

TEST_F(GameActionChooser, OwnPriorityReplacesTheKindsEvenWhenLower) {
    mData->mPriorities[kOpenDoor] = CA_PRIORITY_HIGH;
    SmartPtr<ContextAction> door = Action(kOpenDoor, Vector(0, 0, 5, 1));
    SmartPtr<ContextAction> pickup = Action(kPickup, Vector(0, 0, 1, 1), CA_PRIORITY_MEDIUM);
    mController->Update(0.1f);
    EXPECT_EQ(BoundTo(kUse), door.Get()) << "the door takes its kind's HIGH";
    door->mActionPriority = CA_PRIORITY_VERY_LOW;
    mController->Update(0.1f);
    EXPECT_EQ(BoundTo(kUse), pickup.Get()) << "the door's own VERY_LOW replaces HIGH";
}

TEST_F(GameActionChooser, AutoActivatingActionsWinAndHoldTheirBinding) {
    SmartPtr<ContextAction> plain = Action(kPickup, Vector(0, 0, 1, 1), CA_PRIORITY_HIGHEST);
    SmartPtr<ContextAction> automatic = Action(kPickup, Vector(0, 0, 9, 1), CA_PRIORITY_VERY_LOW);
    automatic->mAutoActivate = true;
    mController->Update(0.1f);
    EXPECT_EQ(BoundTo(kUse), automatic.Get());
    // A later non-auto action never displaces it either.
    SmartPtr<ContextAction> later = Action(kPickup, Vector(0, 0, 0.5f, 1), CA_PRIORITY_HIGHEST);
    mController->Update(0.1f);
    EXPECT_EQ(BoundTo(kUse), automatic.Get());
}

TEST_F(GameActionChooser, ForcedActionKeepsItsBindingsInThePass) {
    SmartPtr<ContextAction> forced = Action(kPickup, Vector(0, 0, 9, 1), CA_PRIORITY_VERY_LOW);
    forced->mTakesPrecedence = true;
    SmartPtr<ContextAction> strong = Action(kPickup, Vector(0, 0, 1, 1), CA_PRIORITY_HIGHEST);
    mController->Update(0.1f);
    EXPECT_EQ(BoundTo(kUse), forced.Get());
}

TEST_F(GameActionChooser, ExclusivePromptHidesTheRestAndTheirButtons) {
    SmartPtr<ContextAction> vault = Action(kVault, Vector(0, 0, 1, 1), CA_PRIORITY_HIGH);
    vault->mIsExclusive = true;
    SmartPtr<ContextAction> pickup = Action(kPickup, Vector(0, 0, 2, 1), CA_PRIORITY_LOW);
    mController->Update(0.1f);
    EXPECT_FALSE(vault->mSuppressed);
    EXPECT_TRUE(pickup->mSuppressed);
    EXPECT_FALSE(mController->HandleInput(kUse, true)) << "a hidden prompt's button starts nothing";
    EXPECT_TRUE(mController->HandleInput(kJump, true));
}

TEST_F(GameActionChooser, PrePressStartsOnlyWhenEnabled) {
    EXPECT_FALSE(mController->HandleInput(kUse, true));  // nothing in range
    EXPECT_TRUE(mController->IsPrePressed(kUse));
    SmartPtr<ContextAction> pickup = Action(kPickup, Vector(0, 0, 1, 1));
    pickup->mPrePress = true;
    mController->Update(0.1f);
    EXPECT_TRUE(mController->IsPrePressed(kUse)) << "pre-press is off: the mark stays, nothing starts";
    mController->mEnablePrePress = true;
    mController->Update(0.1f);
    EXPECT_FALSE(mController->IsPrePressed(kUse)) << "used in the first frame the action is bound";
}

TEST_F(GameActionChooser, UseRunsUntilTheActionEnds) {
    SmartPtr<ContextAction> pickup = Action(kPickup, Vector(0, 0, 1, 1));
    mController->Update(0.1f);
    GameActionBinding binding = *mController->FindBinding(kUse);
    ASSERT_TRUE(mController->RequestUse(binding));
    mController->BeginUse(binding);
    EXPECT_EQ(mController->GetCurrentAction().Get(), pickup.Get());
    EXPECT_EQ(pickup->mActivated, 1);
    EXPECT_FALSE(mController->RequestUse(binding)) << "one action at a time";
    mController->Update(0.1f);
    EXPECT_EQ(pickup->mEnded, 0);
    pickup->mGoesOn = false;
    mController->Update(0.1f);
    EXPECT_EQ(pickup->mEnded, 1);
    EXPECT_FALSE(mController->GetCurrentAction());
}

TEST_F(GameActionChooser, ReleaseReachesOnlyActionsThatAskForIt) {
    SmartPtr<ContextAction> pickup = Action(kPickup, Vector(0, 0, 1, 1));
    mController->Update(0.1f);
    mController->SetCurrentAction(pickup);
    EXPECT_FALSE(mController->HandleInput(kUse, false));
    pickup->mNeedReleaseNotification = true;
    EXPECT_TRUE(mController->HandleInput(kUse, false));
    EXPECT_FALSE(mController->HandleInput(kJump, false)) << "JUMP is not one of the pick-up's inputs";
}

}  // namespace
