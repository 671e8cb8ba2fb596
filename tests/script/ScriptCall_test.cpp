// The editor form of a script call: the script, the function chosen among
// the script's functions and the argument values, through the property text
// archives; corrections set the changed mark; bad values leave the call as
// it was.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/ScriptMgrFixture.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"

namespace {

std::map<std::string, SmartPtr<Script>> sScripts;

SmartPtr<Script> FindTestScript(const String& path) {
    auto it = sScripts.find(path.CStr());
    return it == sScripts.end() ? SmartPtr<Script>() : it->second;
}

// An engine class that embeds a call.
struct Holder {
    ScriptCall mCall;
    void SerializeProperties(Archive& ar) { NS_PROPERTY(ar, mCall, "What runs"); }
};

std::string Write(Holder& h, bool* changed = nullptr) {
    PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
    writer.Begin();
    h.SerializeProperties(writer);
    writer.Finish();
    if (changed) *changed = writer.mStructureChanged;
    return writer.GetText().CStr();
}

// Reads text into h; the reader's messages, one per line.
std::string Read(Holder& h, const std::string& text, bool* changed = nullptr) {
    PropertyTextReader reader;
    const String source(text.c_str());
    reader.Begin(source, 0);
    h.SerializeProperties(reader);
    reader.Finish();
    if (changed) *changed = reader.mStructureChanged;
    std::string messages;
    for (const String& m : reader.GetMessages()) messages += std::string(m.CStr()) + "\n";
    return messages;
}

// Records the edit level each property is given at.
class LevelArchive : public Archive {
public:
    LevelArchive() { mMode = kArchiveSave; }
    Archive& PushLevel(int32 level) override {
        mLevels.push_back(level);
        return *this;
    }
    Archive& PopLevel() override {
        mLevels.pop_back();
        return *this;
    }
    Archive& SetPropertyName(PropertyDecl* decl) override {
        mSeen[decl->Resolve()] = mLevels.empty() ? -1 : mLevels.back();
        return *this;
    }
    std::vector<int32> mLevels;
    std::map<std::string, int32> mSeen;
};

class ScriptCallTest : public ScriptMgrFixture {
protected:
    void SetUp() override {
        ScriptMgrFixture::SetUp();
        Script::SetFinder(FindTestScript);
        mDoor = Add("/Scripts/Door.lua",
                    "Speed = 4\nTag = Symbol(\"door\")\nfunction Open()\n  return Speed\nend\n"
                    "function Close()\n  return Tag\nend\nfunction Idle()\nend\n");
        mLamp = Add("/Scripts/Lamp.lua", "Power = 1\nfunction Glow()\n  return Power\nend\n");
    }
    void TearDown() override {
        sScripts.clear();
        ScriptMgrFixture::TearDown();
    }
    SmartPtr<Script> Add(const char* path, const char* source) {
        SmartPtr<Script> s = MakeScript(path, source);
        sScripts[path] = s;
        return s;
    }
    // A call of Door's Close with both arguments set.
    void SetUpDoorCall(ScriptCall& call) {
        call.SetScript(mDoor);
        call.SetFunction(Symbol("Close"));
        ASSERT_TRUE(call.SyncArgs());
        ASSERT_EQ(call.mArgs.Size(), 2u);
        call.mArgs[0].mValue.mNumber = 9.5f;
        call.mArgs[1].mValue.mSymbol = Symbol("gate");
    }
    SmartPtr<Script> mDoor;
    SmartPtr<Script> mLamp;
};

}  // namespace

TEST_F(ScriptCallTest, WrittenCallReadsBackIntoTheSameCall) {
    Holder first;
    SetUpDoorCall(first.mCall);
    bool changed = true;
    const std::string text = Write(first, &changed);
    EXPECT_FALSE(changed) << "nothing needed correcting";
    EXPECT_NE(text.find("Script=/Scripts/Door.lua"), std::string::npos) << text;
    EXPECT_NE(text.find("Function=Close"), std::string::npos) << text;
    EXPECT_NE(text.find("_Speed=9.5"), std::string::npos) << text;
    EXPECT_NE(text.find("_Tag=gate"), std::string::npos) << text;

    Holder second;
    ASSERT_EQ(Read(second, text, &changed), "");
    EXPECT_TRUE(changed) << "the call's script changed from none";
    EXPECT_EQ(second.mCall.GetScript().Get(), mDoor.Get());
    EXPECT_STREQ(second.mCall.GetFunction().c_str(), "Close");
    ASSERT_EQ(second.mCall.mArgs.Size(), 2u);
    EXPECT_EQ(second.mCall.mArgs[0].mValue.mNumber, 9.5f);
    EXPECT_STREQ(second.mCall.mArgs[1].mValue.mSymbol.c_str(), "gate");
    EXPECT_EQ(Write(second), text);

    // Reading the same text again changes nothing.
    ASSERT_EQ(Read(second, text, &changed), "");
    EXPECT_FALSE(changed);
    // Switching to another script takes its function and arguments.
    ASSERT_EQ(Read(second, "Call={\n    Script=/Scripts/Lamp.lua\n    _Power=3\n}\n", &changed), "");
    EXPECT_TRUE(changed);
    EXPECT_EQ(second.mCall.GetScript().Get(), mLamp.Get());
    EXPECT_STREQ(second.mCall.GetFunction().c_str(), "Glow");
    ASSERT_EQ(second.mCall.mArgs.Size(), 1u);
    EXPECT_EQ(second.mCall.mArgs[0].mValue.mNumber, 3.0f);
    // An empty script name clears the script.
    ASSERT_EQ(Read(second, "Call={\n    Script=\"\"\n}\n"), "");
    EXPECT_EQ(second.mCall.GetScript().Get(), nullptr);
}

TEST_F(ScriptCallTest, AFunctionTheScriptDoesNotDeclareBecomesItsFirst) {
    for (const char* function : {"", "Missing"}) {
        Holder h;
        SetUpDoorCall(h.mCall);
        h.mCall.SetFunction(Symbol(function));
        bool changed = false;
        const std::string text = Write(h, &changed);
        EXPECT_TRUE(changed) << function;
        EXPECT_STREQ(h.mCall.GetFunction().c_str(), "Open") << function;
        EXPECT_NE(text.find("Function=Open"), std::string::npos) << text;
    }
}

TEST_F(ScriptCallTest, ArgumentsTheFunctionUsesAreShownTheOthersHidden) {
    ScriptCall call;
    SetUpDoorCall(call);
    call.SetFunction(Symbol("Open"));  // uses Speed, not Tag
    LevelArchive masked;
    call.Serialize(masked, true);
    EXPECT_EQ(masked.mSeen["_Speed"], 5);
    EXPECT_EQ(masked.mSeen["_Tag"], 1);
    LevelArchive unmasked;
    call.Serialize(unmasked, false);
    EXPECT_EQ(unmasked.mSeen["_Speed"], 5);
    EXPECT_EQ(unmasked.mSeen["_Tag"], 5);
    EXPECT_TRUE(unmasked.mLevels.empty()) << "levels balanced";
}

TEST_F(ScriptCallTest, AScriptThatIsNotLoadedKeepsFunctionAndArgumentsAsTheyAre) {
    Holder h;
    SetUpDoorCall(h.mCall);
    mDoor->SetState(kResourceFailed);
    bool changed = false;
    const std::string text = Write(h, &changed);
    EXPECT_TRUE(changed) << "a failed script is marked";
    EXPECT_NE(text.find("\n    Args={"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n    _Speed="), std::string::npos) << "no values outside the plain form:\n" << text;

    Holder back;
    ASSERT_EQ(Read(back, text), "") << text;
    EXPECT_EQ(back.mCall.GetScript().Get(), mDoor.Get());
    EXPECT_STREQ(back.mCall.GetFunction().c_str(), "Close");
    ASSERT_EQ(back.mCall.mArgs.Size(), 2u) << text;
    EXPECT_STREQ(back.mCall.mArgs[0].mName.c_str(), "Speed");
    EXPECT_EQ(back.mCall.mArgs[0].mArgType, int32(AT_NUMBER));
    EXPECT_EQ(back.mCall.mArgs[0].mValue.mNumber, 9.5f);
    EXPECT_EQ(back.mCall.mArgs[1].mArgType, int32(AT_SYMBOL));
    EXPECT_STREQ(back.mCall.mArgs[1].mValue.mSymbol.c_str(), "gate");

    // Once the script loads again the values are still there.
    mDoor->SetState(kResourceLoaded);
    Holder loaded;
    ASSERT_EQ(Read(loaded, Write(back)), "");
    EXPECT_EQ(loaded.mCall.mArgs[0].mValue.mNumber, 9.5f);
}

TEST_F(ScriptCallTest, BadValuesAreRefusedAndTheCallKeepsWhatItHad) {
    struct Case {
        const char* text;
        const char* why;
        bool reported;  // by the reader (the unknown script also goes to the log)
    };
    const Case cases[] = {
        {"Call={\n    Script=/Scripts/Gone.lua\n    Function=Glow\n    _Speed=1\n}\n", "no such script", true},
        {"Call={\n    Script=/Scripts/Door.lua\n    Function=Fly\n}\n", "unknown function", true},
        {"Call={\n    Script=/Scripts/Door.lua\n    Function=Close\n    _Speed=fast\n}\n", "not a number", true},
        {"Call={\n    Script=/Scripts/Door.lua\n    Function=Close\n    _Speed=\n}\n", "empty number", true},
    };
    for (const Case& c : cases) {
        Holder h;
        SetUpDoorCall(h.mCall);
        const std::string before = Write(h);
        const std::string messages = Read(h, c.text);
        EXPECT_EQ(!messages.empty(), c.reported) << c.why << ": " << messages;
        EXPECT_EQ(h.mCall.GetScript().Get(), mDoor.Get()) << c.why;
        EXPECT_STREQ(h.mCall.GetFunction().c_str(), "Close") << c.why;
        EXPECT_EQ(Write(h), before) << c.why;
    }
}
