#pragma once
// The cache report: a comma-separated listing of every resource of one cache
// location with its sizes, savings and modification time, written to
// "/Temp/" + prefix + "Cache.csv" below the root folder.
//
//   Platform,Block,File,Original,Compressed,Savings,Modified
//   Windows,B.Misc,/Levels/Town/Crate,1000,250,75%,2024/03/05 14:07:09.123
//
// The catalogue of cache locations hands each of its cache files over as a
// CacheReportFile (its table already loaded).
#include "Base/Symbol.h"
#include "Base/Types.h"
#include "resources/cache/CacheFile.h"

class String;

struct CacheReportFile {
    const char* mPlatformName = "";         // "Windows", "Dx9", ...
    Symbol mCacheName;                      // the file's cache name
    const CacheTocEntries* mEntries = nullptr;  // in the order of its entries array
};

// The first line, with its line feed.
void AppendCacheReportHeader(String& text);
// One line per entry of the file.
void AppendCacheReportRows(String& text, const CacheReportFile& file);
// 100 - stored x 100 / unpacked in integer arithmetic; 0 when unpacked is 0.
uint32 CacheReportSavings(uint32 storedSize, uint32 unpackedSize);
// "%04d/%02d/%02d %02d:%02d:%02d.%03d" of a FILETIME in local time.
void FormatCacheReportTime(String& out, uint64 fileTime);

// The engine path of a location's report: "/Temp/Cache.csv" for the location
// given at construction (the last of the list), otherwise "/Temp/" + the
// location folder's last component + "Cache.csv".
String GetCacheReportPath(const String& locationPath, bool isConstructionLocation);

// Builds the report of the given files and writes it to the system path of
// GetCacheReportPath, creating missing folders. Failures are silent (the
// report is simply missing); returns whether it was written.
bool WriteCacheReport(const CacheReportFile* files, uint32 fileCount, const String& locationPath,
                      bool isConstructionLocation);
