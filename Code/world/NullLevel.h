#pragma once
// The null level: registered at "/NE/Types/Engine/Level" until the world
// framework's level takes the path over.
#include "world/Level.h"

class NullLevel : public Level {
    NS_DECLARE_CLASS(NullLevel, Level)
public:
    NullLevel() = default;
    ~NullLevel() override = default;
};

inline ObjectType* NullLevel::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<NullLevel, false>("/NE/Types/Engine/", "Level", &Level::GetTypeDesc);
}
