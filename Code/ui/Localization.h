#pragma once
// The least of the localisation that the application frame uses. A service
// front (see Base/Seam.h): Get() is the installed one, LocalizationSeam
// installs another; without the user-interface module the NullLocalization
// (ui/NullLocalization.h) answers, and no language has texts.
#include "Base/Types.h"

class String;

class Localization {
public:
    virtual ~Localization() = default;
    static Localization& Get();
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual bool IsInitialised() const = 0;
    // Number of language codes for which texts exist.
    virtual uint32 GetLanguageCount() const = 0;
    // The language code at index (null past the end).
    virtual const char* GetLanguageCode(uint32 index) const = 0;
    // Reloads the texts whose files changed.
    virtual void ReloadTexts() = 0;
    // The localised text of a key; false (out = the key) when it has none.
    virtual bool Translate(const String& key, String& out) const = 0;
};

#include "ui/NullLocalization.h"
