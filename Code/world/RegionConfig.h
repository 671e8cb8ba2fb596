#pragma once
// RegionConfig ("/NE/Types/Framework/RegionConfig"): placed by a level to
// give its region default physics. The region keeps a weak handle to it.
#include "resources/ResourceRef.h"
#include "types/TypeDecl.h"

class RegionConfig : public Object {
    NS_DECLARE_CLASS(RegionConfig, Object)
public:
    RegionConfig();
    ~RegionConfig() override;
    // After Object's: "DefaultPhysics", a zone physics resource reference.
    void SerializeProperties(Archive& archive) override;

    TypeRes mDefaultPhysics;
};
