#pragma once
// The statistics display choices that survive from one run to the next: five
// settings of the section "Stats", applied to the StatsMgr at start and copied
// back from it at shutdown, and StatsConfig, the registered object whose
// properties show the same choices as check boxes.
//
//   "Visible"         bool   the display is shown
//   "VisibleGroups"   text   names of the visible groups, joined with ","
//   "GraphingValues"  text   graphed statistics as "Group.Name", joined with ","
//   "SampleMode"      enum   "CURRENT, AVERAGE, PEAK, TOTAL"
//   "ClockMode"       enum   "MILLISECONDS, PERCENTAGE"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Object.h"
#include "types/Setting.h"
#include "types/TypeDecl.h"

class Archive;
template <typename T>
class Array;

constexpr const char* kStatsSection = "Stats";

extern BoolSetting gStatsVisible;           // false
extern StringSetting gStatsVisibleGroups;   // ""
extern StringSetting gStatsGraphingValues;  // ""
extern EnumSetting gStatsSampleMode;        // CURRENT
extern EnumSetting gStatsClockMode;         // MILLISECONDS

// At start: the modes, then the visible groups and graphs named by the two
// texts, then the display flag, applied to the StatsMgr.
void ApplyStatsSettings();
// At shutdown: each setting that differs from the manager's state is set
// from it and announced (Setting::NotifyChanged).
void SaveStatsSettings();

// The items of a list text such as "Frame, Draw" or "\"Frame\",\"Draw\"":
// split at commas outside double quotes, blanks around each item and one
// pair of enclosing quotes removed, empty items dropped.
void SplitStatsList(const String& text, Array<String>& out);

// Created 16-byte aligned.
class alignas(16) StatsConfig : public Object {
    NS_DECLARE_CLASS(StatsConfig, Object)
public:
    StatsConfig();
    ~StatsConfig() override;

    // After the Object part, and only while mShowSections is set: the section
    // "Text Displays" (a bool per group: shown in the display) and the
    // section "Graph Displays" (a block per group with graphable statistics,
    // a bool per graphable statistic: graphed).
    void SerializeProperties(Archive& archive) override;

    // Must be set for the two sections to be read or written.
    bool mShowSections;
};
