#pragma once
// The least of the localisation that the application frame uses. Without the
// user-interface module no language has texts.
#include "Base/Types.h"

class Localization {
public:
    static Localization& Get() {
        static Localization sLocalization;
        return sLocalization;
    }
    bool Init() {
        mInitialised = true;
        return true;
    }
    void Shutdown() { mInitialised = false; }
    bool IsInitialised() const { return mInitialised; }
    // Number of language codes for which texts exist.
    uint32 GetLanguageCount() const { return 0; }
    // The language code at index (null past the end).
    const char* GetLanguageCode(uint32 /*index*/) const { return nullptr; }
    // Reloads the texts whose files changed.
    void ReloadTexts() {}

private:
    bool mInitialised = false;
};
