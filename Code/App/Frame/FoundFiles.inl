#pragma once
// FindAllResources: kept beside its declaration so that tests can hand in
// their own query object.
#include "Base/RunEnv.h"

template <class Query>
void FindAllResources(FoundFileQueue& queue, const String& root, const std::deque<String>& contentFolders,
                      Query& query) {
    if (GetExitCode() != 0 || contentFolders.empty()) return;
    query.SetRoot(root);
    for (const String& folder : contentFolders) query.AddScope(folder);
    FoundFilePoster poster(queue, root);
    bool succeeded = false;
    if (query.Open()) {
        poster.RememberPosted();
        String path;
        while (GetExitCode() == 0 && query.Next(path)) poster.Post(path);
        succeeded = query.Succeeded();
    }
    if (!succeeded) {
        std::deque<String> folders(contentFolders);
        CrawlFolders(poster, folders);
    }
    poster.Flush();
    queue.Post(MakeSearchStatusText(query.StatusText(), succeeded), String());
}
