#include "world/CameraShakeEvent.h"

#include "graphics/resources/Texture.h"
#include "types/Archive.h"
#include "types/Serializers.h"

void CameraShakeEvent::Serialize(Archive& archive) {
    SerializeTypeRes(archive, mTexture, VolumeTexture::GetTypeDesc());
    SerializeVector3(archive, mPosition);
    archive.SerializeFloat(mRadius);
    archive.SerializeFloat(mParamA);
    archive.SerializeFloat(mParamB);
    archive.SerializeFloat(mParamC);
}
