#include "Base/UniqueId.h"

#include <cstring>

#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/Cpuid.h"
#include "Base/Platform/SystemRandom.h"
#include "Base/String.h"

namespace {

// Record layout (byte offsets); everything not listed stays zero.
constexpr uint32 kRandomOffset = 0;     // 32 bytes from the system's random source
constexpr uint32 kRandomSize = 32;
constexpr uint32 kSequenceOffset = 32;  // 8 bytes: draw number within the process
constexpr uint32 kFileTimeOffset = 68;  // 8 bytes: wall-clock time (FILETIME units)
constexpr uint32 kCounterOffset = 80;   // 8 bytes: performance counter
constexpr uint32 kTickOffset = 88;      // 4 bytes: millisecond clock
constexpr uint32 kNameLengthOffset = 92;  // 4 bytes: computer-name length
constexpr uint32 kNameOffset = 96;        // 16 bytes: computer name, zero padded
constexpr uint32 kNameSize = 16;
static_assert(kNameOffset + kNameSize == kUniqueIdRecordSize, "record is 112 bytes");

uint64 gSequence = 0;

template <class T>
void Put(uint8* record, uint32 offset, T value) {
    // Little-endian, field by field.
    for (uint32 i = 0; i < sizeof(T); ++i) record[offset + i] = uint8(uint64(value) >> (8 * i));
}

bool FillRecord(uint8* record) {
    std::memset(record, 0, kUniqueIdRecordSize);
    bool random = Platform::GetSystemRandomBytes(record + kRandomOffset, kRandomSize);
    Put(record, kSequenceOffset, __atomic_add_fetch(&gSequence, 1, __ATOMIC_RELAXED));
    Put(record, kFileTimeOffset, Platform::GetSystemTimeAsFileTime());
    Put(record, kCounterOffset, uint64(Platform::QueryPerformanceCounter()));
    Put(record, kTickOffset, Platform::GetTickCount());
    char name[256];
    std::memset(name, 0, sizeof name);
    uint32 length = Platform::GetComputerName(name, sizeof name);
    if (length > kNameSize - 1) length = kNameSize - 1;
    Put(record, kNameLengthOffset, length);
    std::memcpy(record + kNameOffset, name, length);
    return random;
}

}  // namespace

void BuildUniqueIdRecord(uint8 out[kUniqueIdRecordSize]) { FillRecord(out); }

bool MakeUniqueIdDigest(uint8 out[kUniqueIdDigestSize]) {
    uint8 record[kUniqueIdRecordSize];
    bool random = FillRecord(record);
    Md5(record, kUniqueIdRecordSize, out);
    return random;
}

String& MakeUniqueId(String& out) {
    uint8 digest[kUniqueIdDigestSize];
    MakeUniqueIdDigest(digest);
    char text[kUniqueIdTextLength + 1];
    uint32 n = ToHexText(text, sizeof text, digest, kUniqueIdDigestSize);
    out.Assign(text, n);
    return out;
}
