// Post-process chains: named instances read from a package, the chain run
// in order with the targets and the handle, the targets each kind reads,
// and the stored form of the super post-process.
#include "graphics/resources/materials/PostProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/System/CmdLine.h"
#include "graphics/resources/Texture.h"
#include "graphics/resources/materials/MaterialTypes.h"
#include "resources/PackageFile.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/PackageTypesEnvironment.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextWriter.h"
#include "types/TypeList.h"

namespace postfx {

// An effect that notes each call: the context, the first target's object
// and the handle's reference count during the call.
class NotingEffect : public PostEffect {
    NS_DECLARE_CLASS(NotingEffect, PostEffect)
public:
    void Apply(int32 context, TypeRes* targets, SmartPtr<Object> handle) override {
        Call call;
        call.effect = GetType() ? std::string(GetType()->GetName().c_str()) : std::string();
        call.context = context;
        call.target0 = targets[0].GetType();
        call.handleRefs = handle ? handle.GetNode()->GetStrongCount() : 0;
        sCalls.push_back(call);
    }
    struct Call {
        std::string effect;
        int32 context = 0;
        ObjectType* target0 = nullptr;
        int32 handleRefs = 0;
    };
    static inline std::vector<Call> sCalls;
};

}  // namespace postfx

NS_IMPLEMENT_CLASS(postfx::NotingEffect, PostEffect, "/NE/Types/PostFxTest/")

namespace {

using postfx::NotingEffect;


const char* const kPostFxPackage =
    "[Soften,/NE/Types/PostFxTest/NotingEffect]\n"
    "[Sharpen,/NE/Types/PostFxTest/NotingEffect]\n"
    "[Chain,/NE/Types/GraphicsRes/PostProcess]\n"
    "PostEffects={/PostFx/Soften,/PostFx/Sharpen,/PostFx/Soften}\n"
    "[Empty,/NE/Types/GraphicsRes/PostProcess]\n"
    "[BloomTarget,/NE/Types/GraphicsRes/RenderTarget]\n"
    "[Final,/NE/Types/GraphicsRes/PostFXMaterial]\n"
    "[Super,/NE/Types/GraphicsRes/SuperPostProcess]\n"
    "PostEffects={/PostFx/Sharpen}\n"
    "BloomExtract=/PostFx/BloomTarget\n"
    "SuperPostProcess=/PostFx/Final\n"
    "HotFilter=/PostFx/BloomTarget\n"
    "DoHeatPass=1\n"
    // A chain naming a material where an effect belongs: that element is null.
    "[Wrong,/NE/Types/GraphicsRes/PostProcess]\n"
    "PostEffects={/PostFx/Final,/PostFx/Soften}\n";

class PostFxEnvironment : public PackageTypesEnvironment {
    void WriteContent(TempFolder& root) override { root.Write("PostFx/!index.npkg", kPostFxPackage); }
    void AddTypes(TypeList& list) override {
        AddTextureTypes(list);
        for (ObjectType* type : {Material::GetTypeDesc(), PostFXMaterial::GetTypeDesc(), PostEffect::GetTypeDesc(),
                                 PostProcess::GetTypeDesc(), SuperPostProcess::GetTypeDesc(),
                                 NotingEffect::GetTypeDesc()})
            list.AddType(type);
    }
};
[[maybe_unused]] ::testing::Environment* const gPostFxEnvironment = AddFileEnvironment(new PostFxEnvironment);

class PostProcessTest : public CachedResourceTest {
protected:
    void SetUp() override {
        CachedResourceTest::SetUp();
        NotingEffect::sCalls.clear();
    }
    template <class T>
    static T* Instance(const char* path, TypeRes& holder) {
        ResourceMgr::Get().ResolveByPath(holder, String(path), nullptr);
        return holder.GetAs<T>();
    }
};

std::string PostFxName(const TypeRes& reference) {
    return reference.GetType() ? std::string(reference.GetType()->GetName().c_str()) : std::string();
}

TEST_F(PostProcessTest, ChainRunsEachEffectInOrderWithTheTargetsAndItsOwnHandleReference) {
    TypeRes holder;
    PostProcess* chain = Instance<PostProcess>("/PostFx/Chain", holder);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->mPostEffects.Size(), 3u);
    TypeRes target;
    ResourceMgr::Get().ResolveByPath(target, String("/PostFx/BloomTarget"), nullptr);
    ASSERT_NE(target.GetType(), nullptr);
    chain->SetTarget(0, target);
    chain->SetTarget(3, target);  // no such slot: ignored

    SmartPtr<Object> handle = NewObject<PostEffect>(PostEffect::GetTypeDesc());
    chain->Apply(7, handle);
    ASSERT_EQ(NotingEffect::sCalls.size(), 3u);
    const char* const order[] = {"Soften", "Sharpen", "Soften"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(NotingEffect::sCalls[i].effect, order[i]);
        EXPECT_EQ(NotingEffect::sCalls[i].context, 7);
        EXPECT_EQ(NotingEffect::sCalls[i].target0, target.GetType());
        // The caller's, the chain's parameter and the effect's own.
        EXPECT_EQ(NotingEffect::sCalls[i].handleRefs, 3);
    }
    EXPECT_EQ(handle.GetNode()->GetStrongCount(), 1) << "every reference handed out is let go";
}

TEST_F(PostProcessTest, EmptyChainsAndTheSuperPostProcessOnlyLetGoOfTheHandle) {
    TypeRes emptyHolder, superHolder;
    PostProcess* empty = Instance<PostProcess>("/PostFx/Empty", emptyHolder);
    SuperPostProcess* super = Instance<SuperPostProcess>("/PostFx/Super", superHolder);
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(super, nullptr);
    SmartPtr<Object> handle = NewObject<PostEffect>(PostEffect::GetTypeDesc());
    empty->Apply(1, handle);
    super->Apply(1, handle);
    EXPECT_TRUE(NotingEffect::sCalls.empty()) << "the super post-process is drawn by the drivers";
    EXPECT_EQ(handle.GetNode()->GetStrongCount(), 1);
    for (uint32 index = 0; index < 3; ++index) {
        EXPECT_EQ(empty->UsesTarget(index), index == 0) << index;
        EXPECT_TRUE(super->UsesTarget(index)) << index;
    }
}

TEST_F(PostProcessTest, SuperPostProcessReadsItsPassesAndRefusesTheWrongClasses) {
    TypeRes holder;
    SuperPostProcess* super = Instance<SuperPostProcess>("/PostFx/Super", holder);
    ASSERT_NE(super, nullptr);
    ASSERT_EQ(super->mPostEffects.Size(), 1u);
    EXPECT_EQ(PostFxName(super->mPostEffects[0]), "Sharpen");
    EXPECT_EQ(PostFxName(super->mBloomExtract), "BloomTarget");
    EXPECT_EQ(PostFxName(super->mSuperPostProcess), "Final");
    EXPECT_EQ(super->mHotFilter.GetType(), nullptr) << "a render target is no material";
    EXPECT_EQ(super->mHeatAdd.GetType(), nullptr);
    EXPECT_FLOAT_EQ(super->mDoHeatPass, 1.0f);

    TypeRes wrongHolder;
    PostProcess* wrong = Instance<PostProcess>("/PostFx/Wrong", wrongHolder);
    ASSERT_NE(wrong, nullptr);
    ASSERT_EQ(wrong->mPostEffects.Size(), 2u);
    EXPECT_EQ(wrong->mPostEffects[0].GetType(), nullptr) << "a material is no post effect";
    EXPECT_EQ(PostFxName(wrong->mPostEffects[1]), "Soften");
    SmartPtr<Object> handle = NewObject<PostEffect>(PostEffect::GetTypeDesc());
    wrong->Apply(0, handle);
    EXPECT_EQ(NotingEffect::sCalls.size(), 1u) << "the null element is passed over";
}

TEST_F(PostProcessTest, SavedSuperPostProcessWritesTheChainGroupBeforeItsOwnMembers) {
    SmartPtr<SuperPostProcess> super = NewObject<SuperPostProcess>(SuperPostProcess::GetTypeDesc());
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    super->SerializeProperties(writer);
    writer.Finish();
    const std::string text(writer.GetText().CStr(), writer.GetText().Length());
    const char* const order[] = {"PostEffects", "BloomExtract", "BloomResult", "AuxTarget", "DofResult",
                                 "HotFilter", "VerticalFilter", "HorizontalFilter", "SuperPostProcess=",
                                 "HeatAdd", "DoHeatPass"};
    size_t at = 0;
    for (const char* name : order) {
        SCOPED_TRACE(name);
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
}

}  // namespace
