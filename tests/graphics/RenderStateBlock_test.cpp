// The records around a draw: the render-state block's defaults and validity
// word, and the query result's lists.
#include "graphics/RenderStateBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

TEST(RenderStateBlock, DefaultsAndTheValidityWordAcrossItsLife) {
    alignas(RenderStateBlock) unsigned char storage[sizeof(RenderStateBlock)];
    RenderStateBlock* block = new (storage) RenderStateBlock();
    EXPECT_TRUE(block->IsValid());
    EXPECT_EQ(block->mPassIndex, 0);
    EXPECT_EQ(block->mColorWriteMask, 15u);
    EXPECT_EQ(block->mColorWriteMaskB, 15u);
    EXPECT_TRUE(block->WritesColor());
    EXPECT_EQ(block->mReplacementMaterial.GetType(), nullptr);
    EXPECT_EQ(block->mColor.r, 255);
    EXPECT_EQ(block->mColor.a, 255);
    EXPECT_FALSE(block->mNoCulling);
    EXPECT_FALSE(block->mLitPass);
    EXPECT_FALSE(block->mMultiPass);
    EXPECT_TRUE(block->mAllowDepthWrite);
    EXPECT_FALSE(block->mKeepAlpha);
    EXPECT_FALSE(block->mKeepAlphaNoAlphaTest);
    EXPECT_FLOAT_EQ(block->mScale, 1.0f);
    EXPECT_TRUE(block->mTextureOverrides.IsEmpty());
    block->mColorWriteMask = 0;
    EXPECT_TRUE(block->WritesColor()) << "the second mask still writes";
    block->mColorWriteMaskB = 0;
    EXPECT_FALSE(block->WritesColor());

    // Its heap storage goes with it; what is left says it is gone.
    for (int i = 0; i < 40; ++i) block->mQuery.mObjects.PushBack(nullptr);
    const unsigned char* wordAt = reinterpret_cast<const unsigned char*>(&block->mValidity);
    block->~RenderStateBlock();
    uint32 word = 0;
    std::memcpy(&word, wordAt, sizeof(word));
    EXPECT_EQ(word, RenderStateBlock::kDestroyedWord);
}

TEST(RenderStateBlock, QueryResultStartsEmptyAndClearsOnlyWhatItTookFromTheHeap) {
    SpatialQueryResult query;
    EXPECT_EQ(query.mKind, 1);
    EXPECT_EQ(query.mMode, 2);
    EXPECT_GT(query.mBoundsMin[0], query.mBoundsMax[0]) << "an empty box";

    // Within the inline room nothing is allocated or freed.
    for (size_t i = 0; i < SpatialQueryResult::kInlineEntries; ++i) query.mLights.PushBack(&query);
    EXPECT_TRUE(query.mLights.IsUsingInline());
    query.Clear();
    EXPECT_TRUE(query.mLights.IsEmpty());
    EXPECT_FALSE(query.mLights.IsInlineInUse());

    // One more than the room moves to the heap; clearing gives it back and
    // the next fill starts in the room again.
    for (size_t i = 0; i <= SpatialQueryResult::kInlineEntries; ++i) query.mObjects.PushBack(&query);
    EXPECT_FALSE(query.mObjects.IsUsingInline());
    query.Clear();
    EXPECT_TRUE(query.mObjects.IsEmpty());
    query.mObjects.PushBack(&query);
    EXPECT_TRUE(query.mObjects.IsUsingInline());
}

TEST(RenderStateBlock, CallOptionsStartClear) {
    RenderCallOptions options;
    for (bool flag : options.mFlags) EXPECT_FALSE(flag);
    for (uint32 word : options.mWords) EXPECT_EQ(word, 0u);
}

}  // namespace
