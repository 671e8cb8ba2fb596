#include "Base/StatsConfig.h"

#include "Base/Array.h"
#include "Base/Stats.h"
#include "tools/StatsCommands.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"

NS_IMPLEMENT_CLASS(StatsConfig, Object, "/NE/Types/Engine/")

namespace {

StatsSettings& Settings() {
    static StatsSettings sSettings;
    return sSettings;
}

StatsSettingChangedFn gChangedHook = nullptr;

void NotifyChanged(const char* key) {
    if (gChangedHook) gChangedHook(kStatsSection, key);
}

void StoreBool(bool& setting, bool value, const char* key) {
    if (setting == value) return;
    setting = value;
    NotifyChanged(key);
}

void StoreInt(int32& setting, int32 value, const char* key) {
    if (setting == value) return;
    setting = value;
    NotifyChanged(key);
}

void StoreText(String& setting, const String& value, const char* key) {
    if (setting == value) return;  // byte-wise
    setting = value;
    NotifyChanged(key);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void AddItem(const String& text, uint32 first, uint32 last, Array<String>& out) {
    while (first < last && IsBlank(text[first])) ++first;
    while (last > first && IsBlank(text[last - 1])) --last;
    if (last - first >= 2 && text[first] == '"' && text[last - 1] == '"') {
        ++first;
        --last;
    }
    if (last > first) out.PushBack(text.Substr(first, last - first));
}

// A named bool property; while loading, true when a value was read into it.
bool TransferBool(Archive& ar, const char* name, bool& value) {
    PropertyDecl decl{PropertyDecl::kRuntimeName, name, ""};
    ar.SetPropertyName(&decl);
    const uint32 mark = ar.RefusedMark();
    ar.SerializeBool(value);
    return ar.IsLoading() && ar.LoadDelivered(mark);
}

}  // namespace

StatsSettings& GetStatsSettings() { return Settings(); }

void SetStatsSettingChangedHook(StatsSettingChangedFn fn) { gChangedHook = fn; }

Archive& SerializeStatsEnumSetting(Archive& ar, int32& value, const char* names, uint32 count, uint32 options) {
    if (!(options & 1)) return SerializeStatsEnum(ar, value, names, count);
    PropertyInfo info(PropertyInfo::kBlock);
    ar.SetPropertyInfo(&info);
    ar.BeginBlock();
    SerializeStatsEnum(ar, value, names, count);
    return ar.EndBlock();
}

Archive& SerializeSampleModeSetting(Archive& ar, int32& value, uint32 options) {
    return SerializeStatsEnumSetting(ar, value, kStatsSampleModeNames, kStatsSampleModeCount, options);
}

Archive& SerializeClockModeSetting(Archive& ar, int32& value, uint32 options) {
    return SerializeStatsEnumSetting(ar, value, kStatsClockModeNames, kStatsClockModeCount, options);
}

void SplitStatsList(const String& text, Array<String>& out) {
    const uint32 length = text.Length();
    uint32 start = 0;
    bool quoted = false;
    for (uint32 i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            AddItem(text, start, i, out);
            start = i + 1;
        }
    }
    AddItem(text, start, length, out);
}

void ApplyStatsSettings() {
    StatsMgr* mgr = GetStatsMgr();
    if (!mgr) return;
    const StatsSettings& settings = Settings();
    mgr->SetSampleMode(uint32(settings.mSampleMode));
    mgr->SetClockMode(settings.mClockMode);

    Array<String> items;
    SplitStatsList(settings.mVisibleGroups, items);
    for (const String& name : items) mgr->SetGroupVisibility(name.CStr(), true);

    items.Clear();
    SplitStatsList(settings.mGraphingValues, items);
    for (const String& item : items) {
        // "Group.Stat", split at the first "."; items without one are skipped.
        const char* text = item.CStr();
        const char* dot = nullptr;
        for (const char* p = text; *p; ++p) {
            if (*p == '.') {
                dot = p;
                break;
            }
        }
        if (!dot) continue;
        const String group(text, dot);
        mgr->SetGraphing(group.CStr(), dot + 1, true);
    }

    mgr->SetVisible(settings.mVisible);
}

void SaveStatsSettings() {
    StatsMgr* mgr = GetStatsMgr();
    if (!mgr) return;
    StatsSettings& settings = Settings();
    StoreInt(settings.mSampleMode, int32(mgr->GetSampleMode()), "SampleMode");
    StoreInt(settings.mClockMode, mgr->GetClockMode(), "ClockMode");

    String groups;
    if (mgr->IsVisible()) {
        for (const StatGroup* group : mgr->GetGroups()) {
            if (!group->GetVisibleFlag()) continue;
            if (!groups.IsEmpty()) groups += ",";
            groups += group->GetName();
        }
    }
    StoreText(settings.mVisibleGroups, groups, "VisibleGroups");

    String graphs;
    for (const Stat* stat : mgr->GetGraphList()) {
        if (!graphs.IsEmpty()) graphs += ",";
        graphs += stat->GetGroup() ? stat->GetGroup()->GetName() : stat->GetGroupName();
        graphs += ".";
        graphs += stat->GetName();
    }
    StoreText(settings.mGraphingValues, graphs, "GraphingValues");

    StoreBool(settings.mVisible, mgr->IsVisible(), "Visible");
}

// ---------------------------------------------------------------------------
// StatsConfig

StatsConfig::StatsConfig() : mShowSections(false) {}

StatsConfig::~StatsConfig() = default;

void StatsConfig::SerializeProperties(Archive& ar) {
    ar.BeginGroup(Super::GetTypeDesc()->GetClassName(), 1);
    Super::SerializeProperties(ar);
    ar.EndGroup();
    if (!mShowSections) return;
    StatsMgr* mgr = GetStatsMgr();
    if (!mgr) return;

    // Which groups the text display shows.
    ar.BeginGroup("Text Displays", 1);
    bool anyShown = false;
    for (StatGroup* group : mgr->GetGroups()) {
        bool shown = group->GetVisibleFlag() && mgr->IsVisible();
        if (!TransferBool(ar, group->GetName(), shown)) {
            if (shown) anyShown = true;
            continue;
        }
        mgr->SetGroupVisibility(group->GetName(), shown);
        if (!shown) continue;
        anyShown = true;
        if (!mgr->IsVisible()) {
            mgr->SetVisible(true);
            StoreBool(Settings().mVisible, true, "Visible");
        }
    }
    if (ar.IsLoading() && !anyShown) {
        mgr->SetVisible(false);
        StoreBool(Settings().mVisible, false, "Visible");
    }
    ar.EndGroup();

    // Which statistics are graphed.
    ar.BeginGroup("Graph Displays", 1);
    for (StatGroup* group : mgr->GetGroups()) {
        if (!group->HasGraphable()) continue;
        PropertyDecl decl{PropertyDecl::kRuntimeName, group->GetName(), ""};
        ar.SetPropertyName(&decl);
        PropertyInfo info(PropertyInfo::kBlock);
        ar.SetPropertyInfo(&info);
        ar.BeginBlock();
        for (Stat* stat : group->GetStats()) {
            if (!stat->IsGraphable()) continue;
            bool graphing = stat->IsGraphing();
            if (TransferBool(ar, stat->GetName(), graphing)) mgr->SetGraphing(group->GetName(), stat->GetName(), graphing);
        }
        ar.EndBlock();
    }
    ar.EndGroup();
}
