#pragma once
// ConnectivityMgr: a world's spatial database (zones joined by portals).
// So far it only keeps the sound settings it was made with: the silence gain
// in dB and the occlusion in dB per radian.
#include "types/TypeDecl.h"

class ConnectivityMgr : public Object {
    NS_DECLARE_CLASS(ConnectivityMgr, Object)
public:
    ConnectivityMgr() = default;
    ~ConnectivityMgr() override = default;
    void SetSoundSettings(float minGain, float occlusionCoefficient) {
        mMinGain = minGain;
        mOcclusionCoefficient = occlusionCoefficient;
    }
    // Re-zones what changed; nothing to do yet.
    virtual void Update() {}

    float mMinGain = -48.0f;
    float mOcclusionCoefficient = 1.5f;
};

inline ObjectType* ConnectivityMgr::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<ConnectivityMgr, false>("/NE/Types/Connectivity/", "ConnectivityMgr",
                                                                  &Object::GetTypeDesc);
}
