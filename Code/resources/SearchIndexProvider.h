#pragma once
// The operating system's file search index, as WindowsSearch (WindowsSearch.h)
// uses it: the index service, the rules that say which folders are indexed,
// the catalog's status, one query and the rows it returns.
//
// Front: SearchIndexProvider is the interface, NullSearchIndexProvider the
// behaviour of a machine without an index service (the service cannot be
// opened, every other call fails), which is what this platform has. Tests
// and other platforms install their own through SearchIndexProviderSeam.
//
// Results follow the platform's convention: 0 (or any value >= 0) is
// success, a negative value is the failure code the call gave.
#include "Base/Array.h"
#include "Base/Seam.h"
#include "Base/String.h"
#include "Base/Types.h"

// The generic failure code.
constexpr int32 kSearchFail = int32(0x80004005u);

enum class SearchServiceState : int32 {
    Running,
    Stopped,            // the service exists but is not running
    NoServiceManager,   // the service manager could not be opened
    NoService,          // the index service could not be opened
    StatusUnavailable,  // its status could not be queried
};

// One rule of the indexed scope: a folder as a file URL, included or excluded.
struct SearchScopeRule {
    String url;
    bool include = true;
};

// The catalog's state as the index reports it.
struct SearchCatalogStatus {
    enum : int32 { kPaused = 1 };
    enum : int32 { kReasonLowDisk = 6 };
    int32 status = 0;
    int32 pausedReason = 0;
};

// One error record of the provider: its description and where it came from.
struct SearchErrorRecord {
    String description;
    String source;
};

// One row of the query's result: the path as UTF-16 units (no terminator)
// and the result of reading it.
struct SearchRow {
    Array<uint16> path;
    int32 result = 0;
};

class SearchIndexProvider {
public:
    virtual ~SearchIndexProvider() = default;

    // The index service's state.
    virtual SearchServiceState QueryService() = 0;
    // Resolves the query provider's class from its programmatic identifier.
    virtual int32 ResolveProviderClass(const char* progId) = 0;
    // Opens the named catalog; present is false when the call succeeded
    // without giving a catalog.
    virtual int32 OpenCatalog(const char* catalog, bool& present) = 0;
    // The rules of the indexed scope, in the index's order.
    virtual int32 GetScopeRules(Array<SearchScopeRule>& out) = 0;
    // Adds a user rule for url (UTF-16 units, no terminator).
    virtual int32 AddUserScopeRule(const Array<uint16>& url, bool include, bool overrideChildren,
                                   uint32 followFlags) = 0;
    virtual int32 SaveScopeRules() = 0;
    virtual int32 Reindex(const Array<uint16>& url) = 0;
    virtual int32 GetCatalogStatus(SearchCatalogStatus& out) = 0;
    virtual int32 GetItemCount(int32& out) = 0;
    // Items waiting in the notification queue and the high-priority queue.
    virtual int32 GetItemsToIndex(int32& notificationQueue, int32& highPriorityQueue) = 0;
    // Runs the query (UTF-16 units, no terminator); on success a row set is
    // open until ReleaseRows.
    virtual int32 Execute(const Array<uint16>& query) = 0;
    // The next rows of the open row set, at most maxRows; endOfRows is set
    // when the set has no more rows after these.
    virtual int32 FetchRows(uint32 maxRows, Array<SearchRow>& rows, bool& endOfRows) = 0;
    virtual void ReleaseRows() = 0;
    // The error records of the last failing call, up to the first one whose
    // texts could not be read.
    virtual void GetErrorRecords(Array<SearchErrorRecord>& out) = 0;
};

// A machine without an index service.
class NullSearchIndexProvider : public SearchIndexProvider {
public:
    SearchServiceState QueryService() override { return SearchServiceState::NoService; }
    int32 ResolveProviderClass(const char*) override { return kSearchFail; }
    int32 OpenCatalog(const char*, bool& present) override {
        present = false;
        return kSearchFail;
    }
    int32 GetScopeRules(Array<SearchScopeRule>&) override { return kSearchFail; }
    int32 AddUserScopeRule(const Array<uint16>&, bool, bool, uint32) override { return kSearchFail; }
    int32 SaveScopeRules() override { return kSearchFail; }
    int32 Reindex(const Array<uint16>&) override { return kSearchFail; }
    int32 GetCatalogStatus(SearchCatalogStatus&) override { return kSearchFail; }
    int32 GetItemCount(int32&) override { return kSearchFail; }
    int32 GetItemsToIndex(int32&, int32&) override { return kSearchFail; }
    int32 Execute(const Array<uint16>&) override { return kSearchFail; }
    int32 FetchRows(uint32, Array<SearchRow>& rows, bool& endOfRows) override {
        rows.Clear();
        endOfRows = true;
        return kSearchFail;
    }
    void ReleaseRows() override {}
    void GetErrorRecords(Array<SearchErrorRecord>& out) override { out.Clear(); }
};

using SearchIndexProviderSeam = Seam<SearchIndexProvider, NullSearchIndexProvider>;
