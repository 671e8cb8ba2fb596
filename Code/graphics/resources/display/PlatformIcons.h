#pragma once
// PlatformIconCollection ("/NE/Types/GraphicsRes/PlatformIconCollection"):
// named icons for on-screen prompts, each with one drawing material per
// input device family. The collection only stores the data; the user
// interface finds it by named instance and draws it.
#include "Base/Array.h"
#include "Base/Symbol.h"
#include "resources/ResourceRef.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Archive;

// The input device family an icon is drawn for.
enum DeviceIconType : int32 { DIT_AUTO, DIT_XBOX360, DIT_PS3, DIT_PC, DIT_INVALID };
inline constexpr const char* kDeviceIconTypeNames = "DIT_AUTO, DIT_XBOX360, DIT_PS3, DIT_PC, DIT_INVALID";

struct PlatformIcon {
    int32 mIconPlatform = DIT_AUTO;
    TypeRes mMaterial;  // kept only for DIT_AUTO, DIT_XBOX360 and DIT_PC
    float mFitScaleX = 1.0f;
    float mFitScaleY = 1.0f;
    bool mAdvancePosition = true;  // false: a background for the next object
    bool mPcUseSquareBackground = true;

    // Whether icons of a family carry a material (the others store none).
    static bool HasMaterial(int32 platform) {
        return platform == DIT_AUTO || platform == DIT_XBOX360 || platform == DIT_PC;
    }
    void Serialize(Archive& archive);
};

struct PlatformIconSet {
    Symbol mName;
    Array<PlatformIcon> mPlatforms;

    void Serialize(Archive& archive);
};

class PlatformIconCollection : public Object {
    NS_DECLARE_CLASS(PlatformIconCollection, Object)
public:
    void SerializeProperties(Archive& archive) override;
    // The icon set of a name; null when there is none.
    const PlatformIconSet* FindIcon(Symbol name) const;

    Array<PlatformIconSet> mIcons;
};
