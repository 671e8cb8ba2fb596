#pragma once
// EditorLink: the editor's client-side or server-side object as a world holds
// it while a level is edited. The world asks whether editing is on, and the
// level loading takes the editor's object lists and port connections. The
// editor client also keeps the gizmos of the world's entities, says which
// extra shapes their debug views draw, supplies the textures of the rotation
// sector and answers the selection view it works in. The bodies here are
// those of an editor that keeps nothing and shows nothing extra.
#include "types/Object.h"

template <class T>
class Array;
struct ObjectRecord;
class EditorGizmo;
class SelectionView;
class TypeRes;

class EditorLink : public Object {
public:
    // Display flag: debug views draw the entity's world bounds.
    static constexpr uint32 kDisplayBounds = 2;
    // The angles of the rotation sector.
    enum Angle : int32 { kHeading, kPitch, kBank };

    ~EditorLink() override = default;
    virtual bool IsInEditMode() const = 0;
    // The editor's object lists (0 first, 1 second); null: none.
    virtual const Array<ObjectRecord>* GetObjectList(int32 which) const { return nullptr; }
    // Views refresh after a load registered its objects.
    virtual void Refresh() {}

    // ---- the world's entities in the editor ----
    // Keeps the gizmo of an entity.
    virtual void AddGizmo(const SmartPtr<EditorGizmo>& gizmo) {}
    // An entity entered or left the edited world.
    virtual void RegisterEntity(const WeakPtr<Object>& entity) {}
    virtual void UnregisterEntity(const WeakPtr<Object>& entity) {}
    virtual uint32 GetDisplayFlags() const { return 0; }
    // The texture of the rotation sector of an angle; null: none.
    virtual const TypeRes* GetAngleTexture(Angle angle) const { return nullptr; }
    // The selection view the editor works in; null: none.
    virtual SelectionView* GetSelectionView() const { return nullptr; }
};
