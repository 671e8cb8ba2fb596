#include "world/LevelRes.h"

#include "graphics/resources/Level.h"
#include "resources/ResourceMgr.h"

TypeRes ResolveLevelRes(ObjectType* const& levelType) {
    TypeRes result;
    if (!levelType) return result;
    gResourceMgr->ResolveByType(result, levelType, Level::GetTypeDesc());
    return result;
}
