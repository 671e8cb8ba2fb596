#pragma once
// DataTransform: the keyed transform of files the program keeps for a
// signed-in player (settings and save games of an online profile). The key
// is built from key texts the caller adds in order (the account id and the
// file name), so the files of one account cannot simply be swapped with
// those of another. This is obfuscation, not protection: everything needed
// to rebuild the key is known to the program.
//
// Encoded layout:
//   [0]       0x00, the mark of transformed data (plain property text never
//             begins with a zero byte)
//   [1..16]   a random initialisation vector
//   [17..]    AES-128-CBC of the plain bytes with PKCS#7 padding (1 to 16
//             bytes), under the first 16 bytes of the SHA-256 of the key
//             texts in order
//
// Decoding refuses (false, empty output) data without the mark, data whose
// length is not the header plus whole blocks, and data whose padding does
// not check; it never reads outside the input.
#include "Base/ByteBuffer.h"
#include "Base/String.h"
#include "Base/Types.h"

class DataTransform {
public:
    static constexpr uint8 kMark = 0x00;
    static constexpr uint32 kBlockSize = 16;
    static constexpr uint32 kHeaderSize = 1 + kBlockSize;

    // Key material: each text is appended to the key texts, in order.
    void AddKey(const String& text);
    void AddKey(const char* text);
    // Forgets the key texts.
    void ClearKey();

    // in -> out: the mark, a fresh random vector and the enciphered bytes.
    // False (out empty) only when the system gave no random bytes or the
    // cipher failed.
    bool Encode(const uint8* data, size_t size, ByteBuffer& out) const;
    bool Encode(const ByteBuffer& in, ByteBuffer& out) const { return Encode(in.Data(), in.Size(), out); }
    // out: the plain bytes. False (out empty) for data that is not a
    // transform under this key.
    bool Decode(const uint8* data, size_t size, ByteBuffer& out) const;
    bool Decode(const ByteBuffer& in, ByteBuffer& out) const { return Decode(in.Data(), in.Size(), out); }

    // True when the bytes carry the mark of transformed data.
    static bool IsEncoded(const uint8* data, size_t size) { return size > 0 && data[0] == kMark; }

private:
    void DeriveKey(uint8 key[kBlockSize]) const;

    String mKeyText;
};
