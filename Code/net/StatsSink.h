#pragma once
// StatsSink: where a world reports game statistics. The sink may forward to a
// target object that its owner hands it. NullStatsSink takes everything and
// keeps nothing (a world's sink until a session sets one, and the client's
// sink while statistics are off).
#include "Base/String.h"
#include "types/Object.h"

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
};
