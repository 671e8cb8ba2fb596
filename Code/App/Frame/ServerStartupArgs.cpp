#include "App/Frame/ServerStartupArgs.h"

#include "types/Archive.h"
#include "types/PropertyDecl.h"

ServerStartupArgsSetting gServerStartupArgs("App", "ServerStartupArgs", 0);

namespace {

void TransferCount(Archive& archive, const char* name, uint32& value) {
    PropertyDecl decl{PropertyDecl::kPlainName, name, ""};
    archive.SetPropertyName(&decl);
    archive.SerializeUInt32(value);
}

}  // namespace

void ServerStartupArgs::Serialize(Archive& archive) {
    OpenLevelArgs::Serialize(archive);
    PropertyDecl decl{PropertyDecl::kPlainName, "matchType", ""};
    archive.SetPropertyName(&decl);
    int32 loaded = matchType;
    EnumValue view(&loaded, kMatchTypeCount, kMatchTypeNames);
    const uint32 mark = archive.RefusedMark();
    archive.SerializeEnum(view);
    if (archive.IsLoading() && archive.LoadDelivered(mark)) {
        if (loaded >= 0 && uint32(loaded) < kMatchTypeCount)
            matchType = loaded;
        else
            archive.Warn();
    }
    TransferCount(archive, "maxPlayers", maxPlayers);
    TransferCount(archive, "minPlayers", minPlayers);
    TransferCount(archive, "privateSlots", privateSlots);
    TransferCount(archive, "scoreLimit", scoreLimit);
    TransferCount(archive, "timeLimit", timeLimit);
}
