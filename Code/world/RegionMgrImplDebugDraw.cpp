// RegionMgrImpl: the per-frame debug drawing of the region's entities.
#include "graphics/GraphicsSys.h"
#include "types/Setting.h"
#include "world/Entity.h"
#include "world/RegionMgrImpl.h"

namespace {

BoolSetting gDebugDraw("Graphics", "DebugDraw", 0, false);

}  // namespace

bool RegionMgrImpl::IsDebugDrawingOn() { return gDebugDraw.Get(); }
void RegionMgrImpl::SetDebugDrawing(bool on) { gDebugDraw.Set(on); }

void RegionMgrImpl::DrawEntityDebug() {
    if (!gDebugDraw.Get()) return;
    Context* world = mContext.Get();
    GraphicsSys* graphics = world ? world->GetGraphicsSys() : nullptr;
    if (!graphics) return;
    ProceduralDraw& draw =
        graphics->GetProcedural(IsInEditMode() ? GraphicsSys::kProceduralEdit : GraphicsSys::kProceduralNormal);
    // A snapshot: drawing may create or destroy objects.
    const Array<SmartPtr<Object>> entities = mEntities;
    for (const SmartPtr<Object>& object : entities) {
        Entity* entity = ObjectCast<Entity>(object.Get());
        if (entity && !RegionMgr::IsPendingDestruction(entity)) entity->DebugDraw(draw);
    }
}
