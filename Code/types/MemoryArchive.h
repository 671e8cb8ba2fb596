#pragma once
// MemoryArchive: the binary platform archive over memory.
//
// Saving appends every value's bytes to mBytes, which the archive owns.
// Loading takes bytes from a buffer the caller owns (it must outlive the
// pass), at a read position that only moves forward. Values are in the byte
// order of the platform given when the pass begins (PlatformArchive).
//
// Reads are bounded by the source buffer: a read that would pass its end, or
// a read without a source, delivers nothing, leaves the target unchanged and
// sets error 3 (kArchiveFailed).
#include "Base/ByteBuffer.h"
#include "types/PlatformArchive.h"

class MemoryArchive : public PlatformArchive {
public:
    MemoryArchive();
    ~MemoryArchive() override;

    // Starts a save pass: mBytes emptied (storage kept), no source, position
    // 0, mode kArchiveSave, the target platform set; values go value by value
    // (mValueByValue) exactly when the platform is not 0.
    void BeginWrite(int32 platform);
    // Starts a load pass over source (may be null: every read is refused).
    void BeginRead(int32 platform, const ByteBuffer* source);
    // Save pass: &mBytes; otherwise the source.
    const ByteBuffer* GetData() const;
    // Save pass: bytes written; otherwise bytes read (Archive::GetPosition).
    uint32 GetSize() const;
    // Forgets the source; the read position returns to 0.
    void ClearExternalBuffer();

    Archive& SerializeBytes(void* data, uint32 size) override;
    int32 GetPosition() const override;
    uint64 GetElementRoom() const override;

    ByteBuffer mBytes;                    // written while saving
    const ByteBuffer* mSource = nullptr;  // read while loading
    uint32 mReadPos = 0;
};
