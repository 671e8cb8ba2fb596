#pragma once
// The least of the editor's selection-view manager that the application
// frame uses: its current view (handed to a new server) and the object it
// holds (told to refresh after a package refresh). Without the editor
// support there is no view and no held object.
#include "Base/SmartPtr.h"

class Object;

class SelectionViewMgr {
public:
    virtual ~SelectionViewMgr() = default;
    virtual SmartPtr<Object> GetCurrentView() const { return SmartPtr<Object>(); }
    // Refreshes the held object; false when none is held.
    virtual bool RefreshHeldObject() { return false; }
};

inline SelectionViewMgr& GetSelectionViewMgr() {
    static SelectionViewMgr sMgr;
    return sMgr;
}
