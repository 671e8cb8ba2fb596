#include "world/LevelInfo.h"

#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(LevelInfo, Object, "/NE/Types/Engine/")

LevelInfo::LevelInfo() = default;
LevelInfo::~LevelInfo() = default;

void LevelInfo::SerializeProperties(Archive& archive) { Object::SerializeProperties(archive); }
