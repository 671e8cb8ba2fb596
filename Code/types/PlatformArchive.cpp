#include "types/PlatformArchive.h"

#include <cstring>
#include <type_traits>

#include "Base/Math/MathTypes.h"

PlatformArchive::PlatformArchive() = default;
PlatformArchive::~PlatformArchive() = default;

Archive& PlatformArchive::SerializeBytes(void*, uint32) { return *this; }
int32 PlatformArchive::GetPosition() const { return -1; }

template <class T>
Archive& PlatformArchive::TransferOrdered(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "raw transfer of plain values only");
    using U = std::conditional_t<sizeof(T) == 2, uint16, std::conditional_t<sizeof(T) == 4, uint32, uint64>>;
    static_assert(sizeof(U) == sizeof(T), "2, 4 or 8 bytes");
    constexpr uint32 n = sizeof(T);
    // The value's bytes little-endian first; big-endian targets reverse them
    // only in the two directions that move data.
    const bool reverse = IsBigEndianPlatform(mPlatform) && (mMode == kArchiveSave || mMode == kArchiveLoad);
    U bits;
    std::memcpy(&bits, &value, n);
    uint8 bytes[n];
    for (uint32 i = 0; i < n; ++i) bytes[i] = uint8(bits >> (8 * i));
    if (mMode != kArchiveLoad) {
        if (reverse)
            for (uint32 i = 0; i < n / 2; ++i) std::swap(bytes[i], bytes[n - 1 - i]);
        return SerializeBytes(bytes, n);
    }
    const uint32 mark = mRefusedReads;
    SerializeBytes(bytes, n);
    if (mRefusedReads != mark) return *this;  // nothing delivered: the value stays
    if (reverse)
        for (uint32 i = 0; i < n / 2; ++i) std::swap(bytes[i], bytes[n - 1 - i]);
    U loaded = 0;
    for (uint32 i = 0; i < n; ++i) loaded |= U(U(bytes[i]) << (8 * i));
    std::memcpy(&value, &loaded, n);
    return *this;
}

Archive& PlatformArchive::SerializeColor(Color& color) {
    // Memory order B, G, R, A = bytes 0..3; the platform decides the order
    // in which they are transferred.
    uint8* bytes[4] = {&color.b, &color.g, &color.r, &color.a};
    static const uint8 kOrderXbox[4] = {3, 2, 1, 0};
    static const uint8 kOrderPs3[4] = {2, 1, 0, 3};
    static const uint8 kOrderNative[4] = {0, 1, 2, 3};
    const uint8* order = mPlatform == 1 ? kOrderXbox : mPlatform == 2 ? kOrderPs3 : kOrderNative;
    if (mMode != kArchiveLoad) {
        for (uint32 i = 0; i < 4; ++i) SerializeUInt8(*bytes[order[i]]);
        return *this;
    }
    // Load all four first so that a short read leaves the colour unchanged.
    uint8 loaded[4] = {color.b, color.g, color.r, color.a};
    const uint32 mark = mRefusedReads;
    for (uint32 i = 0; i < 4; ++i) SerializeUInt8(loaded[order[i]]);
    if (mRefusedReads != mark) return *this;
    for (uint32 i = 0; i < 4; ++i) *bytes[i] = loaded[i];
    return *this;
}

Archive& PlatformArchive::SerializeInt64(int64& value) { return TransferOrdered(value); }
Archive& PlatformArchive::SerializeUInt64(uint64& value) { return TransferOrdered(value); }
Archive& PlatformArchive::SerializeFloat(float& value) { return TransferOrdered(value); }
Archive& PlatformArchive::SerializeInt16(int16& value) { return TransferOrdered(value); }
Archive& PlatformArchive::SerializeInt32(int32& value) { return TransferOrdered(value); }
Archive& PlatformArchive::SerializeUInt16(uint16& value) { return TransferOrdered(value); }
Archive& PlatformArchive::SerializeUInt32(uint32& value) { return TransferOrdered(value); }

// Members held as 64-bit values but stored as 32 bits elsewhere are not part
// of platform data.
Archive& PlatformArchive::SerializeInt64As32(int64&) { return *this; }
Archive& PlatformArchive::SerializeUInt64As32(uint64&) { return *this; }
