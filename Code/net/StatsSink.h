#pragma once
// StatsSink: where a world reports game statistics. The sink may forward to a
// target object that its owner hands it. NullStatsSink takes everything and
// keeps nothing (a world's sink until a session sets one, and the client's
// sink while statistics are off).
#include <vector>

#include "Base/String.h"
#include "types/Object.h"

// A game-statistics event: a level was loaded ("LOAD_LEVEL") or unloaded
// ("UNLOAD_LEVEL").
struct GameStatEvent {
    enum Kind : int32 { kLoadLevel = 0, kUnloadLevel = 1 };
    Kind mKind = kLoadLevel;
    ObjectType* mLevel = nullptr;
};

class StatsSink : public Object {
public:
    ~StatsSink() override = default;
    // The object that the sink forwards to (a weak copy; may be null).
    virtual void SetTarget(const WeakPtr<Object>& target) = 0;
    virtual void BeginSession(const String& name) = 0;
    virtual void EndSession() = 0;
    virtual void AddCounter(const String& name, int32 amount) = 0;
    virtual void AddValue(const String& name, float value) = 0;
    virtual void AddEvent(const String& name, const String& detail) = 0;
    virtual void Flush() = 0;
    virtual bool IsEnabled() const = 0;
    virtual bool IsSessionOpen() const = 0;
    virtual int32 GetPendingCount() const = 0;
    // Who the following events are about (a profile's identity).
    virtual void SetPlayer(const String& identity) = 0;
    virtual void RecordGameStat(const GameStatEvent& event) = 0;
};

class NullStatsSink : public StatsSink {
public:
    void SetTarget(const WeakPtr<Object>&) override {}
    void BeginSession(const String&) override {}
    void EndSession() override {}
    void AddCounter(const String&, int32) override {}
    void AddValue(const String&, float) override {}
    void AddEvent(const String&, const String&) override {}
    void Flush() override {}
    bool IsEnabled() const override { return false; }
    bool IsSessionOpen() const override { return false; }
    int32 GetPendingCount() const override { return 0; }
    void SetPlayer(const String&) override {}
    void RecordGameStat(const GameStatEvent&) override {}
};

// The sink a client records into while game statistics are on: it keeps the
// player and the events reported to it until Flush hands them on to its
// statistics poster (not owned; may be null, then they are dropped).
class GameStatsRecorder : public NullStatsSink {
public:
    explicit GameStatsRecorder(Object* poster = nullptr) : mPoster(poster) {}
    bool IsEnabled() const override { return true; }
    int32 GetPendingCount() const override { return int32(mEvents.size()); }
    void SetPlayer(const String& identity) override { mPlayer = identity; }
    void RecordGameStat(const GameStatEvent& event) override { mEvents.push_back(event); }
    void Flush() override { mEvents.clear(); }

    const String& GetPlayer() const { return mPlayer; }
    const std::vector<GameStatEvent>& GetEvents() const { return mEvents; }
    Object* GetPoster() const { return mPoster; }

private:
    Object* mPoster;
    String mPlayer;
    std::vector<GameStatEvent> mEvents;
};

// A session's game-statistics sink: a recorder bound to the poster (not
// owned; may be null) when statistics are enabled, otherwise a null sink.
inline SmartPtr<StatsSink> CreateGameStatsSink(bool enabled, Object* poster) {
    if (enabled) return SmartPtr<StatsSink>(NewObject<GameStatsRecorder>(nullptr, poster));
    return SmartPtr<StatsSink>(NewObject<NullStatsSink>(nullptr));
}
