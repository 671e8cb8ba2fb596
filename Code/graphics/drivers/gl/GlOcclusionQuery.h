#pragma once
// GlOcclusionQuery: an occlusion query of the boolean occlusion-query
// extension ("any samples passed"). Its GL name is made by Create and
// deleted by Delete or the destructor, once.
#include "graphics/OcclusionQuery.h"

class GlOcclusionQuery : public OcclusionQuery {
public:
    static constexpr uint32 kNoName = 0xFFFFFFFF;

    ~GlOcclusionQuery() override { Delete(); }
    void Begin() override;
    void End() override;
    int32 GetResult() override;
    void Create() override;
    bool IsPending() override;
    void Delete() override;

    uint32 GetName() const { return mQueryName; }

private:
    uint32 mQueryName = kNoName;
    bool mActive = false;  // begun, result not yet seen available
    bool mRan = false;     // begun at least once
};
