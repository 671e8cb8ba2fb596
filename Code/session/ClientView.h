#pragma once
// ClientView: the client as the game's view: the render flag word that the
// graphics settings and debug commands toggle, the editor camera it saves
// when the level editor is switched, the view object the level editor works
// in, and the view size. The client owns one and forwards to it.
#include <vector>

#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "Base/Callback.h"

class Camera;
class Cinematic;
class ClientHost;
class Object;
class ObjectType;
struct DisplaySettings;
// A setting's listener (types/Setting.h).
using SettingListener = SmartCallback0<void>;

// An object of the level editor's selection: the object (gone when it was
// deleted) and its type.
struct ObjectStateRef {
    WeakPtr<Object> mObject;
    ObjectType* mType = nullptr;
};
// A saved state to apply: the object and its property text.
struct ObjectState {
    WeakPtr<Object> mObject;
    String mText;
};

// The graphics settings behind the view flags.
struct ViewFlagSettings {
    bool mLighting = true;
    bool mTextures = true;
    bool mEffects = true;
    bool mPostFx = true;
    bool mFog = true;
    bool mLightMaps = true;
    bool mZoneView = false;
    static ViewFlagSettings Current();
};

// The view flags a client starts with: one bit per setting, the game-rules
// bit, the collision-wire toggle; the zone view replaces the shading bits.
uint32 ComputeInitialViewFlags(const ViewFlagSettings& settings, bool rulesFlag, bool collisionWires);

class ClientView {
public:
    // ---- view flags ----
    void InitViewFlags(ClientHost& host, bool collisionWires);
    void SetViewFlags(uint32 mask, bool on);
    bool HasViewFlags(uint32 mask) const { return (mViewFlags & mask) == mask; }
    uint32 GetViewFlags() const { return mViewFlags; }
    // Listeners of the owner: one for the lighting, texture, post-processing
    // and light-map settings (it calls OnShadingSettingChanged), one for the
    // wireframe setting (OnWireframeChanged).
    static void AddSettingListeners(const SettingListener& shading, const SettingListener& wireframe);
    static void RemoveSettingListeners(const InlineFunctor& shading, const InlineFunctor& wireframe);
    // Copies the four settings into their bits.
    void OnShadingSettingChanged();
    // Bit 0x1 becomes the game rules' answer; clear without rules.
    void OnWireframeChanged(ClientHost& host);

    // ---- the editor camera ----
    void SaveEditorCamera(ClientHost& host);
    void ResetEditorCamera();
    const Vector& GetSavedPosition() const { return mSavedPosition; }
    // Pitch, yaw, roll in degrees.
    const Vector& GetSavedAngles() const { return mSavedAngles; }
    const String& GetSavedScope() const { return mSavedScope; }

    // ---- the level editor's view ----
    void SetPeerView(const SmartPtr<Object>& view);
    const WeakPtr<Object>& GetPeerView() const { return mPeerView; }
    // After activation or a refresh: the editor, in edit mode, works in our
    // view when it is the selection views' current one.
    void HandOverToEditor(ClientHost& host);
    bool IsInEditMode(ClientHost& host) const;
    void ForwardEditorCommand(ClientHost& host);

    // ---- saved object states of the level editor ----
    // The saved state (property text) of the first entry; an entry whose
    // object is gone writes a new object of its type. False without a
    // world.
    bool WriteObjectState(ClientHost& host, const std::vector<ObjectStateRef>& objects, String& out) const;
    // Applies saved states in order: each object reads its text, is told its
    // properties changed and relinked; an entity attached to a parent
    // rebuilds its local placement and flags its children moved.
    void ApplyObjectStates(ClientHost& host, const std::vector<ObjectState>& states, bool record);
    // One edited object's state (the replication's edit-mode callback).
    void ApplyEditedObjectState(ClientHost& host, Object& object, const String& text);
    // With the flag: the selection views' held object is handed the level
    // information.
    void ShowLevelInfoInEditor(ClientHost& host, bool portsChanged);

    // ---- cameras ----
    // The editor's camera in edit mode, else the world's.
    Camera* GetActiveCamera(ClientHost& host) const;
    // What the player looks through: the camera of a cinematic that holds
    // and takes the input (the cinematic itself without one), else the
    // active camera; null without any.
    Object* GetViewCamera(ClientHost& host, Cinematic* inputCinematic) const;

    // A non-zero view size: the camera's aspect ratio and the render
    // targets follow.
    void SetViewSize(ClientHost& host, int32 width, int32 height);

    // The script's display settings: handed to the graphics system; the
    // camera takes the back buffer's aspect ratio.
    void SetCustomDisplaySettings(ClientHost& host, const DisplaySettings& settings);

private:
    uint32 mViewFlags = 0;
    Vector mSavedPosition{0, 0, 0, 0};
    Vector mSavedAngles{0, 0, 0, 0};
    String mSavedScope;
    WeakPtr<Object> mPeerView;
};
