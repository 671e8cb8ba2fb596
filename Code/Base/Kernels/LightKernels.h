#pragma once
// "LightPreVis": walks a command stream prepared by the light manager and
// classifies each light volume as hidden or visible, optionally with a list
// of per-light results from the render system's visibility computation.
//
// Input 0 (little-endian, any alignment):
//   header (48 bytes): uint32 command count; uint32 entry count E; the rest for
//       the visibility computation (from byte 16 on; from byte 32 on only when
//       E is above 1)
//   entry table: E records of 16 bytes
//   commands, one after another: {uint32 type; uint32 first plane count;
//       uint32 second plane count; 4 bytes}, a 32-byte bounding box (minimum
//       and maximum float[4]), then (first + second) planes of 16 bytes
//       (nx, ny, nz, d: inside where n . p - d >= 0).
// Output 0 receives one record per command of type 2 or 3, in command order:
//   type 2: 16 bytes whose first word is 1 (hidden) or 2 (visible);
//   type 3 with k results (1..32): a 48-byte record {3, k, rest from the
//       visibility computation} followed by k records of 16 bytes;
//   type 3 without results: 16 bytes whose first word is 1.
// A command of another type ends the walk (it has no known length). A command
// that runs past the end of the input also ends it, and a record that would
// not fit the output is not written (the walk ends). The result is the number
// of output bytes written.
#include "Base/JobKernel.h"

struct Plane;
struct Box;

constexpr uint32 kLightPreVisHeaderBytes = 48;
constexpr uint32 kLightPreVisEntryBytes = 16;
constexpr uint32 kLightPreVisCommandBytes = 16;  // command head; the box and planes follow
constexpr uint32 kLightPreVisBoxBytes = 32;
constexpr uint32 kLightPreVisPlaneBytes = 16;
constexpr uint32 kLightPreVisRecordBytes = 16;
constexpr uint32 kLightPreVisResultHeadBytes = 48;
constexpr uint32 kLightPreVisMaxResults = 32;

enum LightPreVisCommand : uint32 {
    kLightCommandVolume = 2,   // hidden or visible by its planes
    kLightCommandResults = 3,  // asks the visibility computation for results
};
enum LightPreVisRecord : uint32 {
    kLightRecordHidden = 1,
    kLightRecordVisible = 2,
    kLightRecordResults = 3,
};

// The render system's light visibility computation for type-3 commands:
// (result area, maximum result count, output record from its byte 16, planes,
// plane count, bounding box, header from byte 16, entry table, entry count,
// header from byte 32 or null when E <= 1) -> the number of 16-byte results
// written (0: the light affects nothing). Planes are 16-byte aligned.
using LightVisibilityFn = uint32 (*)(uint8* results, uint32 maxResults, uint8* recordFrom16, const Plane* planes,
                                     uint32 planeCount, const Box& bounds, const uint8* headerFrom16,
                                     const uint8* entries, uint32 entryCount, const uint8* headerFrom32);

// Installs the computation (the render system does this at start-up); null,
// the default, makes every type-3 command yield the record 1.
void SetLightVisibilityFunction(LightVisibilityFn fn);
LightVisibilityFn GetLightVisibilityFunction();

// Bytes of one command with the given number of planes.
constexpr uint32 LightPreVisCommandSize(uint32 planeCount) {
    return kLightPreVisCommandBytes + kLightPreVisBoxBytes + planeCount * kLightPreVisPlaneBytes;
}
