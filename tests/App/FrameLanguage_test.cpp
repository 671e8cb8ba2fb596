// The run's language: system language x languages installed in the content
// cache x settings -> language, language pack (region), censoring and the
// voice-over language; and the frame's start-up step uses that choice.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "App/Frame/FrameLanguage.h"
#include "App/Frame/FrameSettings.h"
#include "App/Frame/ServerFramework.h"
#include "App/Frame/ServerLevels.h"
#include "App/System/CmdLine.h"
#include "resources/cache/CacheLocations.h"

namespace {

// A root folder whose cache holds the given languages' "H.Misc_<code>.cache".
class LanguageRoot {
public:
    explicit LanguageRoot(const std::vector<std::string>& languages) {
        static int serial = 0;
        mFolder = "/tmp/nvs-language-root." + std::to_string(getpid()) + "." + std::to_string(++serial);
        mCache = mFolder + "/Cache." + GetCachePlatformName(0);
        mkdir(mFolder.c_str(), 0755);
        mkdir(mCache.c_str(), 0755);
        for (const std::string& code : languages) {
            const std::string file = mCache + "/H.Misc_" + code + ".cache";
            if (FILE* f = std::fopen(file.c_str(), "wb")) {
                mFiles.push_back(file);
                std::fclose(f);
            }
        }
    }
    ~LanguageRoot() {
        for (const std::string& file : mFiles) std::remove(file.c_str());
        rmdir(mCache.c_str());
        rmdir(mFolder.c_str());
    }
    String Root() const { return String((mFolder + "/").c_str()); }

private:
    std::string mFolder, mCache;
    std::vector<std::string> mFiles;
};

TEST(LanguageChoice, SystemLanguageCacheAndSettings) {
    struct Case {
        const char* system;
        std::vector<std::string> cached;
        const char* appLanguage;
        bool censorSetting;
        const char* voiceOver;
        // expected
        const char* language;
        int32 region;
        bool censored;
        const char* voiceSuffix;
        bool localised;
    };
    const Case cases[] = {
        // The system's language when its data is installed.
        {"fr", {"fr"}, "en", false, "", "fr", 5, false, "", true},
        {"fr", {"fr", "es"}, "en", false, "", "fr", 1, false, "", true},
        {"es", {"fr", "es", "de"}, "en", false, "", "es", 2, false, "", true},
        {"ru", {"ru", "fr"}, "en", false, "", "ru", 0, false, "", true},
        {"it", {"it"}, "en", false, "", "it", 3, false, "", true},
        // Language packs 4 and 6 are always censored.
        {"jp", {"jp"}, "en", false, "", "jp", 4, true, "", false},
        {"de", {"de"}, "en", false, "", "de", 6, true, "", true},
        // No data for the system's language, or none given: English.
        {"fr", {}, "en", false, "", "en", 5, false, "", false},
        {"", {"fr"}, "en", false, "", "en", 5, false, "", false},
        {"pt", {"fr", "es"}, "en", false, "", "en", 1, false, "", false},
        // ("App", "Language") other than "en" overrides the system.
        {"fr", {"fr"}, "it", false, "", "it", 5, false, "", true},
        // "xx" with no localisation languages installed ends in English.
        {"xx", {}, "en", false, "", "en", 5, false, "", false},
        // ("App", "CensorContent") and the voice-over language.
        {"fr", {"fr"}, "en", true, "", "fr", 5, true, "", true},
        {"fr", {"fr"}, "en", false, "fr", "fr", 5, false, "_fr", true},
    };
    for (const Case& c : cases) {
        LanguageRoot root(c.cached);
        LanguageChoiceInput input;
        input.systemLanguage = String(c.system);
        input.appLanguage = String(c.appLanguage);
        input.censorContent = c.censorSetting;
        input.voiceOver = String(c.voiceOver);
        SetLanguage(ChooseLanguage(input, root.Root()));
        const std::string label = std::string("system ") + c.system + ", App.Language " + c.appLanguage;
        EXPECT_STREQ(GetLanguage().c_str(), c.language) << label;
        EXPECT_EQ(GetLanguageRegion(), c.region) << label;
        EXPECT_EQ(IsCensored(), c.censored) << label;
        EXPECT_STREQ(GetVoiceLanguageSuffix().c_str(), c.voiceSuffix) << label;
        EXPECT_EQ(HasLocalizedVoiceOver(), c.localised) << label;
    }
}

// The frame's start-up step takes the system language from the frame and
// the three settings.
class FrenchFrame : public ServerFramework {
public:
    void GetSystemLanguage(String& out) const override { out = String("fr"); }
    using ServerFramework::SelectLanguage;
};

TEST(LanguageChoice, FrameSelectsFromSystemCacheAndSettings) {
    LanguageRoot root({"fr", "de"});
    SetRootDirForTesting(root.Root());
    gAppCensorContent.Set(false);
    gAppLanguageVoiceOver.Set(String("de"));
    {
        FrenchFrame frame;
        frame.SelectLanguage();
    }
    EXPECT_STREQ(GetLanguage().c_str(), "fr");
    EXPECT_EQ(GetLanguageRegion(), 6);  // French and German installed
    EXPECT_TRUE(IsCensored());
    EXPECT_STREQ(GetVoiceLanguageSuffix().c_str(), "_de");
    EXPECT_TRUE(IsSystemLanguage());
    gAppLanguageVoiceOver.Set(String(""));
}

}  // namespace
