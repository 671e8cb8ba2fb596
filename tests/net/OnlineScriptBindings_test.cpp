#include "net/OnlineScriptBindings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/NullOnlineServices.h"
#include "net/VoiceMgr.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "script/machine/lualib.h"

namespace {

void* OnlineScriptAlloc(void*, void* block, size_t, size_t size) {
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// A matching service that records what scripts ask of it and offers two
// search results.
class ScriptMatchingDouble : public NullMatchingService {
public:
    int32 GetState() const override { return kMatchingWaitingForPlayers; }
    void HostSession(const MultiplayerData::MultiplayerSettings& settings, OnlineCallback, void*) override {
        hosted.push_back(settings);
    }
    void FindSessionsEx(const MatchingServiceData::SessionSearch& search, OnlineCallback, void*) override {
        searches.push_back(search);
    }
    std::vector<MatchingServiceData::SessionPtr> GetSearchResults() const override { return results; }
    void JoinSession(const MatchingServiceData::SessionPtr& session, bool flag, OnlineCallback, void*) override {
        joined.push_back(session);
        joinFlag = flag;
    }
    using MatchingService::JoinSession;
    const MatchingServiceData::Session* GetSession() const override {
        return joined.empty() ? nullptr : joined.back().get();
    }

    std::vector<MultiplayerData::MultiplayerSettings> hosted;
    std::vector<MatchingServiceData::SessionSearch> searches;
    std::vector<MatchingServiceData::SessionPtr> results;
    std::vector<MatchingServiceData::SessionPtr> joined;
    bool joinFlag = false;
};

class VolumeVoiceDouble : public NullVoiceMgr {
public:
    void SetPlaybackVolume(float value) override { volume = value; }
    bool MicAttached() const override { return false; }
    float volume = -1.0f;
};

class OnlineScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(&OnlineScriptAlloc, nullptr);
        ASSERT_NE(nullptr, L);
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
        OpenLuaOnline(L);
        MatchingServiceSeam::Install(&matching);
        VoiceMgrSeam::Install(&voice);
        for (const char* host : {"ann", "bob"}) {
            auto session = std::make_shared<MatchingServiceData::Session>(int32(kMatchLan));
            session->hostName = String(host);
            session->filledPublic = 2;
            matching.results.push_back(session);
        }
    }
    void TearDown() override {
        MatchingServiceSeam::Install(nullptr);
        VoiceMgrSeam::Install(nullptr);
        lua_close(L);
    }
    // Runs the chunk; the error text when it fails, else "".
    std::string Run(const char* chunk) {
        if (luaL_loadbuffer(L, chunk, std::strlen(chunk), "test") || lua_pcall(L, 0, 0, 0)) {
            std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return error;
        }
        return std::string();
    }
    lua_State* L = nullptr;
    ScriptMatchingDouble matching;
    VolumeVoiceDouble voice;
};

TEST_F(OnlineScriptTest, ScriptsHostSearchJoinAndSetTheVoiceVolume) {
    ASSERT_EQ("", Run("local m = GetMatchingService()\n"
                      "assert(m:GetState() == MatchingServiceState.WaitingForPlayers)\n"
                      "assert(MatchingServiceState.DeletingSession == 11)\n"
                      "m:HostSession({matchType = 0, maxPlayers = 4, privateSlots = 1, useBots = true})\n"
                      "m:FindSessions({matchType = 2, gameModeId = 3})\n"
                      "local found = m:GetSearchResults()\n"
                      "assert(#found == 2 and found[2].hostName == 'bob' and found[1].filledPublic == 2)\n"
                      "m:JoinSession(2, true)\n"
                      "assert(m:GetSession().hostName == 'bob')\n"
                      "local v = GetVoiceMgr()\n"
                      "v:SetPlaybackVolume(0.25)\n"
                      "assert(v:MicAttached() == false)\n"));
    ASSERT_EQ(1u, matching.hosted.size());
    EXPECT_EQ(0, matching.hosted[0].matchType);
    EXPECT_EQ(4, matching.hosted[0].maxPlayers);
    EXPECT_EQ(1, matching.hosted[0].privateSlots);
    EXPECT_TRUE(matching.hosted[0].useBots);
    EXPECT_EQ(900, matching.hosted[0].timeLimit);  // left out: the default
    ASSERT_EQ(1u, matching.searches.size());
    EXPECT_EQ(2, matching.searches[0].matchType);
    EXPECT_EQ(3, matching.searches[0].gameModeId);
    ASSERT_EQ(1u, matching.joined.size());
    EXPECT_TRUE(matching.joinFlag);
    EXPECT_FLOAT_EQ(0.25f, voice.volume);
}

// Out-of-range values are script errors that name the field, and nothing
// reaches the service.
TEST_F(OnlineScriptTest, ValuesOutOfRangeAreRefused) {
    const struct {
        const char* chunk;
        const char* field;
    } cases[] = {
        {"GetMatchingService():HostSession({maxPlayers = 0})", "maxPlayers"},
        {"GetMatchingService():HostSession({maxPlayers = 4, privateSlots = 4})", "privateSlots"},
        {"GetMatchingService():HostSession({matchType = 7})", "matchType"},
        {"GetMatchingService():HostSession({difficulty = 2.5})", "difficulty"},
        {"GetMatchingService():HostSession({timeLimit = 'long'})", "timeLimit"},
        {"GetMatchingService():FindSessions({gameModeId = -2})", "gameModeId"},
        {"GetMatchingService():JoinSession(3)", "JoinSession"},
        {"GetMatchingService():JoinSession(0)", "JoinSession"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chunk);
        const std::string error = Run(c.chunk);
        EXPECT_NE(std::string::npos, error.find(c.field)) << error;
    }
    EXPECT_TRUE(matching.hosted.empty());
    EXPECT_TRUE(matching.searches.empty());
    EXPECT_TRUE(matching.joined.empty());
}

}  // namespace
