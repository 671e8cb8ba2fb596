#include "App/Frame/FrameLanguage.h"

#include "App/Frame/ServerFramework.h"
#include "Base/Log.h"
#include "ui/Localization.h"

LanguageSelection ChooseLanguage(const LanguageChoiceInput& input, const String& rootDir) {
    String code = input.systemLanguage;
    if (code.IsEmpty() || !(code == "xx" || ServerFramework::LanguageCacheExists(rootDir, code))) code = String("en");
    if (!(input.appLanguage == "en") && !input.appLanguage.IsEmpty()) code = input.appLanguage;
    if (code == "xx") {
        code = String("en");
        const Localization& texts = Localization::Get();
        for (uint32 i = 0; i < texts.GetLanguageCount(); ++i) {
            const char* candidate = texts.GetLanguageCode(i);
            if (candidate && ServerFramework::LanguageCacheExists(rootDir, String(candidate))) {
                code = String(candidate);
                break;
            }
        }
    }
    LanguageSelection selection;
    selection.mLanguage = Symbol(code.CStr());
    selection.mRegion = ServerFramework::DetectLanguagePack(rootDir);
    selection.mCensored = input.censorContent || selection.mRegion == 4 || selection.mRegion == 6;
    selection.mVoiceLanguage = Symbol(input.voiceOver.CStr());
    selection.mVoiceLocalized = ServerFramework::IsLocalisedLanguage(code);
    selection.mSystemLanguage = Symbol(input.systemLanguage.CStr());
    gLogSys.Print(kLogInfo, "Language: %s (system \"%s\", language pack %d%s%s%s)", code.CStr(),
                  input.systemLanguage.CStr(), int(selection.mRegion), selection.mCensored ? ", censored" : "",
                  input.voiceOver.IsEmpty() ? "" : ", voice-over ", input.voiceOver.CStr());
    return selection;
}
