#include "resources/WindowsSearch.h"

#include "resources/SearchIndexProvider.h"
#include "types/Setting.h"

BoolSetting gWindowsSearchEnabled("WindowsSearch", "Enabled", 0, true);
BoolSetting gAddNovaspireToWindowsSearch("WindowsSearch", "AddNovaspireToWindowsSearch", 0, true);

namespace {

bool Failed(int32 result) { return result < 0; }

// UTF-8 text as UTF-16 units without the terminator.
void ToUnits(const String& text, Array<uint16>& out) {
    text.ToUtf16(out);
    if (!out.IsEmpty()) out.PopBack();
}

String FromUnits(const Array<uint16>& units) {
    const char16_t* first = reinterpret_cast<const char16_t*>(units.Data());
    return String(first, first + units.Size());
}

String Lowered(const String& text) {
    String out(text);
    out.ToLower();
    return out;
}

}  // namespace

WindowsSearch::WindowsSearch() : WindowsSearch(SearchIndexProviderSeam::Get()) {}

WindowsSearch::WindowsSearch(SearchIndexProvider& provider) : mProvider(provider) {
    // No apartment to join on this platform: the provider is ready as soon
    // as the lookup is enabled.
    if (gWindowsSearchEnabled.Get()) {
        mComReady = true;
    } else {
        mMessages = "WindowsSearch is disabled though config.";
    }
}

WindowsSearch::~WindowsSearch() { ReleaseRowset(); }

void WindowsSearch::SetRoot(const String& folder) { mRoot = folder; }

void WindowsSearch::AddScope(const String& folder) { mScopes.PushBack(folder); }

bool WindowsSearch::IsReady() const { return mResultsValid && mInitialised && mComReady; }

void WindowsSearch::ReleaseRowset() {
    if (!mRowsetOpen) return;
    mProvider.ReleaseRows();
    mRowsetOpen = false;
}

bool WindowsSearch::Init() {
    if (!mComReady) return false;
    ReleaseRowset();
    if (!Failed(Prepare())) {
        mQuery = BuildQuery();
        if (!Failed(Execute())) {
            mInitialised = true;
            return true;
        }
    }
    ReleaseRowset();
    mResultsValid = false;
    mInitialised = false;
    return false;
}

int32 WindowsSearch::Prepare() {
    int32 result = CheckService();
    if (Failed(result)) return result;
    result = mProvider.ResolveProviderClass("Search.CollatorDSO.1");
    if (Failed(result)) return result;
    if (gAddNovaspireToWindowsSearch.Get()) {
        result = AddRootToScope();
        if (Failed(result)) {
            mMessages += "Add current root to Windows Search failed!\n";
            return result;
        }
    }
    return CheckCatalog();
}

int32 WindowsSearch::CheckService() {
    switch (mProvider.QueryService()) {
        case SearchServiceState::Running:
            return 0;
        case SearchServiceState::NoServiceManager:
            mMessages += "Cant open service manager\n";
            break;
        case SearchServiceState::NoService:
            mMessages += "Cant open Windows Search service\n";
            break;
        case SearchServiceState::StatusUnavailable:
            mMessages += "Cant query Windows Search status\n";
            break;
        case SearchServiceState::Stopped:
            mMessages += "Windows Search service is not running\n";
            break;
    }
    return kSearchFail;
}

int32 WindowsSearch::AddRootToScope() {
    if (mRoot.IsEmpty()) {
        mMessages += "ResourceRoot empty, can not add current root to Windows Search\n";
        return kSearchFail;
    }
    String url("file:///");
    url += mRoot;
    Array<uint16> urlUnits;
    ToUnits(url, urlUnits);
    // The URL with its terminator must fit the conversion buffer; a longer
    // one is refused, never converted in part.
    if (urlUnits.Size() + 1 > kUrlUnits) return kSearchFail;

    bool present = false;
    int32 result = mProvider.OpenCatalog("SystemIndex", present);
    if (Failed(result)) {
        mMessages += "Could not find Search manager\n";
        return result;
    }
    if (!present) {
        mMessages += "Cant find Search manager\n";
        return kSearchFail;
    }

    Array<SearchScopeRule> rules;
    result = mProvider.GetScopeRules(rules);
    if (Failed(result)) return result;
    const String wanted = Lowered(FromUnits(urlUnits));
    for (const SearchScopeRule& rule : rules) {
        if (Lowered(rule.url).EqualsCStr(wanted.CStr())) {
            if (rule.include) return 0;  // already indexed
        }
    }
    result = mProvider.AddUserScopeRule(urlUnits, true, true, 1);
    if (Failed(result)) return result;
    result = mProvider.SaveScopeRules();
    if (Failed(result)) return result;
    return mProvider.Reindex(urlUnits);
}

int32 WindowsSearch::CheckCatalog() {
    bool present = false;
    int32 result = mProvider.OpenCatalog("SystemIndex", present);
    if (Failed(result)) return result;
    if (!present) return kSearchFail;
    SearchCatalogStatus status;
    result = mProvider.GetCatalogStatus(status);
    if (Failed(result)) return result;
    if (status.status == SearchCatalogStatus::kPaused &&
        status.pausedReason == SearchCatalogStatus::kReasonLowDisk) {
        mMessages += "Too low disk space to perform Windows Search!\n";
        return kSearchFail;
    }
    result = mProvider.GetItemCount(mItemsInIndex);
    if (Failed(result)) return result;
    int32 notificationQueue = 0;
    int32 highPriorityQueue = 0;
    result = mProvider.GetItemsToIndex(notificationQueue, highPriorityQueue);
    if (Failed(result)) return result;
    if (notificationQueue != 0 || highPriorityQueue != 0) {
        mMessages += "The catalog is still indexing\n";
        return kSearchFail;
    }
    return 0;
}

String WindowsSearch::BuildQuery() const {
    // Each scope is a condition on the folder's file URL; a quote inside a
    // folder name is doubled so the value stays one literal.
    String scopes;
    for (const String& folder : mScopes) {
        if (folder.IsEmpty()) continue;
        String value(folder);
        value.ReplaceChar('\\', '/');
        if (!scopes.IsEmpty()) scopes += " OR ";
        scopes += "SCOPE='file:";
        for (uint32 i = 0; i < value.Length(); ++i) {
            if (value[i] == '\'') scopes += '\'';
            scopes += value[i];
        }
        scopes += "'";
    }
    String query("SELECT System.ItemPathDisplay FROM SystemIndex WHERE ");
    if (!scopes.IsEmpty()) {
        query += "(";
        query += scopes;
        query += ") AND ";
    }
    query += "System.FileExtension IS NOT NULL";
    return query;
}

int32 WindowsSearch::Execute() {
    Array<uint16> units;
    ToUnits(mQuery, units);
    const int32 result = mProvider.Execute(units);
    if (Failed(result)) {
        ReportErrors();
        return result;
    }
    mRowsetOpen = true;
    return result;
}

void WindowsSearch::ReportErrors() {
    mResultsValid = false;
    Array<SearchErrorRecord> records;
    mProvider.GetErrorRecords(records);
    for (const SearchErrorRecord& record : records) {
        mMessages += "Description: ";
        mMessages += record.description;
        mMessages += "\n";
        mMessages += "Source of error: ";
        mMessages += record.source;
        mMessages += "\n";
    }
}

bool WindowsSearch::FetchBatch() {
    if (mEndOfRows || !mResultsValid || !mInitialised || !mComReady || !mRowsetOpen) return false;
    Array<SearchRow> rows;
    bool endOfRows = false;
    const int32 result = mProvider.FetchRows(kBatchRows, rows, endOfRows);
    if (Failed(result)) {
        ReportErrors();
        return false;
    }
    if (rows.IsEmpty()) {
        if (endOfRows) {
            mEndOfRows = true;
            return false;
        }
        mMessages += "Query returned zero results, check that the scope is indexed\n";
        mResultsValid = false;
        return false;
    }
    for (const SearchRow& row : rows) {
        if (Failed(row.result)) {
            ReportErrors();
            return false;
        }
        // A value that fills the binding would arrive cut; such a path is
        // left out rather than handed on wrong.
        if ((row.path.Size() + 1) * 2 > kRowBindingBytes) {
            mMessages += "Path too long for Windows Search, skipped: ";
            mMessages += FromUnits(row.path);
            mMessages += "\n";
            continue;
        }
        mResults.PushBack(FromUnits(row.path));
    }
    if (endOfRows) mEndOfRows = true;
    return true;
}

bool WindowsSearch::NextResult(String& path) {
    if (uint32(mNextIndex) >= mResults.Size()) {
        mResults.Clear();
        mNextIndex = 0;
    }
    // A batch whose rows were all left out gives nothing: fetch the next.
    while (mResults.IsEmpty() && FetchBatch()) {
    }
    if (uint32(mNextIndex) < mResults.Size()) {
        path = mResults[size_t(mNextIndex)];
        ++mNextIndex;
        ++mReturnedCount;
        return true;
    }
    StringStream line;
    line << "NumberOfItems in index = " << mItemsInIndex << ". Number of files returned = " << mReturnedCount
         << "\n";
    mMessages += line;
    return false;
}
