#pragma once
// The system search index's query object as the file search uses it, until
// the resource side provides it: it can never be opened, so the search
// always falls back to crawling the folders.
#include "Base/String.h"

class WindowsSearchQuery {
public:
    void SetRoot(const String& root) { mRoot = root; }
    void AddScope(const String&) {}
    bool Open() { return false; }
    bool Next(String&) { return false; }
    bool Succeeded() const { return false; }
    const String& StatusText() const { return mStatus; }

private:
    String mRoot;
    String mStatus;
};
