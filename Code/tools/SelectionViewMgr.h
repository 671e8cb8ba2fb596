#pragma once
// The least of the editor's selection-view manager that the application
// frame uses: its current view (handed to a new server) and the object it
// holds (told to refresh after a package refresh). A service front (see
// Base/Seam.h): GetSelectionViewMgr() is the installed one,
// SelectionViewMgrSeam installs another; without the editor support the
// NullSelectionViewMgr (tools/NullSelectionViewMgr.h) has no view and no
// held object.
#include "Base/SmartPtr.h"

class Object;

class SelectionViewMgr {
public:
    virtual ~SelectionViewMgr() = default;
    virtual SmartPtr<Object> GetCurrentView() const = 0;
    // Refreshes the held object; false when none is held.
    virtual bool RefreshHeldObject() = 0;
};

#include "tools/NullSelectionViewMgr.h"
