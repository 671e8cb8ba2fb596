#include "resources/LevelFile.h"

#include <climits>
#include <cstring>

#include "Base/Log.h"
#include "Base/SharedRoutines.h"
#include "resources/LevelRecords.h"
#include "resources/ResourceMgr.h"
#include "types/Object.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TextLineReader.h"

namespace {

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

void TrimRight(String& line) {
    uint32 n = line.Length();
    while (n > 0 && IsTrailingSpace(line[n - 1])) --n;
    if (n != line.Length()) line.Resize(n);
}

bool StartsWith(const String& line, const char* prefix) {
    return std::strncmp(line.CStr(), prefix, std::strlen(prefix)) == 0;
}

bool StartsWithNoCase(const String& line, const char* prefix) {
    return strncasecmp(line.CStr(), prefix, std::strlen(prefix)) == 0;
}

// Optional leading white space, optional sign, leading digits; 0 when no
// digit follows. Values beyond int32 are clamped.
int32 ReadDecimal(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64(INT32_MAX) + 1) value = int64(INT32_MAX) + 1;
    }
    if (negative) return value > int64(INT32_MAX) ? INT32_MIN : int32(-value);
    return value > INT32_MAX ? INT32_MAX : int32(value);
}

bool NeedsQuoting(const String& line) {
    if (line.IsEmpty()) return false;
    if (line[0] == '<' || line[0] == '[' || line[0] == '"') return true;
    for (uint32 i = 0; i < line.Length(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\\' || (c < 0x20 && c != '\t') || c == 0x7F) return true;
    }
    return false;
}

void AppendQuoted(String& out, const String& line) {
    out += '"';
    for (uint32 i = 0; i < line.Length(); ++i) {
        char c = line[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\a': out += "\\a"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\v': out += "\\v"; break;
            default: out += c; break;
        }
    }
    out += "\"\n";
}

ObjectType* RegistryLookup(const String& path, void*) { return ObjectTypeRegistry::Get().FindType(path); }

}  // namespace

bool ParseLevelFile(const String& text, LevelFile& out, const char* name) {
    out.version = 0;
    out.blocks.Clear();
    TextLineReader reader(0, text);
    String line;
    bool haveLine = false;
    bool sawFirst = false;
    // Header.
    while (reader.ReadLine(line, TextLineReader::kStripBreak)) {
        if (StartsWith(line, "<")) {
            haveLine = true;
            break;
        }
        TrimRight(line);
        if (line.IsEmpty() || StartsWith(line, ";") || StartsWith(line, "//")) continue;
        const bool first = !sawFirst;
        sawFirst = true;
        if (first && StartsWithNoCase(line, "[Level]")) continue;
        const char* equals = std::strchr(line.CStr(), '=');
        if (!equals) continue;
        const uint32 keyLength = uint32(equals - line.CStr());
        if (keyLength == 7 && strncasecmp(line.CStr(), "version", 7) == 0) out.version = ReadDecimal(equals + 1);
    }
    if (out.version == 0 || out.version > kLevelFileVersion) {
        gLogResources.Begin(kLogError) << "Level file " << name << " has version " << out.version
                                       << "; it is not read (versions up to " << kLevelFileVersion
                                       << " are, 0 means none was given).\n";
        return false;
    }
    // Body.
    while (haveLine) {
        haveLine = false;
        if (!StartsWith(line, "<")) {
            // Outside blocks every line is skipped.
            haveLine = reader.ReadLine(line, TextLineReader::kStripBreak);
            continue;
        }
        const int32 close = line.FindLastChar('>');
        if (close < 1) {
            gLogResources.Begin(kLogError) << "Level file " << name << ": the block line \"" << line
                                           << "\" has no closing '>'; the file is not read.\n";
            out.blocks.Clear();
            return false;
        }
        LevelFileBlock& block = out.blocks.EmplaceBack();
        block.classPath = line.Substr(1, uint32(close) - 1);
        while (reader.ReadLine(line, TextLineReader::kStripBreak)) {
            if (StartsWith(line, "<") || StartsWith(line, "[")) {
                haveLine = true;
                break;
            }
            UnquoteString(line);
            UnescapeCString(line);
            block.text += line;
            block.text += '\n';
        }
    }
    return true;
}

bool WriteLevelFile(const LevelFile& file, String& out) {
    String text = "[Level]\nversion=40\n";
    for (const LevelFileBlock& block : file.blocks) {
        if (block.classPath.IsEmpty() || std::strpbrk(block.classPath.CStr(), "\r\n")) return false;
        text += '<';
        text += block.classPath;
        text += ">\n";
        uint32 start = 0;
        const uint32 length = block.text.Length();
        while (start < length) {
            const char* begin = block.text.CStr() + start;
            const char* end = static_cast<const char*>(std::memchr(begin, '\n', length - start));
            const uint32 lineLength = end ? uint32(end - begin) : length - start;
            String line(begin, lineLength);
            if (NeedsQuoting(line)) {
                AppendQuoted(text, line);
            } else {
                text += line;
                text += '\n';
            }
            start += lineLength + 1;
        }
    }
    out = std::move(text);
    return true;
}

uint32 BuildLevelRecords(const LevelFile& file, Symbol scope, Array<ObjectRecord>& out, const char* name,
                         LevelTypeLookup lookup, void* context) {
    if (!lookup) lookup = RegistryLookup;
    uint32 dropped = 0;
    for (const LevelFileBlock& block : file.blocks) {
        ObjectType* type = block.classPath.IsEmpty() ? nullptr : lookup(block.classPath, context);
        const char* why = nullptr;
        if (!type)
            why = "is unknown";
        else if (!type->IsA(Object::GetTypeDesc()))
            why = "is not an object class";
        else if (type->IsAbstract())
            why = "is abstract";
        if (why) {
            gLogResources.Begin(kLogError) << "Level file " << name << ": the class \"" << block.classPath << "\" "
                                           << why << "; its block is left out.\n";
            ++dropped;
            continue;
        }
        ObjectRecord& record = out.EmplaceBack();
        record.type = type;
        record.text = block.text;
        record.scope = scope;
    }
    return dropped;
}

bool IsLayerScope(const char* scope) {
    if (!scope || std::strlen(scope) <= 7 || std::strncmp(scope, "/Layer", 6) != 0) return false;
    const char* p = scope + 6;
    if (*p < '0' || *p > '9') return false;
    int64 value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > INT32_MAX) return false;
    }
    return true;
}
