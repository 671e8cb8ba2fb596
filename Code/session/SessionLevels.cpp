#include "session/SessionLevels.h"

#include "Base/Log.h"
#include "graphics/resources/Level.h"
#include "world/Context.h"
#include "world/LevelLoading.h"

bool QueueLevelCreation(Context& world, ObjectType* levelType, int32 kind, const LevelStateData* content,
                        const SmartCallback0<void>& done, const char* who) {
    TypeRes level(levelType);
    Level* resource = level.GetAs<Level>();
    if (!resource) {
        gLogSys.Print(kLogWarning, "%s: %s is not a level; the world stays empty", who, levelType->GetPath().CStr());
        return false;
    }
    if (resource->GetState() != kResourceLoaded) resource->Load();
    if (resource->GetState() != kResourceLoaded) {
        gLogSys.Print(kLogError, "%s: level %s did not load; the world stays empty", who, levelType->GetPath().CStr());
        return false;
    }
    LevelCreateMessage message;
    LevelCreateRequest request;
    request.mResource = level;
    request.mKind = kind;
    request.mScopeType = resource->GetScopeType();
    request.mContent = content;
    message.mRequests.PushBack(request);
    message.mCallback = done;
    world.HandleCreateMessage(message);
    return true;
}
