#pragma once
// A scratch folder below the system's temporary folder, removed with
// everything in it when the object goes away. Paths use "/" and the folder
// text ends in "/".
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Base/Platform/FileSystem.h"
#include "Base/String.h"

class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/nvs_test_XXXXXX";
        if (mkdtemp(pattern.data())) mPath = pattern + "/";
    }
    ~TempFolder() {
        if (!mPath.empty()) DeleteDirectoryTree(String(mPath.c_str()));
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool IsValid() const { return !mPath.empty(); }
    // The folder, ending in "/".
    const std::string& Path() const { return mPath; }
    std::string operator/(const std::string& relative) const { return mPath + relative; }
    String Str(const std::string& relative = std::string()) const { return String((mPath + relative).c_str()); }

    // Writes text into a file below the folder, creating the folders above it.
    void Write(const std::string& relative, const std::string& text) const {
        std::string path = mPath + relative;
        for (size_t i = mPath.size(); i < path.size(); ++i)
            if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string Read(const std::string& relative) const {
        std::ifstream in(mPath + relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void MakeFolder(const std::string& relative) const { mkdir((mPath + relative).c_str(), 0777); }
    bool Has(const std::string& relative) const {
        struct stat st;
        return lstat((mPath + relative).c_str(), &st) == 0;
    }

private:
    std::string mPath;
};
