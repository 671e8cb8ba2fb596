#pragma once
// An archive that keeps what is written as a list of values, each with the
// change bit of the tracker named before it, and plays the list back when
// reading: a stand-in for a network stream, where a value whose change bit
// is clear is not applied by the reader. Object handles travel as handles.
#include <cstring>
#include <vector>

#include "Base/SmartPtr.h"
#include "types/Archive.h"
#include "types/ChangeTracker.h"

class RecordingArchive : public Archive {
public:
    struct Entry {
        bool changed = true;
        std::vector<uint8> bytes;
        bool isHandle = false;
        WeakPtr<Object> handle;

        float AsFloat() const {
            float f = 0;
            if (bytes.size() == sizeof f) std::memcpy(&f, bytes.data(), sizeof f);
            return f;
        }
    };

    void BeginWrite() {
        mMode = kArchiveSave;
        mEntries.clear();
    }
    void BeginRead() {
        mMode = kArchiveLoad;
        mNext = 0;
    }

    Archive& SetChangeTracker(const ChangeTracker* tracker) override {
        mChanged = tracker ? tracker->IsChanged() : true;
        return *this;
    }
    Archive& SerializeBytes(void* data, uint32 size) override {
        if (mMode == kArchiveSave) {
            Entry entry;
            entry.changed = mChanged;
            entry.bytes.assign(static_cast<uint8*>(data), static_cast<uint8*>(data) + size);
            mEntries.push_back(entry);
        } else if (const Entry* entry = Take(); entry && !entry->isHandle && entry->bytes.size() == size) {
            std::memcpy(data, entry->bytes.data(), size);
        } else {
            ++mRefusedReads;
            Fail(kArchiveTruncated);
        }
        return *this;
    }
    Archive& SerializeWeakPtr(WeakPtr<Object>& handle, const ObjectType*) override {
        if (mMode == kArchiveSave) {
            Entry entry;
            entry.changed = mChanged;
            entry.isHandle = true;
            entry.handle = handle;
            mEntries.push_back(entry);
        } else if (const Entry* entry = Take(); entry && entry->isHandle) {
            handle = entry->handle;
        } else {
            Fail(kArchiveTruncated);
        }
        return *this;
    }
    bool HasObjectMap() const override { return true; }

    std::vector<Entry> mEntries;

private:
    const Entry* Take() {
        if (mNext >= mEntries.size()) return nullptr;
        const Entry* entry = &mEntries[mNext++];
        mMemberChanged = entry->changed;
        return entry;
    }

    bool mChanged = true;
    size_t mNext = 0;
};
