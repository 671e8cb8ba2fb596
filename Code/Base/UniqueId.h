#pragma once
// Machine-unique identifiers: a 16-byte digest, or its 32 upper-case
// hexadecimal characters.
//
// The digest is the MD5 of a fully initialised 112-byte record made of 32
// bytes from the system's random source, a process-wide draw sequence number,
// the wall-clock time, the performance counter, the millisecond clock and the
// computer name. Any two draws differ in the sequence number, and draws of
// different processes or machines differ in the random part.
#include "Base/Types.h"

class String;

constexpr uint32 kUniqueIdRecordSize = 112;
constexpr uint32 kUniqueIdDigestSize = 16;
constexpr uint32 kUniqueIdTextLength = 32;

// Writes the digest. Returns false when the system's random source failed (the
// digest is still made, from the other fields only).
bool MakeUniqueIdDigest(uint8 out[kUniqueIdDigestSize]);
// Replaces out with the digest as 32 characters 0-9, A-F; returns out.
String& MakeUniqueId(String& out);

// The record that MakeUniqueIdDigest hashes (exposed for tests): every byte
// is written, unused ones are zero.
void BuildUniqueIdRecord(uint8 out[kUniqueIdRecordSize]);
