#pragma once
// The run's language: chosen at start-up from the system's language, the
// languages whose content-cache data is installed below the root folder and
// the settings ("App", "Language"), ("App", "CensorContent") and
// ("App", "LanguageVoiceOver").
#include "App/System/CmdLine.h"
#include "Base/String.h"

struct LanguageChoiceInput {
    String systemLanguage;     // "" when the system does not say
    String appLanguage;        // ("App", "Language"); "en" leaves the choice to the system
    bool censorContent = false;  // ("App", "CensorContent")
    String voiceOver;          // ("App", "LanguageVoiceOver"); "" for none
};

// The language record for the inputs and the caches below rootDir:
// - the system's language when the cache holds it ("xx" too), else "en";
// - ("App", "Language") overrides it unless it is "en";
// - "xx" becomes the first language of the localisation's list the cache
//   holds ("en" when none does);
// - the region is the installed language pack; content is censored when the
//   setting says so or the pack is 4 or 6.
LanguageSelection ChooseLanguage(const LanguageChoiceInput& input, const String& rootDir);
