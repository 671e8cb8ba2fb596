#pragma once
// An in-memory file search index for WindowsSearch and its callers: a service
// state, scope rules, a catalog status and a list of files the query returns.
// Records the rules added and the query run.
#include <string>
#include <vector>

#include "resources/SearchIndexProvider.h"

class FakeSearchIndex : public SearchIndexProvider {
public:
    SearchServiceState service = SearchServiceState::Running;
    bool catalogPresent = true;
    std::vector<SearchScopeRule> rules;
    SearchCatalogStatus status;
    int32 itemCount = 0;
    int32 notificationQueue = 0;
    int32 highPriorityQueue = 0;
    int32 executeResult = 0;
    std::vector<SearchErrorRecord> errors;
    // The files the query finds (UTF-8; converted to UTF-16 per row).
    std::vector<std::string> files;

    // What the lookup did.
    std::vector<std::string> addedRules;
    int32 saves = 0;
    int32 reindexed = 0;
    std::string lastQuery;
    std::vector<uint32> batchSizes;
    bool rowsetOpen = false;

    SearchServiceState QueryService() override { return service; }
    int32 ResolveProviderClass(const char*) override { return 0; }
    int32 OpenCatalog(const char*, bool& present) override {
        present = catalogPresent;
        return 0;
    }
    int32 GetScopeRules(Array<SearchScopeRule>& out) override {
        out.Clear();
        for (const SearchScopeRule& rule : rules) out.PushBack(rule);
        return 0;
    }
    int32 AddUserScopeRule(const Array<uint16>& url, bool, bool, uint32) override {
        addedRules.push_back(Text(url));
        return 0;
    }
    int32 SaveScopeRules() override {
        ++saves;
        return 0;
    }
    int32 Reindex(const Array<uint16>&) override {
        ++reindexed;
        return 0;
    }
    int32 GetCatalogStatus(SearchCatalogStatus& out) override {
        out = status;
        return 0;
    }
    int32 GetItemCount(int32& out) override {
        out = itemCount;
        return 0;
    }
    int32 GetItemsToIndex(int32& notification, int32& highPriority) override {
        notification = notificationQueue;
        highPriority = highPriorityQueue;
        return 0;
    }
    int32 Execute(const Array<uint16>& query) override {
        lastQuery = Text(query);
        if (executeResult < 0) return executeResult;
        rowsetOpen = true;
        mNext = 0;
        return 0;
    }
    int32 FetchRows(uint32 maxRows, Array<SearchRow>& rows, bool& endOfRows) override {
        rows.Clear();
        uint32 n = 0;
        while (n < maxRows && mNext < files.size()) {
            SearchRow& row = rows.EmplaceBack();
            String(files[mNext].c_str()).ToUtf16(row.path);
            row.path.PopBack();
            ++mNext;
            ++n;
        }
        endOfRows = mNext >= files.size() && !files.empty();
        if (n) batchSizes.push_back(n);
        return 0;
    }
    void ReleaseRows() override { rowsetOpen = false; }
    void GetErrorRecords(Array<SearchErrorRecord>& out) override {
        out.Clear();
        for (const SearchErrorRecord& record : errors) out.PushBack(record);
    }

    static std::string Text(const Array<uint16>& units) {
        const char16_t* first = reinterpret_cast<const char16_t*>(units.Data());
        return String(first, first + units.Size()).CStr();
    }

private:
    size_t mNext = 0;
};
