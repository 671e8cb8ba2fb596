#include "graphics/resources/fonts/TextRenderer.h"

NS_IMPLEMENT_ABSTRACT_CLASS(TextRenderer, Object, "/NE/Types/GraphicsRes/")
NS_IMPLEMENT_CLASS(NullTextRenderer, TextRenderer, "/NE/Types/GraphicsRes/")

namespace {

// The target that stands in when none is set: it takes nothing.
TextTarget& SwallowingTextTarget() {
    static TextTarget target;
    return target;
}

}  // namespace

TextDrawParams::~TextDrawParams() {
    mFont.Reset();
    mAnimPlayer = SmartPtr<Object>();
}

TextDrawParams& TextDrawParams::CopyValues(TextDrawParams& out) const {
    out.mLineSpacing = mLineSpacing;
    out.mAlignX = mAlignX;
    out.mAlignY = mAlignY;
    out.mScale = mScale;
    out.mBoxMode = mBoxMode;
    for (int32 i = 0; i < 4; ++i) out.mBox[i] = mBox[i];
    out.mColor = mColor;
    out.mSnapToPixels = mSnapToPixels;
    out.mTags = mTags;
    out.mResolvedFont = mResolvedFont;
    return out;
}

TextRenderer::TextRenderer() = default;
TextRenderer::~TextRenderer() = default;

NullTextRenderer::NullTextRenderer() = default;

NullTextRenderer::~NullTextRenderer() { delete mTagCallback; }

void NullTextRenderer::SetTarget(const SmartPtr<TextTarget>& target) { mTarget = target; }

TextTarget* NullTextRenderer::GetTarget() {
    TextTarget* target = mTarget.Get();
    return target ? target : &SwallowingTextTarget();
}

void NullTextRenderer::SetTagCallback(const TextTagCallback* callback) {
    if (callback == mTagCallback) return;
    TextTagCallback* copy = callback ? callback->Clone() : nullptr;
    delete mTagCallback;
    mTagCallback = copy;
}

void NullTextRenderer::DrawTextAt(const String& text, int32 x, int32 y, TextDrawParams& params) {
    DrawTextAtOn(GetTarget(), text, x, y, TEXT_FONT_DEBUG, params);
}

void NullTextRenderer::DrawTextAt(const String& text, int32 x, int32 y, Color color, float scale) {
    TextDrawParams params;
    params.mColor = color;
    params.mScale = scale;
    DrawTextAt(text, x, y, params);
}

void NullTextRenderer::DrawText(const String& text, float x, float y, TextDrawParams& params) {
    DrawTextOn(GetTarget(), text, x, y, true, params);
}

void NullTextRenderer::DrawText(const String& text, float x, float y, Color color, float scale) {
    TextDrawParams params;
    params.mColor = color;
    params.mScale = scale;
    DrawText(text, x, y, params);
}

// Without fonts nothing is drawn, and no font is used.
void NullTextRenderer::DrawTextOn(TextTarget*, const String&, float, float, bool, TextDrawParams& params) {
    params.mResolvedFont = nullptr;
}
void NullTextRenderer::DrawTextAtOn(TextTarget*, const String&, int32, int32, int32, TextDrawParams& params) {
    params.mResolvedFont = nullptr;
}
void NullTextRenderer::DrawText3DOn(TextTarget*, const String&, const Matrix44&, int32, TextDrawParams& params) {
    params.mResolvedFont = nullptr;
}
void NullTextRenderer::DrawText3DOn(TextTarget*, const String&, const Matrix44&, TextDrawParams& params) {
    params.mResolvedFont = nullptr;
}

void NullTextRenderer::MeasureText(int32& width, int32& height, const String&, TextDrawParams&) {
    width = 0;
    height = 0;
}

void NullTextRenderer::MeasureText(int32& width, int32& height, const String&, int32, TextDrawParams&) {
    width = 0;
    height = 0;
}

void NullTextRenderer::MeasureText(float& width, float& height, const String& text, TextDrawParams&) {
    if (text.Length() != 0) return;  // no loaded font: left as they were
    width = 0.0f;
    height = 0.0f;
}

void NullTextRenderer::GetDefaultFont(RenamedRes& out, bool) { out.Reset(); }

String NullTextRenderer::FindKeyText(const String&) { return String(); }
