// Platform icon collections: a named collection read from a package, the
// families that keep no material, defaults of grown lists, the stored form
// and a collection text with a family that does not exist.
#include "graphics/resources/display/PlatformIcons.h"

#include <gtest/gtest.h>

#include <string>

#include "App/System/CmdLine.h"
#include "Base/Log.h"
#include "graphics/resources/materials/Material.h"
#include "resources/PackageFile.h"
#include "support/CachedResourceTest.h"
#include "support/FileEnvironment.h"
#include "support/PackageTypesEnvironment.h"
#include "support/TempFolder.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/TypeList.h"

namespace {


const char* const kIconsPackage =
    "[PadA,/NE/Types/GraphicsRes/Material]\n"
    "[KeyA,/NE/Types/GraphicsRes/Material]\n"
    "[Prompts,/NE/Types/GraphicsRes/PlatformIconCollection]\n"
    "Icons={{Name=Jump\n"
    "Platforms={{IconPlatform=DIT_XBOX360\nMaterial=/Icons/PadA\nFitScaleX=0.5\n"
    "},{IconPlatform=DIT_PS3\nMaterial=/Icons/PadA\n"
    "},{IconPlatform=DIT_PC\nMaterial=/Icons/KeyA\nAdvancePosition=0\nPcUseSquareBackground=0\n"
    "}}\n"
    "},{Name=Fire\n"
    "}}\n";

class IconsEnvironment : public PackageTypesEnvironment {
    void WriteContent(TempFolder& root) override { root.Write("Icons/!index.npkg", kIconsPackage); }
    void AddTypes(TypeList& list) override {
        list.AddType(Material::GetTypeDesc());
        list.AddType(PlatformIconCollection::GetTypeDesc());
    }
};
[[maybe_unused]] ::testing::Environment* const gIconsEnvironment = AddFileEnvironment(new IconsEnvironment);

using PlatformIconsTest = CachedResourceTest;

std::string IconMaterialName(const PlatformIcon& icon) {
    ObjectType* type = icon.mMaterial.GetType();
    return type ? std::string(type->GetName().c_str()) : std::string();
}

TEST_F(PlatformIconsTest, NamedCollectionLoadsAndOnlyMaterialFamiliesKeepTheirMaterial) {
    TypeRes holder;
    ResourceMgr::Get().ResolveByPath(holder, String("/Icons/Prompts"), nullptr);
    PlatformIconCollection* icons = holder.GetAs<PlatformIconCollection>();
    ASSERT_NE(icons, nullptr);
    ASSERT_EQ(icons->mIcons.Size(), 2u);
    const PlatformIconSet* jump = icons->FindIcon(Symbol("Jump"));
    ASSERT_NE(jump, nullptr);
    ASSERT_EQ(jump->mPlatforms.Size(), 3u);

    const PlatformIcon& pad = jump->mPlatforms[0];
    EXPECT_EQ(pad.mIconPlatform, DIT_XBOX360);
    EXPECT_EQ(IconMaterialName(pad), "PadA");
    EXPECT_FLOAT_EQ(pad.mFitScaleX, 0.5f);
    EXPECT_FLOAT_EQ(pad.mFitScaleY, 1.0f);
    EXPECT_TRUE(pad.mAdvancePosition);

    const PlatformIcon& ps3 = jump->mPlatforms[1];
    EXPECT_EQ(ps3.mIconPlatform, DIT_PS3);
    EXPECT_EQ(ps3.mMaterial.GetType(), nullptr) << "a PS3 icon keeps no material, whatever its text says";

    const PlatformIcon& keys = jump->mPlatforms[2];
    EXPECT_EQ(IconMaterialName(keys), "KeyA");
    EXPECT_FALSE(keys.mAdvancePosition);
    EXPECT_FALSE(keys.mPcUseSquareBackground);

    const PlatformIconSet* fire = icons->FindIcon(Symbol("Fire"));
    ASSERT_NE(fire, nullptr);
    EXPECT_TRUE(fire->mPlatforms.IsEmpty());
    EXPECT_EQ(icons->FindIcon(Symbol("Crouch")), nullptr);
}

std::string IconsText(PlatformIconCollection& icons) {
    PropertyTextWriter writer(PTF_WRITE_ALL);
    writer.Begin();
    icons.SerializeProperties(writer);
    writer.Finish();
    return std::string(writer.GetText().CStr(), writer.GetText().Length());
}

int32 ReadIconsText(PlatformIconCollection& icons, const std::string& text) {
    const String source(text.c_str());
    PropertyTextReader reader;
    reader.Begin(source, 0);
    icons.SerializeProperties(reader);
    reader.Finish();
    return reader.GetError();
}

TEST_F(PlatformIconsTest, GrownListsTakeTheDefaultsAndTheStoredFormLeavesOutPs3Materials) {
    SmartPtr<PlatformIconCollection> icons = NewObject<PlatformIconCollection>(PlatformIconCollection::GetTypeDesc());
    ASSERT_EQ(ReadIconsText(*icons, "Icons={{Name=A\nPlatforms={{IconPlatform=DIT_PS3\n},{\n}}\n}}\n"),
              kArchiveOk);
    ASSERT_EQ(icons->mIcons.Size(), 1u);
    ASSERT_EQ(icons->mIcons[0].mPlatforms.Size(), 2u);
    const PlatformIcon& grown = icons->mIcons[0].mPlatforms[1];
    EXPECT_EQ(grown.mIconPlatform, DIT_AUTO);
    EXPECT_FLOAT_EQ(grown.mFitScaleX, 1.0f);
    EXPECT_FLOAT_EQ(grown.mFitScaleY, 1.0f);
    EXPECT_TRUE(grown.mAdvancePosition);
    EXPECT_TRUE(grown.mPcUseSquareBackground);

    // Saved: the PS3 icon writes no material line, the DIT_AUTO one does.
    const std::string text = IconsText(*icons);
    const size_t ps3 = text.find("IconPlatform=DIT_PS3");
    const size_t autoIcon = text.find("IconPlatform=DIT_AUTO");
    ASSERT_NE(ps3, std::string::npos) << text;
    ASSERT_NE(autoIcon, std::string::npos) << text;
    EXPECT_EQ(text.substr(ps3, autoIcon - ps3).find("Material="), std::string::npos) << text;
    EXPECT_NE(text.find("Material=", autoIcon), std::string::npos) << text;

    // What was written reads back the same.
    SmartPtr<PlatformIconCollection> copy = NewObject<PlatformIconCollection>(PlatformIconCollection::GetTypeDesc());
    ASSERT_EQ(ReadIconsText(*copy, text), kArchiveOk);
    EXPECT_EQ(IconsText(*copy), text);
}

TEST_F(PlatformIconsTest, AnUnknownFamilyIsRefusedWithAMessage) {
    SmartPtr<PlatformIconCollection> icons = NewObject<PlatformIconCollection>(PlatformIconCollection::GetTypeDesc());
    const String source("Icons={{Name=A\nPlatforms={{IconPlatform=DIT_WII\nFitScaleX=2\n}}\n}}\n");
    PropertyTextReader reader;
    reader.Begin(source, 0);
    icons->SerializeProperties(reader);
    reader.Finish();
    EXPECT_NE(reader.GetError(), kArchiveOk);
    ASSERT_GE(reader.GetMessageCount(), 1u);
    ASSERT_EQ(icons->mIcons.Size(), 1u);
    ASSERT_EQ(icons->mIcons[0].mPlatforms.Size(), 1u);
    EXPECT_EQ(icons->mIcons[0].mPlatforms[0].mIconPlatform, DIT_AUTO) << "the unknown name changes nothing";
}

}  // namespace
