#pragma once
// WindowsSearch: asks the system's file search index for the resource files
// instead of walking the folders. It checks that the index service runs,
// makes sure the resource root is in the indexed scope, checks the catalog,
// runs one query and hands the found paths out one by one, 1000 rows at a
// time. Whatever fails is written to the message text and the caller walks
// the folders instead:
//
//     WindowsSearch search;
//     search.SetRoot(root);
//     for (each top-level resource folder) search.AddScope(folder);
//     if (search.Init()) { String path; while (search.NextResult(path)) post(path); }
//     if (!search.IsReady()) crawl();
//     report("Windows Search: " + search.GetMessages());
//
// The index is reached through a SearchIndexProvider (SearchIndexProvider.h);
// the default one is the installed provider, which on a machine without an
// index service cannot open it ("Cant open Windows Search service\n").
// One object serves one search on one thread; it takes no locks.
//
// Settings (section "WindowsSearch"): "Enabled" (false: nothing is asked,
// every operation fails) and "AddNovaspireToWindowsSearch" (add the root to
// the indexed scope when it is missing), both true by default.
#include "Base/Array.h"
#include "Base/String.h"
#include "Base/Types.h"

class SearchIndexProvider;
template <class T>
class TypedSetting;

extern TypedSetting<bool> gWindowsSearchEnabled;
extern TypedSetting<bool> gAddNovaspireToWindowsSearch;

class WindowsSearch {
public:
    // Rows asked of the index at once.
    static constexpr uint32 kBatchRows = 1000;
    // The bytes of one row's value binding (UTF-16 with its terminator), and
    // of the buffer the root's URL is converted into (UTF-16 units).
    static constexpr uint32 kRowBindingBytes = 1024;
    static constexpr uint32 kUrlUnits = 1024;

    // Through the installed provider (SearchIndexProviderSeam).
    WindowsSearch();
    // Through the given provider (not owned; it must outlive the object).
    explicit WindowsSearch(SearchIndexProvider& provider);
    ~WindowsSearch();
    WindowsSearch(const WindowsSearch&) = delete;
    WindowsSearch& operator=(const WindowsSearch&) = delete;

    // The resource root folder (a system path ending in the separator).
    void SetRoot(const String& folder);
    // Adds a folder to search.
    void AddScope(const String& folder);
    // Prepares and runs the query; true when it ran.
    bool Init();
    // The next found path (system path, UTF-8); false when there are no more
    // (the count line is then added to the messages).
    bool NextResult(String& path);
    // The query ran and gave results so far.
    bool IsReady() const;
    const String& GetMessages() const { return mMessages; }

    // The query text for the current scopes.
    String BuildQuery() const;

private:
    int32 Prepare();
    int32 CheckService();
    int32 AddRootToScope();
    int32 CheckCatalog();
    int32 Execute();
    bool FetchBatch();
    void ReportErrors();
    void ReleaseRowset();

    SearchIndexProvider& mProvider;
    Array<String> mResults;
    int32 mNextIndex = 0;
    Array<String> mScopes;
    String mRoot;
    String mQuery;
    bool mInitialised = false;
    bool mComReady = false;
    bool mEndOfRows = false;
    bool mResultsValid = true;
    bool mRowsetOpen = false;
    int32 mItemsInIndex = 0;
    int32 mReturnedCount = 0;
    String mMessages;
};
