#include "net/MatchingData.h"

#include <algorithm>
#include <cstring>

#include "types/Archive.h"
#include "types/PropertyDecl.h"

const char* const kMatchTypeNames = "NORMAL, RANKED, LAN";

namespace MultiplayerData {

bool MultiplayerSettings::operator==(const MultiplayerSettings& other) const {
    return gameModeId == other.gameModeId && maps == other.maps && maxPlayers == other.maxPlayers &&
           minPlayers == other.minPlayers && privateSlots == other.privateSlots && matchType == other.matchType &&
           scoreLimit == other.scoreLimit && timeLimit == other.timeLimit && useBots == other.useBots &&
           difficulty == other.difficulty;
}

namespace {

void SerializeTextList(Archive& archive, std::vector<String>& list) {
    uint32 count = uint32(list.size());
    const uint32 mark = archive.RefusedMark();
    archive.SerializeArraySize(count);
    if (archive.IsLoading()) {
        if (archive.RefusedMark() != mark) return;
        list.assign(count, String());
    }
    for (String& text : list) archive.SerializeString(text);
}

}  // namespace

void MultiplayerSettings::Serialize(Archive& archive) {
    archive.SerializeInt32(maxPlayers);
    archive.SerializeInt32(minPlayers);
    archive.SerializeInt32(privateSlots);
    EnumValue type(&matchType, kMatchTypeCount, kMatchTypeNames);
    archive.SerializeEnum(type);
    SerializeTextList(archive, maps);
    SerializeTextList(archive, netRegions);
    archive.SerializeInt32(scoreLimit);
    archive.SerializeInt32(timeLimit);
    archive.SerializeInt32(gameModeId);
    archive.SerializeBool(useBots);
    archive.SerializeInt32(difficulty);
}

}  // namespace MultiplayerData

namespace MatchingServiceData {

Session::Session(int32 matchType) { settings.matchType = matchType; }

Session::Session(const MultiplayerData::MultiplayerSettings& newSettings, const String& name)
    : settings(newSettings), hostName(name) {}

bool Session::HasNetRegion(const String& key) const {
    const std::vector<String>& list = settings.netRegions;
    return std::find(list.begin(), list.end(), key) != list.end();
}

void Session::AddNetRegion(const String& key) {
    std::vector<String>& list = settings.netRegions;
    auto empty = std::find_if(list.begin(), list.end(), [](const String& entry) { return entry.IsEmpty(); });
    if (empty != list.end())
        *empty = key;
    else
        list.push_back(key);
    std::stable_sort(list.begin(), list.end(), [](const String& a, const String& b) {
        const uint32 shorter = std::min(a.Length(), b.Length());
        const int32 order = std::memcmp(a.CStr(), b.CStr(), shorter);
        return order != 0 ? order < 0 : a.Length() < b.Length();
    });
}

void Session::RemoveNetRegion(const String& key) {
    std::vector<String>& list = settings.netRegions;
    auto found = std::find(list.begin(), list.end(), key);
    if (found != list.end()) found->Clear();
}

int64 Session::GetFreePublicSlots() const {
    return int64(settings.maxPlayers) - int64(filledPublic) - int64(settings.privateSlots) - 1;
}

int64 Session::GetFreePrivateSlots() const {
    return int64(settings.privateSlots) - int64(filledPrivate) + 1;
}

}  // namespace MatchingServiceData
