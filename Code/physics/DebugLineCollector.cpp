#include "physics/DebugLineCollector.h"

#include "physics/PhysicsRecords.h"

void DebugLineCollector::Arm(DebugRenderSource& target) {
    mState = kArmed;
    mLines.Clear();
    mDrawn.Clear();
    Array<WeakPtr<Object>> entities;
    target.GetEntities(entities);
    for (const WeakPtr<Object>& entity : entities) AddDrawnBody(entity);
}

void DebugLineCollector::Collect(const PhysicsDebugLine* lines, uint32 count) {
    if (mState == kIdle) return;
    mState = mState == kArmed ? kCollecting : kIdle;
    for (uint32 i = 0; i < count; ++i) {
        PhysicsDebugLine line = lines[i];
        line.mFrom.w = 0.0f;
        line.mTo.w = 0.0f;
        mLines.PushBack(line);
    }
}

void DebugLineCollector::AddDrawnBody(const WeakPtr<Object>& body) {
    if (body.IsValid()) mDrawn.PushBack(body);
}

void DebugLineCollector::AddSelectedBody(const WeakPtr<Object>& body) {
    if (body.IsValid()) mSelected.PushBack(body);
}
