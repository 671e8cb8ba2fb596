#pragma once
// The null selection-view manager: no view, no held object.
#include "Base/Seam.h"
#include "tools/SelectionViewMgr.h"

class NullSelectionViewMgr : public SelectionViewMgr {
public:
    SmartPtr<Object> GetCurrentView() const override { return SmartPtr<Object>(); }
    bool RefreshHeldObject() override { return false; }
};

using SelectionViewMgrSeam = Seam<SelectionViewMgr, NullSelectionViewMgr>;

// The selection-view manager in use.
inline SelectionViewMgr& GetSelectionViewMgr() { return SelectionViewMgrSeam::Get(); }
