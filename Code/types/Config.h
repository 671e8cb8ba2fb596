#pragma once
// Configuration objects: the class "/NE/Types/Base/Config", whose properties
// are all registered settings (types/Setting.h), and the configuration file
// "/Configs/NE.cfg" that keeps its sections.
//
// A section ("/Configs/NE.cfg/Windows_Config", "Xbox360_Config",
// "PS3_Config") is a named instance of Config in the package of that file;
// its property text holds only the settings that differ from the defaults:
//
//     Graphics.FullScreen=1
//     App.DefaultCmdLine="-nop -log"
//
// At start-up LoadConfig makes one section current: the current
// configuration object serialises the live settings, so applying the
// section's data sets every setting. SaveConfig writes the live values back
// into the section (differentially) and marks the package dirty; the
// registry's package save then writes the file, with a comment block of all
// defaults at its head (WriteDefaultConfigComment). A setting change marks
// the package dirty through the settings' change hook.
//
// Paths given to LoadConfig must be engine paths below the root ("/..."),
// without "..", "\", ":" or "//": anything else is refused with an error in
// the log and the class defaults are used.
//
// Main thread only.
#include "Base/Array.h"
#include "Base/Memory.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"

class Archive;
class ObjectType;
class Setting;

class Config : public Object {
    NS_DECLARE_CLASS(Config, Object)
public:
    // Private copies of every registered setting (in list order); with the
    // configuration-ready flag set, the class's compiled data is applied.
    Config();
    ~Config() override;

    // Sets the configuration-ready flag.
    void RegisterPorts() override;
    // The Object group, then at level 5 one group per setting (its section)
    // with the setting's full name and value: the private copies, or the
    // live settings when there are none (the current configuration).
    void SerializeProperties(Archive& archive) override;

    // Deletes the private copies: the object then works on the live settings.
    void DropPrivateSettings();
    uint32 GetPrivateSettingCount() const { return uint32(mSettings.Size()); }
    // The private copy of a full name ("Engine.PurgeTempFiles"), or null.
    Setting* FindPrivateSetting(const char* fullName) const;

    HeapArray<Setting*, BaseHeap> mSettings;
};

// The path of the configuration file's package and the default section.
constexpr const char* kConfigScope = "/Configs/NE.cfg/";
constexpr const char* kDefaultConfigPath = "/Configs/NE.cfg/Windows_Config";
constexpr const char* kKeyBindingsClassPath = "/NE/Types/Input/KeyBindings";

// A new instance of the Config class (through the registry, class data
// applied); null when the class cannot be made.
SmartPtr<Object> CreateConfig(MemHeap* heap = &gHeapBase);
// The current configuration object and the type of the loaded section (the
// Config class when the section failed or does not exist); null before
// LoadConfig and after ShutdownConfig.
Config* GetCurrentConfig();
ObjectType* GetCurrentConfigType();
bool IsConfigReady();

// What LoadConfig found at the path.
enum class ConfigLoadResult : int32 {
    kLoaded,    // the section (or a new one made for it) is current
    kNotFound,  // no section, none made: the defaults are current
    kFailed,    // the section's text does not read: the defaults are current
};

// Makes the section at path the current configuration (creating it, the key
// bindings and the console sections on first use below "/Configs/NE.cfg/").
// Entries of the section that do not read cleanly are logged at Warning
// level with their file and line and the reader's reason.
ConfigLoadResult LoadConfig(const String& path);
// Writes the current values back into the loaded section.
void SaveConfig();
// SaveConfig, settings back to their defaults, listeners removed.
void ShutdownConfig();

// Quotes "App.DefaultCmdLine" in a new section and puts "-nop " (stripped
// installations: "-nop -silent ", without the test options, full screen with
// detected settings) at its front.
void EnsureDefaultCommandLine(ObjectType* section);
// Builds the comment of default values and stores it as the header text of
// the current section's package.
void WriteDefaultConfigComment();
// Appends every line of text as "; " + line, except empty lines and the
// base-object lines ("Instance=", "Replicated=").
void CommentOut(String& out, const String& text);
// The comment block that WriteDefaultConfigComment stores.
String BuildDefaultConfigComment();

// The differential text of a section: the top-level entries of `text` that
// are not in `defaults` verbatim (entries span continuation lines of braced
// values), in the order of `text`.
String DiffPropertyText(const String& text, const String& defaults);

// True for an engine path that LoadConfig accepts.
bool IsSafeConfigPath(const String& path);

PropertyInfo MakePropertyInfo(int32 kind, float minimum, float maximum, int32 flags);
