#include "App/Frame/ContentSelfTests.h"

#include "App/System/TestRunner.h"

#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/Process.h"
#include "graphics/resources/fonts/Font.h"
#include "graphics/resources/images/Bitmap.h"
#include "graphics/resources/materials/Material.h"
#include "graphics/resources/mesh/Mesh.h"
#include "graphics/resources/textures/Texture.h"
#include "resources/ResourceLoad.h"
#include "resources/ResourceMgr.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/TypeList.h"

namespace {

// Every material entry of the test package loads; an installation without
// the package has nothing to check.
class MaterialContentTest final : public Test {
public:
    MaterialContentTest() : Test("Materials") {}
    void Run() override {
        mPrograms = 0;
        mProgramsLoaded = 0;
        Package* package = ObjectTypeRegistry::Get().FindPackage(Symbol("/Materials/"));
        if (!package) return;
        uint32 loaded = 0;
        for (const PackageEntry& entry : package->mTypes) {
            if (!entry.mType) continue;
            // A package's types know their parents once resolved.
            ObjectTypeRegistry::Get().ResolveType(entry.mType);
            if (!entry.mType->IsA(Material::GetTypeDesc())) continue;
            TypeRes reference;
            gResourceMgr->ResolveByType(reference, entry.mType, Material::GetTypeDesc());
            Material* material = reference.GetAs<Material>();
            if (material && material->GetState() != kResourceLoaded) material->Load();
            const bool ok = material && material->GetState() == kResourceLoaded;
            if (!ok) gLogSys.Print(kLogError, "Material %s did not load", entry.mType->GetPath().CStr());
            NS_TEST_CHECK(ok);
            loaded += ok ? 1 : 0;
            if (ok) LoadProgramsOf(*material);
        }
        gLogSys.Print(kLogInfo, "Materials loaded: %u", loaded);
        gLogSys.Print(kLogInfo, "Shader entries loaded: %u of %u", mProgramsLoaded, mPrograms);
    }

private:
    // The shaders and permutations a loaded material names load too.
    void LoadProgramsOf(Material& material) {
        for (uint32 slot = 0; slot < Material::kSlotCount; ++slot)
            for (TypeRes* reference :
                 {&material.mShaders[slot], &material.mVertexPermutations[slot], &material.mPixelPermutations[slot]}) {
                if (!reference->GetType()) continue;
                ResourceBase* program = reference->GetAs<ResourceBase>();
                if (program && program->GetState() != kResourceLoaded) program->Load();
                const bool ok = program && program->GetState() == kResourceLoaded;
                if (!ok)
                    gLogSys.Print(kLogError, "Shader entry %s did not load", reference->GetType()->GetPath().CStr());
                NS_TEST_CHECK(ok);
                ++mPrograms;
                mProgramsLoaded += ok ? 1 : 0;
            }
    }
    uint32 mPrograms = 0;
    uint32 mProgramsLoaded = 0;
};

MaterialContentTest sMaterialContentTest;

// The test textures, one of each source kind, made in the run's own root
// through the bitmap plug-ins (no image is kept with the sources) and
// loaded: a first run cooks them, a later run finds every entry current
// ("Textures loaded: 5, cooked: 0").
class TextureContentTest final : public Test {
public:
    TextureContentTest() : Test("Textures") {}
    void Run() override {
        const String folder = MakeSystemPath(String("/Textures/"));
        if (folder.IsEmpty()) return;
        if (!IsDirectory(folder)) CreateSingleDirectory(folder);
        const char* const names[] = {"Rock_d.png",    "Rock_n.png",    "Rock_o.tga",    "Sky_cube0.jpg",
                                     "Sky_cube1.jpg", "Sky_cube2.jpg", "Sky_cube3.jpg", "Sky_cube4.jpg",
                                     "Sky_cube5.jpg", "Fog_v.bmp"};
        uint8 seed = 0;
        for (const char* name : names) {
            // An existing source stays as it is: rewriting it would make
            // its entry outdated.
            const String path = folder + name;
            seed = uint8(seed + 17);
            if (Exists(path)) continue;
            const bool volume = std::strstr(name, "_v.") != nullptr;
            const int32 width = volume ? 4 : 16;
            const int32 height = 16;  // a volume: four 4 x 4 slices stacked
            Bitmap image;
            image.Allocate(BITMAP_BGRA8, width, height);
            for (int32 y = 0; y < height; ++y)
                for (int32 x = 0; x < width; ++x)
                    image.mPixels8[size_t(y) * width + x] =
                        PackBgra(uint8(seed + x * 15), uint8(y * 15), uint8(seed * 3 + x * y), uint8(255 - x));
            const bool saved = image.Save(path);
            if (!saved) gLogSys.Print(kLogError, "Test image %s could not be written", path.CStr());
            NS_TEST_CHECK(saved);
        }
        const uint32 cooksBefore = GetResourceLoadCounters().mCooks;
        uint32 loaded = 0;
        for (const char* name : names) {
            if (std::strstr(name, "_cube") && !std::strstr(name, "_cube0")) continue;  // faces of one cube map
            TypeRes reference;
            gResourceMgr->ResolveByPath(reference, String("/Textures/") + name, Texture::GetTypeDesc());
            Texture* texture = reference.GetAs<Texture>();
            if (texture && texture->GetState() != kResourceLoaded) texture->Load();
            const bool ok = texture && texture->GetState() == kResourceLoaded;
            if (!ok) gLogSys.Print(kLogError, "Texture /Textures/%s did not load", name);
            NS_TEST_CHECK(ok);
            loaded += ok ? 1 : 0;
        }
        gLogSys.Print(kLogInfo, "Textures loaded: %u, cooked: %u", loaded,
                      GetResourceLoadCounters().mCooks - cooksBefore);
    }
};

TextureContentTest sTextureContentTest;

// The test cube, written as an ".obj" source in the run's own root and
// loaded: a first run cooks it, a later run reads its entry ("Meshes
// loaded: 1, cooked: 0"). Welded, it has 24 vertices and 36 indices.
class MeshContentTest final : public Test {
public:
    MeshContentTest() : Test("Meshes") {}
    void Run() override {
        const String folder = MakeSystemPath(String("/Meshes/"));
        if (folder.IsEmpty()) return;
        if (!IsDirectory(folder)) CreateSingleDirectory(folder);
        const String path = folder + "Cube.obj";
        if (!Exists(path)) {
            static const char kCube[] =
                "# Unit cube, one material, each face mapped on the whole UV square\n"
                "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl stone\n"
                "f 1/1 4/2 3/3 2/4\nf 5/1 6/2 7/3 8/4\nf 1/1 2/2 6/3 5/4\n"
                "f 2/1 3/2 7/3 6/4\nf 3/1 4/2 8/3 7/4\nf 4/1 1/2 5/3 8/4\n";
            FileHandle file = OpenFile(path, 1);
            const bool written = file && WriteFileExact(file, kCube, sizeof(kCube) - 1);
            CloseHandleAndClear(file);
            if (!written) gLogSys.Print(kLogError, "Test mesh %s could not be written", path.CStr());
            NS_TEST_CHECK(written);
        }
        const uint32 cooksBefore = GetResourceLoadCounters().mCooks;
        TypeRes reference;
        gResourceMgr->ResolveByPath(reference, String("/Meshes/Cube.obj"), Mesh::GetTypeDesc());
        Mesh* mesh = reference.GetAs<Mesh>();
        if (mesh && mesh->GetState() != kResourceLoaded) mesh->Load();
        const bool ok = mesh && mesh->GetState() == kResourceLoaded && mesh->GetVertexCount() == 24 &&
                        mesh->GetIndexArray(true).Size() == 36;
        if (!ok) gLogSys.Print(kLogError, "Mesh /Meshes/Cube.obj did not load as 24 vertices and 36 indices");
        NS_TEST_CHECK(ok);
        gLogSys.Print(kLogInfo, "Meshes loaded: %u, cooked: %u", ok ? 1u : 0u,
                      GetResourceLoadCounters().mCooks - cooksBefore);
    }
};

MeshContentTest sMeshContentTest;
// The test font: DejaVu Sans at 24 pixels ("/Fonts/Menu" of the test
// package). Its face is copied from the system's fonts into the run's root
// when missing (no face is kept with the sources). Loading the font cooks
// it and its glyph texture ("_f.tga" under "/Temp"); the texture loads,
// "A" has a glyph and "AV" kerns closer. A later run finds the entry current
// and rewrites no glyph texture ("Fonts loaded: 1, glyph textures written: 0").
class FontContentTest final : public Test {
public:
    FontContentTest() : Test("Fonts") {}
    void Run() override {
        if (!ObjectTypeRegistry::Get().FindPackage(Symbol("/Fonts/")) &&
            !Exists(MakeSystemPath(String("/Fonts/!index.npkg"))))
            return;  // an installation without the test package
        const String face = MakeSystemPath(String("/Menus/Fonts/DejaVuSans.ttf"));
        if (face.IsEmpty()) return;
        if (!Exists(face)) {
            const String system("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
            if (!Exists(system)) {
                gLogSys.Print(kLogError, "Test face %s is missing (fonts-dejavu-core)", system.CStr());
                NS_TEST_CHECK(false);
                return;
            }
            CreateDirectoryPath(MakeSystemPath(String("/Menus/Fonts/")));
            const bool copied = CopyFileForced(system, face);
            if (!copied) gLogSys.Print(kLogError, "Test face %s could not be written", face.CStr());
            NS_TEST_CHECK(copied);
        }
        const String atlasPath = MakeSystemPath(String(kFontContentAtlas));
        const uint64 atlasTimeBefore = GetFileWriteTime(atlasPath);

        TypeRes reference;
        gResourceMgr->ResolveByPath(reference, String("/Fonts/Menu"), Font::GetTypeDesc());
        Font* font = reference.GetAs<Font>();
        if (font && font->GetState() != kResourceLoaded) font->Load();
        const bool loaded = font && font->GetState() == kResourceLoaded;
        if (!loaded) gLogSys.Print(kLogError, "Font /Fonts/Menu did not load");
        NS_TEST_CHECK(loaded);
        if (!loaded) return;

        TypeRes* glyphMaterial = nullptr;
        TypeRes* shadowMaterial = nullptr;
        TypeRes* glyphTexture = nullptr;
        TypeRes* shadowTexture = nullptr;
        font->GetRenderResources(glyphMaterial, shadowMaterial, glyphTexture, shadowTexture);
        const bool named = glyphTexture && glyphTexture->GetType() &&
                           std::strcmp(glyphTexture->GetType()->GetPath().CStr(), kFontContentAtlas) == 0;
        if (!named) gLogSys.Print(kLogError, "Font /Fonts/Menu has no glyph texture %s", kFontContentAtlas);
        NS_TEST_CHECK(named);
        Texture* texture = named ? glyphTexture->GetAs<Texture>() : nullptr;
        if (texture && texture->GetState() != kResourceLoaded) texture->Load();
        const bool textureLoaded = texture && texture->GetState() == kResourceLoaded;
        if (named && !textureLoaded) gLogSys.Print(kLogError, "Glyph texture %s did not load", kFontContentAtlas);
        NS_TEST_CHECK(textureLoaded);

        const bool hasA = font->FindGlyph('A').mGlyph != kNoGlyph;
        if (!hasA) gLogSys.Print(kLogError, "Font /Fonts/Menu has no glyph for A");
        NS_TEST_CHECK(hasA);
        const float kerning = font->GetKerning('A', 'V');
        if (!(kerning < 0.0f)) gLogSys.Print(kLogError, "Font /Fonts/Menu kerns A V by %g, not closer", kerning);
        NS_TEST_CHECK(kerning < 0.0f);

        const uint64 atlasTimeAfter = GetFileWriteTime(atlasPath);
        const uint32 written = atlasTimeAfter != 0 && atlasTimeAfter != atlasTimeBefore ? 1 : 0;
        gLogSys.Print(kLogInfo, "Fonts loaded: 1, glyph textures written: %u", written);
    }

private:
    static constexpr const char* kFontContentAtlas = "/Temp/Fonts/MenuGlyph_en_f.tga";
};

FontContentTest sFontContentTest;

}  // namespace

void AddContentSelfTests(TypeList& list) {
    list.Tests.PushBack(&sMaterialContentTest);
    list.Tests.PushBack(&sTextureContentTest);
    list.Tests.PushBack(&sMeshContentTest);
    list.Tests.PushBack(&sFontContentTest);
}
