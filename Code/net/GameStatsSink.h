#pragma once
// Game statistics: where a world reports what a player does (levels loaded,
// items picked up, weapons equipped and fired, kills, deaths,
// conversations, achievements).
//
// GameStatsSink is the front; NullGameStatsSink takes everything and keeps
// nothing (a world's sink until a session sets one, and the client's while
// ("Client", "EnableGameStats") is off). GameStatsRecorder merges and counts
// the events of one level visit in memory and, when the visit closes (an
// UNLOAD_LEVEL, another level's LOAD_LEVEL or a checkpoint), writes them as
// one text stream, compresses it with LZF (text when LZF cannot shrink it)
// and uploads it through the HTTP poster. ("GameStats", "HttpPostStats")
// switches recording and uploading off inside the recorder.
//
// Stream: "0 PLAYER 0,0,0 <player>\n", then per kind in ascending order and
// per record in arrival order "<time> <KIND> <x>,<y>,<z> <kind text>\n"
// (floats as "%g"), then the conversation records.
//
// Memory: merged kinds keep one record per item; a checkpoint closes and
// reopens the visit every 200 records (never while a PRE_DIE is open, but
// always by 1,000 records). Records that can never be uploaded (no player
// name by 1,000 records) are dropped with a warning.
#include <map>
#include <vector>

#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "types/Object.h"

class HttpPoster;
class NameValidationRequest;
class ObjectType;

enum GameStatKind : int32 {
    kStatLoadLevel = 0,
    kStatUnloadLevel,
    kStatPickupItem,
    kStatEquipWeapon,
    kStatUnequipWeapon,
    kStatFireWeapon,
    kStatHitEntity,
    kStatDestroyDecoration,
    kStatKillEnemy,
    kStatExecuteEnemy,
    kStatDie,
    kStatPreDie,
    kStatRevive,
    kStatPlayerPosition,
    kStatStartConversation,
    kStatSkipConversation,
    kStatAchievement,
    kStatCompleteGame,
    kStatGameEvent,
    kStatKindCount
};

// "LOAD_LEVEL" ... "GAME_EVENT"; null for a value outside the table.
const char* GetGameStatKindName(int32 kind);

// One reported event; the recorder sets its time.
struct GameStatEvent {
    GameStatEvent() = default;
    GameStatEvent(const ObjectType* first, const ObjectType* second = nullptr, int32 value = -1)
        : mFirstItem(first), mSecondItem(second), mValue(value) {}
    GameStatEvent(const ObjectType* first, const Vector3& position, const ObjectType* second = nullptr,
                  int32 value = -1)
        : mPosition(position), mFirstItem(first), mSecondItem(second), mValue(value) {}

    float mTime = 0.0f;
    Vector3 mPosition;
    // The item, weapon, level or other type concerned, written by its path
    // and compared by identity.
    const ObjectType* mFirstItem = nullptr;
    // Kill and death events: the other party.
    const ObjectType* mSecondItem = nullptr;
    // Merged counts: pickups (PICKUP_ITEM), hits (FIRE_WEAPON).
    uint32 mCount = 0;
    // The PRE_DIE outcome (1 revived, 0 not).
    int32 mValue = -1;
    // Seconds: EQUIP_WEAPON (time equipped), PRE_DIE (duration; open while
    // it holds the largest float).
    float mSeconds = 0.0f;
    // Counters: FIRE_WEAPON (shots), DESTROY_DECORATION.
    uint32 mAmount = 0;
};

struct ConversationStatRecord {
    float mTime = 0.0f;
    Symbol mScope;
    Symbol mName;
    int32 mIndex = -1;
    uint32 mValues[3] = {0, 0, 0};
};

// Installed by game code: decides on GAME_EVENT records and their text.
class GameStatsDescriber : public Object {
public:
    ~GameStatsDescriber() override = default;
    // Whether the event is appended to the GAME_EVENT records.
    virtual bool AcceptsGameEvent(const GameStatEvent& event, const std::vector<GameStatEvent>& records) = 0;
    virtual bool Test(uint32 word) = 0;
    virtual bool Test2(uint32 word) = 0;
    virtual String DescribeGameEvent(const GameStatEvent& event) = 0;
};

class GameStatsSink : public Object {
public:
    ~GameStatsSink() override = default;
    virtual void Update(float dt) = 0;
    virtual void RecordConversation(int32 kind, ConversationStatRecord& record) = 0;
    virtual void RecordEvent(int32 kind, GameStatEvent& event) = 0;
    virtual void SetDescriber(const WeakPtr<GameStatsDescriber>& describer) = 0;
    virtual bool DescriberTest(uint32 word) = 0;
    virtual bool DescriberTest2(uint32 word) = 0;
    virtual void Flush() = 0;
    virtual void Checkpoint() = 0;
    virtual void SetPlayerName(const String& name) = 0;
    virtual bool UploadLevelView(const String& levelName, const String& imagePath, const Vector3& minimum,
                                 const Vector3& maximum) = 0;
    // Sends the request's fields with the request as handler; the null sink
    // answers the request's callback with false at once.
    virtual void ValidatePlayerName(NameValidationRequest& request) = 0;
    // Whether events are kept (false for the null sink).
    virtual bool IsEnabled() const = 0;
    // The world's statistics target (kept by the world; unused here).
    virtual void SetTarget(const WeakPtr<Object>&) {}
};

class NullGameStatsSink : public GameStatsSink {
public:
    void Update(float) override {}
    void RecordConversation(int32, ConversationStatRecord&) override {}
    void RecordEvent(int32, GameStatEvent&) override {}
    void SetDescriber(const WeakPtr<GameStatsDescriber>&) override {}
    bool DescriberTest(uint32) override { return false; }
    bool DescriberTest2(uint32) override { return false; }
    void Flush() override {}
    void Checkpoint() override {}
    void SetPlayerName(const String&) override {}
    bool UploadLevelView(const String&, const String&, const Vector3&, const Vector3&) override { return false; }
    void ValidatePlayerName(NameValidationRequest& request) override;
    bool IsEnabled() const override { return false; }
};

class GameStatsRecorder : public GameStatsSink {
public:
    static constexpr uint32 kCheckpointRecords = 200;
    // A checkpoint happens by now even with a PRE_DIE open.
    static constexpr uint32 kForcedCheckpointRecords = 1000;

    explicit GameStatsRecorder(const WeakPtr<HttpPoster>& poster);
    ~GameStatsRecorder() override;

    void Update(float dt) override;
    void RecordConversation(int32 kind, ConversationStatRecord& record) override;
    void RecordEvent(int32 kind, GameStatEvent& event) override;
    void SetDescriber(const WeakPtr<GameStatsDescriber>& describer) override { mDescriber = describer; }
    bool DescriberTest(uint32 word) override;
    bool DescriberTest2(uint32 word) override;
    void Flush() override;
    void Checkpoint() override;
    void SetPlayerName(const String& name) override { mPlayerName = name; }
    bool UploadLevelView(const String& levelName, const String& imagePath, const Vector3& minimum,
                         const Vector3& maximum) override;
    void ValidatePlayerName(NameValidationRequest& request) override;
    bool IsEnabled() const override { return true; }

    // The stream text of what is held now.
    String BuildStreamText() const;
    const ObjectType* GetCurrentLevel() const { return mCurrentLevel; }
    float GetClock() const { return mClock; }
    uint32 GetRecordCount() const { return mRecordCount; }
    const String& GetPlayerName() const { return mPlayerName; }
    // The records of a kind (empty when none); does not create an entry.
    const std::vector<GameStatEvent>& GetRecords(int32 kind) const;
    uint32 GetEntryCount() const { return uint32(mEvents.size()); }

private:
    std::vector<GameStatEvent>& Records(int32 kind) { return mEvents[kind]; }
    void Append(int32 kind, const GameStatEvent& event);
    void ClosePreDie(float outcome);
    void CloseWeaponTime();
    bool CanFlush() const;

    const ObjectType* mCurrentLevel = nullptr;
    float mClock = 0.0f;
    // Kinds in ascending order; a look-up makes an (empty) entry, and the
    // number of entries is part of Flush's test.
    std::map<int32, std::vector<GameStatEvent>> mEvents;
    std::map<int32, std::vector<ConversationStatRecord>> mConversations;
    WeakPtr<GameStatsDescriber> mDescriber;
    String mPlayerName;
    uint32 mRecordCount = 0;
    WeakPtr<HttpPoster> mPoster;
};

// A session's sink: a recorder bound to the poster (which may be gone) when
// statistics are enabled, otherwise a null sink.
SmartPtr<GameStatsSink> CreateGameStatsSink(bool enabled, const WeakPtr<HttpPoster>& poster);
