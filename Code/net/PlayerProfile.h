#pragma once
// A player profile: everything kept about one signed-in player: the name,
// the preferences (net/PlayerProfilePreferences.h), challenge progress and
// unlocked challenges, tutorial records, the game's own profile data and the
// files waiting to be written.
//
// PlayerProfile is the interface callers and scripts use; PlayerProfileCommon
// implements everything that does not touch storage; the file-backed
// profiles (net/PlayerProfileStorage.h) derive from it. GameSpecificProfileData
// ("/NE/Types/Engine/GameSpecificProfileData") is the base type of the
// game's own profile data.
#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;
class PlayerProfilePreferences;

// A completion with a result, given with a request: the function and the
// context handed back. Calling an empty one does nothing.
struct ProfileCallback {
    using Function = void (*)(void* context, bool ok);
    Function function = nullptr;
    void* context = nullptr;

    bool IsSet() const { return function != nullptr; }
    void Call(bool ok) const {
        if (function) function(context, ok);
    }
};

class GameSpecificProfileData : public Object {
    NS_DECLARE_CLASS(GameSpecificProfileData, Object)
public:
    // Takes the values of another object of the same kind.
    virtual void CopyFrom(const GameSpecificProfileData& source) {}
    // After loading: false when what was read is unusable (the data are then
    // dropped).
    virtual bool LoadSucceeded() { return true; }
    virtual bool IsDirty() const { return mDirty; }
    virtual void ClearDirty() { mDirty = false; }
    // After the profile's settings were loaded / the profile was saved.
    virtual void OnLoaded() {}
    virtual void OnSaved() {}

protected:
    bool mDirty = false;
};

struct TutorialRecord {
    String heading;
    String text;
    bool isComplete = false;

    bool SameTutorial(const TutorialRecord& other) const { return heading == other.heading && text == other.text; }
    void Serialize(Archive& archive);
};

// A save game of the profile's folder: its file name.
struct ProfileSaveEntry {
    String fileName;
};

// Files waiting to be written: the names, each to get the same bytes.
struct ProfileWriteEntry {
    Array<String> fileNames;
    ByteBuffer bytes;
};

class PlayerProfile {
public:
    virtual ~PlayerProfile() = default;
    virtual String GetName() const = 0;
    virtual String GetOnlineId() const = 0;
    virtual String GetDisplayName() const = 0;
    virtual bool SavingEnabled() const = 0;
    virtual bool IsOnline() const = 0;
    virtual void GetDefaultMatchType(int32& out) const = 0;

    virtual void TestingClearChallengeHistory() = 0;
    virtual int32 GetNumChallenges() const = 0;
    virtual String GetChallengeName(int32 index) const = 0;
    virtual int32 GetChallengeProgress(const String& name) const = 0;
    virtual void SetChallengeProgress(const String& name, int32 value) = 0;
    // Progress of a challenge item (its full name); notifyStep: its
    // notification step (0: only the first).
    virtual void ReportChallengeProgress(const String& item, int32 count, int32 notifyStep) = 0;
    virtual bool IsChallengeUnlocked(const String& name) const = 0;
    virtual bool IsUnlocked(const String& item) const = 0;
    virtual void Unlock(const String& item) = 0;

    virtual void AddTutorial(const TutorialRecord& record) = 0;
    virtual int32 GetNumTutorials() const = 0;
    virtual TutorialRecord GetTutorialByIndex(int32 index) const = 0;
    virtual void SetTutorialComplete(const TutorialRecord& record, bool complete) = 0;

    virtual int32 GetControllerIndex() const = 0;
    virtual void UpdateProfile() = 0;
    virtual PlayerProfilePreferences* Settings() const = 0;
    // Saves what changed (settings and queued files); the callback tells
    // whether everything was written.
    virtual void SaveProfile(const ProfileCallback& callback) = 0;
    virtual void QueueWrite(const Array<String>& fileNames, const ByteBuffer& bytes) = 0;
    virtual bool SavedGamesUpToDate() const = 0;
    virtual bool HasPendingWrites() const = 0;
    virtual void RefreshSaveGames(const ProfileCallback& callback) = 0;
    virtual const Array<ProfileSaveEntry>& GetSaveList() const = 0;
    // The bytes of a save of the list; an index outside it completes with
    // false.
    virtual void LoadSaveGame(int32 index, ByteBuffer& out, const ProfileCallback& callback) = 0;
    virtual bool IsStorageBusy() const = 0;
    virtual void WaitForAsync() = 0;
    virtual bool IsVoiceAllowed() const = 0;

    // The game's own data: created once of a type derived from
    // GameSpecificProfileData.
    virtual void CreateGameSpecificData(ObjectType* type) = 0;
    virtual void ClearGameSpecificData() = 0;
    virtual GameSpecificProfileData* GetGameSpecificData() const = 0;
    virtual void CopyGameSpecificData(const GameSpecificProfileData& source) = 0;
    // Queues the settings file (preferences, profile data, game data).
    virtual void SaveSettings() = 0;
    // Writes every queued file; false when any could not be written.
    virtual bool FlushWrites() = 0;
};

class PlayerProfileCommon : public PlayerProfile {
public:
    PlayerProfileCommon();
    ~PlayerProfileCommon() override;

    String GetName() const override;
    String GetOnlineId() const override { return String(); }
    String GetDisplayName() const override { return mName; }
    bool SavingEnabled() const override { return true; }
    bool IsOnline() const override { return false; }
    void GetDefaultMatchType(int32& out) const override { out = 0; }

    void TestingClearChallengeHistory() override;
    int32 GetNumChallenges() const override { return int32(mChallengeNames.Size()); }
    String GetChallengeName(int32 index) const override;
    int32 GetChallengeProgress(const String& name) const override;
    void SetChallengeProgress(const String& name, int32 value) override;
    void ReportChallengeProgress(const String& item, int32 count, int32 notifyStep) override;
    bool IsChallengeUnlocked(const String& name) const override;
    bool IsUnlocked(const String& item) const override { return IsChallengeUnlocked(item); }
    void Unlock(const String& item) override;

    void AddTutorial(const TutorialRecord& record) override;
    int32 GetNumTutorials() const override { return int32(mTutorials.Size()); }
    TutorialRecord GetTutorialByIndex(int32 index) const override;
    void SetTutorialComplete(const TutorialRecord& record, bool complete) override;

    int32 GetControllerIndex() const override { return mControllerIndex; }
    void UpdateProfile() override {}
    PlayerProfilePreferences* Settings() const override;
    void SaveProfile(const ProfileCallback& callback) override;
    void QueueWrite(const Array<String>& fileNames, const ByteBuffer& bytes) override;
    bool SavedGamesUpToDate() const override { return mSavedGamesUpToDate; }
    bool HasPendingWrites() const override { return !mWriteQueue.IsEmpty(); }
    void RefreshSaveGames(const ProfileCallback& callback) override;
    const Array<ProfileSaveEntry>& GetSaveList() const override { return mSaveList; }
    void LoadSaveGame(int32 index, ByteBuffer& out, const ProfileCallback& callback) override;
    bool IsStorageBusy() const override { return false; }
    void WaitForAsync() override;
    bool IsVoiceAllowed() const override { return mVoiceFlag != 0; }

    void CreateGameSpecificData(ObjectType* type) override;
    void ClearGameSpecificData() override;
    GameSpecificProfileData* GetGameSpecificData() const override;
    void CopyGameSpecificData(const GameSpecificProfileData& source) override;
    void SaveSettings() override {}
    bool FlushWrites() override;

    // The controller the player plays with; handed to the client's input.
    void SetControllerIndex(int32 index);
    // Runs the storage callback of the operation in progress.
    void CompleteStorage(bool ok);
    // Profile data (property text): unlocked challenges, challenge progress,
    // tutorials.
    void SerializeProfileData(Archive& archive);
    // "gameData": the type of the game data (a GameSpecificProfileData), then
    // the object's own properties. A type that is not one, or data whose
    // LoadSucceeded answers false, leaves the profile without game data.
    void SerializeGameData(Archive& archive);
    bool IsDirty() const { return mDirty; }
    // The name the profile starts with (tests and storage).
    void SetName(const String& name) { mName = name; }

    // Challenge progress entries kept in byte order of their names.
    static constexpr int32 kMaxChallenges = 4096;

protected:
    String mName;
    Array<ProfileSaveEntry> mSaveList;
    bool mSavedGamesUpToDate = false;
    int32 mControllerIndex = -1;
    Array<ProfileWriteEntry> mWriteQueue;
    int32 mVoiceFlag = 0;
    SmartPtr<Object> mPreferences;  // a PlayerProfilePreferences
    Array<String> mChallengeNames;  // sorted byte-wise
    Array<int32> mChallengeValues;  // beside the names
    Array<String> mUnlockedChallenges;
    Array<String> mPendingUnlocks;
    Array<TutorialRecord> mTutorials;
    SmartPtr<Object> mGameData;  // a GameSpecificProfileData, or none
    ProfileCallback mStorageCallback;
    bool mDirty = false;

private:
    int32 FindChallenge(const String& name, bool& found) const;
};
