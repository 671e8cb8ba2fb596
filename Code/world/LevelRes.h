#pragma once
// ResolveLevelRes: a level type to a strong reference to its Level resource
// (the null reference for a null type, and while no resource manager runs).
#include "resources/ResourceRef.h"

class ObjectType;

TypeRes ResolveLevelRes(ObjectType* const& levelType);
