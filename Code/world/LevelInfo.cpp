#include "world/LevelInfo.h"

#include "types/Archive.h"
#include "types/PropertyDecl.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(PortsDb, ResourceBase, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(LevelInfo, Object, "/NE/Types/Engine/")

namespace {
constinit PropertyDecl kConnectionsDecl = PropertyDecl::Member("mConnections", "Port connections of the level");
}  // namespace

PortsDb::PortsDb() = default;
PortsDb::~PortsDb() = default;

void PortsDb::SerializeProperties(Archive& archive) {
    ResourceBase::SerializeProperties(archive);
    // Only the reference passes see the list: it is not part of the type's
    // property text.
    if (archive.GetMode() != kArchiveOther) return;
    archive.SetPropertyName(&kConnectionsDecl);
    SerializeLevelConnectionArray(archive, mConnections, true);
}

bool PortsDb::ReadSourceData(Archive& archive) {
    archive.SetPropertyName(&kConnectionsDecl);
    SerializeLevelConnectionArray(archive, mConnections, true);
    return !archive.HasFailed();
}

LevelInfo::LevelInfo() = default;
LevelInfo::~LevelInfo() = default;

void LevelInfo::SerializeProperties(Archive& archive) { Object::SerializeProperties(archive); }

void LevelInfo::NotifyLevelStarted() {
    Array<SmartCallback0<void>> listeners;
    listeners.Swap(mLevelStartedListeners);
    for (const SmartCallback0<void>& listener : listeners) listener.Call();
}
