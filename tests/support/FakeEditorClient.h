#pragma once
// An editor client for worlds under test: edit mode, display flags, angle
// textures and the selection view are set by the test; it keeps the gizmos
// handed to it and logs the entities it is told about.
#include <set>
#include <string>
#include <vector>

#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "world/EditorGizmo.h"
#include "world/EditorLink.h"
#include "world/SelectionView.h"

// A selection view holding the objects and scopes the test lists.
class ListedSelectionView : public SelectionView {
public:
    void SetPeerView(const SmartPtr<Object>&) override {}
    bool HoldsObject(const Object* object) const override { return mHeld.count(object) != 0; }
    bool AcceptsScope(Symbol scope) const override { return mScopes.count(scope.c_str()) != 0; }
    void OnSceneChanged(const WeakPtr<Object>& object, int32, int32) override { mSceneChanges.push_back(object); }

    std::set<const Object*> mHeld;
    std::set<std::string> mScopes;
    std::vector<WeakPtr<Object>> mSceneChanges;
};

class ScriptedEditorClient : public EditorLink {
public:
    bool IsInEditMode() const override { return mEditing; }
    void AddGizmo(const SmartPtr<EditorGizmo>& gizmo) override { mGizmos.push_back(gizmo); }
    void RegisterEntity(const WeakPtr<Object>& entity) override { mRegistered.push_back(entity); }
    void UnregisterEntity(const WeakPtr<Object>& entity) override { mUnregistered.push_back(entity); }
    uint32 GetDisplayFlags() const override { return mDisplayFlags; }
    const TypeRes* GetAngleTexture(Angle angle) const override { return &mAngleTextures[angle]; }
    SelectionView* GetSelectionView() const override { return mView; }

    bool mEditing = true;
    uint32 mDisplayFlags = 0;
    TypeRes mAngleTextures[3];
    SelectionView* mView = nullptr;
    std::vector<SmartPtr<EditorGizmo>> mGizmos;
    std::vector<WeakPtr<Object>> mRegistered;
    std::vector<WeakPtr<Object>> mUnregistered;
};
