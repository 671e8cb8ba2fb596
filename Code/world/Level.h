#pragma once
// Level: the resource of one level (its regions, layers and geometry). Only
// its type exists so far: levels are found by name as named types of this
// class; the world framework fills in what a level holds.
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

class Level : public ResourceBase {
    NS_DECLARE_CLASS(Level, ResourceBase)
public:
    Level() = default;
    ~Level() override = default;
};
