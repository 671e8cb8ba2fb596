#pragma once
// The background search for content files: one job ("FindAllResourcesJob")
// asks the system's search index (when it can be used) and otherwise crawls
// the content folders below the root folder itself. Every file found goes
// as a record into a FoundFileQueue, which the client frame drains on the
// main thread within each frame's budget, handing each file to the resource
// manager. The job never touches the resource manager except for its
// search-finished flag at the end.
//
// The crawl, breadth-first: the folders of a level in the order found, each
// folder's entries in name order; names beginning with "." are hidden (not
// entered, not posted); links are not followed; only regular files are
// posted; a path outside the root is dropped; a path is posted once per
// scan. Per folder, package files (".npkg") and the first source file
// (".png", ".fbx", ".x", ".wav", ".lua"; exact, case-sensitive) are posted
// at once; every other file waits until the whole tree was walked. Cube-map
// faces other than face 0 ("_cube1.png" to "_cube9.png") are never posted.
#include <deque>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"

// The job type of the search.
constexpr const char* kFindAllResourcesJobName = "FindAllResourcesJob";

// One found file: the path relative to the root (beginning with "/", "/"
// separators) and the full file-system path, both kept right behind the
// record's header. A record whose full path is empty carries only a status
// text for the log.
struct FoundFileRecord {
    uint32 mRelativeLength;
    uint32 mFullLength;
    // The relative path's text, then the full path's, each NUL-terminated.
    const char* RelativeText() const { return reinterpret_cast<const char*>(this + 1); }
    const char* FullText() const { return RelativeText() + mRelativeLength + 1; }
    // Copies of the texts.
    String RelativePath() const { return String(RelativeText(), mRelativeLength); }
    String FullPath() const { return String(FullText(), mFullLength); }
    bool IsStatus() const { return mFullLength == 0; }
};

// A block of records laid end to end, made in the "Framework" heap.
struct FoundFilePage;

// The queue between the finding job (any thread) and the main thread.
// Records are written end to end into pages; the reader takes a whole page
// out under one lock and reads its records without the lock, and a page is
// given back in one piece once read. Pop is for one reading thread.
class FoundFileQueue {
public:
    FoundFileQueue() = default;
    ~FoundFileQueue() { Clear(); }
    FoundFileQueue(const FoundFileQueue&) = delete;
    FoundFileQueue& operator=(const FoundFileQueue&) = delete;

    // Posts a record of the two texts ("\\" in the relative path becomes "/").
    void Post(const String& relativePath, const String& fullPath);
    void Post(const char* relative, uint32 relativeLength, const char* full, uint32 fullLength);
    // Posts the records written one after another into bytes (as
    // WriteFoundFileRecord lays them out).
    void PostAll(const char* bytes, size_t size);
    // The oldest record, or null when the queue is empty (never waits). The
    // record stays readable until the next Pop or Clear.
    const FoundFileRecord* Pop();
    // Gives back every queued record.
    void Clear();
    // Records posted and not popped yet (the reading thread's view).
    uint32 GetCount() const;

private:
    // Room for a record of that many bytes at the end of the last page (a
    // new page when it does not fit); null when out of memory.
    void* ReserveLocked(size_t bytes);

    mutable std::mutex mLock;
    FoundFilePage* mHead = nullptr;  // posted pages, oldest first (under mLock)
    FoundFilePage* mTail = nullptr;
    uint32 mQueued = 0;              // records in the posted pages (under mLock)
    // The reader's page (reading thread only).
    FoundFilePage* mReading = nullptr;
    size_t mReadOffset = 0;
    uint32 mReadLeft = 0;
};

// The bytes a record of the two texts takes (a multiple of 8).
size_t FoundFileRecordSize(uint32 relativeLength, uint32 fullLength);
// Writes the record at out (FoundFileRecordSize bytes, 8-aligned); "\\" in
// the relative path becomes "/".
void WriteFoundFileRecord(void* out, const char* relative, uint32 relativeLength, const char* full,
                          uint32 fullLength);

// How the crawl treats one file (by its full path).
enum class CrawlFileKind : int32 {
    kSkipped,      // a cube-map face other than face 0
    kPackage,      // posted at once
    kSource,       // posted at once when it is the folder's first source file
    kOther,        // deferred
};
CrawlFileKind ClassifyCrawlFile(const char* fullPath);
// The extension of a path's last component from its last "." on ("" when
// it has none).
const char* CrawlExtension(const char* fullPath);
// The path relative to root (root ends with "/"): the full path without the
// root's length less one characters, "\" made "/". False when the path does
// not lie below the root.
bool MakeFoundFileRelativePath(const String& root, const String& fullPath, String& out);

// Where the relative part of a full path begins (the root's final
// separator); false when the path does not lie below the root (root ends
// with "/") or climbs out of it through "..".
bool FindFoundFileRelativePart(const String& root, const char* fullPath, uint32 fullLength, uint32& offset);

// Posts found files into the queue for one scan, in small batches (each
// batch under one lock); Flush posts what is held.
class FoundFilePoster {
public:
    FoundFilePoster(FoundFileQueue& queue, const String& root) : mQueue(queue), mRoot(root) {}
    ~FoundFilePoster() { Flush(); }
    // Posts one file (dropped outside the root or when posted already while
    // remembering). True when posted.
    bool Post(const String& fullPath) { return Post(fullPath.CStr(), fullPath.Length()); }
    bool Post(const char* fullPath, uint32 length);
    void Flush() {
        mQueue.PostAll(mBatch.data(), mBatch.size());
        mBatch.clear();
        mBatchCount = 0;
    }
    // From here on each path is posted once (the search index may have
    // posted some before the crawl).
    void RememberPosted() { mRemember = true; }
    uint32 GetPostedCount() const { return mPosted; }

private:
    FoundFileQueue& mQueue;
    const String& mRoot;
    std::unordered_set<std::string> mSeen;
    std::vector<char> mBatch;  // records laid out as in the queue's pages
    uint32 mBatchCount = 0;
    uint32 mPosted = 0;
    bool mRemember = false;
};

// Crawls the folders (full paths, no final "/") into the poster. Stops at
// the next file when the exit status is non-zero.
void CrawlFolders(FoundFilePoster& poster, std::deque<String>& folders);

// The job's whole work for a root folder (with a final "/") and its content
// folders: the search index first, the crawl when it cannot be used or did
// not succeed, then the status record. The query type is the search
// index's query object.
template <class Query>
void FindAllResources(FoundFileQueue& queue, const String& root, const std::deque<String>& contentFolders,
                      Query& query);

// The job kernel: parameter 0 is the address of the FoundFileQueue. Sets the
// resource manager's search-finished flag when it ends.
int32 FindAllResourcesKernel(uint32 outCount, void* const* outPtrs, uint32* outSizes, uint32 inCount,
                             const void* const* inPtrs, const uint32* inSizes, uint32 paramCount,
                             const uint64* params);

// The status text posted at the end of a search.
String MakeSearchStatusText(const String& queryStatus, bool searchSucceeded);

#include "App/Frame/FoundFiles.inl"
