#pragma once
// Small routines shared by many subsystems: trivial default bodies, two String
// text transformations, a double-precision 4x4 inverse and a few small records
// (input state, terrain grid sampler, region data).
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/Types.h"

class Object;
class String;

// ---- Shared trivial bodies ----
void EmptyFunction();
void EmptyFunctionOneArg(void*);
void EmptyFunctionThreeArgs(void*, void*, void*);
void* ReturnThis(void* object);
float ReturnZeroFloat();

// Entry index of a process-wide table that nothing fills: always 0 (also for
// indices outside the table).
int32 GetZeroTableEntry(int32 index);

// ---- String transformations, in place ----
// Removes one pair of enclosing double quotes when the text is at least two
// characters long and both begins and ends with '"'. Returns whether it did.
bool UnquoteString(String& text);
// Replaces each backslash escape by one character: \a 7, \b 8, \f 12, \n 10,
// \r 13, \t 9, \v 11; a backslash before any other character yields that
// character. Scanning continues after the produced character. A backslash as
// the last character stays.
void UnescapeCString(String& text);

// ---- Cursor and window routines of the client ----
// Shows (or hides) the cursor until its display count is at least 0 (below 0);
// returns the last count.
int32 ShowCursorFully(bool show);
bool IsCursorShowing();
// True when the window's visible region is empty; false when its surface
// cannot be reached.
bool IsWindowFullyCovered(void* window);

// Replaces {left, top, right, bottom} by {x, y, width, height} of the same
// size centred in the area: x = area.left + (area width - width) / 2, and
// likewise y (integer division truncating toward zero).
void CenterRectInArea(int32 rect[4], const int32 area[4]);
// The same in the desktop work area; without a desktop the rectangle is
// placed at 0, 0.
void CenterRectInWorkArea(int32 rect[4]);

// ---- Math ----
// Inverse of a 4x4 matrix of 16 doubles (row-major) by cofactor expansion.
// out receives the adjugate; when abs(determinant) is below the single-
// precision value nearest 1e-24 the result is false and out keeps the
// unscaled adjugate, otherwise out is scaled by 1 / determinant. out may be m.
bool InverseMatrix44d(const double m[16], double out[16]);

// ---- Input-state record ----
struct InputPair {
    int32 mKind;
    int32 mValue;
};

struct InputState {
    static constexpr uint32 kCount = 41;
    static constexpr int32 kKindImpulse = 4;  // values of this kind last one frame

    InputState() { Clear(); }
    void Clear();
    // Stores a pair; indices outside the record are ignored (returns false).
    bool Set(uint32 index, const InputPair& pair);
    // Copies each value into its previous value, zeroes the values of kind 4
    // and clears the 16-bit field. Returns 0.
    int32 EndFrame();

    InputPair mPairs[kCount];
    int32 mPrevious[kCount];
    uint16 mBits;
};

// ---- Terrain grid sampler ----
// One height sample: signed height and a flags word; a sample is a hole when
// its flags masked with 0x7F7F are 0x7F7F.
struct TerrainSample {
    int16 mHeight;
    uint16 mFlags;
};

struct TerrainVertex {
    float x, y, z, w;
};

struct TerrainTriangle {
    // {row, column} of each corner.
    uint32 mCorner[3][2];
};

class TerrainGrid {
public:
    // samples: rows * columns samples, row-major by column index + row *
    // columns (not owned, must outlive the sampler). verticalRange is the
    // terrain's height range; a sample of 32767 is that high. The hole mask
    // gets one entry per sample, all set (no holes).
    TerrainGrid(const TerrainSample* samples, uint32 rows, uint32 columns, float sizeX, float sizeZ,
                float verticalRange);

    // x = (row / (rows - 1) - 0.5) * sizeX, y = height * heightScale,
    // z = (column / (columns - 1) - 0.5) * sizeZ. A row or column outside the
    // grid, or a grid of fewer than two rows or columns, gives all zeros.
    TerrainVertex GetVertex(uint32 row, uint32 column) const;
    // Empties out, then appends two triangles per cell whose sample is not a
    // hole and whose hole-mask entry is set.
    void BuildTriangles(Array<TerrainTriangle>& out);

    Array<uint8>& GetHoleMask() { return mHoleMask; }

private:
    const TerrainSample* mSamples;
    Array<uint8> mHoleMask;
    float mSizeX;
    float mHeightScale;
    float mSizeZ;
    uint32 mRows;
    uint32 mColumns;
};

// ---- RegionData: a small polymorphic record with a weak owner ----
class RegionData {
public:
    RegionData() = default;
    RegionData(const RegionData& other) = default;  // one more weak reference to the owner
    RegionData& operator=(const RegionData& other) = default;
    virtual ~RegionData();

    static void* operator new(size_t size);
    static void operator delete(void* block);

    WeakPtr<Object> mOwner;
};
