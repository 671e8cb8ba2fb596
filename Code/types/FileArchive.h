#pragma once
// FileArchive: an archive that reads or writes one file directly (input
// recordings, terrain, point clouds, sound data, profile storage).
//
// Values go through Archive's typed operations (little-endian). With
// reverseBytes set, every SerializeBytes call is reversed as a whole (byte i
// exchanged with byte count-1-i) on the way out and on the way in, which turns
// each single value big-endian for console files; a run of bytes handed over
// in one call (a string's characters) is reversed as a whole as well.
//
// Modes: kArchiveSave writing, kArchiveLoad reading, kArchiveNone closed.
// Reads are bounded by the file: a read that would pass its end delivers the
// bytes that are there, sets error 1 and leaves the value being loaded
// unchanged. A write that fails sets error 3 (the caller sees it in mError).
#include "Base/Platform/FileSystem.h"
#include "Base/String.h"
#include "types/Archive.h"

class FileArchive : public Archive {
public:
    FileArchive();
    ~FileArchive() override;

    // Opens path for writing (kArchiveSave: created or truncated) or reading
    // (kArchiveLoad: must exist). Any file still open is closed first.
    // Modes kArchiveOther and kArchiveNone are kept and answer false; an
    // unknown mode, or a file that cannot be opened, leaves kArchiveNone.
    bool Open(const String& path, int32 mode, int32 reverseBytes);
    // Closes the file; the archive is in kArchiveNone afterwards.
    void Close();
    // origin 0 from the start, 1 back from the end, 2 from the current
    // position. False without a file.
    bool Seek(uint64 offset, int32 origin);
    bool IsOpen() const { return mFile != nullptr; }

    Archive& SerializeBytes(void* data, uint32 size) override;
    // The file position, -1 without a file.
    int32 GetPosition() const override;
    // Reading: the bytes from the position to the end of the file.
    uint64 GetElementRoom() const override;

    String mPath;               // the path as opened
    FileHandle mFile = nullptr;
    int32 mReverseBytes = 0;    // 1: reverse the bytes of every transfer

private:
    uint64 BytesLeft() const;   // from the position to the end of the file
};
