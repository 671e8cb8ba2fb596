// Block compression of cached resources and the resumable block decoder.
#include "resources/cache/Compression.h"

#include <liblzf/lzf.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "Base/JobKernel.h"
#include "Base/Log.h"
#include "resources/cache/CacheFile.h"

NS_DEFINE_HEAP(gHeapCache, "Cache");

namespace {

// Ordinary process memory on this platform is always cacheable; destinations
// that are write-combined or uncached (mapped device memory) do not occur, so
// blocks decode straight into the caller's buffer whenever they fit.
bool IsUncachedMemory(const void* /*address*/) { return false; }

inline uint32 ReadBigEndian16(const uint8* p) { return (uint32(p[0]) << 8) | p[1]; }
inline void WriteBigEndian16(uint8* p, uint32 value) {
    p[0] = uint8(value >> 8);
    p[1] = uint8(value);
}

// A header that a sound writer can produce.
inline bool IsValidBlockHeader(uint32 storedLength, uint32 rawLength) {
    return rawLength >= 1 && rawLength <= kCompressBlockSize && storedLength >= 1 && storedLength <= rawLength;
}

// Copies one element of `size` bytes; the common sizes move as single values.
template <uint32 Size>
inline void CopyElements(uint8* dest, uint32 destStep, const uint8* src, uint32 srcStep, uint32 count) {
    for (uint32 i = 0; i < count; ++i, dest += destStep, src += srcStep) std::memcpy(dest, src, Size);
}

void CopyElementsAnySize(uint8* dest, uint32 destStep, const uint8* src, uint32 srcStep, uint32 count, uint32 size) {
    switch (size) {
    case 0: return;
    case 1: CopyElements<1>(dest, destStep, src, srcStep, count); return;
    case 2: CopyElements<2>(dest, destStep, src, srcStep, count); return;
    case 4: CopyElements<4>(dest, destStep, src, srcStep, count); return;
    case 8: CopyElements<8>(dest, destStep, src, srcStep, count); return;
    default:
        for (uint32 i = 0; i < count; ++i, dest += destStep, src += srcStep)
            for (uint32 b = 0; b < size; ++b) dest[b] = src[b];
        return;
    }
}

}  // namespace

// ---- Layout and planes ------------------------------------------------------

bool ElementLayout::IsValid() const {
    if (mStride == 0) return true;
    if (mCount == 0 || mCount > 4) return false;
    uint64 sum = 0;
    for (uint32 j = 0; j < mCount; ++j) sum += mSizes[j];
    return sum == mStride;
}

void GatherPlanes(const ElementLayout& layout, uint8* planar, const uint8* interleaved, uint32 rawLength) {
    const uint32 stride = layout.mStride;
    const uint32 records = rawLength / stride;
    uint8* out = planar;
    uint32 elementOffset = 0;
    for (uint32 j = 0; j < layout.mCount; ++j) {
        const uint32 size = layout.mSizes[j];
        CopyElementsAnySize(out, size, interleaved + elementOffset, stride, records, size);
        out += size * records;
        elementOffset += size;
    }
    const uint32 whole = records * stride;
    std::memcpy(planar + whole, interleaved + whole, rawLength - whole);
}

void ScatterPlanes(const ElementLayout& layout, uint8* interleaved, const uint8* planar, uint32 rawLength) {
    const uint32 stride = layout.mStride;
    const uint32 records = rawLength / stride;
    const uint8* in = planar;
    uint32 elementOffset = 0;
    for (uint32 j = 0; j < layout.mCount; ++j) {
        const uint32 size = layout.mSizes[j];
        CopyElementsAnySize(interleaved + elementOffset, stride, in, size, records, size);
        in += size * records;
        elementOffset += size;
    }
    const uint32 whole = records * stride;
    std::memcpy(interleaved + whole, planar + whole, rawLength - whole);
}

// ---- Compression ----------------------------------------------------------

uint64 CompressBound(uint32 n) {
    return uint64(n) + uint64(kCompressHeaderSize) * ((uint64(n) + kCompressBlockSize - 1) / kCompressBlockSize);
}

bool LzfCompress(void* out, uint32& outSize, const void* in, uint32 n) {
    const unsigned int produced = (n == 0 || outSize == 0) ? 0 : lzf_compress(in, n, out, outSize);
    if (produced == 0) return false;
    outSize = produced;
    return true;
}

bool LzfDecompress(void* out, uint32& outSize, const void* in, uint32 n) {
    const unsigned int produced = (n == 0 || outSize == 0) ? 0 : lzf_decompress(in, n, out, outSize);
    if (produced == 0) return false;
    outSize = produced;
    return true;
}

bool CompressBlocks(const ElementLayout* layout, void* out, uint32& outSize, const void* data, uint32 n) {
    const uint32 room = outSize;
    outSize = 0;
    if (n == 0) return true;
    if (layout && !layout->IsValid()) {
        gLogCache.Begin(kLogError) << "CompressBlocks: invalid element layout (stride " << layout->mStride << ")\n";
        return false;
    }
    const bool planar = layout && layout->IsActive();
    uint8* planes = planar ? static_cast<uint8*>(TempAlloc(kCompressBlockSize, 16)) : nullptr;

    uint8* dest = static_cast<uint8*>(out);
    const uint8* source = static_cast<const uint8*>(data);
    uint32 pos = 0;
    bool ok = true;
    for (uint32 done = 0; done < n;) {
        const uint32 raw = std::min(n - done, kCompressBlockSize);
        if (room - pos < kCompressHeaderSize + 1) {
            ok = false;
            break;
        }
        const uint32 left = room - pos - kCompressHeaderSize;
        const uint8* block = source + done;
        if (planar) {
            GatherPlanes(*layout, planes, block, raw);
            block = planes;
        }
        // Only an LZF form shorter than the raw bytes is worth keeping.
        uint32 stored = std::min(left, raw - 1);
        if (!LzfCompress(dest + pos + kCompressHeaderSize, stored, block, raw) || stored >= raw) {
            if (left < raw) {
                ok = false;
                break;
            }
            std::memcpy(dest + pos + kCompressHeaderSize, source + done, raw);  // interleaved order
            stored = raw;
        }
        WriteBigEndian16(dest + pos, stored);
        WriteBigEndian16(dest + pos + 2, raw);
        pos += kCompressHeaderSize + stored;
        done += raw;
    }
    if (planes) TempFree(planes, kCompressBlockSize);
    if (ok) outSize = pos;
    return ok;
}

// ---- DecompStream -----------------------------------------------------------

DecompStream::DecompStream(MemHeap* heap) : mHeap(heap ? heap : &gHeapCache) {
    mBuffer = static_cast<uint8*>(MemAllocAligned(mHeap, 16, kBufferSize, true));
    if (mBuffer) {
        mWindow = mBuffer;
        mStaging = mBuffer + kWindowSize;
    }
    Reset();
}

DecompStream::~DecompStream() { MemFree(mHeap, mBuffer); }

void DecompStream::CopyStateFrom(const DecompStream& other) {
    if (&other == this) return;
    uint8* buffer = mBuffer;
    MemHeap* heap = mHeap;
    mPins = other.mPins;
    mInitialized = other.mInitialized;
    mLastAccess = other.mLastAccess;
    mOwner = other.mOwner;
    mScope = other.mScope;
    mName = other.mName;
    mWindow = other.mWindow;
    mStaging = other.mStaging;
    mStagingEnd = other.mStagingEnd;
    mWindowRead = other.mWindowRead;
    mWindowEnd = other.mWindowEnd;
    mConsumed = other.mConsumed;
    mProduced = other.mProduced;
    mStageOutput = other.mStageOutput;
    mOutputChecked = other.mOutputChecked;
    mWindowPending = other.mWindowPending;
    mStagingPending = other.mStagingPending;
    mDamaged = other.mDamaged;
    mLayout = other.mLayout;
    mCallOut = other.mCallOut;
    mCallProduced = other.mCallProduced;
    mCallCapacity = other.mCallCapacity;
    mCallIn = other.mCallIn;
    mCallConsumed = other.mCallConsumed;
    mCallInSize = other.mCallInSize;
    mBuffer = buffer;
    mHeap = heap;
}

void DecompStream::Reset() {
    mStagingEnd = mStaging;
    mWindowRead = mWindowEnd = mWindow;
    mWindowPending = false;
    mStagingPending = false;
    mDamaged = false;
    mOutputChecked = false;
    mConsumed = 0;
    mProduced = 0;
}

void DecompStream::Seek(uint32 unpackedOffset, uint32 storedOffset) {
    Reset();
    mConsumed = storedOffset;
    mProduced = unpackedOffset;
}

void DecompStream::Prepare(const ElementLayout* layout, void* out, uint32 outSize, const void* in, uint32 inSize) {
    mLayout = layout ? *layout : ElementLayout();
    mCallOut = static_cast<uint8*>(out);
    mCallCapacity = out ? outSize : 0;
    mCallProduced = 0;
    mCallIn = static_cast<const uint8*>(in);
    mCallInSize = in ? inSize : 0;
    mCallConsumed = 0;
}

bool DecompStream::Decompress(const ElementLayout* layout, void* out, uint32& outSize, const void* in,
                              uint32& inSize) {
    Prepare(layout, out, outSize, in, inSize);
    const bool ok = Step();
    outSize = mCallProduced;
    inSize = mCallConsumed;
    return ok;
}

void DecompStream::MarkDamaged(const char* what, uint32 storedLength, uint32 rawLength) {
    mDamaged = true;
    gLogCache.Begin(kLogError) << "Damaged compressed data in " << mScope.c_str() << mName.c_str() << " at stored byte "
                               << (mConsumed + mCallConsumed) << ": " << what << " (stored " << storedLength
                               << ", raw " << rawLength << ")\n";
}

uint32 DecompStream::UsableRoom() const {
    const uint32 room = mCallCapacity - mCallProduced;
    if (mCallCapacity >= 16) return std::min(room, mCallCapacity / 2);
    return room;
}

bool DecompStream::DeliverWindow() {
    if (!mWindowPending) return true;
    const uint32 available = uint32(mWindowEnd - mWindowRead);
    const uint32 n = std::min(available, mCallCapacity - mCallProduced);
    if (n) {
        std::memcpy(mCallOut + mCallProduced, mWindowRead, n);
        mWindowRead += n;
        mCallProduced += n;
    }
    if (mWindowRead != mWindowEnd) return false;
    mWindowPending = false;
    mWindowRead = mWindowEnd = mWindow;
    return true;
}

bool DecompStream::DecodeBlock(const uint8* data, uint32 storedLength, uint32 rawLength) {
    const bool layoutActive = mLayout.IsActive();
    const bool fits = !mStageOutput && UsableRoom() >= rawLength;
    uint8* direct = mCallOut + mCallProduced;

    if (storedLength < rawLength && layoutActive) {
        // Planes unpack into the window, then scatter into the output or into
        // the other buffer, which becomes the window.
        uint32 produced = rawLength;
        if (!LzfDecompress(mWindow, produced, data, storedLength) || produced != rawLength) {
            MarkDamaged("block does not unpack to its length", storedLength, rawLength);
            return false;
        }
        if (fits) {
            ScatterPlanes(mLayout, direct, mWindow, rawLength);
            mCallProduced += rawLength;
        } else {
            ScatterPlanes(mLayout, mStaging, mWindow, rawLength);
            std::swap(mWindow, mStaging);
            mWindowRead = mWindow;
            mWindowEnd = mWindow + rawLength;
            mWindowPending = true;
        }
        mStagingEnd = mStaging;
        return true;
    }

    const bool toOutput = fits && !layoutActive;
    uint8* dest = toOutput ? direct : mWindow;
    if (storedLength < rawLength) {
        uint32 produced = rawLength;
        if (!LzfDecompress(dest, produced, data, storedLength) || produced != rawLength) {
            MarkDamaged("block does not unpack to its length", storedLength, rawLength);
            return false;
        }
    } else {
        std::memcpy(dest, data, rawLength);
    }
    mStagingEnd = mStaging;
    if (toOutput) {
        mCallProduced += rawLength;
    } else {
        mWindowRead = mWindow;
        mWindowEnd = mWindow + rawLength;
        mWindowPending = true;
    }
    return true;
}

bool DecompStream::Step() {
    const uint32 startProduced = mCallProduced;
    const uint32 startConsumed = mCallConsumed;
    bool ok = !mDamaged;
    if (ok && !mBuffer) {
        ok = false;
        mDamaged = true;
        gLogCache.Begin(kLogError) << "Decompression stream has no buffer\n";
    }
    if (ok && !mLayout.IsValid()) {
        MarkDamaged("invalid element layout", 0, mLayout.mStride);
        ok = false;
    }
    if (ok && !mOutputChecked) {
        mStageOutput = IsUncachedMemory(mCallOut);
        mOutputChecked = true;
    }

    while (ok) {
        if (!DeliverWindow()) break;                   // the output is full
        if (mCallProduced == mCallCapacity) break;     // no room for another block
        const uint32 inLeft = mCallInSize - mCallConsumed;
        const uint8* input = mCallIn + mCallConsumed;

        if (mStagingPending) {
            uint32 have = uint32(mStagingEnd - mStaging);
            if (have < kCompressHeaderSize) {
                const uint32 take = std::min(kCompressHeaderSize - have, inLeft);
                std::memcpy(mStagingEnd, input, take);
                mStagingEnd += take;
                mCallConsumed += take;
                have += take;
                if (have < kCompressHeaderSize) break;  // input exhausted
            }
            const uint32 stored = ReadBigEndian16(mStaging);
            const uint32 raw = ReadBigEndian16(mStaging + 2);
            if (!IsValidBlockHeader(stored, raw)) {
                MarkDamaged("impossible block header", stored, raw);
                ok = false;
                break;
            }
            const uint32 need = kCompressHeaderSize + stored;
            if (have < need) {
                const uint32 take = std::min(need - have, mCallInSize - mCallConsumed);
                std::memcpy(mStagingEnd, mCallIn + mCallConsumed, take);
                mStagingEnd += take;
                mCallConsumed += take;
                have += take;
                if (have < need) break;  // input exhausted
            }
            mStagingPending = false;
            if (!DecodeBlock(mStaging + kCompressHeaderSize, stored, raw)) {
                ok = false;
                break;
            }
            continue;
        }

        if (inLeft == 0) break;
        if (inLeft >= kCompressHeaderSize) {
            const uint32 stored = ReadBigEndian16(input);
            const uint32 raw = ReadBigEndian16(input + 2);
            if (!IsValidBlockHeader(stored, raw)) {
                MarkDamaged("impossible block header", stored, raw);
                ok = false;
                break;
            }
            if (inLeft > kCompressHeaderSize && inLeft >= kCompressHeaderSize + stored) {
                if (!DecodeBlock(input + kCompressHeaderSize, stored, raw)) {
                    ok = false;
                    break;
                }
                mCallConsumed += kCompressHeaderSize + stored;
                continue;
            }
        }
        // A partial block: keep it (it is shorter than a whole block with its
        // header, so it fits the staging area) and wait for the rest.
        const uint32 take = std::min(inLeft, kStagingSize);
        mStagingEnd = mStaging;
        std::memcpy(mStagingEnd, input, take);
        mStagingEnd += take;
        mCallConsumed += take;
        mStagingPending = true;
    }

    mProduced += mCallProduced - startProduced;
    mConsumed += mCallConsumed - startConsumed;
    return ok;
}

// ---- Job kernel body ----------------------------------------------------------

int32 RunDecompressJob(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                       const void* const* inPtrs, const uint32* inSizes, uint32 /*paramCount*/,
                       const uint64* /*params*/) {
    if (outCount < 1 || inCount < 1 || !outPtrs || !inPtrs || !outPtrs[0] || !inPtrs[0]) return -1;
    if ((outSizes && outSizes[0] < sizeof(DecompStream)) || (inSizes && inSizes[0] < sizeof(DecompStream)))
        return -1;
    DecompStream* stream = static_cast<DecompStream*>(outPtrs[0]);
    const DecompStream* source = static_cast<const DecompStream*>(inPtrs[0]);
    if (source != stream) stream->CopyStateFrom(*source);
    return stream->Step() ? 0 : -1;
}

// The "Decompress" job kernel: one step of a decompression stream run on a
// copy of the stream record (input 0 copied to output 0, then stepped).
namespace {
NS_JOB_KERNEL(KernelDecompress) {
    return RunDecompressJob(outCount, outPtrs, outSizes, inCount, inPtrs, inSizes, paramCount, params);
}
}  // namespace

void InstallDecompressKernel() { InstallJobKernel("Decompress", &KernelDecompress); }
