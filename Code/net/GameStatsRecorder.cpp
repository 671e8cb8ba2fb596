#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>

#include "Base/Log.h"
#include "net/ChangeMask.h"
#include "net/HttpPoster.h"
#include "net/NameValidationRequest.h"
#include "net/GameStatsSink.h"
#include "resources/cache/Compression.h"
#include "types/ObjectType.h"

namespace {

const char* const kGameStatKindNames[kStatKindCount] = {
    "LOAD_LEVEL",     "UNLOAD_LEVEL", "PICKUP_ITEM",     "EQUIP_WEAPON",       "UNEQUIP_WEAPON",
    "FIRE_WEAPON",    "HIT_ENTITY",   "DESTROY_DECORATION", "KILL_ENEMY",     "EXECUTE_ENEMY",
    "DIE",            "PRE_DIE",      "REVIVE",          "PLAYER_POSITION",    "START_CONVERSATION",
    "SKIP_CONVERSATION", "ACHIEVEMENT", "COMPLETE_GAME", "GAME_EVENT"};

const std::vector<GameStatEvent> kNoRecords;

bool IsOpenPreDie(const GameStatEvent& record) {
    return std::fabs(record.mSeconds - FLT_MAX) <= FLT_MAX * 1e-6f;
}

void AppendFloat(StringStream& out, float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", double(value));
    out << text;
}

void AppendItem(StringStream& out, const ObjectType* item) {
    if (item) out << item->GetPath();
}

}  // namespace

const char* GetGameStatKindName(int32 kind) {
    return kind >= 0 && kind < kStatKindCount ? kGameStatKindNames[kind] : nullptr;
}

void NullGameStatsSink::ValidatePlayerName(NameValidationRequest& request) { request.Refuse(); }

SmartPtr<GameStatsSink> CreateGameStatsSink(bool enabled, const WeakPtr<HttpPoster>& poster) {
    if (enabled) return SmartPtr<GameStatsSink>(NewObject<GameStatsRecorder>(nullptr, poster));
    return SmartPtr<GameStatsSink>(NewObject<NullGameStatsSink>(nullptr));
}

// ---------------------------------------------------------------------------
// GameStatsRecorder

GameStatsRecorder::GameStatsRecorder(const WeakPtr<HttpPoster>& poster) : mPoster(poster) {}
GameStatsRecorder::~GameStatsRecorder() = default;

const std::vector<GameStatEvent>& GameStatsRecorder::GetRecords(int32 kind) const {
    auto it = mEvents.find(kind);
    return it == mEvents.end() ? kNoRecords : it->second;
}

void GameStatsRecorder::Append(int32 kind, const GameStatEvent& event) {
    Records(kind).push_back(event);
    ++mRecordCount;
}

void GameStatsRecorder::ClosePreDie(float outcome) {
    for (GameStatEvent& record : Records(kStatPreDie)) {
        if (!IsOpenPreDie(record)) continue;
        record.mSeconds = mClock - record.mTime;
        record.mValue = int32(outcome);
    }
}

void GameStatsRecorder::CloseWeaponTime() {
    const std::vector<GameStatEvent>& equipped = Records(kStatEquipWeapon);
    if (equipped.empty() || equipped.back().mValue != 1) return;
    GameStatEvent unequip(equipped.back().mFirstItem);
    RecordEvent(kStatUnequipWeapon, unequip);
}

void GameStatsRecorder::RecordEvent(int32 kind, GameStatEvent& event) {
    if (!gGameStatsHttpPostStats.Get()) return;
    event.mTime = mClock;
    switch (kind) {
        case kStatLoadLevel: {
            if (event.mFirstItem == mCurrentLevel && mCurrentLevel) {
                CloseWeaponTime();
                ClosePreDie(0.0f);
                return;
            }
            if (mCurrentLevel) {
                if (mEvents.find(kStatUnloadLevel) == mEvents.end()) {
                    GameStatEvent unload(mCurrentLevel);
                    RecordEvent(kStatUnloadLevel, unload);
                }
                Flush();
            }
            mCurrentLevel = event.mFirstItem;
            Append(kind, event);
            return;
        }
        case kStatUnloadLevel:
            if (!mCurrentLevel) return;
            Append(kind, event);
            CloseWeaponTime();
            ClosePreDie(0.0f);
            Flush();
            return;
        case kStatPickupItem:
            for (GameStatEvent& record : Records(kind)) {
                if (record.mFirstItem != event.mFirstItem) continue;
                record.mTime = event.mTime;
                ++record.mCount;
                return;
            }
            event.mCount = 1;
            Append(kind, event);
            return;
        case kStatEquipWeapon:
            // mValue: 1 while the weapon is in hand.
            for (GameStatEvent& record : Records(kind)) {
                if (record.mFirstItem != event.mFirstItem) continue;
                record.mTime = event.mTime;
                record.mValue = 1;
                return;
            }
            event.mSeconds = 0.0f;
            event.mValue = 1;
            Append(kind, event);
            return;
        case kStatUnequipWeapon:
            for (GameStatEvent& record : Records(kStatEquipWeapon)) {
                if (record.mFirstItem != event.mFirstItem) continue;
                // Time in hand counts once: a weapon already put away adds nothing.
                if (record.mValue == 1) record.mSeconds += event.mTime - record.mTime;
                record.mTime = event.mTime;
                record.mValue = 0;
                return;
            }
            Append(kind, event);
            return;
        case kStatFireWeapon:
            for (GameStatEvent& record : Records(kind)) {
                if (record.mFirstItem != event.mFirstItem) continue;
                ++record.mAmount;
                record.mTime = event.mTime;
                return;
            }
            event.mAmount = 1;
            event.mCount = 0;
            Append(kind, event);
            return;
        case kStatHitEntity:
            for (GameStatEvent& record : Records(kStatFireWeapon)) {
                if (record.mFirstItem != event.mFirstItem) continue;
                record.mTime = event.mTime;
                GameStatsDescriber* describer = mDescriber.Get();
                if (describer && describer->Test(event.mCount)) ++record.mCount;
                return;
            }
            return;
        case kStatDestroyDecoration: {
            std::vector<GameStatEvent>& records = Records(kind);
            if (!records.empty()) {
                ++records.back().mAmount;
                return;
            }
            event.mAmount = 1;
            Append(kind, event);
            return;
        }
        case kStatDie:
            ClosePreDie(0.0f);
            Append(kind, event);
            return;
        case kStatPreDie:
            event.mSeconds = FLT_MAX;
            event.mValue = 0;
            Append(kind, event);
            return;
        case kStatRevive:
            ClosePreDie(1.0f);
            return;
        case kStatStartConversation:
        case kStatSkipConversation:
            return;
        case kStatGameEvent: {
            GameStatsDescriber* describer = mDescriber.Get();
            if (describer && !describer->AcceptsGameEvent(event, Records(kind))) return;
            Append(kind, event);
            return;
        }
        default:
            Append(kind, event);
            return;
    }
}

void GameStatsRecorder::RecordConversation(int32 kind, ConversationStatRecord& record) {
    if (!gGameStatsHttpPostStats.Get()) return;
    record.mTime = mClock;
    if (kind != kStatStartConversation && kind != kStatSkipConversation) return;
    mConversations[kind].push_back(record);
    ++mRecordCount;
}

bool GameStatsRecorder::DescriberTest(uint32 word) {
    GameStatsDescriber* describer = mDescriber.Get();
    return describer && describer->Test(word);
}

bool GameStatsRecorder::DescriberTest2(uint32 word) {
    GameStatsDescriber* describer = mDescriber.Get();
    return describer && describer->Test2(word);
}

void GameStatsRecorder::Update(float dt) {
    mClock += dt;
    if (mRecordCount < kCheckpointRecords) return;
    if (!CanFlush()) {
        // Nothing held can be uploaded (no player yet): keep it bounded.
        if (mRecordCount >= kForcedCheckpointRecords) {
            gLogNet.Print(kLogWarning, "Game statistics: %u records dropped (no player name to upload them under)",
                          mRecordCount);
            mEvents.clear();
            mConversations.clear();
            mRecordCount = 0;
        }
        return;
    }
    // A PRE_DIE still open waits for its outcome, but not for ever.
    const std::vector<GameStatEvent>& preDie = GetRecords(kStatPreDie);
    if (mRecordCount < kForcedCheckpointRecords && !preDie.empty() && IsOpenPreDie(preDie.back())) return;
    Checkpoint();
}

void GameStatsRecorder::Checkpoint() {
    const ObjectType* level = mCurrentLevel;
    if (!level) return;
    const std::vector<GameStatEvent>& equipped = GetRecords(kStatEquipWeapon);
    const ObjectType* weapon = equipped.empty() || equipped.back().mValue != 1 ? nullptr : equipped.back().mFirstItem;
    GameStatEvent unload(level);
    RecordEvent(kStatUnloadLevel, unload);
    GameStatEvent load(level);
    RecordEvent(kStatLoadLevel, load);
    if (weapon) {
        GameStatEvent equip(weapon);
        RecordEvent(kStatEquipWeapon, equip);
    }
}

bool GameStatsRecorder::CanFlush() const {
    return mCurrentLevel && !mPlayerName.IsEmpty() && gGameStatsHttpPostStats.Get();
}

String GameStatsRecorder::BuildStreamText() const {
    StringStream text;
    text << "0 PLAYER 0,0,0 " << mPlayerName << "\n";
    GameStatsDescriber* describer = mDescriber.Get();
    for (const auto& [kind, records] : mEvents) {
        const char* name = GetGameStatKindName(kind);
        for (const GameStatEvent& record : records) {
            StringStream itemText;
            switch (kind) {
                case kStatLoadLevel:
                case kStatUnloadLevel: AppendItem(itemText, record.mFirstItem); break;
                case kStatPickupItem:
                    AppendItem(itemText, record.mFirstItem);
                    itemText << " " << record.mCount;
                    break;
                case kStatEquipWeapon:
                    AppendItem(itemText, record.mFirstItem);
                    itemText << " ";
                    AppendFloat(itemText, record.mSeconds);
                    break;
                case kStatFireWeapon:
                    AppendItem(itemText, record.mFirstItem);
                    itemText << " " << record.mAmount << " " << record.mCount;
                    break;
                case kStatDestroyDecoration: itemText << record.mAmount; break;
                case kStatKillEnemy:
                case kStatExecuteEnemy:
                case kStatDie:
                    AppendItem(itemText, record.mFirstItem);
                    itemText << " ";
                    AppendItem(itemText, record.mSecondItem);
                    break;
                case kStatPreDie:
                    AppendItem(itemText, record.mFirstItem);
                    itemText << " ";
                    AppendItem(itemText, record.mSecondItem);
                    itemText << " ";
                    AppendFloat(itemText, record.mSeconds);
                    itemText << " " << record.mValue;
                    break;
                case kStatGameEvent:
                    if (describer) itemText << describer->DescribeGameEvent(record);
                    break;
                default: break;
            }
            const bool alwaysWritten =
                kind == kStatPlayerPosition || kind == kStatAchievement || kind == kStatCompleteGame;
            if (itemText.IsEmpty() && !alwaysWritten) continue;
            AppendFloat(text, record.mTime);
            text << " " << (name ? name : "UNKNOWN") << " ";
            AppendFloat(text, record.mPosition.x);
            text << ",";
            AppendFloat(text, record.mPosition.y);
            text << ",";
            AppendFloat(text, record.mPosition.z);
            text << " " << itemText << "\n";
        }
    }
    for (const auto& [kind, records] : mConversations) {
        for (const ConversationStatRecord& record : records) {
            AppendFloat(text, record.mTime);
            text << " " << GetGameStatKindName(kind) << " 0.0,0.0,0.0 " << record.mScope.GetText()
                 << record.mName.GetText();
            if (record.mIndex != -1) text << record.mIndex;
            if (kind == kStatStartConversation) {
                text << " " << record.mValues[0];
            } else {
                for (uint32 value : record.mValues) text << " " << value;
            }
            text << "\n";
        }
    }
    return text;
}

void GameStatsRecorder::Flush() {
    if (!CanFlush() || mEvents.size() < 4) return;
    auto text = std::make_shared<String>(BuildStreamText());
    if (HttpPoster* poster = mPoster.Get()) {
        // Compressed when LZF makes it shorter, else the text itself.
        const uint32 room = text->Length() - 1;
        auto packed = std::make_shared<std::vector<uint8>>(room);
        uint32 packedSize = room;
        if (room > 0 && LzfCompress(packed->data(), packedSize, text->CStr(), text->Length())) {
            packed->resize(packedSize);
            poster->PostCompressedStats(packed);
        } else {
            poster->PostStats(text);
        }
    }
    mEvents.clear();
    mConversations.clear();
    mRecordCount = 0;
    mClock = 0.0f;
    mCurrentLevel = nullptr;
}

bool GameStatsRecorder::UploadLevelView(const String& levelName, const String& imagePath, const Vector3& minimum,
                                        const Vector3& maximum) {
    HttpPoster* poster = mPoster.Get();
    return poster && poster->UploadLevelView(levelName, imagePath, minimum, maximum);
}

void GameStatsRecorder::ValidatePlayerName(NameValidationRequest& request) {
    HttpPoster* poster = mPoster.Get();
    if (!poster || !request.CanBeSent()) {
        request.Refuse();
        return;
    }
    poster->ValidatePlayerName(request.GetMacField(), request.GetPlayerNameField(), &request, request.GetSelf().Lock());
}
