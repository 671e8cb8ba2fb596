#pragma once
// DrawDesc: the record an entity fills through BaseEntity::UpdateRenderObject.
// The spatial database's per-entity record (SceneObject) derives from it.
#include "Base/SharedRoutines.h"

struct DrawDesc : public RegionData {};
