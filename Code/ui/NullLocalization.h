#pragma once
// The null localisation: starts and stops, and has no language with texts.
#include "Base/Seam.h"
#include "Base/String.h"
#include "ui/Localization.h"

class NullLocalization : public Localization {
public:
    bool Init() override {
        mInitialised = true;
        return true;
    }
    void Shutdown() override { mInitialised = false; }
    bool IsInitialised() const override { return mInitialised; }
    uint32 GetLanguageCount() const override { return 0; }
    const char* GetLanguageCode(uint32) const override { return nullptr; }
    void ReloadTexts() override {}
    bool Translate(const String& key, String& out) const override {
        out = key;
        return false;
    }

private:
    bool mInitialised = false;
};

using LocalizationSeam = Seam<Localization, NullLocalization>;

inline Localization& Localization::Get() { return LocalizationSeam::Get(); }
