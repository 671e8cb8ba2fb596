#pragma once
// Window classes, fonts and colours as resources ("/NE/Types/WinRes/"):
// WinClass, WinFont, WinColor, WinColorSet. Each makes its system object when
// the resource manager finishes loading it (OnLoaded); a failure there marks
// the resource failed (state 1). LoadHandles runs the same work and reports
// the result.
#include "App/WinRes/WinPlatform.h"
#include "Base/Math/MathTypes.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "resources/ResourceRef.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

class FontFace;

// Loads a referenced resource whose load is pending (states 2 and 3) and
// tells whether it is loaded (state 4). False for an empty reference.
bool EnsureResourceLoaded(const RenamedRes& reference);

// Window-class record kept for the registered class.
struct WndClassRecord {
    uint32 mStyle = 0;
    WinWindowProc mProc = nullptr;
    int32 mClassExtra = 0;
    int32 mWindowExtra = 0;
    void* mInstance = nullptr;
    WinHandle mIcon = 0;
    WinHandle mCursor = 0;
    WinHandle mBackground = 0;
    const char* mMenuName = nullptr;
    const char* mClassName = nullptr;
};

class WinClass : public ResourceBase {
    NS_DECLARE_CLASS(WinClass, ResourceBase)
public:
    WinClass();
    ~WinClass() override;

    void SerializeProperties(Archive& archive) override;
    void OnLoaded() override;
    void ReleaseData() override;
    // The window procedure of the class; none here (classes of windows
    // derive from WinClass and return theirs).
    virtual WinWindowProc GetWindowProc() const;

    // Registers the class; false without a window procedure.
    bool LoadHandles();
    bool IsRegistered() const { return mClassName[0] != 0; }
    const char* GetClassNameText() const { return mClassName; }
    // A window of this class (the class is loaded first when pending); 0 on failure.
    WinHandle CreateWindow(uint32 exStyle, const char* title, uint32 style, const WinRectI& rect, WinHandle parent,
                           uint64 menu, void* param);

    WndClassRecord mWndClass;
    char mClassName[256];
    bool mAcceptsDoubleClicks = false;
    TypeRes mBackgroundColor;
};

class WinFont : public ResourceBase {
    NS_DECLARE_CLASS(WinFont, ResourceBase)
public:
    WinFont();
    ~WinFont() override;

    void SerializeProperties(Archive& archive) override;
    void OnLoaded() override;
    // Creates the font: character height of mPoint * screen dpi / 72 pixels.
    bool LoadHandles();
    FontFace* GetFont() const { return mFont; }
    // The signed height the font was created with (minus the pixel height).
    int32 GetCreatedHeight() const { return mCreatedHeight; }

    FontFace* mFont = nullptr;
    int32 mCreatedHeight = 0;
    String mFace;
    int32 mPoint = 12;
    int32 mWeight = 400;
};

class WinColor : public ResourceBase {
    NS_DECLARE_CLASS(WinColor, ResourceBase)
public:
    WinColor() = default;
    ~WinColor() override;

    void SerializeProperties(Archive& archive) override;
    void OnLoaded() override;
    // New brush and pen of the colour (alpha ignored); true when both exist.
    bool LoadHandles();
    // A new solid brush of the colour owned by the caller.
    WinHandle CreateBrush() const;
    uint32 GetRgb() const { return (uint32(mColor.r) << 16) | (uint32(mColor.g) << 8) | mColor.b; }

    Color mColor;
    WinHandle mBrush = 0;
    WinHandle mPen = 0;
};

class WinColorSet : public ResourceBase {
    NS_DECLARE_CLASS(WinColorSet, ResourceBase)
public:
    void SerializeProperties(Archive& archive) override;
    void OnLoaded() override;
    // True when all three colours are loaded (pending ones are loaded now).
    bool LoadHandles();

    TypeRes mEnabled;
    TypeRes mDisabled;
    TypeRes mBackground;
};

// Ends a resource load: a failed one leaves the resource marked failed.
inline void FinishLoad(ResourceBase& resource, bool ok) {
    if (!ok) resource.SetState(kResourceFailed);
}
