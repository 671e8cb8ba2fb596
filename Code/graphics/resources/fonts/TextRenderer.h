#pragma once
// TextRenderer ("/NE/Types/GraphicsRes/TextRenderer", abstract): the one
// front through which the game, the consoles and the debug views draw and
// measure text. The render system lays glyphs out and hands the quads to a
// TextTarget; NullTextRenderer (below) draws nothing. TextDrawParams
// describes one call.
//
// Font kinds select one of the renderer's default fonts: 0 the game font,
// 1 the debug font, 2 the world debug font.
#include "Base/Math/MathTypes.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Font;

enum TextFontKind : int32 {
    TEXT_FONT_GAME = 0,
    TEXT_FONT_DEBUG = 1,
    TEXT_FONT_WORLD_DEBUG = 2,
};

// What receives the renderer's output (its operations are the render
// system's). A renderer's target is never null: without one set, a target
// that swallows everything stands in.
class TextTarget {
public:
    virtual ~TextTarget() = default;
};

// The per-call description of how a text is drawn.
struct TextDrawParams {
    float mLineSpacing = 0.0f;  // extra distance between lines, font pixels (scaled by mScale)
    int32 mAlignX = 0;          // 0 starts at x, 1 centres on x, 2 ends at x
    int32 mAlignY = 0;          // 0 none, 1 moved by half the block's height, 2 by all of it
    float mScale = 1.0f;
    int32 mBoxMode = 0;  // non-zero: laid out in mBox (when right > left)
    float mBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, top, right, bottom
    SmartPtr<Object> mAnimPlayer;  // handed to the target with markers and key icons
    Color mColor = Color(255, 255, 255, 255);
    RenamedRes mFont;  // a Font; empty lets the operation choose
    bool mSnapToPixels = true;  // screen text: pen rounded down at the start and each line break
    bool mTags = true;          // "<" opens a key tag
    Font* mResolvedFont = nullptr;  // set by the renderer: the font it used

    TextDrawParams() = default;
    TextDrawParams(const TextDrawParams&) = delete;
    TextDrawParams& operator=(const TextDrawParams&) = delete;
    // Releases mFont, then mAnimPlayer.
    ~TextDrawParams();

    // Copies every field but the two references (mAnimPlayer, mFont) into
    // out, mResolvedFont included; returns out.
    TextDrawParams& CopyValues(TextDrawParams& out) const;
};

// A markup-tag resolver: asked for tags the renderer's key tables lack.
class TextTagCallback {
public:
    virtual ~TextTagCallback() = default;
    virtual TextTagCallback* Clone() const = 0;
    virtual bool IsActive() const = 0;
    // True with the text when the tag is resolved.
    virtual bool Resolve(const String& tag, String& text) const = 0;
};

class TextRenderer : public Object {
    NS_DECLARE_CLASS(TextRenderer, Object)
public:
    TextRenderer();
    ~TextRenderer() override;

    // An empty handle selects the target that swallows every draw.
    virtual void SetTarget(const SmartPtr<TextTarget>& target) = 0;
    // Never null.
    virtual TextTarget* GetTarget() = 0;
    // Keeps a copy of the callback (Clone); null keeps none.
    virtual void SetTagCallback(const TextTagCallback* callback) = 0;
    virtual void DrawTextAt(const String& text, int32 x, int32 y, TextDrawParams& params) = 0;
    virtual void DrawTextAt(const String& text, int32 x, int32 y, Color color, float scale) = 0;
    virtual void DrawText(const String& text, float x, float y, TextDrawParams& params) = 0;
    virtual void DrawText(const String& text, float x, float y, Color color, float scale) = 0;
    // Without a font in params: the debug font when debugFont is set, else the game font.
    virtual void DrawTextOn(TextTarget* target, const String& text, float x, float y, bool debugFont,
                            TextDrawParams& params) = 0;
    // Without a font in params: the font of the kind.
    virtual void DrawTextAtOn(TextTarget* target, const String& text, int32 x, int32 y, int32 fontKind,
                              TextDrawParams& params) = 0;
    // The font of the kind, whatever params names.
    virtual void DrawText3DOn(TextTarget* target, const String& text, const Matrix44& transform, int32 fontKind,
                              TextDrawParams& params) = 0;
    // The params' font, else the game font.
    virtual void DrawText3DOn(TextTarget* target, const String& text, const Matrix44& transform,
                              TextDrawParams& params) = 0;
    // With the params' font, else the debug font; truncated toward zero.
    virtual void MeasureText(int32& width, int32& height, const String& text, TextDrawParams& params) = 0;
    // With the font of the kind; 0, 0 for empty text.
    virtual void MeasureText(int32& width, int32& height, const String& text, int32 fontKind,
                             TextDrawParams& params) = 0;
    // 0, 0 for empty text; otherwise measured only with a loaded font named
    // by params, else width and height are left as they were.
    virtual void MeasureText(float& width, float& height, const String& text, TextDrawParams& params) = 0;
    virtual void GetDefaultFont(RenamedRes& out, bool debug) = 0;
    virtual void SetKeyIcons(bool on) = 0;
    // The key tables' text of a tag; empty when neither table holds it.
    virtual String FindKeyText(const String& tag) = 0;

    // The forwarding operations: the current target first (GetTarget once).
    void DrawText(const String& text, float x, float y, bool debugFont, TextDrawParams& params) {
        TextTarget* target = GetTarget();
        DrawTextOn(target, text, x, y, debugFont, params);
    }
    void DrawText3D(const String& text, const Matrix44& transform, TextDrawParams& params) {
        TextTarget* target = GetTarget();
        DrawText3DOn(target, text, transform, params);
    }
    void DrawTextAt(const String& text, int32 x, int32 y, int32 fontKind, TextDrawParams& params) {
        TextTarget* target = GetTarget();
        DrawTextAtOn(target, text, x, y, fontKind, params);
    }
};

// The renderer without a render system: nothing is drawn; measures are 0
// (the float measure leaves its outputs as they were, no font being
// loaded); it keeps its target, tag callback and key-icon switch.
class NullTextRenderer : public TextRenderer {
    NS_DECLARE_CLASS(NullTextRenderer, TextRenderer)
public:
    NullTextRenderer();
    ~NullTextRenderer() override;

    void SetTarget(const SmartPtr<TextTarget>& target) override;
    TextTarget* GetTarget() override;
    void SetTagCallback(const TextTagCallback* callback) override;
    void DrawTextAt(const String& text, int32 x, int32 y, TextDrawParams& params) override;
    void DrawTextAt(const String& text, int32 x, int32 y, Color color, float scale) override;
    void DrawText(const String& text, float x, float y, TextDrawParams& params) override;
    void DrawText(const String& text, float x, float y, Color color, float scale) override;
    void DrawTextOn(TextTarget* target, const String& text, float x, float y, bool debugFont,
                    TextDrawParams& params) override;
    void DrawTextAtOn(TextTarget* target, const String& text, int32 x, int32 y, int32 fontKind,
                      TextDrawParams& params) override;
    void DrawText3DOn(TextTarget* target, const String& text, const Matrix44& transform, int32 fontKind,
                      TextDrawParams& params) override;
    void DrawText3DOn(TextTarget* target, const String& text, const Matrix44& transform,
                      TextDrawParams& params) override;
    void MeasureText(int32& width, int32& height, const String& text, TextDrawParams& params) override;
    void MeasureText(int32& width, int32& height, const String& text, int32 fontKind,
                     TextDrawParams& params) override;
    void MeasureText(float& width, float& height, const String& text, TextDrawParams& params) override;
    void GetDefaultFont(RenamedRes& out, bool debug) override;
    void SetKeyIcons(bool on) override { mKeyIcons = on; }
    String FindKeyText(const String& tag) override;

    using TextRenderer::DrawText;
    using TextRenderer::DrawTextAt;

    bool GetKeyIcons() const { return mKeyIcons; }
    const TextTagCallback* GetTagCallback() const { return mTagCallback; }

private:
    SmartPtr<TextTarget> mTarget;
    TextTagCallback* mTagCallback = nullptr;
    bool mKeyIcons = false;
};
