// The region's developer aids: the dump of its objects and the zone-view
// colours; the RegionConfig a level places.
#include <cstdio>

#include "Base/Math/MathTypes.h"
#include "physics/ZonePhysics.h"
#include "types/Archive.h"
#include "types/PortConnectionMgr.h"
#include "types/Ports.h"
#include "types/PropertyDecl.h"
#include "types/Serializers.h"
#include "types/Setting.h"
#include "world/ConnectivityMgr.h"
#include "world/RegionConfig.h"
#include "world/RegionMgrImpl.h"

BoolSetting gPortView("Graphics", "PortView", 0, false);
BoolSetting gVerboseLoading("Server", "VerboseLoading", 0, false);

RegionConfig* RegionMgrImpl::GetRegionConfig() const { return ObjectCast<RegionConfig>(mRegionConfig.Get()); }

void RegionMgrImpl::SetRegionConfig(const WeakPtr<Object>& config) { mRegionConfig = config; }

namespace {

const char* SideName(int32 side) {
    switch (side) {
        case 0: return "none";
        case 1: return "client";
        case 2: return "server";
        default: return "proxy";
    }
}

void AppendLines(String& out, const Array<SmartPtr<Object>>& list, const char* prefix) {
    size_t index = 0;
    for (uint32 i = 0; i < list.Size(); ++i) {
        const Object* object = list[i].Get();
        if (!object || RegionMgr::IsPendingDestruction(object)) continue;
        char head[48];
        std::snprintf(head, sizeof(head), "\t%s[%zu] - ", prefix, index++);
        char role[24];
        std::snprintf(role, sizeof(role), "\t%d\n", int(object->mRole));
        out += head;
        out += object->GetFullName();
        out += role;
    }
}

// ("Graphics", "ZoneView"), declared with the frame passes that read it too.
bool IsZoneViewOn() {
    static BoolSetting* const sZoneView = dynamic_cast<BoolSetting*>(FindSetting("Graphics", "ZoneView"));
    return sZoneView && sZoneView->Get();
}

bool IsGone(const WeakPtr<Object>& handle) {
    const Object* object = handle.Get();
    return !object || RegionMgr::IsPendingDestruction(object);
}

bool IsAlive(const Object* object) { return object && !RegionMgr::IsPendingDestruction(object); }

// Runs through an object's properties and notes whether one of its named
// references designates the target.
class ReferenceFinder : public Archive {
public:
    explicit ReferenceFinder(const Object* target) : mTarget(target), mName(target->GetScopedName()) {
        mMode = kArchiveOther;
    }
    Archive& VisitReference(WeakPtr<Object>& handle, ScopedName& name, const ObjectType*) override {
        if (handle.Get() == mTarget || (!name.mName.IsEmpty() && name == mName)) mFound = true;
        return *this;
    }
    bool mFound = false;

private:
    const Object* mTarget;
    ScopedName mName;
};

void AppendReferrers(const Array<SmartPtr<Object>>& list, const Object* target, Array<String>& out) {
    for (const SmartPtr<Object>& candidate : list) {
        if (!IsAlive(candidate.Get())) continue;
        ReferenceFinder finder(target);
        candidate->SerializeProperties(finder);
        if (finder.mFound) out.PushBack(candidate->GetFullName());
    }
}

}  // namespace

void RegionMgrImpl::DescribeConnections(const WeakPtr<Object>& object, Array<String>& out) const {
    const Object* target = object.Get();
    if (!IsAlive(target)) return;
    Context* world = mContext.Get();
    PortConnectionMgr* ports = world ? world->GetPortConnectionMgr() : nullptr;
    if (ports && ports->HasConnectionFlag(object, kPortFlagSource | kPortFlagTarget)) {
        PortDeclArray outPorts, inPorts;
        GetTypePorts(target->GetType(), outPorts, inPorts);
        for (PortDecl* port : outPorts) {
            Array<PortTarget> targets;
            ports->GetTargets(object, port, targets);
            for (const PortTarget& t : targets) {
                if (!IsAlive(t.mTarget.Get())) continue;
                String line(port->GetName().GetText());
                line += " -> ";
                line += t.mTarget.Get()->GetFullName();
                out.PushBack(line);
            }
        }
        for (PortDecl* port : inPorts) {
            Array<PortSource> sources;
            ports->GetSources(object, port, sources);
            for (const PortSource& s : sources) {
                if (!IsAlive(s.mSource.Get())) continue;
                String line(port->GetName().GetText());
                line += " <- ";
                line += s.mSource.Get()->GetFullName();
                out.PushBack(line);
            }
        }
    }
    AppendReferrers(mEntities, target, out);
    AppendReferrers(mObjects, target, out);
}

String RegionMgrImpl::DebugDump() const {
    String text;
    text += "===\nEntities in ";
    text += SideName(mSide);
    text += " region:\n";
    AppendLines(text, mEntities, "e");
    text += "\nObjects in region:\n";
    AppendLines(text, mObjects, "o");
    text += "===\n";
    return text;
}

void RegionMgrImpl::AssignZoneColor(const WeakPtr<Object>& zone) {
    for (uint32 i = 0; i < mZoneColors.Size(); ++i) {
        if (!IsGone(mZoneColors[i].mZone)) continue;
        const Color reused = mZoneColors[i].mColor;
        mZoneColors.Erase(mZoneColors.begin() + i);
        for (ZoneColor& entry : mZoneColors) {
            if (entry.mZone.Get() == zone.Get()) {
                entry.mColor = reused;
                return;
            }
        }
        mZoneColors.PushBack(ZoneColor{zone, reused});
        return;
    }
    const uint32 c = mZoneColorCounter;
    const uint32 band = c <= 7 ? 64 : c <= 15 ? 128 : c <= 31 ? 32 : c <= 63 ? 96 : 0;
    const uint8 r = uint8(((c & 4) ? 63 : 1) + band);
    const uint8 g = uint8(((c & 2) ? 63 : 1) + band);
    const uint8 b = uint8(((c & 1) ? 63 : 1) + band);
    const Color fresh(r, g, b, 255);
    bool found = false;
    for (ZoneColor& entry : mZoneColors) {
        if (entry.mZone.Get() == zone.Get()) {
            entry.mColor = fresh;
            found = true;
        }
    }
    if (!found) mZoneColors.PushBack(ZoneColor{zone, fresh});
    mZoneColorCounter = uint8(c + 1 >= 128 ? 1 : c + 1);
}

void RegionMgrImpl::GetZoneViewColor(Color& out, const WeakPtr<Object>& entity, const Color& fallback) const {
    if (!IsZoneViewOn()) {
        out = fallback;
        return;
    }
    out = Color(0, 0, 0, 0);
    // Zones have an entry of their own; any other entity shows the colour
    // of the first zone it is in.
    const Object* target = entity.Get();
    if (!target || FindZoneColor(target, out)) return;
    Context* world = mContext.Get();
    ConnectivityMgr* spatial = world ? world->GetConnectivityMgr() : nullptr;
    if (!spatial) return;
    const Array<WeakPtr<Object>>* zones = spatial->GetZones(entity);
    if (zones && zones->Size() > 0 && (*zones)[0].Get()) FindZoneColor((*zones)[0].Get(), out);
}

bool RegionMgrImpl::FindZoneColor(const Object* zone, Color& out) const {
    for (const ZoneColor& entry : mZoneColors) {
        if (entry.mZone.Get() == zone) {
            out = entry.mColor;
            return true;
        }
    }
    return false;
}
