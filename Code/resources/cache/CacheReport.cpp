// The cache report "Cache.csv".
#include "resources/cache/CacheReport.h"

#include <cstdio>
#include <ctime>

#include "Base/Platform/FileSystem.h"
#include "Base/Platform/Clock.h"
#include "Base/String.h"

namespace {

void AppendUnsigned(String& text, uint64 value) {
    char buffer[24];
    const int n = std::snprintf(buffer, sizeof(buffer), "%llu", static_cast<unsigned long long>(value));
    text.Append(buffer, uint32(n));
}

}  // namespace

void AppendCacheReportHeader(String& text) { text += "Platform,Block,File,Original,Compressed,Savings,Modified\n"; }

uint32 CacheReportSavings(uint32 storedSize, uint32 unpackedSize) {
    if (unpackedSize == 0) return 0;
    // Unsigned arithmetic: a stored form larger than the unpacked one wraps,
    // as the column always has.
    return uint32(100u - uint32(uint64(storedSize) * 100u / unpackedSize));
}

void FormatCacheReportTime(String& out, uint64 fileTime) {
    int64 seconds = 0;
    int64 nanoseconds = 0;
    Platform::FileTimeToUnixTime(fileTime, &seconds, &nanoseconds);
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local = {};
    if (const std::tm* converted = std::localtime(&t)) local = *converted;
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof(buffer), "%02d/%02d/%02d %02d:%02d:%02d.%03d", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                int(nanoseconds / 1000000));
    out.Append(buffer, uint32(n));
}

void AppendCacheReportRows(String& text, const CacheReportFile& file) {
    if (!file.mEntries) return;
    for (const CacheTocEntry& entry : *file.mEntries) {
        text += file.mPlatformName ? file.mPlatformName : "";
        text += ',';
        text += file.mCacheName.c_str();
        text += ',';
        text += entry.mScope.c_str();
        text += entry.mName.c_str();
        text += ',';
        AppendUnsigned(text, entry.mUnpackedSize);
        text += ',';
        AppendUnsigned(text, entry.mStoredSize);
        text += ',';
        AppendUnsigned(text, CacheReportSavings(entry.mStoredSize, entry.mUnpackedSize));
        text += "%,";
        FormatCacheReportTime(text, entry.mModified);
        text += '\n';
    }
}

String GetCacheReportPath(const String& locationPath, bool isConstructionLocation) {
    String path("/Temp/");
    if (!isConstructionLocation) {
        String folder(locationPath);
        if (folder.Length() && (folder[folder.Length() - 1] == '/' || folder[folder.Length() - 1] == '\\'))
            folder.Resize(folder.Length() - 1);
        const int32 separator = folder.FindLastOf("/\\");
        path += folder.Substr(uint32(separator + 1), folder.Length() - uint32(separator + 1));
    }
    path += "Cache.csv";
    return path;
}

bool WriteCacheReport(const CacheReportFile* files, uint32 fileCount, const String& locationPath,
                      bool isConstructionLocation) {
    String text;
    AppendCacheReportHeader(text);
    for (uint32 i = 0; i < fileCount; ++i) AppendCacheReportRows(text, files[i]);

    const String systemPath = MakeSystemPath(GetCacheReportPath(locationPath, isConstructionLocation));
    if (systemPath.IsEmpty()) return false;
    CreateDirectoryPath(systemPath);
    return WriteBytesToFile(systemPath, text.CStr(), text.Length());
}
