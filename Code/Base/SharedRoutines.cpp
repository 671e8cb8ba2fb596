#include "Base/SharedRoutines.h"

#include <cmath>
#include <new>

#include "Base/Memory.h"
#include "Base/Platform/Cursor.h"
#include "Base/String.h"

// ---- Shared trivial bodies ----

void EmptyFunction() {}
void EmptyFunctionOneArg(void*) {}
void EmptyFunctionThreeArgs(void*, void*, void*) {}
void* ReturnThis(void* object) { return object; }
float ReturnZeroFloat() { return 0.0f; }

namespace {
constexpr int32 kZeroTableSize = 64;
const int32 gZeroTable[kZeroTableSize] = {};
}  // namespace

int32 GetZeroTableEntry(int32 index) {
    if (index < 0 || index >= kZeroTableSize) return 0;
    return gZeroTable[index];
}

// ---- String transformations ----

bool UnquoteString(String& text) {
    uint32 n = text.Length();
    if (n < 2 || text[0] != '"' || text[n - 1] != '"') return false;
    text.Erase(n - 1, 1);
    text.Erase(0, 1);
    return true;
}

void UnescapeCString(String& text) {
    uint32 n = text.Length();
    // Find the first backslash that has a following character; nothing to do
    // without one (borrowed text then stays borrowed).
    uint32 first = 0;
    while (first + 1 < n && text[first] != '\\') ++first;
    if (first + 1 >= n) return;

    String out;
    out.Reserve(n);
    out.Append(text.c_str(), first);
    for (uint32 i = first; i < n; ++i) {
        char ch = text[i];
        if (ch != '\\' || i + 1 >= n) {
            out.AppendChar(ch);
            continue;
        }
        char next = text[++i];
        switch (next) {
            case 'a': ch = 7; break;
            case 'b': ch = 8; break;
            case 'f': ch = 12; break;
            case 'n': ch = 10; break;
            case 'r': ch = 13; break;
            case 't': ch = 9; break;
            case 'v': ch = 11; break;
            default: ch = next; break;
        }
        out.AppendChar(ch);
    }
    text = std::move(out);
}

// ---- Cursor and window routines ----

int32 ShowCursorFully(bool show) {
    int32 count = Platform::ShowCursor(show);
    if (show) {
        while (count < 0) count = Platform::ShowCursor(true);
    } else {
        while (count >= 0) count = Platform::ShowCursor(false);
    }
    return count;
}

bool IsCursorShowing() { return Platform::IsCursorShowing(); }

bool IsWindowFullyCovered(void* window) { return window && Platform::IsWindowRegionEmpty(window); }

void CenterRectInArea(int32 rect[4], const int32 area[4]) {
    int64 width = int64(rect[2]) - rect[0];
    int64 height = int64(rect[3]) - rect[1];
    int64 areaWidth = int64(area[2]) - area[0];
    int64 areaHeight = int64(area[3]) - area[1];
    rect[0] = int32(area[0] + (areaWidth - width) / 2);
    rect[1] = int32(area[1] + (areaHeight - height) / 2);
    rect[2] = int32(width);
    rect[3] = int32(height);
}

void CenterRectInWorkArea(int32 rect[4]) {
    Platform::ScreenRect work;
    if (!Platform::GetDesktopWorkArea(work)) {
        rect[2] -= rect[0];
        rect[3] -= rect[1];
        rect[0] = 0;
        rect[1] = 0;
        return;
    }
    const int32 area[4] = {work.left, work.top, work.right, work.bottom};
    CenterRectInArea(rect, area);
}

// ---- Math ----

bool InverseMatrix44d(const double m[16], double out[16]) {
    double a[16];
    a[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    a[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    a[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    a[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    a[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    a[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    a[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    a[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    a[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    a[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    a[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    a[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    a[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    a[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    a[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    a[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    double det = m[0] * a[0] + m[1] * a[4] + m[2] * a[8] + m[3] * a[12];
    for (int i = 0; i < 16; ++i) out[i] = a[i];
    // The single-precision value nearest to 1e-24.
    if (std::fabs(det) < double(1e-24f)) return false;
    double scale = 1.0 / det;
    for (int i = 0; i < 16; ++i) out[i] *= scale;
    return true;
}

// ---- Input-state record ----

void InputState::Clear() {
    for (uint32 i = 0; i < kCount; ++i) {
        mPairs[i] = InputPair{0, 0};
        mPrevious[i] = 0;
    }
    mBits = 0;
}

bool InputState::Set(uint32 index, const InputPair& pair) {
    if (index >= kCount) return false;
    mPairs[index] = pair;
    return true;
}

int32 InputState::EndFrame() {
    for (uint32 i = 0; i < kCount; ++i) {
        mPrevious[i] = mPairs[i].mValue;
        if (mPairs[i].mKind == kKindImpulse) mPairs[i].mValue = 0;
    }
    mBits = 0;
    return 0;
}

// ---- Terrain grid sampler ----

TerrainGrid::TerrainGrid(const TerrainSample* samples, uint32 rows, uint32 columns, float sizeX, float sizeZ,
                         float verticalRange)
    : mSamples(samples),
      mSizeX(sizeX),
      mHeightScale(verticalRange * (1.0f / 32767.0f)),
      mSizeZ(sizeZ),
      mRows(samples ? rows : 0),
      mColumns(samples ? columns : 0) {
    mHoleMask.Resize(size_t(mRows) * mColumns);
    for (uint8& entry : mHoleMask) entry = 1;
}

TerrainVertex TerrainGrid::GetVertex(uint32 row, uint32 column) const {
    if (mRows < 2 || mColumns < 2 || row >= mRows || column >= mColumns) return TerrainVertex{0, 0, 0, 0};
    float x = (float(row) / float(mRows - 1) - 0.5f) * mSizeX;
    float y = float(mSamples[column + size_t(row) * mColumns].mHeight) * mHeightScale;
    float z = (float(column) / float(mColumns - 1) - 0.5f) * mSizeZ;
    return TerrainVertex{x, y, z, 0.0f};
}

void TerrainGrid::BuildTriangles(Array<TerrainTriangle>& out) {
    out.Free();
    if (!mSamples || mHoleMask.Size() == 0 || mRows < 2 || mColumns < 2) return;
    out.Reserve(size_t(mColumns - 1) * (mRows - 1) * 2);
    for (uint32 c = 0; c + 1 < mColumns; ++c) {
        for (uint32 r = 0; r + 1 < mRows; ++r) {
            size_t index = c + size_t(r) * mColumns;
            if ((mSamples[index].mFlags & 0x7F7F) == 0x7F7F) continue;
            if (index >= mHoleMask.Size() || !mHoleMask[index]) continue;
            out.PushBack(TerrainTriangle{{{r, c}, {r, c + 1}, {r + 1, c}}});
            out.PushBack(TerrainTriangle{{{r, c + 1}, {r + 1, c + 1}, {r + 1, c}}});
        }
    }
}

// ---- RegionData ----

RegionData::~RegionData() { mOwner.Reset(); }

void* RegionData::operator new(size_t size) {
    void* block = MemAlloc(&gHeapBase, size, true);
    if (!block) throw std::bad_alloc();
    return block;
}

void RegionData::operator delete(void* block) { MemFree(nullptr, block); }
