#include "graphics/resources/fonts/TextRenderer.h"

#include <gtest/gtest.h>

#include "Base/Math/Matrix.h"
#include "types/Object.h"

namespace textrenderertest {

class CountingTagCallback : public TextTagCallback {
public:
    explicit CountingTagCallback(int32* copies) : mCopies(copies) {}
    TextTagCallback* Clone() const override {
        ++*mCopies;
        return new CountingTagCallback(mCopies);
    }
    bool IsActive() const override { return true; }
    bool Resolve(const String&, String& text) const override {
        text = "X";
        return true;
    }

private:
    int32* mCopies;
};

class RecordingTextTarget : public TextTarget {};

TEST(TextDrawParamsValues, DefaultsAndCopyValuesLeaveTheReferences) {
    TextDrawParams params;
    EXPECT_EQ(params.mScale, 1.0f);
    EXPECT_EQ(params.mColor.r, 255);
    EXPECT_EQ(params.mColor.a, 255);
    EXPECT_TRUE(params.mSnapToPixels);
    EXPECT_TRUE(params.mTags);
    EXPECT_EQ(params.mResolvedFont, nullptr);

    params.mLineSpacing = 2.0f;
    params.mAlignX = 1;
    params.mAlignY = 2;
    params.mScale = 3.0f;
    params.mBoxMode = 1;
    params.mBox[2] = 40.0f;
    params.mColor = Color(1, 2, 3, 4);
    params.mSnapToPixels = false;
    params.mTags = false;
    params.mResolvedFont = reinterpret_cast<Font*>(0x10);
    params.mAnimPlayer = NewObject<Object>(Object::GetTypeDesc());
    TextDrawParams copy;
    EXPECT_EQ(&params.CopyValues(copy), &copy);
    EXPECT_EQ(copy.mLineSpacing, 2.0f);
    EXPECT_EQ(copy.mAlignX, 1);
    EXPECT_EQ(copy.mAlignY, 2);
    EXPECT_EQ(copy.mScale, 3.0f);
    EXPECT_EQ(copy.mBoxMode, 1);
    EXPECT_EQ(copy.mBox[2], 40.0f);
    EXPECT_EQ(copy.mColor.g, 2);
    EXPECT_FALSE(copy.mSnapToPixels);
    EXPECT_FALSE(copy.mTags);
    EXPECT_EQ(copy.mResolvedFont, params.mResolvedFont);
    EXPECT_EQ(copy.mAnimPlayer.Get(), nullptr);  // the references stay with the caller
    EXPECT_NE(params.mAnimPlayer.Get(), nullptr);
}

TEST(NullTextRendererFront, TargetIsNeverNullAndDrawsUseNoFont) {
    SmartPtr<NullTextRenderer> renderer = NewObject<NullTextRenderer>(NullTextRenderer::GetTypeDesc());
    ASSERT_NE(renderer.Get(), nullptr);
    TextTarget* swallowing = renderer->GetTarget();
    ASSERT_NE(swallowing, nullptr);
    SmartPtr<TextTarget> target = MakeSmart<RecordingTextTarget>();
    renderer->SetTarget(target);
    EXPECT_EQ(renderer->GetTarget(), target.Get());
    renderer->SetTarget(SmartPtr<TextTarget>());
    EXPECT_EQ(renderer->GetTarget(), swallowing);

    TextDrawParams params;
    params.mResolvedFont = reinterpret_cast<Font*>(0x10);
    renderer->DrawText(String("Hello"), 1.0f, 2.0f, true, params);  // the forwarding form
    EXPECT_EQ(params.mResolvedFont, nullptr);
    renderer->DrawText3D(String("Hello"), Matrix44(), params);
    renderer->DrawTextAt(String("Hello"), 1, 2, Color(0, 0, 0), 2.0f);

    int32 w = 5, h = 5;
    renderer->MeasureText(w, h, String(""), TEXT_FONT_GAME, params);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    float fw = 7.0f, fh = 8.0f;
    renderer->MeasureText(fw, fh, String("Hello"), params);  // no loaded font: untouched
    EXPECT_EQ(fw, 7.0f);
    EXPECT_EQ(fh, 8.0f);
    renderer->MeasureText(fw, fh, String(""), params);
    EXPECT_EQ(fw, 0.0f);
    EXPECT_EQ(renderer->FindKeyText(String("KEY")).Length(), 0u);
    renderer->SetKeyIcons(true);
    EXPECT_TRUE(renderer->GetKeyIcons());
}

TEST(NullTextRendererFront, TheTagCallbackIsKeptAsACopy) {
    SmartPtr<NullTextRenderer> renderer = NewObject<NullTextRenderer>(NullTextRenderer::GetTypeDesc());
    int32 copies = 0;
    {
        CountingTagCallback callback(&copies);
        renderer->SetTagCallback(&callback);
    }
    EXPECT_EQ(copies, 1);
    const TextTagCallback* kept = renderer->GetTagCallback();
    ASSERT_NE(kept, nullptr);
    String text;
    EXPECT_TRUE(kept->Resolve(String("tag"), text));
    renderer->SetTagCallback(kept);  // its own copy: nothing changes
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(renderer->GetTagCallback(), kept);
    renderer->SetTagCallback(nullptr);
    EXPECT_EQ(renderer->GetTagCallback(), nullptr);
}

}  // namespace textrenderertest
