#include "tools/StatsConfig.h"

#include "Base/Array.h"
#include "Base/Stats.h"
#include "Base/TextUtil.h"
#include "tools/StatsCommands.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"

NS_IMPLEMENT_CLASS(StatsConfig, Object, "/NE/Types/Engine/")

BoolSetting gStatsVisible(kStatsSection, "Visible", 0, false);
StringSetting gStatsVisibleGroups(kStatsSection, "VisibleGroups", 0, String());
StringSetting gStatsGraphingValues(kStatsSection, "GraphingValues", 0, String());
EnumSetting gStatsSampleMode(kStatsSection, "SampleMode", 0, kStatsSampleModeNames, kStatCurrent);
EnumSetting gStatsClockMode(kStatsSection, "ClockMode", 0, kStatsClockModeNames, kStatMilliseconds);

namespace {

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
    mgr->SetSampleMode(uint32(gStatsSampleMode.Get()));
    mgr->SetClockMode(gStatsClockMode.Get());

    Array<String> items;
    SplitStatsList(gStatsVisibleGroups.Get(), items);
    for (const String& name : items) mgr->SetGroupVisibility(name.CStr(), true);

    items.Clear();
    SplitStatsList(gStatsGraphingValues.Get(), items);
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

    mgr->SetVisible(gStatsVisible.Get());
}

void SaveStatsSettings() {
    StatsMgr* mgr = GetStatsMgr();
    if (!mgr) return;
    gStatsSampleMode.Set(int32(mgr->GetSampleMode()));
    gStatsClockMode.Set(mgr->GetClockMode());

    String groups;
    if (mgr->IsVisible()) {
        for (const StatGroup* group : mgr->GetGroups()) {
            if (!group->GetVisibleFlag()) continue;
            if (!groups.IsEmpty()) groups += ",";
            groups += group->GetName();
        }
    }
    gStatsVisibleGroups.Set(groups);  // texts compared byte-wise

    String graphs;
    for (const Stat* stat : mgr->GetGraphList()) {
        if (!graphs.IsEmpty()) graphs += ",";
        graphs += stat->GetGroup() ? stat->GetGroup()->GetName() : stat->GetGroupName();
        graphs += ".";
        graphs += stat->GetName();
    }
    gStatsGraphingValues.Set(graphs);

    gStatsVisible.Set(mgr->IsVisible());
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
            gStatsVisible.Set(true);
        }
    }
    if (ar.IsLoading() && !anyShown) {
        mgr->SetVisible(false);
        gStatsVisible.Set(false);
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
