#include "types/Config.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/RunEnv.h"
#include "Base/Log.h"
#include "types/Archive.h"
#include "types/ByteArrayArchive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Package.h"
#include "types/PropertyText.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Setting.h"
#include "types/TextLineReader.h"

NS_IMPLEMENT_CLASS(Config, Object, "/NE/Types/Base/")

namespace {

LogChannel gLogConfig("Config");

SmartPtr<Object> sCurrentConfig;
bool sConfigReady = false;

// Writes texts with every property on its own line (no quiet regions hide
// anything); level and group calls write nothing in this layout.
constexpr uint32 kTextOptions = PTF_WRITE_ALL | PTF_PRETTY;

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string ToStd(const String& text) { return std::string(text.CStr(), text.Length()); }
String FromStd(const std::string& text) {
    String out;
    out.Assign(text.data(), uint32(text.size()));
    return out;
}

void ApplyClassData(Object* object) {
    const PropertyDataArray& data = Config::GetTypeDesc()->GetClassPropertyData();
    if (data.IsEmpty()) return;
    ByteArrayReader reader;
    reader.mIndexedTypes = 1;
    reader.SetBuffer(data);
    SerializeObject(object, reader, true);
}

// The whole property text of an object.
String WriteObjectText(const SmartPtr<Object>& handle) {
    PropertyTextWriter writer(kTextOptions);
    writer.Begin();
    ObjectTypeRegistry::Get().SerializeInTypeContext(handle, writer);
    writer.Finish();
    return writer.GetText();
}

// The whole property text of a built type: every property of a fresh
// instance with the type's data applied. Empty when no instance can be made.
bool WriteTypeText(ObjectType* type, String& out) {
    out.Clear();
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    SmartPtr<Object> instance;
    registry.CreateInstance(instance, type, &gHeapTypeMgr);
    if (!instance.IsValid()) return false;
    out = WriteObjectText(instance);
    return true;
}

// One top-level entry of a property text: its first line and the
// continuation lines of a braced value (or a quoted value broken over lines).
void SplitEntries(const std::string& text, std::vector<std::string>& out) {
    std::string current;
    int32 depth = 0;
    bool quoted = false;
    bool escaped = false;
    for (char c : text) {
        current.push_back(c);
        if (quoted) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (c == '"')
            quoted = true;
        else if (c == '{')
            ++depth;
        else if (c == '}' && depth > 0)
            --depth;
        else if (c == '\n' && depth == 0) {
            if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
            current.clear();
        }
    }
    if (current.find_first_not_of(" \t\r\n") != std::string::npos) {
        if (current.back() != '\n') current.push_back('\n');
        out.push_back(current);
    }
}

bool IsBaseObjectLine(const std::string& line) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) return false;
    return line.compare(start, 9, "Instance=") == 0 || line.compare(start, 11, "Replicated=") == 0;
}

// The differential text of an object against the whole text of a type,
// without the base-object members (instance numbers are not configuration).
String ConfigDiff(const String& text, const String& defaults) {
    std::vector<std::string> entries;
    std::string out;
    SplitEntries(ToStd(DiffPropertyText(text, defaults)), entries);
    for (const std::string& entry : entries)
        if (!IsBaseObjectLine(entry)) out += entry;
    return FromStd(out);
}

// Parses a text onto an object of the type (under the type's registry
// context). The reader's error state; warnings count as success.
int32 ParseOnto(const SmartPtr<Object>& handle, const String& text) {
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    ObjectTypeRegistry::Get().SerializeInTypeContext(handle, reader);
    reader.Finish();
    for (const String& message : reader.GetMessages()) gLogConfig.Print(kLogWarning, "%s", message.CStr());
    return reader.GetError();
}

// Forgets the compiled data of the type and of every type derived from it,
// then builds them again from their texts.
void RebuildTypeAndDerived(ObjectType* type) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    std::vector<ObjectType*> affected;
    for (ObjectType* t : registry.mTypes)
        if (!t->IsClass() && t->IsA(type)) affected.push_back(t);
    for (ObjectType* t : affected) {
        t->mState &= uint8(~(ObjectType::kStateBuilt | ObjectType::kStateFailed));
        t->mPropertyData.Clear();
    }
    for (ObjectType* t : affected) registry.BuildType(t);
}

// Merges a property text into a named type: an instance of the type (its
// current data) reads the text, and the type's stored text becomes what
// that instance differs in from the type's parent. A text that does not
// parse changes nothing (false). Unknown properties drop out on the way.
bool MergeTypeText(ObjectType* type, const String& text) {
    if (!type || type->IsClass() || !type->HasStorage()) return false;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    registry.BuildType(type);
    SmartPtr<Object> instance;
    registry.CreateInstance(instance, type, &gHeapTypeMgr);
    if (!instance.IsValid()) {
        gLogConfig.Print(kLogError, "Cannot create an instance of %s to store its text", type->GetPath().CStr());
        return false;
    }
    const int32 result = ParseOnto(instance, text);
    if (result != kArchiveOk && result != kArchiveWarnings) {
        gLogConfig.Print(kLogError, "The text for %s does not parse; it is left unchanged", type->GetPath().CStr());
        return false;
    }
    String parentText;
    if (type->mParent) WriteTypeText(type->mParent, parentText);
    const String stored = ConfigDiff(WriteObjectText(instance), parentText);
    instance.Reset();
    type->SetPropertyText(stored);
    RebuildTypeAndDerived(type);
    registry.MarkTypeModified(type);
    if (type->mPackage) type->mPackage->SetDirty(true);
    return true;
}

// The file's lines (breaks stripped); empty when it cannot be read.
std::vector<std::string> ReadFileLines(const String& path) {
    std::vector<std::string> lines;
    if (path.IsEmpty()) return lines;
    TextLineReader file(path);
    if (!file.IsOpen()) return lines;
    String line;
    while (file.ReadLine(line, TextLineReader::kStripBreak)) lines.emplace_back(line.CStr(), line.Length());
    return lines;
}

std::string TrimLine(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return std::string();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(begin, end - begin + 1);
}

// Reads every top-level entry of a section's text on its own into a scratch
// configuration and logs the reader's messages at Warning level, each with
// the file and the line the entry starts on. True when an entry failed (not
// only warnings).
bool ReportSectionProblems(ObjectType* section) {
    const String text = section->GetPropertyText();
    if (text.IsEmpty()) return false;
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    const String file = section->mPackage ? registry.GetPackageFilePath(section->mPackage) : String();
    const std::vector<std::string> fileLines = ReadFileLines(file);
    // The section's entries follow its header line "[name" + "," or "]".
    const std::string header = std::string("[") + section->mName.c_str();
    size_t from = 0;
    for (size_t i = 0; i < fileLines.size(); ++i) {
        const std::string& line = fileLines[i];
        if (line.compare(0, header.size(), header) == 0 && line.size() > header.size() &&
            (line[header.size()] == ',' || line[header.size()] == ']')) {
            from = i + 1;
            break;
        }
    }
    std::vector<std::string> entries;
    SplitEntries(ToStd(text), entries);
    SmartPtr<Object> scratch = CreateConfig();
    if (!scratch.IsValid()) return false;
    bool failed = false;
    const String where = file.IsEmpty() ? section->GetPath() : file;
    for (const std::string& entry : entries) {
        PropertyTextReader reader;
        const String entryText = FromStd(entry);
        reader.Begin(entryText, 0);
        registry.SerializeInTypeContext(scratch, reader);
        reader.Finish();
        if (reader.GetMessages().IsEmpty() && reader.GetError() == kArchiveOk) continue;
        const bool error = reader.GetError() != kArchiveOk && reader.GetError() != kArchiveWarnings;
        failed = failed || error;
        // The entry's first line, found in the file after the previous one.
        const std::string first = TrimLine(entry.substr(0, entry.find('\n')));
        uint32 lineNumber = 0;
        for (size_t i = from; i < fileLines.size(); ++i) {
            if (TrimLine(fileLines[i]) == first) {
                lineNumber = uint32(i + 1);
                from = i + 1;
                break;
            }
        }
        const std::string shown = first.size() > 80 ? first.substr(0, 80) + "..." : first;
        for (const String& message : reader.GetMessages())
            gLogConfig.Print(kLogWarning, "%s line %u (section %s, \"%s\"): %s", where.CStr(), lineNumber,
                             section->mName.c_str(), shown.c_str(), message.CStr());
        if (reader.GetMessages().IsEmpty())
            gLogConfig.Print(kLogWarning, "%s line %u (section %s, \"%s\"): the entry does not read", where.CStr(),
                             lineNumber, section->mName.c_str(), shown.c_str());
    }
    return failed;
}

ObjectType* FindOrCreateSection(const ScopedPath& path, ObjectType* base) {
    return ObjectTypeRegistry::Get().FindOrCreateTypeByName(path, base, 0, 0, false);
}

bool OnSettingChanged(Setting&) {
    Object* current = sCurrentConfig.Get();
    if (!current) return false;
    ObjectType* type = current->GetType();
    if (type && type->mPackage) type->mPackage->SetDirty(true);
    return true;
}

void EraseFirst(std::string& text, const char* what) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.erase(at, std::strlen(what));
}

const char* const kCommentHead[] = {
    "; This is the default config listed in a comment; your actual config is at the bottom\n",
    "; of this file (look for Windows_Config).\n",
    ";\n",
    "; CHANGING THE VALUES PRECEEDED WITH A SEMI-COLON WILL HAVE NO EFFECT!\n",
    ";\n",
    "; As you will see at the bottom, we store configs differentially; that is, we only\n",
    "; save values that have been changed from the defaults. This means that most configs\n",
    "; are very small. This comment-block here serves are as a reference for people who\n",
    "; really want to edit their configs by hand.\n",
    ";\n",
    "; To change your config using the GUI:\n",
    ";\n",
    ";     1) Load up the game or editor\n",
    ";     2) If in-game press tilde (~) to show your mouse\n",
    ";     3) Under the View menu, select Show Config\n",
    ";     4) Change settings\n",
    ";\n",
    "; To change your config in a text-editor:\n",
    ";\n",
    ";     1) Copy the value you want to change in the comment-block\n",
    ";     2) Paste below the Windows_Config section at the bottom\n",
    ";     3) Remove leading semi-colon\n",
    ";     4) Change value\n",
    ";\n",
    "; Default config values:\n",
    ";\n",
};

}  // namespace

// ---- Config ---------------------------------------------------------------------------------------

Config::Config() {
    for (Setting* setting : GetSettingList()) {
        Setting* copy = setting->Clone();
        if (copy) mSettings.PushBack(copy);
    }
    if (sConfigReady) ApplyClassData(this);
}

Config::~Config() { DropPrivateSettings(); }

void Config::DropPrivateSettings() {
    for (Setting* setting : mSettings) delete setting;
    mSettings.Clear();
}

Setting* Config::FindPrivateSetting(const char* fullName) const {
    for (Setting* setting : mSettings)
        if (std::strcmp(setting->GetFullName().c_str(), fullName) == 0) return setting;
    return nullptr;
}

void Config::RegisterPorts() { sConfigReady = true; }

void Config::SerializeProperties(Archive& archive) {
    ObjectType* parent = GetTypeDesc()->GetParent();
    archive.BeginGroup(parent ? parent->GetName().c_str() : "Object", 2);
    Object::SerializeProperties(archive);
    archive.EndGroup();
    archive.PushLevel(5);
    auto serialize = [&archive](Setting* setting) {
        archive.BeginGroup(setting->GetSection().c_str(), 2);
        setting->Serialize(archive);
        archive.EndGroup();
    };
    if (mSettings.IsEmpty()) {
        for (Setting* setting : GetSettingList()) serialize(setting);
    } else {
        for (Setting* setting : mSettings) serialize(setting);
    }
    archive.PopLevel();
}

// ---- the current configuration -----------------------------------------------------------------------

SmartPtr<Object> CreateConfig(MemHeap* heap) {
    SmartPtr<Object> out;
    ObjectTypeRegistry::Get().CreateInstance(out, Config::GetTypeDesc(), heap);
    return out;
}

Config* GetCurrentConfig() { return ObjectCast<Config>(sCurrentConfig.Get()); }

ObjectType* GetCurrentConfigType() {
    Object* current = sCurrentConfig.Get();
    return current ? current->GetType() : nullptr;
}

bool IsConfigReady() { return sConfigReady; }

bool IsSafeConfigPath(const String& path) {
    const std::string p = ToStd(path);
    if (p.size() < 2 || p[0] != '/' || p.back() == '/') return false;
    if (p.find("//") != std::string::npos || p.find('\\') != std::string::npos || p.find(':') != std::string::npos)
        return false;
    for (char c : p)
        if (static_cast<unsigned char>(c) < 0x20) return false;
    // No "." or ".." element anywhere.
    size_t start = 1;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const std::string element = p.substr(start, end - start);
        if (element == "." || element == "..") return false;
        start = end + 1;
    }
    return true;
}

ConfigLoadResult LoadConfig(const String& path) {
    SetSettingChangedHook(&OnSettingChanged);
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (!sCurrentConfig.IsValid()) {
        SmartPtr<Object> created = CreateConfig();
        Config* config = ObjectCast<Config>(created.Get());
        if (!config) {
            gLogConfig.Print(kLogError, "Cannot create the configuration object");
            return ConfigLoadResult::kNotFound;
        }
        config->DropPrivateSettings();  // the current configuration works on the live settings
        sCurrentConfig = created;
    }

    const bool safe = IsSafeConfigPath(path);
    if (!safe) gLogConfig.Print(kLogError, "Refused configuration path \"%s\"; using the defaults", path.CStr());
    ObjectType* section = safe ? registry.FindType(path) : nullptr;
    const bool found = section != nullptr;
    if (section && !section->IsA(Config::GetTypeDesc())) {
        gLogConfig.Print(kLogError, "%s is not a configuration; using the defaults", path.CStr());
        section = nullptr;
    }
    bool failed = false;
    if (section && section != Config::GetTypeDesc()) {
        registry.BuildType(section);
        ReportSectionProblems(section);
        if (section->IsFailed()) {
            failed = true;
            gLogConfig.Print(kLogWarning,
                             "Configuration %s does not read (see above); this run uses the defaults, and its stored "
                             "text is kept as it is",
                             path.CStr());
            section = Config::GetTypeDesc();
        }
    }

    if (!found && safe && StartsWith(ToStd(path), kConfigScope)) {
        Symbol scope, name;
        if (registry.SplitTypePath(path, scope, name)) {
            section = FindOrCreateSection(ScopedPath(scope, name), Config::GetTypeDesc());
        }
        if (section) {
            if (ObjectType* bindings = registry.FindType(String(kKeyBindingsClassPath)))
                FindOrCreateSection(ScopedPath(Symbol(kConfigScope), Symbol("KeyBindings")), bindings);
            registry.ApplyPropertyData(section, sCurrentConfig, nullptr);
            EnsureDefaultCommandLine(section);
            if (std::strstr(path.CStr(), "Windows_Config")) {
                FindOrCreateSection(ScopedPath(scope, Symbol("Xbox360_Config")), section);
                FindOrCreateSection(ScopedPath(scope, Symbol("PS3_Config")), section);
            }
        }
    }

    registry.ApplyPropertyData(section ? section : Config::GetTypeDesc(), sCurrentConfig, nullptr);
    WriteDefaultConfigComment();
    if (failed) return ConfigLoadResult::kFailed;
    return section && section != Config::GetTypeDesc() ? ConfigLoadResult::kLoaded : ConfigLoadResult::kNotFound;
}

void SaveConfig() {
    Object* current = sCurrentConfig.Get();
    if (!current) return;
    ObjectType* type = current->GetType();
    if (!type || type == Config::GetTypeDesc() || type->IsFailed() || type->IsClass()) return;
    String defaults;
    if (!WriteTypeText(type, defaults)) return;
    const String changed = ConfigDiff(WriteObjectText(sCurrentConfig), defaults);
    MergeTypeText(type, changed);
}

void ShutdownConfig() {
    SaveConfig();
    // The changes merged just now are written at once: the registry's own
    // flush of modified packages ran earlier in the shutdown.
    if (Object* current = sCurrentConfig.Get()) {
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        ObjectType* type = current->GetType();
        Package* package = type ? type->mPackage : nullptr;
        if (package && package->IsDirty() && registry.IsInitialised() &&
            !registry.GetPackageFilePath(package).IsEmpty())
            registry.SavePackage(package);
    }
    if (Object* current = sCurrentConfig.Get()) {
        ApplyClassData(current);  // every live setting back to its default
        sCurrentConfig.Reset();
    }
    for (Setting* setting : GetSettingList()) setting->RemoveAllListeners();
    sConfigReady = false;
}

void EnsureDefaultCommandLine(ObjectType* section) {
    if (!section) return;
    String whole;
    if (!WriteTypeText(section, whole)) return;
    std::string text = ToStd(whole);
    static const char kKey[] = "App.DefaultCmdLine=";
    size_t at = text.find(kKey);
    if (at == std::string::npos) return;
    const bool stripped = IsStrippedInstallation();
    size_t p = at + sizeof(kKey) - 1;
    if (p >= text.size() || text[p] != '"') {
        size_t lineEnd = text.find('\n', p);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        text.insert(lineEnd, "\"");
        text.insert(p, "\"");
    }
    text.insert(p + 1, stripped ? "-nop -silent " : "-nop ");
    if (stripped) {
        EraseFirst(text, " -testSlow");
        EraseFirst(text, " -test");
    }
    MergeTypeText(section, FromStd(text));
    if (stripped) {
        MergeTypeText(section, String("Graphics.FullScreen=1\n"));
        MergeTypeText(section, String("Graphics.AutoDetectGraphicsSettings=1\n"));
    }
}

void CommentOut(String& out, const String& text) {
    const char* data = text.CStr();
    const uint32 length = text.Length();
    uint32 start = 0;
    while (start <= length) {
        uint32 end = start;
        while (end < length && data[end] != '\n') ++end;
        const uint32 n = end - start;
        const bool skip = n == 0 || (n >= 9 && std::strncmp(data + start, "Instance=", 9) == 0) ||
                          (n >= 11 && std::strncmp(data + start, "Replicated=", 11) == 0);
        if (!skip) {
            out.AppendCStr("; ");
            out.Append(data + start, n);
            out.AppendChar('\n');
        }
        if (end >= length) break;
        start = end + 1;
    }
}

String BuildDefaultConfigComment() {
    String comment;
    for (const char* line : kCommentHead) comment.AppendCStr(line);

    SmartPtr<Object> defaults = CreateConfig();
    if (Config* config = ObjectCast<Config>(defaults.Get())) {
        std::vector<Setting*> sorted(config->mSettings.begin(), config->mSettings.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const Setting* a, const Setting* b) {
            return std::strcmp(a->GetFullName().c_str(), b->GetFullName().c_str()) < 0;
        });
        sorted.erase(std::unique(sorted.begin(), sorted.end(),
                                 [](const Setting* a, const Setting* b) {
                                     return std::strcmp(a->GetFullName().c_str(), b->GetFullName().c_str()) == 0;
                                 }),
                     sorted.end());
        PropertyTextWriter writer(kTextOptions);
        writer.Begin();
        writer.PushLevel(5);
        for (Setting* setting : sorted) {
            writer.BeginGroup(setting->GetSection().c_str(), 2);
            setting->Serialize(writer);
            writer.EndGroup();
        }
        writer.PopLevel();
        writer.Finish();
        CommentOut(comment, writer.GetText());
    }

    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (ObjectType* bindings = registry.FindType(String(kKeyBindingsClassPath))) {
        registry.BuildType(bindings);
        comment.AppendCStr(";\n; Default KeyBindings:\n;\n");
        String text;
        WriteTypeText(bindings, text);
        CommentOut(comment, text);
    }
    comment.AppendChar('\n');
    return comment;
}

void WriteDefaultConfigComment() {
    ObjectType* type = GetCurrentConfigType();
    // Only a configuration file carries the comment; the Config class's own
    // package (no section loaded) is left alone.
    if (!type || !type->mPackage || !type->mPackage->IsConfig()) return;
    type->mPackage->mHeaderText = BuildDefaultConfigComment();
}

String DiffPropertyText(const String& text, const String& defaults) {
    std::vector<std::string> entries, known;
    SplitEntries(ToStd(text), entries);
    SplitEntries(ToStd(defaults), known);
    std::string out;
    for (const std::string& entry : entries)
        if (std::find(known.begin(), known.end(), entry) == known.end()) out += entry;
    return FromStd(out);
}

PropertyInfo MakePropertyInfo(int32 kind, float minimum, float maximum, int32 flags) {
    PropertyInfo info;
    info.kind = kind;
    info.flags = flags;
    info.min = minimum;
    info.max = maximum;
    info.refType = nullptr;
    info.first = -1;
    info.second = -1;
    info.names = nullptr;
    info.text.Clear();
    return info;
}
