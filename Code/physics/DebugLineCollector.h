#pragma once
// The debug lines of a world's scene for a draw target, and the bodies the
// target and the debug-render selection ask to see.
//
// States: 0 idle, 1 armed, 2 collecting. Arm (a draw target for the next
// steps) empties the lines and the drawn bodies and enters 1; each step's
// Collect appends the scene's lines while armed or collecting and moves
// 1 -> 2 and 2 -> 0, so a target keeps the lines coming only while it is
// armed again before every step; an idle collector tells the step to switch
// the scene's visualisation off.
//
// Bodies are named by their entities until the manager keeps bodies.
#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"

class DebugRenderSource;
class Object;

struct PhysicsDebugLine {
    Vector mFrom{0, 0, 0, 0};
    Vector mTo{0, 0, 0, 0};
    uint32 mColour = 0;
};

class DebugLineCollector {
public:
    enum State : int32 { kIdle = 0, kArmed = 1, kCollecting = 2 };

    // The target's entities become the drawn bodies.
    void Arm(DebugRenderSource& target);
    // Appends count lines (from, to, colour: 2 x 3 floats and a colour each)
    // unless idle, and advances the state.
    void Collect(const PhysicsDebugLine* lines, uint32 count);
    void AddDrawnBody(const WeakPtr<Object>& body);
    void AddSelectedBody(const WeakPtr<Object>& body);
    void ClearSelection() { mSelected.Clear(); }

    int32 GetState() const { return mState; }
    const Array<PhysicsDebugLine>& GetLines() const { return mLines; }
    const Array<WeakPtr<Object>>& GetDrawnBodies() const { return mDrawn; }
    const Array<WeakPtr<Object>>& GetSelectedBodies() const { return mSelected; }

private:
    int32 mState = kIdle;
    Array<PhysicsDebugLine> mLines;
    Array<WeakPtr<Object>> mDrawn;
    Array<WeakPtr<Object>> mSelected;
};
