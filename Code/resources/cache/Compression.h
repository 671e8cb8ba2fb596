#pragma once
// Block compression of cached resources and the resumable block decoder.
//
// The stored form of a compressed resource is a run of independent blocks,
// each at most 16384 unpacked bytes, back to back with nothing else:
//
//   offset 0  uint16 big-endian  storedLength  bytes of block data that follow
//   offset 2  uint16 big-endian  rawLength     unpacked bytes, 1 .. 16384
//   offset 4  storedLength bytes: LZF data when storedLength < rawLength,
//             the raw bytes when storedLength == rawLength
//
// Every block but the last holds 16384 unpacked bytes. A block whose LZF form
// would not be shorter than its raw bytes is stored raw.
//
// With an ElementLayout the unpacked bytes of each LZF block are planar:
// element 0 of every whole record of the block, then element 1 of every
// record, and so on; the bytes of a trailing partial record (rawLength not a
// multiple of the stride) follow the planes unchanged. Raw blocks keep the
// records interleaved.
#include "Base/Memory.h"
#include "Base/Symbol.h"
#include "Base/Types.h"

NS_DECLARE_HEAP(gHeapCache);  // the "Cache" heap: cache manager, streams, tables, requests

struct CacheFile;

constexpr uint32 kCompressBlockSize = 16384;  // unpacked bytes of a full block
constexpr uint32 kCompressHeaderSize = 4;     // storedLength + rawLength

// How interleaved records are split into planes (stride 0: no layout).
struct ElementLayout {
    uint32 mStride = 0;    // bytes per record
    uint32 mCount = 0;     // elements per record, at most 4
    uint32 mSizes[4] = {};  // bytes of each element; they add up to the stride

    bool IsActive() const { return mStride != 0; }
    // No layout, or 1..4 elements whose sizes add up to the stride.
    bool IsValid() const;
};

// The largest stored form of n bytes: n + 4 x ceil(n / 16384).
uint64 CompressBound(uint32 n);

// Compresses n bytes of data into blocks at out. outSize gives the room at
// out and receives the bytes written. Fails (false) when the room runs out,
// including when fewer than 5 bytes remain before the input is done, or when
// the layout is not valid. n = 0 succeeds with outSize 0. layout may be null.
bool CompressBlocks(const ElementLayout* layout, void* out, uint32& outSize, const void* data, uint32 n);

// Thin wrappers over liblzf: false when liblzf gives 0 (no room, bad data),
// else outSize (room on entry) = the bytes produced.
bool LzfCompress(void* out, uint32& outSize, const void* in, uint32 n);
bool LzfDecompress(void* out, uint32& outSize, const void* in, uint32 n);

// Planar conversions of one block (exposed for tools and tests). Both copy
// rawLength bytes; records = rawLength / stride, the rest is copied as is.
void GatherPlanes(const ElementLayout& layout, uint8* planar, const uint8* interleaved, uint32 rawLength);
void ScatterPlanes(const ElementLayout& layout, uint8* interleaved, const uint8* planar, uint32 rawLength);

// A resumable decoder of the block format. It is fed whatever stored bytes
// are at hand and writes unpacked bytes straight into the caller's buffer,
// keeping a partial block and undelivered output inside itself between calls.
//
// A block whose header is impossible (rawLength 0 or above 16384,
// storedLength 0 or above rawLength) or whose LZF data does not unpack to
// exactly rawLength bytes makes the stream damaged: Decompress returns false,
// nothing of that block is delivered, and every later call fails at once
// until Reset or Seek. Bytes delivered before the damaged block are good.
//
// Each stream owns its buffer. CopyStateFrom copies the decoding state of
// another stream, including its pointers into that stream's buffer, so a job's
// record may run one step on another stream's state and be copied back.
class DecompStream {
public:
    static constexpr uint32 kWindowSize = 32768;
    static constexpr uint32 kStagingSize = kCompressBlockSize + kCompressHeaderSize;  // 16388
    static constexpr uint32 kBufferSize = kWindowSize + kStagingSize;                // 49156

    enum Pins : int32 { kPinsPrivate = -1, kPinsIdle = 0, kPinsBound = 1 };

    // Allocates the 49156-byte buffer (16-byte aligned) from heap (the "Cache"
    // heap when null). A stream whose buffer could not be had is never valid.
    explicit DecompStream(MemHeap* heap = nullptr);
    ~DecompStream();
    DecompStream(const DecompStream&) = delete;
    DecompStream& operator=(const DecompStream&) = delete;

    bool HasBuffer() const { return mBuffer != nullptr; }
    // Everything but the owned buffer and its heap (see above).
    void CopyStateFrom(const DecompStream& other);

    // Empties window and staging; consumed = produced = 0; clears damage.
    void Reset();
    // As Reset, then continues at a block boundary known to the caller.
    void Seek(uint32 unpackedOffset, uint32 storedOffset);

    // Decodes as much as fits into out (outSize bytes of room) from the
    // buffered state plus inSize bytes at in. On return outSize = bytes
    // written and inSize = bytes consumed; produced and consumed advance by
    // them. False when the stream is damaged (see above). layout may be null.
    bool Decompress(const ElementLayout* layout, void* out, uint32& outSize, const void* in, uint32& inSize);

    // The same in two halves, for running the decode as a job: Prepare stores
    // the call's arguments in the record, Step decodes with them (no
    // arguments) and leaves the results in the record.
    void Prepare(const ElementLayout* layout, void* out, uint32 outSize, const void* in, uint32 inSize);
    bool Step();
    uint32 GetCallProduced() const { return mCallProduced; }
    uint32 GetCallConsumed() const { return mCallConsumed; }

    bool IsDamaged() const { return mDamaged; }
    uint32 GetConsumed() const { return mConsumed; }
    uint32 GetProduced() const { return mProduced; }
    // Unpacked bytes decoded but not yet delivered.
    uint32 GetPendingOutput() const { return mWindowPending ? uint32(mWindowEnd - mWindowRead) : 0; }
    // Stored bytes of a partial block held back for the next call.
    uint32 GetStagedInput() const { return mStagingPending ? uint32(mStagingEnd - mStaging) : 0; }

    // Binding to a request (the scheduler's bookkeeping).
    int32 mPins = kPinsIdle;
    bool mInitialized = false;
    uint32 mLastAccess = 0;
    CacheFile* mOwner = nullptr;
    Symbol mScope;
    Symbol mName;

private:
    // Decodes one complete block (header already checked). False on damage.
    bool DecodeBlock(const uint8* data, uint32 storedLength, uint32 rawLength);
    // Moves undelivered window bytes to the output; true when the window is empty.
    bool DeliverWindow();
    uint32 UsableRoom() const;
    void MarkDamaged(const char* what, uint32 storedLength, uint32 rawLength);

    uint8* mWindow = nullptr;       // decoded output not yet delivered
    uint8* mStaging = nullptr;      // one block with its header, assembled from several inputs
    uint8* mStagingEnd = nullptr;
    uint8* mWindowRead = nullptr;
    uint8* mWindowEnd = nullptr;
    uint32 mConsumed = 0;
    uint32 mProduced = 0;
    bool mStageOutput = true;       // decode into the window first (uncached destination)
    bool mOutputChecked = false;    // mStageOutput decided since the last reset or seek
    bool mWindowPending = false;
    bool mStagingPending = false;
    bool mDamaged = false;
    ElementLayout mLayout;

    // The current call.
    uint8* mCallOut = nullptr;
    uint32 mCallProduced = 0;
    uint32 mCallCapacity = 0;
    const uint8* mCallIn = nullptr;
    uint32 mCallConsumed = 0;
    uint32 mCallInSize = 0;

    uint8* mBuffer = nullptr;  // owned; window and staging point into some stream's buffer
    MemHeap* mHeap = nullptr;
};

// Puts the "Decompress" kernel's body into the job kernel table.
void InstallDecompressKernel();

// The "Decompress" job kernel's body: input 0 and output 0 point at a
// DecompStream record prepared with Prepare; when they differ the record is
// copied from input to output first, then Step runs on the output record.
// Returns 0, or -1 when the stream is damaged or the buffers are missing.
int32 RunDecompressJob(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                       const void* const* inPtrs, const uint32* inSizes, uint32 paramCount, const uint64* params);
