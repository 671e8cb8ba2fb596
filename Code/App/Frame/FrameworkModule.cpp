#include "App/Frame/FrameworkModule.h"

#include "App/Frame/FoundFiles.h"
#include "Base/Job.h"
#include "script/FrameworkBindings.h"
#include "tools/ToolThreads.h"
#include "types/TypeList.h"
#include "world/DebugCommands.h"

class ObjectType;

namespace {

JobType gFindAllResourcesJob = {kFindAllResourcesJobName, &FindAllResourcesKernel, 0, 0};

using DescriptorFn = ObjectType* (*)();

struct FrameworkClass {
    const char* mPath;
    DescriptorFn mDescriptor;  // null while the class is not built
};

// The module's classes in registration order. The world's context and
// region manager are registered with the world's own types.
const FrameworkClass kClasses[] = {
    {"/NE/Editor/ToolMenus/Commands/CmdAnalyzeTextures", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdCinematicToggleSlomo", &CmdCinematicToggleSlomo::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugAssert", &CmdDebugAssert::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugGPF", &CmdDebugGPF::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugHitch", &CmdDebugHitch::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugLoadDLC", &CmdDebugLoadDLC::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugLoadNextLevel", &CmdDebugLoadNextLevel::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugOOM", &CmdDebugOOM::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugReportBug", &CmdDebugReportBug::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugTeleport", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdDebugWatchDog", &CmdDebugWatchDog::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdDefaultStatsView", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdDumpResourceReport", &CmdDumpResourceReport::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdFlythrough", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdGameSpeed", &CmdGameSpeed::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdLogStats", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdResetStats", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdShowConfigBool", &CmdShowConfigBool::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdSmartPointerReport", &CmdSmartPointerReport::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdStatsDisplaySample", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdStatsDisplayTime", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdToggleDeveloperMode", &CmdToggleDeveloperMode::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Commands/CmdToggleStats", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdTypeInstanceReport", &CmdTypeInstanceReport::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Conditions/CndDeveloperModeEnabled", &CndDeveloperModeEnabled::GetTypeDesc},
    {"/NE/Editor/ToolMenus/Conditions/CndReadyToFlythrough", nullptr},
    {"/NE/Types/Framework/ContextImpl", nullptr},
    {"/NE/Types/ToolMenus/DebugToolMenuCommand", nullptr},
    {"/NE/Types/Framework/RegionConfig", nullptr},
    {"/NE/Types/Framework/RegionMgrImpl", nullptr},
    {"/NE/Types/Framework/TextureAnalysisCameraSpot", nullptr},
    {"/NE/Types/Framework/AnalyzeGradientApplet", nullptr},
    {"/NE/Types/Framework/AnalyzeOpacityApplet", nullptr},
    {"/NE/Types/Framework/AnalyzeSpecApplet", nullptr},
    {"/NE/Types/Framework/CacheCfgApplet", nullptr},
    {"/NE/Types/Framework/CacheCleanerApplet", nullptr},
    {"/NE/Types/Framework/CacheDefraggerApplet", nullptr},
    {"/NE/Types/Framework/CacheDefraggerAsyncApplet", nullptr},
    {"/NE/Types/Framework/CachePlannerApplet", nullptr},
    {"/NE/Types/Framework/CachePlannerBase", nullptr},
    {"/NE/Types/Framework/CachePlannerConcordeApplet", nullptr},
    {"/NE/Types/Framework/CleanBrokenApplet", nullptr},
    {"/NE/Editor/ToolMenus/Commands/CmdShowStatsConfig", nullptr},
    {"/NE/Types/Framework/ConvertAnimGraphApplet", nullptr},
    {"/NE/Types/Framework/FindDuplicatesApplet", nullptr},
    {"/NE/Types/Framework/FindExclusiveApplet", nullptr},
    {"/NE/Types/Framework/GameDependenciesApplet", nullptr},
    {"/NE/Types/Framework/GetLevelListApplet", nullptr},
    {"/NE/Types/Framework/HelpTextApplet", nullptr},
    {"/NE/Types/Framework/PreprocessApplet", nullptr},
    {"/NE/Types/Framework/ReparentMaterialsApplet", nullptr},
    {"/NE/Types/Framework/ResourceTotalsApplet", nullptr},
    {"/NE/Editor/SplashScreen", nullptr},
    {"/NE/Editor/SplashScreenImpl", nullptr},
    {"/NE/Editor/SplashWindowClass", nullptr},
    {"/NE/Types/Framework/StripContentApplet", nullptr},
};

constexpr uint32 kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);
static_assert(kClassCount == 56, "the Framework module has 56 classes");

void AddJobType(JobType& type) {
    (void)FindJobType(type.mName);
    RegisterJobType(&type);
}

}  // namespace

void AddFrameworkTypes(TypeList& list) {
    AddJobType(gFindAllResourcesJob);
    AddJobType(gPlanBlockJob);
    for (const FrameworkClass& entry : kClasses)
        if (entry.mDescriptor) list.AddType(entry.mDescriptor());
    list.AddOpener(&OpenLuaFramework);
}

uint32 GetFrameworkClassPathCount() { return kClassCount; }

const char* GetFrameworkClassPath(uint32 index) { return index < kClassCount ? kClasses[index].mPath : nullptr; }
