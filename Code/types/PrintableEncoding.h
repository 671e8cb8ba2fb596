#pragma once
// Printable byte encoding: bytes as text that is safe inside strings and
// property text (no backslash, no double quote), and back.
//
// Every 3 bytes (little-endian, missing bytes counted as 0) become 4
// characters of 6 bits each, written as the character 32 + value, except
// that 60 (the backslash) is written as "`" and 2 (the double quote) as "a".
// Decoding gives the bytes followed by up to two zero bytes of filler.
#include "Base/ByteBuffer.h"

class String;

// out becomes ((size + 2) / 3) * 4 characters.
void EncodePrintable(const uint8* bytes, uint32 size, String& out);
inline void EncodePrintable(const ByteBuffer& bytes, String& out) {
    EncodePrintable(bytes.Data(), uint32(bytes.Size()), out);
}
// out becomes (length / 4) * 3 bytes; characters after the last complete
// group of four are ignored.
void DecodePrintable(const String& text, ByteBuffer& out);
