#pragma once
// PlatformArchive: the base of binary archives that write data for a target
// platform (the memory archive, the cache writer).
//
// Its typed operations put every multi-byte value into the byte order of the
// target platform and hand the bytes to the subclass's SerializeBytes:
//   - platforms 1 and 2 (big-endian consoles): 2-, 4- and 8-byte values are
//     reversed while saving and reversed back while loading; in other modes
//     (reference passes) the value passes through unswapped;
//   - any other platform, and kNoPlatform (the archive's value until a
//     subclass sets one): little-endian, the engine's own order.
// Colours go out as four single-byte transfers in the platform's colour
// order (memory bytes B, G, R, A numbered 0..3): platform 1 sends 3 2 1 0,
// platform 2 sends 2 1 0 3, every other platform 0 1 2 3.
// The 64-bit-as-32 operations transfer nothing on these archives.
#include "types/Archive.h"

class PlatformArchive : public Archive {
public:
    static constexpr int32 kNoPlatform = 8;

    PlatformArchive();
    ~PlatformArchive() override;

    // True for the platforms whose data is big-endian (1 "Xbox360", 2 "PS3").
    static bool IsBigEndianPlatform(int32 platform) { return platform == 1 || platform == 2; }

    int32 GetPlatform() const { return mPlatform; }

    // Subclasses provide the transfer; the base moves nothing.
    Archive& SerializeBytes(void* data, uint32 size) override;
    int32 GetPosition() const override;

    Archive& SerializeColor(Color& color) override;
    Archive& SerializeInt64(int64& value) override;
    Archive& SerializeUInt64(uint64& value) override;
    Archive& SerializeFloat(float& value) override;
    Archive& SerializeInt16(int16& value) override;
    Archive& SerializeInt32(int32& value) override;
    Archive& SerializeInt64As32(int64& value) override;
    Archive& SerializeUInt16(uint16& value) override;
    Archive& SerializeUInt32(uint32& value) override;
    Archive& SerializeUInt64As32(uint64& value) override;

    int32 mPlatform = kNoPlatform;

protected:
    // One value of 2, 4 or 8 bytes in the platform's byte order.
    template <class T>
    Archive& TransferOrdered(T& value);
};
