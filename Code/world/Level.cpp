#include "world/Level.h"

NS_IMPLEMENT_CLASS(Level, ResourceBase, "/NE/Types/Engine/")
