#pragma once
// WinRect ("/NE/Types/WinRes/WinRect"): a saved window placement. Placements
// are named instances in the editor configuration file "/Configs/Editor.cfg",
// one entry per window; LoadWindowPlacement makes the object from its entry
// and Save writes the object's text back into the entry.
#include "App/WinRes/WinPlatform.h"
#include "Base/SmartPtr.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class String;

// The editor configuration file that holds the placements.
constexpr const char* kEditorConfigPath = "/Configs/Editor.cfg";

class WinRect : public Object {
    NS_DECLARE_CLASS(WinRect, Object)
public:
    WinRect() = default;

    void SerializeProperties(Archive& archive) override;

    void SetPosition(int32 x, int32 y);
    void SetSize(int32 width, int32 height);
    void SetMaximized(bool maximized);
    // The object's text becomes its named type's text (the configuration
    // entry), which is then applied again; clears the dirty flag.
    void Save();
    // Centres the window in the primary work area (the size is kept).
    void CenterInWorkArea();
    // Moves the window onto the work area of its nearest monitor when it
    // lies outside, and saves when it moved.
    void ClampToMonitor();
    // True when the window needs no move on its nearest monitor's work area.
    bool IsOnScreen() const;
    WinRectI GetRect() const { return WinRectI{mPosX, mPosY, mPosX + mSizeX, mPosY + mSizeY}; }
    bool IsDirty() const { return mDirtyFlag; }

    int32 mPosX = 0;
    int32 mPosY = 0;
    int32 mSizeX = 0;
    int32 mSizeY = 0;
    bool mMaximized = false;
    bool mDocked = false;
    bool mVisible = true;
    bool mDirtyFlag = false;
};

// The placement of a path (an entry of "/Configs/Editor.cfg", or a named
// placement whose last path component names the entry), created from the
// defaults when missing or unusable. The handle holds a WinRect (read it
// with ObjectCast<WinRect>); null only when the registry refuses the path.
SmartPtr<Object> LoadWindowPlacement(const String& path);

// Moves r onto the work area w (keeping its size) by the placement rules:
// top edge onto the work area, then back from below, from the left and from
// the right. True when r moved.
bool KeepRectInWorkArea(WinRectI& r, const WinRectI& w);
// True when KeepRectInWorkArea would not move the rectangle against that
// monitor's work area (false for an unknown monitor).
bool IsRectOnMonitor(int32 monitor, const WinRectI& rect);
uint32 GetWindowStyle(WinHandle window);
uint32 GetWindowExStyle(WinHandle window);
