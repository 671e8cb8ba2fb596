#pragma once
// A world test's global set-up: the registry knows the world framework's
// classes and those of the modules a world is made of, so worlds can create
// their managers by type. Add it to a test file with
//   AddFileEnvironment(new WorldRegistryEnvironment);
#include <gtest/gtest.h>

#include "Base/RunEnv.h"
#include "support/WorldModuleTypes.h"
#include "animation/AnimationModule.h"
#include "effects/EffectsModule.h"
#include "game/NpcModule.h"
#include "graphics/GraphicsModule.h"
#include "physics/PhysicsModule.h"
#include "session/SessionModule.h"
#include "types/ObjectTypeRegistry.h"
#include "types/TypeList.h"
#include "world/WorldModule.h"

class WorldRegistryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        SetStrippedInstallationForTesting(1);
        ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
        TypeList list;
        AddWorldModuleTypes(list);
        AddMoreTypes(list);
        registry.RegisterTypes(list);
        list.Release();
        registry.Init();
    }

protected:
    // A test file's own doubles, registered after the modules' classes.
    virtual void AddMoreTypes(TypeList&) {}
};
