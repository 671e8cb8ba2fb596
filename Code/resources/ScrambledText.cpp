// Scrambled text blocks: header, optional checksum, LZF + key mixing.
#include "resources/ScrambledText.h"

#include <cstring>

#include "Base/Digest.h"
#include "Base/Log.h"
#include "resources/cache/CacheFile.h"
#include "resources/cache/Compression.h"
#include "resources/cache/Scrambler.h"
#include "Base/Platform/FileSystem.h"
#include "types/Archive.h"
#include "types/FileArchive.h"
#include "types/TextLineReader.h"

// The first part of the package files' key. Obfuscation only: it keeps the
// files from being read casually, nothing more.
StringSetting gPackageScrambleKey("Packages", "ScrambleKey", 0, String("NovaspirePkgMask2024"));

namespace {

constexpr uint32 kMaxPadding = 255;
// LZF turns at most 3 stored bytes into 264 plain bytes.
constexpr uint64 kMaxExpansion = 90;
constexpr uint64 kMaxPlainSize = 0x40000000ull;  // 1 GiB

// LZF of plain followed by padding zero bytes, appended to out. False when it
// does not shrink.
bool CompressPadded(const ByteBuffer& plain, uint32 padding, ByteBuffer& out) {
    const uint8* source = plain.Data();
    ByteBuffer padded;
    uint32 n = uint32(plain.Size());
    if (padding != 0) {
        padded.Reserve(plain.Size() + padding);
        padded.Append(plain.Data(), plain.Size());
        padded.Resize(plain.Size() + padding);
        source = padded.Data();
        n += padding;
    }
    const size_t start = out.Size();
    uint32 room = n - 1;
    out.Grow(start + room);
    if (!LzfCompress(out.Data() + start, room, source, n)) {
        out.Resize(start);
        return false;
    }
    out.Resize(start + room);
    return true;
}

void LogEncodeFailure(const char* why) { gLogCache.Begin(kLogError) << "EncodeBlock: " << why << "\n"; }

}  // namespace

// ---- ScrambleKey -----------------------------------------------------------------------

ScrambleKey::~ScrambleKey() = default;

void ScrambleKey::AddPart(const String& part) {
    mParts.PushBack(part);
    mParts.Back().MakeOwned();
    if (part.Length() > mLongest) mLongest = part.Length();
}

String ScrambleKey::BuildKeyText() const {
    String interleaved;
    for (uint32 i = 0; i < mLongest; ++i) {
        for (const String& part : mParts) {
            if (i < part.Length()) interleaved.AppendChar(part[i]);
        }
    }
    StringStream text;
    text << uint32(Crc32(interleaved.CStr(), interleaved.Length()));
    text << interleaved;
    return String(text);
}

// ---- encoding --------------------------------------------------------------------------

bool EncodeBlock(const ScrambleKey& key, const ByteBuffer& plain, ByteBuffer& out, bool withChecksum) {
    out.Clear();
    const String keyText = key.BuildKeyText();
    BufferScrambler scrambler(keyText.CStr());
    if (!scrambler.HasKey()) return false;
    if (plain.Size() > kMaxPlainSize) {
        LogEncodeFailure("input too large");
        return false;
    }
    const uint32 header = GetScrambledHeaderSize(withChecksum);
    out.Reserve(plain.Size() + header + 16);
    out.AppendByte(0);
    out.AppendByte(0);  // padding count, set below
    if (withChecksum) {
        const uint32 crc = Crc32(plain.Data(), uint32(plain.Size()));
        for (int32 i = 0; i < 4; ++i) out.AppendByte(uint8(crc >> (8 * i)));
    }
    if (plain.IsEmpty()) return true;

    // Plain bytes LZF cannot shrink get zero padding, which it can.
    uint32 padding = 0;
    if (!CompressPadded(plain, 0, out)) {
        padding = kMaxPadding;
        if (!CompressPadded(plain, padding, out)) {
            out.Clear();
            LogEncodeFailure("the bytes cannot be compressed");
            return false;
        }
    }
    out[1] = uint8(padding);
    scrambler.Mix(out.Data() + header, out.Size() - header);
    return true;
}

bool EncodeText(const ScrambleKey& key, const String& text, ByteBuffer& out) {
    ByteBuffer plain(text.CStr(), text.Length());
    return EncodeBlock(key, plain, out, false);
}

// ---- decoding --------------------------------------------------------------------------

bool DecodeBlock(const ScrambleKey& key, const ByteBuffer& block, ByteBuffer& out, bool withChecksum, bool terminate) {
    out.Clear();
    const uint32 header = GetScrambledHeaderSize(withChecksum);
    if (block.Size() < header || block[0] != 0) return false;
    if (block.Size() > kMaxPlainSize) return false;
    const uint32 padding = block[1];
    const String keyText = key.BuildKeyText();
    BufferScrambler scrambler(keyText.CStr());
    if (!scrambler.HasKey()) return false;

    const uint32 payload = uint32(block.Size() - header);
    if (payload != 0) {
        ByteBuffer mixed(block.Data() + header, payload);
        scrambler.Mix(mixed.Data(), mixed.Size());
        // The plain size is not stored: grow the room until the bytes fit,
        // up to the most LZF can expand to.
        const uint64 limit = kMaxExpansion * payload + 64;
        uint64 room = uint64(payload) * 4 + 64;
        bool done = false;
        for (;;) {
            if (room > limit) room = limit;
            if (room > kMaxPlainSize) room = kMaxPlainSize;
            out.Grow(size_t(room));
            uint32 produced = uint32(room);
            if (LzfDecompress(out.Data(), produced, mixed.Data(), payload)) {
                out.Resize(produced);
                done = true;
                break;
            }
            if (room >= limit || room >= kMaxPlainSize) break;
            room *= 2;
        }
        if (!done) {
            out.Clear();
            return false;
        }
    }
    if (padding > out.Size()) {
        out.Clear();
        return false;
    }
    const uint32 plainSize = uint32(out.Size()) - padding;
    if (withChecksum) {
        const uint32 crc = Crc32(out.Data(), plainSize);
        for (int32 i = 0; i < 4; ++i) {
            if (block[2 + i] != uint8(crc >> (8 * i))) {
                out.Clear();
                return false;
            }
        }
    }
    out.Resize(plainSize);
    if (terminate) out.AppendByte(0);
    return true;
}

bool DecodeFile(const ScrambleKey& key, const TextLineReader& reader, ByteBuffer& out) {
    ByteBuffer block;
    reader.CopyBytes(block, 0, reader.GetLength());
    return DecodeBlock(key, block, out, false, true);
}

bool IsScrambledFile(const TextLineReader& reader) {
    ByteBuffer first;
    if (reader.CopyBytes(first, 0, 1) != 1) return false;
    return first[0] == 0;
}

bool IsScrambledArchive(Archive& archive) {
    // Only file archives have a start to look at.
    FileArchive* file = dynamic_cast<FileArchive*>(&archive);
    if (!file || !file->mFile) return false;
    const int32 position = file->GetPosition();
    if (position == -1) return false;
    if (!file->Seek(0, 0)) return false;
    // Read the byte from the file itself: an archive open for writing must
    // not write it, and a probe leaves no error on the archive.
    uint8 first = 1;
    const bool read = ReadFileExact(file->mFile, &first, 1);
    file->Seek(uint64(uint32(position)), 0);
    return read && first == 0;
}

bool IsScrambledBlock(const ByteBuffer& bytes) { return !bytes.IsEmpty() && bytes[0] == 0; }

void MakePackageScrambleKey(ScrambleKey& key, const String& fileName) {
    key.AddPart(gPackageScrambleKey.Get());
    key.AddPart(fileName);
}
