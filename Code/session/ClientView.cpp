#include "session/ClientView.h"

#include <cmath>

#include "Base/Math/Euler.h"
#include "cinematics/Cinematic.h"
#include "graphics/GraphicsSys.h"
#include "session/ClientHost.h"
#include "session/ClientRender.h"
#include "session/EditorClient.h"
#include "types/BaseEntity.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Setting.h"
#include "world/Camera.h"
#include "world/Entity.h"
#include "world/GameRules.h"

namespace {

BoolSetting gGraphicsLighting("Graphics", "Lighting", 0, true);
BoolSetting gGraphicsTextures("Graphics", "Textures", 0, true);
BoolSetting gGraphicsEffects("Graphics", "Effects", 0, true);
BoolSetting gGraphicsPostFx("Graphics", "PostFX", 0, true);
BoolSetting gGraphicsFog("Graphics", "Fog", 0, true);
BoolSetting gGraphicsLightMaps("Graphics", "LightMaps", 0, true);
BoolSetting gGraphicsWireframe("Graphics", "Wireframe", 0, false);

constexpr uint32 kCollisionWiresFlag = 0x20;
constexpr uint32 kShadingFlags = kRenderFlagLighting | kRenderFlagTextures | kRenderFlagPostFx | kRenderFlagBit200 |
                                 kRenderFlagLightMaps;
// The editor camera's pitch limit (degrees) and what replaces a steeper one.
constexpr float kEditorPitchLimit = 75.0f;
constexpr float kEditorDefaultPitch = 5.0f;

BoolSetting* const kShadingSettings[] = {&gGraphicsLighting, &gGraphicsTextures, &gGraphicsPostFx,
                                         &gGraphicsLightMaps};

bool Inside(const Vector& p, const Vector& min, const Vector& max) {
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y && p.z >= min.z && p.z <= max.z;
}

}  // namespace

ViewFlagSettings ViewFlagSettings::Current() {
    ViewFlagSettings settings;
    settings.mLighting = gGraphicsLighting;
    settings.mTextures = gGraphicsTextures;
    settings.mEffects = gGraphicsEffects;
    settings.mPostFx = gGraphicsPostFx;
    settings.mFog = gGraphicsFog;
    settings.mLightMaps = gGraphicsLightMaps;
    settings.mZoneView = RenderDebugSettings::Current().mZoneView;
    return settings;
}

uint32 ComputeInitialViewFlags(const ViewFlagSettings& settings, bool rulesFlag, bool collisionWires) {
    uint32 flags = 0;
    if (rulesFlag) flags |= kRenderFlagRulesView;
    if (settings.mLighting) flags |= kRenderFlagLighting;
    if (settings.mTextures) flags |= kRenderFlagTextures;
    if (settings.mEffects) flags |= kRenderFlagBit8;
    if (settings.mPostFx) flags |= kRenderFlagPostFx;
    if (collisionWires) flags |= kCollisionWiresFlag;
    if (settings.mFog) flags |= kRenderFlagBit200;
    if (settings.mLightMaps) flags |= kRenderFlagLightMaps;
    if (settings.mZoneView) flags = (flags & ~kShadingFlags) | kRenderFlagZoneView;
    return flags;
}

void ClientView::InitViewFlags(ClientHost& host, bool collisionWires) {
    GameRules* rules = host.GetGameRules();
    mViewFlags = ComputeInitialViewFlags(ViewFlagSettings::Current(), rules && rules->QueryViewFlag(), collisionWires);
}

void ClientView::SetViewFlags(uint32 mask, bool on) {
    if (on)
        mViewFlags |= mask;
    else
        mViewFlags &= ~mask;
}

void ClientView::AddSettingListeners(const SettingListener& shading, const SettingListener& wireframe) {
    for (BoolSetting* setting : kShadingSettings) setting->AddListener(shading);
    gGraphicsWireframe.AddListener(wireframe);
}

void ClientView::RemoveSettingListeners(const InlineFunctor& shading, const InlineFunctor& wireframe) {
    for (BoolSetting* setting : kShadingSettings) setting->RemoveListener(shading);
    gGraphicsWireframe.RemoveListener(wireframe);
}

void ClientView::OnShadingSettingChanged() {
    SetViewFlags(kRenderFlagLighting, gGraphicsLighting);
    SetViewFlags(kRenderFlagTextures, gGraphicsTextures);
    SetViewFlags(kRenderFlagPostFx, gGraphicsPostFx);
    SetViewFlags(kRenderFlagLightMaps, gGraphicsLightMaps);
}

void ClientView::OnWireframeChanged(ClientHost& host) {
    GameRules* rules = host.GetGameRules();
    SetViewFlags(kRenderFlagRulesView, rules && rules->QueryViewFlag());
}

void ClientView::SaveEditorCamera(ClientHost& host) {
    EditorClient* editor = host.GetEditorClient();
    Camera* camera = host.GetCamera();
    Vector position(0, 0, 0, 0);
    Vector angles(0, 0, 0, 0);
    if (editor && editor->IsInEditMode() && editor->GetCameraPlacement(position, angles)) {
        if (std::fabs(position.x) <= 1e-6f && std::fabs(position.y) <= 1e-6f && std::fabs(position.z) <= 1e-6f)
            position = Vector(0, 0, 0.001f, 0);
    } else if (camera) {
        position = camera->GetWorldMatrix().GetTranslation();
        const Euler euler = camera->GetWorldMatrix().ToEuler();
        float pitch = euler.pitch;
        if (pitch < -kEditorPitchLimit || pitch > kEditorPitchLimit) pitch = kEditorDefaultPitch;
        angles = Vector(pitch, euler.heading, 0.0f, 0.0f);
        Vector min(-20, -20, -40, 0);
        Vector max(20, 20, 40, 0);
        host.GetZoneBounds(min, max);
        if (!Inside(position, min, max)) {
            position.y = 1.0f;
            if (!Inside(position, min, max)) position.y = (min.y + max.y) * 0.5f;
        }
    }
    mSavedPosition = position;
    mSavedAngles = angles;
    mSavedScope = host.GetHeldObjectScope();
}

void ClientView::ResetEditorCamera() {
    mSavedPosition = Vector(0, 0, 0, 0);
    mSavedAngles = Vector(0, 0, 0, 0);
    mSavedScope = String();
}

void ClientView::SetPeerView(const SmartPtr<Object>& view) { mPeerView = view; }

bool ClientView::IsInEditMode(ClientHost& host) const {
    EditorClient* editor = host.GetEditorClient();
    return editor && editor->IsInEditMode();
}

void ClientView::HandOverToEditor(ClientHost& host) {
    if (!IsInEditMode(host)) return;
    SmartPtr<Object> ours = mPeerView.Lock();
    if (ours.Get() != host.GetCurrentSelectionView().Get()) return;
    host.GetEditorClient()->SetView(ours.Get());
}

void ClientView::ForwardEditorCommand(ClientHost& host) {
    if (IsInEditMode(host)) host.GetEditorClient()->ForwardCommand();
}

void ClientView::SetViewSize(ClientHost& host, int32 width, int32 height) {
    if (width == 0 || height == 0) return;
    if (Camera* camera = host.GetCamera()) camera->SetAspectRatio(float(width) / float(height));
    if (GraphicsSys* graphics = host.GetGraphicsSys()) graphics->ReserveRenderTargetMemory();
}

void ClientView::SetCustomDisplaySettings(ClientHost& host, const DisplaySettings& settings) {
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (!graphics) return;
    graphics->SetDisplaySettings(settings);
    Camera* camera = host.GetCamera();
    uint32 width = 0;
    uint32 height = 0;
    graphics->GetScreenSize(width, height);
    if (camera && width != 0 && height != 0) camera->SetAspectRatio(float(width) / float(height));
}

// ---------------------------------------------------------------------------
// Saved object states.

bool ClientView::WriteObjectState(ClientHost& host, const std::vector<ObjectStateRef>& objects, String& out) const {
    if (!host.GetWorld()) return false;
    out = String();
    if (objects.empty()) return true;
    SmartPtr<Object> object = objects.front().mObject.Lock();
    if (!object && objects.front().mType) ObjectTypeRegistry::Get().CreateInstance(object, objects.front().mType);
    if (!object) return true;
    PropertyTextWriter writer;
    writer.Begin();
    object->SerializeProperties(writer);
    writer.Finish();
    out = writer.GetText();
    return true;
}

void ClientView::ApplyObjectStates(ClientHost& host, const std::vector<ObjectState>& states, bool record) {
    GraphicsSys* graphics = host.GetGraphicsSys();
    if (graphics) graphics->BeginLoadingMode();
    // The edit history belongs to the level editor; without it nothing is
    // recorded.
    (void)record;
    for (const ObjectState& state : states) {
        SmartPtr<Object> object = state.mObject.Lock();
        if (!object) continue;
        PropertyTextReader reader;
        reader.Begin(state.mText, PTF_LENIENT);
        object->SerializeProperties(reader);
        reader.Finish();
        object->OnPropertiesChanged(0);
        host.RelinkObjectIfPending(*object);
        ShowLevelInfoInEditor(host, false);
        if (Entity* entity = ObjectCast<Entity>(object.Get())) {
            WeakPtr<Object> parent;
            entity->GetAttachParent(parent);
            if (parent.Lock()) entity->RebuildLocalMatrix();
            for (const WeakPtr<Object>& child : entity->GetAttachedChildren())
                if (BaseEntity* moved = ObjectCast<BaseEntity>(child.Lock().Get())) moved->TransformChanged();
        }
    }
    if (graphics) graphics->EndLoadingMode();
}

void ClientView::ApplyEditedObjectState(ClientHost& host, Object& object, const String& text) {
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    object.SerializeProperties(reader);
    reader.Finish();
    ShowLevelInfoInEditor(host, false);
}

void ClientView::ShowLevelInfoInEditor(ClientHost& host, bool portsChanged) {
    if (portsChanged) host.HandLevelInfoToHeldObject();
}

Camera* ClientView::GetActiveCamera(ClientHost& host) const {
    EditorClient* editor = host.GetEditorClient();
    if (editor && editor->IsInEditMode()) return editor->GetCamera();
    return host.GetCamera();
}

Object* ClientView::GetViewCamera(ClientHost& host, Cinematic* inputCinematic) const {
    if (inputCinematic && inputCinematic->TakesPlayerInput()) {
        Object* camera = inputCinematic->GetCamera();
        return camera ? camera : inputCinematic;
    }
    return GetActiveCamera(host);
}
