#pragma once
// Scrambled text blocks: files the program writes for itself (package files,
// profile and settings storage) stored in an unreadable form. This is
// obfuscation only: the key is built at run time from texts the program
// holds, so anybody with the program can read the files back. Nothing secret
// belongs in a scrambled block.
//
// Block layout:
//   [0]      0x00, the mark of a scrambled block
//   [1]      padding count: zero bytes appended to the plain bytes before
//            scrambling (dropped again when decoding)
//   [2..5]   CRC-32 of the plain bytes, least significant byte first; only in
//            blocks written with a checksum (writer and reader agree on it)
//   [2 or 6] the BufferScrambler form (LZF, then the key by exclusive or) of
//            the plain bytes followed by the padding
//
// Plain bytes that LZF cannot shrink are written with up to 255 zero bytes of
// padding, which lets LZF shrink all but very large incompressible inputs;
// those have no scrambled form and EncodeBlock refuses them.
//
// Decoding never reads outside the block: a block shorter than its header, a
// padding count larger than the unscrambled bytes or bytes that do not
// unscramble give an empty result.
#include "Base/Array.h"
#include "Base/ByteBuffer.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Setting.h"

class Archive;
class TextLineReader;

class ScrambleKey {
public:
    ScrambleKey() = default;
    virtual ~ScrambleKey();

    // Appends a copy of the part.
    void AddPart(const String& part);
    // The decimal CRC-32 of the interleaved parts followed by the interleaved
    // parts: character 0 of each part in order, then character 1 of each part
    // that has one, and so on.
    String BuildKeyText() const;

    uint32 GetPartCount() const { return uint32(mParts.Size()); }
    uint32 GetLongest() const { return mLongest; }

private:
    HeapArray<String, BaseHeap> mParts;
    uint32 mLongest = 0;
};

// The header size of a block: 6 with checksum, 2 without.
inline uint32 GetScrambledHeaderSize(bool withChecksum) { return withChecksum ? 6u : 2u; }

// Replaces out by the scrambled block of plain. False (out empty, an error in
// the log) when the key is empty or plain has no scrambled form.
bool EncodeBlock(const ScrambleKey& key, const ByteBuffer& plain, ByteBuffer& out, bool withChecksum);
// The text's bytes (without terminator), without checksum.
bool EncodeText(const ScrambleKey& key, const String& text, ByteBuffer& out);
// Replaces out by the plain bytes of the block; with terminate a zero byte
// follows them. Empty out (false) for a block that is not scrambled, is too
// short, does not unscramble or, with a checksum, does not match it. An empty
// plain text decodes to an empty out and true.
bool DecodeBlock(const ScrambleKey& key, const ByteBuffer& block, ByteBuffer& out, bool withChecksum, bool terminate);
// Decodes the whole text held by the reader, without checksum, terminated.
bool DecodeFile(const ScrambleKey& key, const TextLineReader& reader, ByteBuffer& out);
// The reader's text starts with a zero byte.
bool IsScrambledFile(const TextLineReader& reader);
// A file archive positioned anywhere: its first byte is 0. The position is
// kept. False when the position cannot be had or the archive cannot seek.
bool IsScrambledArchive(Archive& archive);
// The first byte is 0; false for an empty buffer.
bool IsScrambledBlock(const ByteBuffer& bytes);

// The first key part of scrambled package files ("Packages.ScrambleKey"); a
// setting so that installations may choose their own.
extern StringSetting gPackageScrambleKey;
// The package files' key: the setting's text, then the file name.
void MakePackageScrambleKey(ScrambleKey& key, const String& fileName);
