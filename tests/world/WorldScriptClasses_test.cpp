#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Base/Math/MathTypes.h"
#include "script/bindings/Bindings.h"
#include "script/machine/lauxlib.h"
#include "script/machine/lua.h"
#include "support/FileEnvironment.h"
#include "support/WorldRegistry.h"
#include "types/ResourceBase.h"
#include "world/LevelInfo.h"
#include "world/Volumes.h"
#include "world/Zone.h"

namespace {

[[maybe_unused]] ::testing::Environment* const gWorldScriptClassesEnvironment = AddFileEnvironment(new WorldRegistryEnvironment);

void* Allocate(void*, void* ptr, size_t, size_t size) {
    if (size == 0) {
        std::free(ptr);
        return nullptr;
    }
    return std::realloc(ptr, size);
}

// A script state opened with the binding module; engine objects are handed
// to scripts as globals.
class WorldScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = lua_newstate(Allocate, nullptr);
        ASSERT_NE(L, nullptr);
        lua_pushcfunction(L, OpenLuaScript);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0);
    }
    void TearDown() override { lua_close(L); }

    void SetGlobal(const char* name, const SmartPtr<Object>& object) {
        PushObjectHandle(L, object);
        lua_setglobal(L, name);
    }
    // Runs the chunk; its results joined by ",", or "error: <message>".
    std::string Run(const char* source) {
        const int top = lua_gettop(L);
        if (luaL_loadstring(L, source) != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            std::string message = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return message;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); ++i) {
            if (i > top + 1) out += ",";
            if (lua_isboolean(L, i))
                out += lua_toboolean(L, i) ? "true" : "false";
            else if (lua_isnil(L, i))
                out += "nil";
            else if (const Color* c = ToColor(L, i))
                out += "C" + std::to_string(c->r) + "/" + std::to_string(c->g) + "/" + std::to_string(c->b);
            else if (lua_isnumber(L, i))
                out += std::to_string(int(lua_tonumber(L, i)));
            else
                out += GetBindingTypeName(L, i);
        }
        lua_settop(L, top);
        return out;
    }

    lua_State* L = nullptr;
};

TEST_F(WorldScriptTest, ZoneMethodsChangeTheZoneAndReadItBack) {
    SmartPtr<Zone> zone = NewObject<Zone>(Zone::GetTypeDesc());
    SmartPtr<CsgZone> csg = NewObject<CsgZone>(CsgZone::GetTypeDesc());
    SetGlobal("zone", zone);
    SetGlobal("csg", csg);

    EXPECT_EQ(Run("zone:SetFogColor(Color(200, 100, 50, 255)) zone:SetFogRange(12, 80)"
                  " zone:SetAmbientColors(Color(1, 2, 3), Color(4, 5, 6), Color(7, 8, 9))"),
              "");
    EXPECT_EQ(zone->za.mFogColor.r, 200);
    EXPECT_EQ(zone->za.mFogColor.b, 50);
    EXPECT_EQ(zone->za.mFogParams.minValue, 12.0f);
    EXPECT_EQ(zone->za.mFogParams.maxValue, 80.0f);
    EXPECT_EQ(zone->za.mAmbientLightMid.g, 5);
    EXPECT_EQ(Run("return zone:GetFogColor(), zone:GetFogRangeMin(), zone:GetFogRangeMax()"), "C200/100/50,12,80");
    // Index 0 top, 1 middle, anything else bottom.
    EXPECT_EQ(Run("return zone:GetAmbientColor(0), zone:GetAmbientColor(1), zone:GetAmbientColor(5)"),
              "C1/2/3,C4/5/6,C7/8/9");
    // A CSG zone is a zone to scripts.
    EXPECT_EQ(Run("csg:SetFogRange(1, 2) return csg:GetFogRangeMax()"), "2");
    EXPECT_STREQ(GetBindingClass(L, (PushObjectHandle(L, csg), -1))->mName, "Zone");
    lua_pop(L, 1);
}

TEST_F(WorldScriptTest, TriggerMethodsSwitchTheVolume) {
    SmartPtr<VolumeEntity> volume = NewObject<VolumeEntity>(VolumeEntity::GetTypeDesc());
    SetGlobal("trigger", volume);

    EXPECT_EQ(Run("return trigger:IsEnabled()"), "true");
    EXPECT_EQ(Run("trigger:Disable() return trigger:IsEnabled()"), "false");
    EXPECT_FALSE(volume->IsEnabled());
    EXPECT_EQ(Run("trigger:Toggle() return trigger:IsEnabled()"), "true");
    EXPECT_TRUE(volume->IsEnabled());
    EXPECT_EQ(Run("trigger:Toggle() trigger:Enable() return trigger:IsEnabled()"), "true");
    EXPECT_EQ(Run("return trigger"), "Trigger");
}

TEST_F(WorldScriptTest, MethodsRefuseOtherClassesAndBadArguments) {
    SetGlobal("zone", NewObject<Zone>(Zone::GetTypeDesc()));
    SetGlobal("trigger", NewObject<VolumeEntity>(VolumeEntity::GetTypeDesc()));
    SetGlobal("entity", NewObject<Entity>(Entity::GetTypeDesc()));

    struct Case {
        const char* source;
        const char* expected;  // a part of the error
    } const cases[] = {
        {"zone.Enable(zone)", "attempt to call"},           // a zone has no trigger methods
        {"trigger.SetFogRange(trigger, 1, 2)", "attempt to call"},
        {"entity:IsEnabled()", "attempt to call"},          // a plain entity is no trigger
        {"trigger.GetFogColor(zone) zone.IsEnabled(trigger)", "attempt to call"},
        {"zone:SetFogColor(3)", "Color expected"},
        {"zone:SetFogRange('x', 2)", "number expected"},
        {"local f = zone.SetFogRange f(trigger, 1, 2)", "Zone expected"},
    };
    for (const Case& c : cases) {
        const std::string result = Run(c.source);
        EXPECT_NE(result.find(c.expected), std::string::npos) << c.source << " -> " << result;
    }
}

TEST(BindingRegistration, SecondRegistrationKeepsTheFirstAndUnknownBasesAreRefused) {
    const BindingClass* zone = FindBindingClass("Zone");
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(RegisterBindingClass("Zone", "Object", nullptr, "Entity"), zone);
    EXPECT_EQ(RegisterBindingClass("Door", "NoSuchClass", nullptr, "Door"), nullptr);
    EXPECT_EQ(FindBindingClass("Door"), nullptr);
}

}  // namespace

namespace {

TEST_F(WorldScriptTest, EntityMethodsReachRenderingStateAndRefuseBadMaterialIndices) {
    SmartPtr<Entity> entity = NewObject<Entity>(Entity::GetTypeDesc());
    SmartPtr<Object> material = NewObject<ResourceBase>(ResourceBase::GetTypeDesc());
    SetGlobal("entity", entity);
    SetGlobal("material", material);

    EXPECT_EQ(Run("entity:SetDissolve(0.5) entity:SetMaterialParam('Glow', 1, 2, 3, 4)"
                  " return entity:GetDissolve() * 10, entity:GetMaterialParam('Glow', 2), entity:GetMaterialParam('Glow', 7)"),
              "5,2,4");
    EXPECT_EQ(Run("return entity:GetMaterialParam('None') > 1e38"), "true");
    struct Case {
        const char* source;
        const char* expected;  // a part of the result
    } const cases[] = {
        {"entity:SetOverrideMaterial(-1, material)", "outside 0..63"},
        {"entity:SetOverrideMaterial(64, material)", "outside 0..63"},
        {"entity:SetOverrideMaterial(1e30, material)", "outside 0..63"},
        {"return entity:GetOverrideMaterial(-1), entity:GetOverrideMaterial(5)", "nil,nil"},
        {"entity:SetOverrideMaterial(1, material) return entity:GetOverrideMaterial(1) ~= nil", "true"},
        {"entity:SetOverrideMaterial(2, 'not a material') return entity:GetOverrideMaterial(2)", "nil"},
    };
    for (const Case& c : cases) {
        const std::string result = Run(c.source);
        EXPECT_NE(result.find(c.expected), std::string::npos) << c.source << " -> " << result;
    }
    EXPECT_EQ(entity->mOverrideMaterial.Size(), 3u) << "refused indices never grew the list";
    EXPECT_EQ(entity->mOverrideMaterial[1].GetObject(), material.Get());
    // Zones and triggers are entities to scripts.
    EXPECT_EQ(FindBindingClass("Zone")->mBase, FindBindingClass("Entity"));
}

TEST_F(WorldScriptTest, LevelInfoAnswersItsChapterAndSwitchesItsAlertPorts) {
    SmartPtr<LevelInfo> info = NewObject<LevelInfo>(LevelInfo::GetTypeDesc());
    info->mChapterNumber = 4;
    SetGlobal("info", SmartPtr<Object>(info));
    EXPECT_EQ(Run("return info:GetChapterNumber()"), "4");
    EXPECT_EQ(Run("info:EnableNPCAlertPorts(false)"), "");
    EXPECT_FALSE(info->AreNPCAlertPortsEnabled());
    EXPECT_EQ(Run("info:EnableNPCAlertPorts(true)"), "");
    EXPECT_TRUE(info->AreNPCAlertPortsEnabled());
    EXPECT_NE(Run("return info.GetChapterNumber(5)").find("LevelInfo expected"), std::string::npos);
}

}  // namespace
