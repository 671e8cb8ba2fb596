#include "App/WinRes/WinRect.h"

#include <cstring>

#include "Base/String.h"
#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"
#include "types/TypeBuild.h"

NS_IMPLEMENT_CLASS(WinRect, Object, "/NE/Types/WinRes/")

namespace {

constexpr uint32 kPlacementTextOptions = ObjectTypeRegistry::kTextForCompare;  // 0x48000003
// Flags set on placement entries made by LoadWindowPlacement.
constexpr uint16 kPlacementTypeFlags = 2;

// The whole property text of an object, as the registry writes default texts.
void WriteWholeText(Object* object, String& out) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    const bool wasWriting = registry.IsWritingTypeText();
    registry.SetWritingTypeText(true);
    PropertyTextWriter writer(kPlacementTextOptions);
    writer.Begin();
    SerializeObject(object, writer, true);
    writer.Finish();
    out = writer.GetText();
    registry.SetWritingTypeText(wasWriting);
}

}  // namespace

void WinRect::SerializeProperties(Archive& archive) {
    Object::SerializeProperties(archive);
    NS_PROPERTY(archive, mPosX, "");
    NS_PROPERTY(archive, mPosY, "");
    NS_PROPERTY(archive, mSizeX, "");
    NS_PROPERTY(archive, mSizeY, "");
    NS_PROPERTY(archive, mMaximized, "");
    NS_PROPERTY(archive, mVisible, "");
    NS_PROPERTY(archive, mDocked, "");
}

void WinRect::SetPosition(int32 x, int32 y) {
    mPosX = x;
    mPosY = y;
    mDirtyFlag = true;
}

void WinRect::SetSize(int32 width, int32 height) {
    mSizeX = width;
    mSizeY = height;
    mDirtyFlag = true;
}

void WinRect::SetMaximized(bool maximized) {
    mMaximized = maximized;
    mDirtyFlag = true;
}

void WinRect::Save() {
    ObjectType* type = GetType();
    // Only a named entry takes the text: writing into the WinRect class
    // itself would change the defaults of every placement.
    if (type && type->IsNamed()) {
        String text;
        WriteWholeText(this, text);
        ObjectTypeRegistry::Get().SetTypeText(type, text, true);
    }
    mDirtyFlag = false;
}

void WinRect::CenterInWorkArea() {
    WinRectI w;
    if (!WinPlatform::GetPrimaryWorkArea(w)) return;
    const int32 x = (w.right - mSizeX - w.left) / 2;
    const int32 y = (w.bottom - mSizeY - w.top) / 2;
    mPosX = x > w.left ? x : w.left;
    mPosY = y > w.top ? y : w.top;
    mDirtyFlag = true;
}

void WinRect::ClampToMonitor() {
    WinRectI r = GetRect();
    WinRectI w;
    if (!WinPlatform::GetMonitorWorkArea(WinPlatform::FindNearestMonitor(r), w)) return;
    if (!KeepRectInWorkArea(r, w)) return;
    mPosX = r.left;
    mPosY = r.top;
    mDirtyFlag = true;
    Save();
}

bool WinRect::IsOnScreen() const {
    const WinRectI r = GetRect();
    return IsRectOnMonitor(WinPlatform::FindNearestMonitor(r), r);
}

bool KeepRectInWorkArea(WinRectI& r, const WinRectI& w) {
    bool moved = false;
    auto shift = [&r](int32 dx, int32 dy) {
        r.left += dx;
        r.right += dx;
        r.top += dy;
        r.bottom += dy;
    };
    if (w.top > r.top) {
        shift(0, w.top - r.top);
        moved = true;
    }
    if (w.bottom < r.top) {
        shift(0, w.bottom - r.bottom);
        moved = true;
    }
    if (w.left > r.right) {
        shift(w.left - r.left, 0);
        moved = true;
    }
    if (w.right < r.left) {
        shift(w.right - r.right, 0);
        moved = true;
    }
    return moved;
}

bool IsRectOnMonitor(int32 monitor, const WinRectI& rect) {
    WinRectI w;
    if (!WinPlatform::GetMonitorWorkArea(monitor, w)) return false;
    WinRectI r = rect;
    return !KeepRectInWorkArea(r, w);
}

uint32 GetWindowStyle(WinHandle window) { return WinPlatform::GetWindowStyle(window); }
uint32 GetWindowExStyle(WinHandle window) { return WinPlatform::GetWindowExStyle(window); }

SmartPtr<Object> LoadWindowPlacement(const String& path) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    ObjectType* const rectClass = WinRect::GetTypeDesc();
    String entryPath;
    ObjectType* defaultType = rectClass;
    if (std::strstr(path.CStr(), "/Editor.cfg/")) {
        entryPath = path;
    } else {
        const int32 slash = path.FindLastChar('/');
        entryPath = String(kEditorConfigPath) + (slash >= 0 ? path.Substr(uint32(slash), path.Length() - uint32(slash))
                                                            : String("/") + path);
        // A placement name that names nothing falls back to the class defaults.
        ObjectType* named = registry.FindType(path);
        if (named && named->IsA(rectClass)) defaultType = named;
    }

    ObjectType* entry = registry.FindType(entryPath);
    if (entry && !entry->IsA(rectClass)) entry = nullptr;  // not a placement: replaced below
    if (entry && !entry->IsBuilt()) registry.BuildType(entry);
    if (!defaultType->IsBuilt()) registry.BuildType(defaultType);

    String defaultText;
    {
        SmartPtr<Object> defaults;
        registry.CreateInstance(defaults, defaultType);
        if (defaults.IsValid()) WriteWholeText(defaults.Get(), defaultText);
    }

    SmartPtr<Object> result;
    if (entry) {
        bool usable = entry->IsBuilt() && !entry->IsFailed();
        if (!usable) usable = registry.BuildTypeFromText(entry, defaultText);
        if (usable) {
            registry.CreateInstance(result, entry);
            WinRect* rect = ObjectCast<WinRect>(result.Get());
            if (rect) {
                if (rect->IsOnScreen()) return result;
                rect->ClampToMonitor();
                if (rect->IsOnScreen()) return result;
            }
            result.Reset();
        } else {
            registry.CreateInstance(result, defaultType);
            return result;
        }
    }

    // No usable entry: a new one from the defaults, docked and not yet saved.
    ObjectType* type = registry.FindOrCreateType(entryPath, rectClass, kPlacementTypeFlags, 0, false);
    if (!type) return SmartPtr<Object>();
    if (!type->IsA(rectClass)) {
        // An entry of another class holds the name: use the defaults unsaved.
        registry.CreateInstance(result, defaultType);
        return result;
    }
    registry.SetTypeText(type, defaultText, true);
    registry.CreateInstance(result, type);
    WinRect* rect = ObjectCast<WinRect>(result.Get());
    if (!rect) return SmartPtr<Object>();
    rect->mDocked = true;
    rect->mDirtyFlag = true;
    if (!rect->IsOnScreen()) rect->CenterInWorkArea();
    return result;
}
