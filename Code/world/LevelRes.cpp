#include "world/LevelRes.h"

#include "resources/LevelRecords.h"
#include "resources/ResourceMgr.h"

TypeRes ResolveLevelRes(ObjectType* const& levelType) {
    TypeRes result;
    if (!levelType) return result;
    gResourceMgr->ResolveByType(result, levelType, FindLevelType());
    return result;
}
