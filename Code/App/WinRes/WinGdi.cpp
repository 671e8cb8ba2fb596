#include "App/WinRes/WinGdi.h"

#include <cstdio>
#include <cstring>

#include "Base/Platform/ChildProcess.h"
#include "App/WinRes/FontFace.h"
#include "types/Archive.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(WinClass, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinFont, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinColor, ResourceBase, "/NE/Types/WinRes/")
NS_IMPLEMENT_CLASS(WinColorSet, ResourceBase, "/NE/Types/WinRes/")

namespace {

// A failed OnLoaded leaves the resource unusable for the resource manager.

void SerializeColorRef(Archive& archive, PropertyDecl& decl, TypeRes& reference) {
    archive.SetPropertyName(&decl);
    SerializeTypeRes(archive, reference, WinColor::GetTypeDesc());
}

}  // namespace

bool EnsureResourceLoaded(const RenamedRes& reference) {
    ResourceBase* resource = reference.GetAs<ResourceBase>();
    if (!resource) return false;
    const int32 state = resource->GetState();
    if (state == kResourceUnloaded || state == kResourceLoading) resource->Load();
    return resource->GetState() == kResourceLoaded;
}

// ---------------------------------------------------------------------------
// WinClass

WinClass::WinClass() { mClassName[0] = 0; }

WinClass::~WinClass() {
    if (IsRegistered()) WinClass::ReleaseData();
    if (mWndClass.mBackground) WinPlatform::DeleteObject(mWndClass.mBackground);
}

void WinClass::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    NS_PROPERTY(archive, mAcceptsDoubleClicks, "");
    static constinit PropertyDecl sBackground = PropertyDecl::Member("mBackgroundColor", "");
    SerializeColorRef(archive, sBackground, mBackgroundColor);
}

WinWindowProc WinClass::GetWindowProc() const { return nullptr; }

bool WinClass::LoadHandles() {
    WinWindowProc proc = GetWindowProc();
    if (!proc) return false;
    // The class name is the object's full name, cut to 255 characters.
    const String name = GetFullName();
    std::snprintf(mClassName, sizeof(mClassName), "%s", name.CStr());
    mWndClass = WndClassRecord();
    mWndClass.mProc = proc;
    mWndClass.mInstance = GetInstanceHandle();
    mWndClass.mClassName = mClassName;
    if (mAcceptsDoubleClicks) mWndClass.mStyle |= kWinClassDoubleClicks;
    if (mBackgroundColor.GetObject()) {
        if (EnsureResourceLoaded(mBackgroundColor)) {
            if (WinColor* color = mBackgroundColor.GetAs<WinColor>()) mWndClass.mBackground = color->CreateBrush();
        }
    }
    WinPlatform::ClassInfo info;
    info.mStyle = mWndClass.mStyle;
    info.mProc = proc;
    info.mBackground = mWndClass.mBackground;
    WinPlatform::RegisterWindowClass(mClassName, info);  // an existing class of that name stays as it is
    return true;
}

void WinClass::OnLoaded() { FinishLoad(*this, LoadHandles()); }

void WinClass::ReleaseData() {
    if (IsRegistered()) {
        WinPlatform::UnregisterWindowClass(mClassName);
        mClassName[0] = 0;
    }
    ResourceBase::ReleaseData();
}

WinHandle WinClass::CreateWindow(uint32 exStyle, const char* title, uint32 style, const WinRectI& rect,
                                 WinHandle parent, uint64 menu, void* param) {
    if (mState == kResourceUnloaded || mState == kResourceLoading) Load();
    if (!IsRegistered()) return 0;
    return WinPlatform::CreateWindow(exStyle, mClassName, title, style, rect, parent, menu, param);
}

// ---------------------------------------------------------------------------
// WinFont

WinFont::WinFont() : mFace("Microsoft Sans Serif") {}

WinFont::~WinFont() { delete mFont; }

void WinFont::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    NS_PROPERTY(archive, mFace, "The font name");
    NS_PROPERTY(archive, mPoint, "The height [pixels]", PropRange(4.0f, 32.0f));
    NS_PROPERTY(archive, mWeight, "The weight [boldness]", PropRange(100.0f, 900.0f));
}

bool WinFont::LoadHandles() {
    delete mFont;
    mFont = nullptr;
    mCreatedHeight = 0;
    const int32 pixels = WinPlatform::MulDiv(mPoint, WinPlatform::GetScreenDpiY(), 72);
    if (pixels <= 0) return false;
    FontFace* font = new FontFace();
    font->SetWeight(mWeight);
    if (!font->Open(FontFace::FindFontFile(mFace.CStr())) || !font->SetCharHeight(pixels)) {
        delete font;
        return false;
    }
    mFont = font;
    mCreatedHeight = -pixels;
    return true;
}

void WinFont::OnLoaded() { FinishLoad(*this, LoadHandles()); }

// ---------------------------------------------------------------------------
// WinColor

WinColor::~WinColor() {
    if (mBrush) WinPlatform::DeleteObject(mBrush);
    if (mPen) WinPlatform::DeleteObject(mPen);
}

void WinColor::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    NS_PROPERTY(archive, mColor, "");
}

bool WinColor::LoadHandles() {
    if (mBrush) WinPlatform::DeleteObject(mBrush);
    if (mPen) WinPlatform::DeleteObject(mPen);
    mBrush = WinPlatform::CreateSolidBrush(GetRgb());
    mPen = WinPlatform::CreatePen(GetRgb(), 1);
    return mBrush && mPen;
}

WinHandle WinColor::CreateBrush() const { return WinPlatform::CreateSolidBrush(GetRgb()); }

void WinColor::OnLoaded() { FinishLoad(*this, LoadHandles()); }

// ---------------------------------------------------------------------------
// WinColorSet

void WinColorSet::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    static constinit PropertyDecl sEnabled = PropertyDecl::Member("mEnabled", "The foreground color when enabled");
    static constinit PropertyDecl sDisabled = PropertyDecl::Member("mDisabled", "The foreground color when disabled");
    static constinit PropertyDecl sBackground = PropertyDecl::Member("mBackground", "The background color");
    SerializeColorRef(archive, sEnabled, mEnabled);
    SerializeColorRef(archive, sDisabled, mDisabled);
    SerializeColorRef(archive, sBackground, mBackground);
}

bool WinColorSet::LoadHandles() {
    const TypeRes* colours[3] = {&mEnabled, &mDisabled, &mBackground};
    for (const TypeRes* colour : colours)
        if (!EnsureResourceLoaded(*colour)) return false;
    return true;
}

void WinColorSet::OnLoaded() { FinishLoad(*this, LoadHandles()); }
