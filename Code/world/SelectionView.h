#pragma once
// SelectionView: what the level editor asks of a view that shows the world:
// the peer view it works beside, whether it is in edit mode, the saved
// states of objects (written out and applied back), the world's
// port-connection manager, what happens when the view is activated or
// refreshed, which objects and scopes it holds, and the notice that an
// entity's scene entry changed. The bodies here are those of a view with no
// editor behind it: never in edit mode, nothing written, nothing applied,
// nothing held.
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"

class Object;
class PortConnectionMgr;
struct ObjectState;
struct ObjectStateRef;

class SelectionView {
public:
    virtual ~SelectionView() = default;

    // Stores the view the editor works beside.
    virtual void SetPeerView(const SmartPtr<Object>& view) = 0;
    virtual bool IsInEditMode() const { return false; }
    // The saved state of the first object listed, as property text; false
    // when the view has no world to take it from.
    virtual bool WriteObjectState(const std::vector<ObjectStateRef>& objects, String& out) const {
        out = String();
        return false;
    }
    // Applies saved states in order; record: the edit history keeps them.
    virtual void ApplyObjectStates(const std::vector<ObjectState>& states, bool record) {}
    // The world's port-connection manager (null without a world).
    virtual PortConnectionMgr* GetPortConnections() const { return nullptr; }
    // After the view became the current one, and when it is refreshed.
    virtual void OnViewActivated() {}
    virtual void OnViewRefreshed() {}
    // The view holds the object (an entity it shows, a light of a light set).
    virtual bool HoldsObject(const Object* object) const { return false; }
    // The view shows the objects of the scope.
    virtual bool AcceptsScope(Symbol scope) const { return false; }
    // An entity's scene entry changed (null and zeros: everything may have).
    virtual void OnSceneChanged(const WeakPtr<Object>& object, int32 first, int32 second) {}
};
