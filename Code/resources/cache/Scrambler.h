#pragma once
// BufferScrambler: turns a byte array into a compact, unreadable form and
// back. The scrambled form is the LZF compression of the bytes, each byte
// exclusive-ored with a repeating key (key index 0 at the first scrambled
// byte); it has no header. The key is the caller's; nothing here stores one.
//
// Input that LZF cannot shrink by at least one byte has no scrambled form:
// Scramble refuses it (false, an error in the log) and leaves its output as it
// was. An empty input scrambles to nothing and unscrambles back to nothing.
#include "Base/ByteBuffer.h"
#include "Base/Types.h"

class BufferScrambler {
public:
    // key: the bytes of the text without its terminator. It must not be
    // empty; a scrambler with an empty key refuses every operation.
    explicit BufferScrambler(const char* key);
    virtual ~BufferScrambler();

    bool HasKey() const { return !mKey.IsEmpty(); }

    // Appends the scrambled form of in to out; bytes already in out stay.
    bool Scramble(const ByteBuffer& in, ByteBuffer& out) const;
    // Replaces data by its scrambled form; on failure data is unchanged.
    bool Scramble(ByteBuffer& data) const;

    // Unscrambles in[start, end) into out (replacing its contents). Room for
    // the unpacked bytes is tried at 2 x (2 x in.size + out.size) and doubled
    // up to four attempts, so anything up to 16 x that size comes back. On
    // failure (wrong key, damaged bytes, too large, start beyond the end) out
    // is left empty and the result is false.
    bool Unscramble(const ByteBuffer& in, ByteBuffer& out, uint32 start) const;
    // Replaces data by the unscrambled form of its whole content; on failure
    // data is unchanged.
    bool Unscramble(ByteBuffer& data) const;

    // Key mixing: bytes[i] ^= key[i mod keyLength].
    void Mix(uint8* bytes, size_t count) const;

private:
    ByteBuffer mKey;
};
