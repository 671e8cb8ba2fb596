#include "net/PlayerProfile.h"

#include "Base/RunEnv.h"
#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "net/PlayerProfilePreferences.h"
#include "net/ProfileHost.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"
#include "types/Setting.h"

NS_IMPLEMENT_CLASS(GameSpecificProfileData, Object, "/NE/Types/Engine/")

namespace {

BoolSetting gMaxPlayerNameTest("UI", "MaxPlayerNameTest", 0, false);

constexpr const char* kPreferencesTypePath = "/NE/Types/Engine/PlayerProfilePreferencesCommon";

// A challenge progress entry of the profile data.
struct ChallengeProgressEntry {
    String name;
    int32 value = 0;
    void Serialize(Archive& ar) {
        NS_PROPERTY_NAMED(ar, "ap.name", name, "");
        NS_PROPERTY_NAMED(ar, "ap.value", value, "");
    }
};

}  // namespace

void TutorialRecord::Serialize(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "heading", heading, "");
    NS_PROPERTY_NAMED(ar, "text", text, "");
    NS_PROPERTY_NAMED(ar, "isComplete", isComplete, "");
}

PlayerProfileCommon::PlayerProfileCommon() : mName(ProfileHostSeam::Get().GetDefaultPlayerName()) {
    // The preferences: by their type when registered (the type's configured
    // defaults apply), else a plain object with the built-in defaults.
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (ObjectType* type = registry.FindType(String(kPreferencesTypePath))) registry.CreateInstance(mPreferences, type);
    if (!ObjectCast<PlayerProfilePreferencesCommon>(mPreferences.Get())) {
        SmartPtr<PlayerProfilePreferencesCommon> made =
            NewObject<PlayerProfilePreferencesCommon>(PlayerProfilePreferencesCommon::GetTypeDesc());
        mPreferences = made;
    }
    static_cast<PlayerProfilePreferencesCommon*>(mPreferences.Get())->ApplyCreationDefaults();
}

PlayerProfileCommon::~PlayerProfileCommon() = default;

String PlayerProfileCommon::GetName() const {
    if (gMaxPlayerNameTest.Get()) return String("WWWWWWWWWWWWWWWW");
    return mName;
}

PlayerProfilePreferences* PlayerProfileCommon::Settings() const {
    return static_cast<PlayerProfilePreferences*>(mPreferences.Get());
}

GameSpecificProfileData* PlayerProfileCommon::GetGameSpecificData() const {
    return static_cast<GameSpecificProfileData*>(mGameData.Get());
}

// ---- challenges ----

int32 PlayerProfileCommon::FindChallenge(const String& name, bool& found) const {
    // Binary search over the byte-wise sorted names.
    int32 low = 0;
    int32 high = int32(mChallengeNames.Size());
    while (low < high) {
        const int32 mid = (low + high) / 2;
        if (mChallengeNames[mid] == name) {
            found = true;
            return mid;
        }
        if (mChallengeNames[mid] < name)
            low = mid + 1;
        else
            high = mid;
    }
    found = false;
    return low;
}

void PlayerProfileCommon::TestingClearChallengeHistory() {
    mChallengeNames.Clear();
    mChallengeValues.Clear();
    mUnlockedChallenges.Clear();
    mDirty = true;
}

String PlayerProfileCommon::GetChallengeName(int32 index) const {
    if (index < 0 || index >= int32(mChallengeNames.Size())) return String();
    return mChallengeNames[index];
}

int32 PlayerProfileCommon::GetChallengeProgress(const String& name) const {
    bool found = false;
    const int32 at = FindChallenge(name, found);
    return found ? mChallengeValues[at] : 0;
}

void PlayerProfileCommon::SetChallengeProgress(const String& name, int32 value) {
    bool found = false;
    const int32 at = FindChallenge(name, found);
    if (found) {
        mChallengeValues[at] = value;
    } else {
        if (int32(mChallengeNames.Size()) >= kMaxChallenges) {
            gLogSys.Print(kLogWarning, "Player profile: challenge \"%s\" not recorded (%d challenges kept at most)",
                          name.CStr(), int(kMaxChallenges));
            return;
        }
        mChallengeNames.InsertOne(mChallengeNames.Data() + at, name);
        mChallengeValues.InsertOne(mChallengeValues.Data() + at, value);
    }
    mDirty = true;
}

void PlayerProfileCommon::ReportChallengeProgress(const String& item, int32 count, int32 notifyStep) {
    SetChallengeProgress(item, count);
}

bool PlayerProfileCommon::IsChallengeUnlocked(const String& name) const {
    for (const String& unlocked : mUnlockedChallenges)
        if (unlocked == name) return true;
    return false;
}

void PlayerProfileCommon::Unlock(const String& item) {
    if (IsUnlocked(item)) return;
    for (const String& pending : mPendingUnlocks)
        if (pending == item) return;
    mPendingUnlocks.PushBack(item);
}

// ---- tutorials ----

void PlayerProfileCommon::AddTutorial(const TutorialRecord& record) {
    for (const TutorialRecord& known : mTutorials)
        if (known.SameTutorial(record)) return;
    mTutorials.PushBack(record);
}

TutorialRecord PlayerProfileCommon::GetTutorialByIndex(int32 index) const {
    if (index < 0 || index >= int32(mTutorials.Size())) return TutorialRecord();
    return mTutorials[index];
}

void PlayerProfileCommon::SetTutorialComplete(const TutorialRecord& record, bool complete) {
    for (TutorialRecord& known : mTutorials)
        if (known.SameTutorial(record)) known.isComplete = complete;
}

// ---- storage ----

void PlayerProfileCommon::SetControllerIndex(int32 index) {
    mControllerIndex = index;
    ProfileHostSeam::Get().SetControllerIndex(index);
}

void PlayerProfileCommon::CompleteStorage(bool ok) {
    const ProfileCallback callback = mStorageCallback;
    mStorageCallback = ProfileCallback();
    callback.Call(ok);
}

void PlayerProfileCommon::WaitForAsync() {
    while (IsStorageBusy() && GetExitCode() == 0) {
        UpdateProfile();
        Platform::SleepMs(5);
    }
}

void PlayerProfileCommon::SaveProfile(const ProfileCallback& callback) {
    WaitForAsync();
    PlayerProfilePreferences* preferences = Settings();
    GameSpecificProfileData* game = GetGameSpecificData();
    const bool dirty = preferences->IsDirty() || mDirty || (game && game->IsDirty());
    if (!dirty && mWriteQueue.IsEmpty()) {
        callback.Call(true);
        return;
    }
    if (dirty) {
        preferences->MarkDirty(false);
        if (game) game->ClearDirty();
        mDirty = false;
        mStorageCallback = callback;
        SaveSettings();
    } else {
        mStorageCallback = callback;
    }
    CompleteStorage(FlushWrites());
}

void PlayerProfileCommon::QueueWrite(const Array<String>& fileNames, const ByteBuffer& bytes) {
    WaitForAsync();
    mSavedGamesUpToDate = false;
    ProfileWriteEntry& entry = mWriteQueue.EmplaceBack();
    for (const String& name : fileNames) entry.fileNames.PushBack(name);
    entry.bytes.Append(bytes.Data(), bytes.Size());
}

bool PlayerProfileCommon::FlushWrites() {
    mWriteQueue.Clear();
    return true;
}

void PlayerProfileCommon::RefreshSaveGames(const ProfileCallback& callback) {
    WaitForAsync();
    mStorageCallback = callback;
    CompleteStorage(true);
}

void PlayerProfileCommon::LoadSaveGame(int32 index, ByteBuffer& out, const ProfileCallback& callback) {
    WaitForAsync();
    out.Clear();
    mStorageCallback = callback;
    CompleteStorage(false);
}

// ---- game data ----

void PlayerProfileCommon::CreateGameSpecificData(ObjectType* type) {
    if (mGameData.IsValid() || !type) return;
    if (!type->IsA(GameSpecificProfileData::GetTypeDesc())) {
        gLogSys.Print(kLogError, "Player profile: %s is no game profile data type", type->GetPath().CStr());
        return;
    }
    SmartPtr<Object> made;
    ObjectTypeRegistry::Get().CreateInstance(made, type);
    if (ObjectCast<GameSpecificProfileData>(made.Get())) mGameData = made;
}

void PlayerProfileCommon::ClearGameSpecificData() {
    if (mGameData.IsValid()) {
        mGameData.Reset();
        mDirty = true;
    }
    TestingClearChallengeHistory();
}

void PlayerProfileCommon::CopyGameSpecificData(const GameSpecificProfileData& source) {
    if (GameSpecificProfileData* game = GetGameSpecificData()) {
        game->CopyFrom(source);
        mDirty = true;
    }
}

// ---- formats ----

void PlayerProfileCommon::SerializeProfileData(Archive& ar) {
    NS_PROPERTY_NAMED(ar, "mUnlockedChallenges", mUnlockedChallenges, "");
    Array<ChallengeProgressEntry> entries;
    if (ar.IsSaving()) {
        for (uint32 i = 0; i < mChallengeNames.Size(); ++i)
            entries.PushBack(ChallengeProgressEntry{mChallengeNames[i], mChallengeValues[i]});
    }
    const uint32 mark = ar.RefusedMark();
    const bool present = !ar.IsLoading() || ar.HasValue();
    NS_PROPERTY_NAMED(ar, "challengeProgress", entries, "", PropBlocks());
    if (ar.IsLoading() && present && ar.RefusedMark() == mark) {
        mChallengeNames.Clear();
        mChallengeValues.Clear();
        for (const ChallengeProgressEntry& entry : entries) SetChallengeProgress(entry.name, entry.value);
    }
    NS_PROPERTY_NAMED(ar, "mTutorialData", mTutorials, "", PropBlocks());
}

void PlayerProfileCommon::SerializeGameData(Archive& ar) {
    ObjectType* type = mGameData.IsValid() ? mGameData->GetType() : nullptr;
    NS_PROPERTY_NAMED(ar, "gameData", type, "Game Specific Data Type");
    if (ar.IsLoading()) {
        if (!type) return;
        if (!type->IsA(GameSpecificProfileData::GetTypeDesc())) {
            gLogSys.Print(kLogError, "Player profile: the game data type %s is no game profile data type; ignored",
                          type->GetPath().CStr());
            return;
        }
        if (mGameData.IsValid() && mGameData->GetType() != type) mGameData.Reset();
        CreateGameSpecificData(type);
    }
    GameSpecificProfileData* game = GetGameSpecificData();
    if (!game) return;
    game->SerializeProperties(ar);
    if (ar.IsLoading() && !game->LoadSucceeded()) {
        gLogSys.Print(kLogWarning, "Player profile: the game data did not load; the profile goes on without them");
        mGameData.Reset();
    }
}
