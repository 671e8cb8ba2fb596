#include <gtest/gtest.h>

#include <string>

#include "support/FileEnvironment.h"
#include "support/RecordingWorld.h"
#include "support/WorldRegistry.h"
#include "types/Ports.h"
#include "world/AvatarModifier.h"
#include "world/DebugCommands.h"
#include "world/GameState.h"
#include "world/Volumes.h"
#include "world/WeaponBase.h"

namespace {

// A modifier that does more than clear its flag when deactivated.
class TimedModifier : public AvatarModifier {
    NS_DECLARE_CLASS(TimedModifier, AvatarModifier)
public:
    TimedModifier() = default;
    void Deactivate() override {
        ++mDeactivations;
        AvatarModifier::Deactivate();
    }
    int32 mDeactivations = 0;
};

}  // namespace

inline ObjectType* TimedModifier::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<TimedModifier, false>("/Tests/World/", "TimedModifier",
                                                                &AvatarModifier::GetTypeDesc);
}

namespace {

class TypesEnvironment : public WorldRegistryEnvironment {
    void AddMoreTypes(TypeList& list) override {
        AddRecordingWorldTypes(list);
        list.AddType(TimedModifier::GetTypeDesc());
    }
};

[[maybe_unused]] ::testing::Environment* const gWorldTypesEnvironment = AddFileEnvironment(new TypesEnvironment);

std::string PathOf(const ObjectType* type) { return type ? type->GetPath().c_str() : "(none)"; }

TEST(WorldTypes, AbstractRegistrationsHaveNoInstanceSize) {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    struct Case {
        const char* path;
        uint32 size;
    };
    const Case cases[] = {
        {"/NE/Types/Engine/WeaponBase", 0},
        {"/NE/Types/GameRules/GameState", 0},
        {"/NE/Types/Framework/RegionMgrImpl", uint32(sizeof(RegionMgrImpl))},
        {"/NE/Types/Game/AvatarModifier", uint32(sizeof(AvatarModifier))},
    };
    for (const Case& c : cases) {
        ObjectType* type = registry.FindType(String(c.path));
        ASSERT_TRUE(type) << c.path;
        EXPECT_EQ(type->GetInstanceSize(), c.size) << c.path;
        SmartPtr<Object> made;
        registry.CreateInstance(made, type);
        EXPECT_EQ(bool(made), c.size != 0) << c.path << ": only a class with a size can be made";
    }
    EXPECT_EQ(WeaponBase::GetTypeDesc()->GetParent(), Item::GetTypeDesc());
    EXPECT_EQ(PathOf(GameState::GetTypeDesc()), "/NE/Types/GameRules/GameState");
}

class AvatarModifierPorts : public RecordingWorldFixture {
protected:
    PortDecl* InPort(const ObjectType* type, const char* name) {
        PortDecl* port = nullptr;
        FindInPort(type, Symbol(name), port);
        return port;
    }
};

TEST_F(AvatarModifierPorts, DeactivateRunsTheTargetsOwnDeactivation) {
    Make(2);
    SmartPtr<TimedModifier> timed = Spawn<TimedModifier>();
    SmartPtr<AvatarModifier> plain = Spawn<AvatarModifier>();
    ASSERT_TRUE(timed && plain);
    PortDecl* activate = InPort(TimedModifier::GetTypeDesc(), "Activate");
    PortDecl* deactivate = InPort(TimedModifier::GetTypeDesc(), "Deactivate");
    ASSERT_TRUE(activate && deactivate);
    EXPECT_EQ(deactivate->GetOwnerType(), AvatarModifier::GetTypeDesc()) << "declared once, by the base";
    EXPECT_STREQ(deactivate->GetHelp().c_str(), "Deactivates modifier");

    activate->Invoke(timed->GetSelf());
    activate->Invoke(plain->GetSelf());
    ASSERT_TRUE(timed->IsActive() && plain->IsActive());
    deactivate->Invoke(timed->GetSelf());
    deactivate->Invoke(plain->GetSelf());
    EXPECT_EQ(timed->mDeactivations, 1) << "the override runs";
    EXPECT_FALSE(timed->IsActive());
    EXPECT_FALSE(plain->IsActive());
}

TEST_F(AvatarModifierPorts, PortsNeverRunAnUnrelatedOperation) {
    Make(2);
    SmartPtr<VolumeEntity> volume = Spawn<VolumeEntity>();
    SmartPtr<AvatarModifier> modifier = Spawn<AvatarModifier>();
    ASSERT_TRUE(volume && modifier);
    volume->SetEnabled(false);
    InPort(AvatarModifier::GetTypeDesc(), "Activate")->Invoke(modifier->GetSelf());
    InPort(AvatarModifier::GetTypeDesc(), "Deactivate")->Invoke(volume->GetSelf());
    EXPECT_FALSE(volume->IsEnabled()) << "a volume is no modifier";
    InPort(VolumeEntity::GetTypeDesc(), "Enable")->Invoke(modifier->GetSelf());
    EXPECT_TRUE(modifier->IsActive()) << "a modifier is no volume";
    EXPECT_EQ(InPort(AvatarModifier::GetTypeDesc(), "Enable"), nullptr);
}

TEST(WorldTypes, ToolMenuTypesOfTheFrameworkModule) {
    struct Case {
        ObjectType* type;
        const char* path;
        ObjectType* parent;
    };
    const Case cases[] = {
        {CmdGameSpeed::GetTypeDesc(), "/NE/Editor/ToolMenus/Commands/CmdGameSpeed", ToolMenuCommand::GetTypeDesc()},
        {CmdCinematicToggleSlomo::GetTypeDesc(), "/NE/Editor/ToolMenus/Commands/CmdCinematicToggleSlomo",
         ToolMenuCommand::GetTypeDesc()},
        {CmdDebugGPF::GetTypeDesc(), "/NE/Editor/ToolMenus/Commands/CmdDebugGPF", DebugToolMenuCommand::GetTypeDesc()},
        {CmdDebugWatchDog::GetTypeDesc(), "/NE/Editor/ToolMenus/Commands/CmdDebugWatchDog",
         DebugToolMenuCommand::GetTypeDesc()},
        {CmdShowConfigBool::GetTypeDesc(), "/NE/Editor/ToolMenus/Commands/CmdShowConfigBool",
         ToolMenuCommand::GetTypeDesc()},
        {CndDeveloperModeEnabled::GetTypeDesc(), "/NE/Editor/ToolMenus/Conditions/CndDeveloperModeEnabled",
         ToolMenuCondition::GetTypeDesc()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathOf(c.type), c.path);
        EXPECT_EQ(c.type->GetParent(), c.parent) << c.path;
        EXPECT_GT(c.type->GetInstanceSize(), 0u) << c.path << " has a create operation of its own";
    }
}

}  // namespace
