#pragma once
// Package files: the text files that hold the named types of one scope.
// "/A/B/" is stored as "/A/B/!index.npkg" (preferred) or "/A/B.npkg";
// configuration scopes ("/Configs/NE.cfg/") in the file of the same path
// without the final "/". The registry's package operations (LoadPackage,
// SavePackage, WritePackageFile, SaveModifiedPackages, ReloadChangedPackages,
// GetPackageScopeForFile) are the registry's own
// (types/ObjectTypeRegistryPackages.cpp); PackageFileHooks gives them the
// reading of a file (and the property text parser).
//
// A file is read line by line:
//   +nowarning / +noeditor / +help=text / +version=5   package header
//   [Name] or [Name,Base]                               entry header
//   +flag / -flag / +replicated ... / +help=text        the entry's flags
//   anything else                                       the entry's property text
// Blank lines and lines whose first non-blank is ";" are ignored. Names and
// bases that could leave the resource root ("..", ".", "\", ":", drive
// paths) are refused with a message.
//
// Writing replaces the file atomically: the text goes to a temporary file
// unique to this process in the target folder, which is then renamed over
// the target; an unchanged file is left alone (its time kept).
#include "Base/Types.h"
#include "resources/DependencyDb.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PackageFileFormat.h"

class String;

// The registry hooks of a development installation: the dependency database
// (DependencyDbHooks), package files and the property text parser.
class PackageFileHooks : public DependencyDbHooks {
public:
    explicit PackageFileHooks(DependencyStore* store = nullptr) : DependencyDbHooks(store) {}
    void LoadPackage(ObjectTypeRegistry& registry, Package& package) override;
    // Reads and decodes the file and parses its text into the package.
    void ReadPackageFile(ObjectTypeRegistry& registry, Package& package, const String& readPath) override;
    int32 ParseTypeText(ObjectTypeRegistry& registry, ObjectType* type, const String& text, Object* object) override;
    // The dependency database, then the modified packages (mode as
    // ObjectTypeRegistry::SaveModifiedPackages).
    void Flush(ObjectTypeRegistry& registry, int32 mode) override;
};

// Parses one package text into the package (the loader's work after the file
// was read and decoded). Public for the fuzz target and tests.
// False when the text is refused (wrong or missing version, or for a
// configuration file a line before the first entry that is no package line);
// reason, when given, then says why, with the line number.
bool ReadPackageText(ObjectTypeRegistry& registry, Package& package, const String& text, String* reason = nullptr);

// True for an entry name of a package file: letters, digits, "-", "." and
// "_", not empty and not made of dots only.
bool IsValidPackageEntryName(const char* name, uint32 length);

