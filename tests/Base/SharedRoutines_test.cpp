#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Base/Platform/Cursor.h"
#include "Base/SharedRoutines.h"
#include "Base/String.h"
#include "types/Archive.h"
#include "types/Object.h"
#include "types/PropertyDecl.h"
#include "types/SmallValues.h"

#include <string>
#include <vector>

namespace {

TEST(SharedRoutinesTest, TrivialBodies) {
    EmptyFunction();
    EmptyFunctionOneArg(nullptr);
    EmptyFunctionThreeArgs(nullptr, nullptr, nullptr);
    int x = 0;
    EXPECT_EQ(ReturnThis(&x), &x);
    EXPECT_EQ(ReturnZeroFloat(), 0.0f);
    for (int32 index : {0, 5, 63, 64, -1, 100000}) EXPECT_EQ(GetZeroTableEntry(index), 0) << index;
}

TEST(SharedRoutinesTest, UnquoteString) {
    struct Case {
        const char* in;
        const char* out;
        bool changed;
    };
    const Case cases[] = {
        {"\"abc\"", "abc", true},   {"\"\"", "", true},        {"\"", "\"", false},
        {"", "", false},            {"\"abc", "\"abc", false}, {"abc\"", "abc\"", false},
        {"a\"b\"", "a\"b\"", false}, {"\"\"\"", "\"", true},
    };
    for (const Case& c : cases) {
        String s(c.in);
        EXPECT_EQ(UnquoteString(s), c.changed) << c.in;
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
        EXPECT_EQ(s.Length(), std::strlen(c.out));
    }
}

TEST(SharedRoutinesTest, UnescapeCString) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a\\nb", "a\nb"},
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\\\n", "\\n"},      // escaped backslash, then a plain n
        {"\\q", "q"},          // unknown escape: the character itself
        {"say \\\"hi\\\"", "say \"hi\""},
        {"end\\", "end\\"},    // trailing backslash stays
        {"\\", "\\"},
        {"", ""},
        {"\\\\\\", "\\\\"},    // escaped backslash, then a trailing one
    };
    for (const Case& c : cases) {
        String s(c.in);
        UnescapeCString(s);
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
        EXPECT_EQ(s.Length(), std::strlen(c.out)) << c.in;
    }
    String borrowed = String::Borrow("no escapes here");
    UnescapeCString(borrowed);
    EXPECT_STREQ(borrowed.c_str(), "no escapes here");
}

void Multiply(const double a[16], const double b[16], double out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = sum;
        }
}

TEST(SharedRoutinesTest, InverseMatrix44d) {
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double out[16];
    ASSERT_TRUE(InverseMatrix44d(identity, out));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], identity[i]) << i;

    // A general affine matrix: m * inverse(m) is the identity.
    const double m[16] = {2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, -2, 7, 1};
    ASSERT_TRUE(InverseMatrix44d(m, out));
    double product[16];
    Multiply(m, out, product);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], identity[i], 1e-12) << i;

    // In place.
    double copy[16];
    std::memcpy(copy, m, sizeof copy);
    ASSERT_TRUE(InverseMatrix44d(copy, copy));
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(copy[i], out[i]) << i;

    // A zero row: singular; out keeps the unscaled adjugate (all zero rows of
    // cofactors except those of the zero row's column).
    const double singular[16] = {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3};
    EXPECT_FALSE(InverseMatrix44d(singular, out));
    double check[16];
    Multiply(singular, out, check);  // m * adj(m) = det * I = 0
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(check[i], 0.0, 1e-9) << i;

    // Just above and below the threshold (uniform scale s: det = s^4).
    const double tiny = 1e-6;  // det 1e-24 < threshold (rounded single 1e-24 is slightly larger)
    const double small[16] = {tiny, 0, 0, 0, 0, tiny, 0, 0, 0, 0, tiny, 0, 0, 0, 0, tiny};
    EXPECT_FALSE(InverseMatrix44d(small, out));
    EXPECT_DOUBLE_EQ(out[0], tiny * tiny * tiny) << "adjugate left unscaled";
    const double larger[16] = {2e-6, 0, 0, 0, 0, 2e-6, 0, 0, 0, 0, 2e-6, 0, 0, 0, 0, 2e-6};
    EXPECT_TRUE(InverseMatrix44d(larger, out));
    EXPECT_NEAR(out[0], 5e5, 1e-3);
}

TEST(SharedRoutinesTest, CursorShownAndHiddenFully) {
    // Start from a known count: shown at exactly 0.
    int32 count = ShowCursorFully(true);
    while (count > 0) count = Platform::ShowCursor(false);
    ASSERT_EQ(count, 0);

    for (int i = 0; i < 3; ++i) Platform::ShowCursor(false);  // count -3
    EXPECT_FALSE(IsCursorShowing());
    EXPECT_EQ(ShowCursorFully(true), 0) << "three shows bring -3 to 0 and stop there";
    EXPECT_TRUE(IsCursorShowing());
    EXPECT_EQ(ShowCursorFully(true), 1) << "always at least one call";
    EXPECT_EQ(ShowCursorFully(false), -1) << "hides until below 0";
    EXPECT_FALSE(IsCursorShowing());
    ShowCursorFully(true);
    EXPECT_FALSE(IsWindowFullyCovered(nullptr));
}

TEST(SharedRoutinesTest, CenterRect) {
    struct Case {
        int32 rect[4];
        int32 area[4];
        int32 expected[4];
    };
    const Case cases[] = {
        {{10, 10, 110, 60}, {0, 0, 1000, 500}, {450, 225, 100, 50}},
        {{0, 0, 101, 51}, {0, 0, 1000, 500}, {449, 224, 101, 51}},       // odd remainder truncates
        {{0, 0, 300, 200}, {100, 40, 400, 240}, {100, 40, 300, 200}},     // exactly the area
        {{0, 0, 301, 203}, {0, 0, 300, 200}, {0, -1, 301, 203}},          // larger: toward zero
        {{5, 5, 5, 5}, {-200, -100, 0, 0}, {-100, -50, 0, 0}},            // empty rectangle
    };
    for (const Case& c : cases) {
        int32 rect[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        CenterRectInArea(rect, c.area);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rect[i], c.expected[i]) << "field " << i << " of " << c.rect[2];
    }
    int32 rect[4] = {20, 30, 120, 80};
    CenterRectInWorkArea(rect);  // no desktop here
    EXPECT_EQ(rect[2], 100);
    EXPECT_EQ(rect[3], 50);
}

TEST(SharedRoutinesTest, InputStateEndFrame) {
    InputState state;
    for (uint32 i = 0; i < InputState::kCount; ++i) {
        EXPECT_EQ(state.mPairs[i].mKind, 0);
        EXPECT_EQ(state.mPairs[i].mValue, 0);
        EXPECT_EQ(state.mPrevious[i], 0);
    }
    EXPECT_TRUE(state.Set(0, {InputState::kKindImpulse, 7}));
    EXPECT_TRUE(state.Set(40, {1, 9}));
    EXPECT_FALSE(state.Set(41, {1, 1})) << "outside the record";
    state.mBits = 0xFFFF;
    EXPECT_EQ(state.EndFrame(), 0);
    EXPECT_EQ(state.mPrevious[0], 7);
    EXPECT_EQ(state.mPairs[0].mValue, 0) << "impulse values last one frame";
    EXPECT_EQ(state.mPrevious[40], 9);
    EXPECT_EQ(state.mPairs[40].mValue, 9) << "held values stay";
    EXPECT_EQ(state.mBits, 0);
    state.EndFrame();
    EXPECT_EQ(state.mPrevious[0], 0);
    state.Clear();
    EXPECT_EQ(state.mPairs[40].mKind, 0);
    EXPECT_EQ(state.mPrevious[40], 0);
}

TEST(SharedRoutinesTest, TerrainGridVerticesAndTriangles) {
    // 3 rows x 2 columns.
    TerrainSample samples[6] = {{0, 0}, {32767, 0}, {-32767, 0}, {100, 0}, {0, 0x7F7F}, {0, 0}};
    TerrainGrid grid(samples, 3, 2, 10.0f, 4.0f, 2.0f);
    struct Case {
        uint32 row, column;
        TerrainVertex expected;
    };
    const Case cases[] = {
        {0, 0, {-5.0f, 0.0f, -2.0f, 0.0f}},
        {0, 1, {-5.0f, 2.0f, 2.0f, 0.0f}},
        {1, 0, {0.0f, -2.0f, -2.0f, 0.0f}},
        {2, 1, {5.0f, 0.0f, 2.0f, 0.0f}},
        {3, 0, {0.0f, 0.0f, 0.0f, 0.0f}},  // outside
    };
    for (const Case& c : cases) {
        TerrainVertex v = grid.GetVertex(c.row, c.column);
        EXPECT_NEAR(v.x, c.expected.x, 1e-5f) << c.row << "," << c.column;
        EXPECT_NEAR(v.y, c.expected.y, 1e-5f) << c.row << "," << c.column;
        EXPECT_NEAR(v.z, c.expected.z, 1e-5f) << c.row << "," << c.column;
        EXPECT_EQ(v.w, 0.0f);
    }

    Array<TerrainTriangle> triangles;
    grid.BuildTriangles(triangles);
    ASSERT_EQ(triangles.Size(), 4u) << "two cells, two triangles each";
    const uint32 first[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    const uint32 second[3][2] = {{0, 1}, {1, 1}, {1, 0}};
    EXPECT_EQ(std::memcmp(triangles[0].mCorner, first, sizeof first), 0);
    EXPECT_EQ(std::memcmp(triangles[1].mCorner, second, sizeof second), 0);

    // The cell of row 1 starts at sample 2: a hole there drops its triangles,
    // and so does a cleared hole-mask entry of the cell of row 0.
    samples[2].mFlags = 0xFFFF;  // masked 0x7F7F: a hole
    grid.BuildTriangles(triangles);
    EXPECT_EQ(triangles.Size(), 2u);
    samples[2].mFlags = 0;
    grid.GetHoleMask()[0] = 0;
    grid.BuildTriangles(triangles);
    EXPECT_EQ(triangles.Size(), 2u);

    TerrainSample two[4] = {};
    TerrainGrid small(two, 2, 2, 1.0f, 1.0f, 1.0f);
    small.BuildTriangles(triangles);
    EXPECT_EQ(triangles.Size(), 2u) << "a 2x2 grid without holes";

    TerrainGrid empty(nullptr, 2, 2, 1.0f, 1.0f, 1.0f);
    empty.BuildTriangles(triangles);
    EXPECT_EQ(triangles.Size(), 0u) << "emptied, nothing added";
    EXPECT_EQ(empty.GetVertex(0, 0).y, 0.0f);
}

// Records the calls a routine makes, and supplies values when loading.
struct CallLog : Archive {
    explicit CallLog(int32 mode) { mMode = mode; }
    std::vector<std::string> mCalls;
    float mNext = 1.5f;
    Archive& SetPropertyInfo(PropertyInfo* info) override {
        mCalls.push_back("info " + std::to_string(info->kind) + "/" + std::to_string(info->count) +
                         (info->min == PropertyInfo::kLowest && info->max == PropertyInfo::kHighest ? " full" : " bounded"));
        return *this;
    }
    Archive& SerializeVector4(float& x, float& y, float& z, float& w) override {
        mCalls.push_back("vector4");
        if (IsLoading()) x = y = z = w = mNext;
        return *this;
    }
    Archive& SerializeFloat(float& value) override {
        mCalls.push_back("float " + std::to_string(int(value)));
        if (IsLoading()) value = mNext;
        return *this;
    }
    Archive& SerializeInt32(int32& value) override {
        mCalls.push_back("int " + std::to_string(value));
        if (IsLoading()) value = 42;
        return *this;
    }
};

TEST(SharedRoutinesTest, SmallValueArchiveRoutines) {
    float v[4] = {1, 2, 3, 4};
    CallLog a(kArchiveSave);
    SerializeFloat4Record(a, v);
    EXPECT_EQ(a.mCalls, (std::vector<std::string>{"info 5/4 full", "vector4"}));

    CallLog b(kArchiveSave);
    SerializeFloat4Separately(b, v);
    EXPECT_EQ(b.mCalls, (std::vector<std::string>{"info 5/4 full", "float 1", "float 2", "float 3", "float 4"}));

    int32 i = 7;
    float f = 9.0f;
    CallLog c(kArchiveLoad);
    SerializeIntFloatPair(c, i, f);
    EXPECT_EQ(c.mCalls, (std::vector<std::string>{"info 13/0 full", "int 7", "float 9"}));
    EXPECT_EQ(i, 42);
    EXPECT_EQ(f, 1.5f);
}

TEST(SharedRoutinesTest, RegionDataCountsItsOwnerWeakly) {
    SmartPtr<Object> owner = NewObject<Object>(nullptr);
    SmartPtrNode* node = owner.GetNode();
    int32 before = node->GetWeakCount();
    {
        RegionData* data = new RegionData;
        EXPECT_FALSE(data->mOwner.IsValid());
        data->mOwner = owner;
        RegionData copy(*data);
        EXPECT_EQ(copy.mOwner.Get(), owner.Get());
        EXPECT_EQ(node->GetWeakCount(), before + 2);
        delete data;
        EXPECT_EQ(node->GetWeakCount(), before + 1);
    }
    EXPECT_EQ(node->GetWeakCount(), before);
}

}  // namespace
