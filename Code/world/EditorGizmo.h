#pragma once
// EditorGizmo: the small object an entity hands to the world's editor client
// while a level is edited. The editor client keeps it and moves its flags
// and placement as the user moves and turns the entity; the entity reads
// them back when it draws its debug view (moved and rotated indicators) and
// when it fills its render record (shown flag, light-set entry, cell).
#include <functional>
#include <map>

#include "Base/Math/Euler.h"
#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "types/Object.h"

class ProceduralDraw;

class EditorGizmo : public Object {
public:
    using DrawCall = std::function<void(ProceduralDraw&)>;

    WeakPtr<Object> mEntity;
    uint32 mReserved = 0;
    // The shape the editor shows for an entity without a usable mesh (set by
    // the editor client; a MeshBase when it has bounds), with its identifier.
    SmartPtr<Object> mPlaceholder;
    uint32 mPlaceholderId = 0;
    float mScale = 1.0f;
    // Bound to the entity's DebugDraw at registration.
    DrawCall mDraw;
    DrawCall mSecondDraw;
    // How the editor placed the entity and has turned it since.
    Euler mAngles;
    Quaternion mPlacementRotation{0, 0, 0, 1};
    Vector mReferencePosition{0, 0, 0, 0};
    Quaternion mSecondRotation{0, 0, 0, 1};
    bool mMoved = false;
    bool mRotated = false;
    // Shown: the editor lets the entity be seen; drawn: it was, at the last
    // build of its render record.
    bool mShown = true;
    bool mDrawn = true;
    // The colour of a prefab's bounds box.
    Color mColor{0, 0, 0, 255};
    WeakPtr<Object> mLink;
    std::map<int32, WeakPtr<Object>> mMembers;
    bool mEnabled = true;
    // What the render record takes while the world is edited: the light set
    // of the entity's indexed light maps (null: none) and its cell.
    SmartPtr<Object> mLightSetEntry;
    int32 mCell = -1;
};
