#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Math/MathTypes.h"
#include "Base/SmartPtr.h"
#include "types/Archive.h"
#include "types/ArchiveServices.h"

namespace {

// The smallest binary archive: only the raw operation, over a byte vector,
// so everything else is the base class's behaviour.
class RawArchive : public Archive {
public:
    explicit RawArchive(int32 mode) { mMode = mode; }
    Archive& SerializeBytes(void* data, uint32 size) override {
        if (mMode == kArchiveSave) {
            const uint8* p = static_cast<const uint8*>(data);
            mBytes.insert(mBytes.end(), p, p + size);
        } else if (mMode == kArchiveLoad) {
            if (size > mBytes.size() - mCursor) {
                Fail(kArchiveTruncated);
                ++mRefusedReads;
                mCursor = mBytes.size();
                return *this;
            }
            std::memcpy(data, mBytes.data() + mCursor, size);
            mCursor += size;
        }
        return *this;
    }
    int32 GetPosition() const override { return int32(mMode == kArchiveSave ? mBytes.size() : mCursor); }
    bool HasValue() const override { return mHasValue; }

    std::vector<uint8> mBytes;
    size_t mCursor = 0;
    bool mHasValue = true;
};

}  // namespace

TEST(Archive, StartsInTheDocumentedState) {
    Archive a;
    EXPECT_EQ(a.mMode, kArchiveNone);
    EXPECT_EQ(a.mError, 0);
    EXPECT_EQ(a.mIndexedTypes, 0);
    EXPECT_TRUE(a.mResolveResources);
    EXPECT_TRUE(a.mMemberChanged);
    EXPECT_TRUE(a.mLoadClearsChanges);
    EXPECT_FALSE(a.mStructureChanged);
    EXPECT_FALSE(a.mValueByValue);
    EXPECT_TRUE(a.mScope.IsEmpty());
    EXPECT_TRUE(a.mBlocks.IsEmpty());
    EXPECT_EQ(a.GetPosition(), -1);
    EXPECT_TRUE(a.HasValue());
    EXPECT_FALSE(a.IsDescribing());
    EXPECT_FALSE(a.HasObjectMap());
    EXPECT_FALSE(a.IsCountingReferences());
    EXPECT_EQ(a.GetPrototypeArchive(), &a);
}

TEST(Archive, ReducesMemberNamesToPropertyNames) {
    struct Case {
        const char* member;
        const char* shown;
    };
    const Case cases[] = {
        {"mFooBar", "FooBar"}, {"gSpeed", "Speed"},     {"sCount", "Count"},   {"mesh", "mesh"},
        {"this->mPos", "Pos"}, {"t.typeName", "typeName"}, {"a.b->mX", "X"},   {"m", "m"},
        {"mX", "X"},           {"", ""},                 {"Speed", "Speed"},  {"c.mOutObject", "OutObject"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(ReducePropertyName(c.member), c.shown) << c.member;
        PropertyDecl decl{PropertyDecl::kMemberName, c.member, ""};
        EXPECT_STREQ(decl.Resolve(), c.shown);
        EXPECT_EQ(decl.kind, PropertyDecl::kPlainName) << "reduced once";
        EXPECT_STREQ(decl.Resolve(), c.shown) << "a second use changes nothing";
    }
    PropertyDecl runtime{PropertyDecl::kRuntimeName, "mKeepsPrefix", ""};
    EXPECT_STREQ(runtime.Resolve(), "mKeepsPrefix");
    EXPECT_EQ(runtime.kind, PropertyDecl::kPlainName);
    static_assert(PropertyDecl::Member("mSpeed", "h").kind == PropertyDecl::kPlainName);
}

TEST(Archive, PropertyInfoDefaultsAndReset) {
    PropertyInfo info;
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.first, -1);
    EXPECT_EQ(info.second, -1);
    EXPECT_EQ(info.min, -3.4028235e38f);
    EXPECT_EQ(info.max, 3.4028235e38f);
    info.kind = PropertyInfo::kEnum;
    info.flags = 3;
    info.count = 4;
    info.first = 7;
    info.second = 9;
    info.min = 1;
    info.names = "A, B";
    info.text = "prototype";
    info.Reset();
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(info.flags, 0);
    EXPECT_EQ(info.count, 0);
    EXPECT_EQ(info.names, nullptr);
    EXPECT_EQ(info.min, PropertyInfo::kLowest);
    EXPECT_TRUE(info.text.IsEmpty());
    EXPECT_EQ(info.first, 7) << "first and second survive a reset";
    EXPECT_EQ(info.second, 9);
}

TEST(Archive, BaseTypedOperationsEndInLittleEndianRawBytes) {
    RawArchive out(kArchiveSave);
    int16 i16 = -2;
    uint32 u32 = 0xA1B2C3D4u;
    float f = -2.0f;
    Color c(0x10, 0x20, 0x30, 0x40);
    out.SerializeInt16(i16).SerializeUInt32(u32).SerializeFloat(f).SerializeColor(c);
    EXPECT_EQ(out.mBytes, (std::vector<uint8>{0xFE, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0, 0xC0, 0x30, 0x20, 0x10, 0x40}));

    RawArchive in(kArchiveLoad);
    in.mBytes = out.mBytes;
    int16 ri16 = 0;
    uint32 ru32 = 0;
    float rf = 0;
    Color rc;
    in.SerializeInt16(ri16).SerializeUInt32(ru32).SerializeFloat(rf).SerializeColor(rc);
    EXPECT_EQ(ri16, -2);
    EXPECT_EQ(ru32, 0xA1B2C3D4u);
    EXPECT_EQ(rf, -2.0f);
    EXPECT_EQ(rc, c);
    EXPECT_EQ(in.mError, 0);
}

TEST(Archive, WideningOperationsStoreOnlyWhenTheArchiveHasAValue) {
    RawArchive in(kArchiveLoad);
    in.mBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    in.mHasValue = false;
    int64 s = 12;
    uint64 u = 34;
    in.SerializeInt64As32(s).SerializeUInt64As32(u);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(u, 34u);
    in.mHasValue = true;
    in.mCursor = 0;
    in.SerializeInt64As32(s).SerializeUInt64As32(u);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(u, ~0ull);
}

TEST(Archive, StringsAndSymbolsThroughTheRawOperation) {
    RawArchive out(kArchiveSave);
    String s("abc");
    Symbol y("xyz");
    Symbol empty;
    out.SerializeString(s).SerializeSymbol(y).SerializeSymbol(empty);
    EXPECT_EQ(out.mBytes, (std::vector<uint8>{3, 0, 0, 0, 'a', 'b', 'c', 3, 0, 0, 0, 'x', 'y', 'z', 0, 0, 0, 0}));

    RawArchive in(kArchiveLoad);
    in.mBytes = out.mBytes;
    String rs;
    Symbol ry, rempty("not empty");
    in.SerializeString(rs).SerializeSymbol(ry).SerializeSymbol(rempty);
    EXPECT_EQ(rs, "abc");
    EXPECT_EQ(ry, Symbol("xyz"));
    EXPECT_TRUE(rempty.IsEmpty());

    // Over-long length: error 3, member unchanged, nothing allocated from it.
    RawArchive bad(kArchiveLoad);
    bad.mBytes = {0x01, 0x00, 0x20, 0x00, 'q'};
    String keep("keep");
    bad.SerializeString(keep);
    EXPECT_EQ(bad.mError, kArchiveFailed);
    EXPECT_EQ(keep, "keep");

    // Short data: the member keeps its text.
    RawArchive shortData(kArchiveLoad);
    shortData.mBytes = {5, 0, 0, 0, 'a', 'b'};
    shortData.SerializeString(keep);
    EXPECT_EQ(keep, "keep");
    EXPECT_EQ(shortData.mError, kArchiveTruncated);

    // Other modes transfer nothing.
    RawArchive other(kArchiveOther);
    other.SerializeString(s).SerializeSymbol(y);
    EXPECT_TRUE(other.mBytes.empty());
}

TEST(Archive, ScopedPathsAndNamesUseTheDefaultScope) {
    ArchiveServices saved = GetArchiveServices();
    ArchiveServices services;
    services.defaultScope = [] { return Symbol("/Pkg/"); };
    SetArchiveServices(services);

    RawArchive out(kArchiveSave);
    ScopedPath path(Symbol("/NE/Types/"), Symbol("Camera"));
    ScopedName name(Symbol("/Levels/Dock/"), Symbol("Crate"), 12);
    out.SerializeScopedPath(path).SerializeScopedName(name);
    String rel("Door3");
    out.SerializeString(rel);

    RawArchive in(kArchiveLoad);
    in.mBytes = out.mBytes;
    ScopedPath rp;
    ScopedName rn;
    ScopedName relative;
    in.SerializeScopedPath(rp).SerializeScopedName(rn).SerializeScopedName(relative);
    EXPECT_EQ(rp, path);
    EXPECT_EQ(rn, name);
    EXPECT_EQ(relative, ScopedName(Symbol("/Pkg/"), Symbol("Door"), 3));
    SetArchiveServices(saved);
}

TEST(Archive, WritesReferencesRelativeToItsScope) {
    struct Case {
        const char* scope;
        ScopedName name;
        const char* written;
    };
    const Case cases[] = {
        {"/Levels/A/", ScopedName(Symbol("/Levels/A/"), Symbol("Door"), 3), "Door3"},
        {"/Other/", ScopedName(Symbol("/Levels/A/"), Symbol("Door"), 3), "/Levels/A/Door3"},
        {"", ScopedName(Symbol("/Levels/A/"), Symbol("Door"), -1), "/Levels/A/Door"},
        {"/Levels/A/", ScopedName(Symbol("/Levels/A/"), Symbol(), -1), "/Levels/A/"},  // not longer than the scope
    };
    for (const Case& c : cases) {
        RawArchive out(kArchiveSave);
        out.mScope = Symbol(c.scope);
        WeakPtr<Object> none;
        out.WriteReference(none, c.name);
        RawArchive in(kArchiveLoad);
        in.mBytes = out.mBytes;
        String text;
        in.SerializeString(text);
        EXPECT_EQ(text, c.written);
    }
}

TEST(Archive, EnumerationsAndReferenceCounting) {
    RawArchive out(kArchiveSave);
    int32 value = 2;
    EnumValue e(&value, 3, "K_A, K_B, K_C");
    out.SerializeEnum(e);
    EXPECT_EQ(out.mBytes, (std::vector<uint8>{2, 0, 0, 0}));

    RawArchive in(kArchiveLoad);
    in.mBytes = {1, 0, 0, 0};
    in.SerializeEnum(e);
    EXPECT_EQ(value, 1);

    Archive counter;
    WeakPtr<Object> none;
    counter.AddReference(none, ScopedName(Symbol("/L/"), Symbol("Door"), 1), nullptr);
    counter.AddReference(none, ScopedName(), nullptr);
    EXPECT_EQ(counter.mNamedRefCount, 1u) << "empty names are not counted";
}

TEST(Archive, FailureKeepsTheFirstErrorAndGuardsBalanceLevels) {
    Archive a;
    a.Warn();
    EXPECT_EQ(a.mError, kArchiveWarnings);
    a.Fail(kArchiveFailed);
    EXPECT_EQ(a.mError, kArchiveFailed) << "an error replaces warnings";
    a.Fail(kArchiveTruncated);
    a.Warn();
    EXPECT_EQ(a.mError, kArchiveFailed);

    struct LevelLog : Archive {
        std::vector<int32> pushed;
        int32 pops = 0;
        Archive& PushLevel(int32 level) override {
            pushed.push_back(level);
            return *this;
        }
        Archive& PopLevel() override {
            ++pops;
            return *this;
        }
    } log;
    {
        EditLevelScope forced(log, true, 2);
        EditLevelScope plain(log, false, 3);
    }
    EXPECT_EQ(log.pushed, (std::vector<int32>{5, 3}));
    EXPECT_EQ(log.pops, 2);
}
