#pragma once
// Statistics commands of the tool menus and the console, and the enumeration
// serialisers of the two display commands (the "Stats" settings "SampleMode"
// and "ClockMode" use the same ones).
//
// The tool-menu command framework registers and runs these; here they are
// plain records whose Execute does the command's work on the statistics
// manager (nothing while no manager exists).
#include "Base/Stats.h"
#include "Base/Types.h"
#include "types/Archive.h"
#include "types/PropertyDecl.h"

constexpr const char* kStatsSampleModeNames = "CURRENT, AVERAGE, PEAK, TOTAL";
constexpr uint32 kStatsSampleModeCount = 4;
constexpr const char* kStatsClockModeNames = "MILLISECONDS, PERCENTAGE";
constexpr uint32 kStatsClockModeCount = 2;

// An enumeration value written and read as one of its names. A loaded value
// outside the names is refused: the value is kept and the archive warned.
inline Archive& SerializeStatsEnum(Archive& ar, int32& value, const char* names, uint32 count) {
    int32 loaded = value;
    EnumValue view(&loaded, count, names);
    const uint32 mark = ar.RefusedMark();
    ar.SerializeEnum(view);
    if (!ar.IsLoading()) return ar;
    if (!ar.LoadDelivered(mark)) return ar;
    if (loaded >= 0 && uint32(loaded) < count)
        value = loaded;
    else
        ar.Warn();
    return ar;
}

inline Archive& SerializeStatsSampleMode(Archive& ar, int32& mode) {
    return SerializeStatsEnum(ar, mode, kStatsSampleModeNames, kStatsSampleModeCount);
}
inline Archive& SerializeStatsClockMode(Archive& ar, int32& mode) {
    return SerializeStatsEnum(ar, mode, kStatsClockModeNames, kStatsClockModeCount);
}

// "Toggle Stats": the display on or off.
struct CmdToggleStats {
    static void Execute() {
        if (StatsMgr* mgr = GetStatsMgr()) mgr->SetVisible(!mgr->IsVisible());
    }
};

// "Reset Stats": every statistic reset at the end of the next frame.
struct CmdResetStats {
    static void Execute() {
        if (StatsMgr* mgr = GetStatsMgr()) mgr->RequestReset(false);
    }
};

// "Default Stats View".
struct CmdDefaultStatsView {
    static void Execute() {
        if (StatsMgr* mgr = GetStatsMgr()) mgr->ResetToDefaultView();
    }
};

// One entry per sample mode; shown as selected while it is the manager's mode.
struct CmdStatsDisplaySample {
    int32 mMode = kStatCurrent;

    void Execute() const {
        if (StatsMgr* mgr = GetStatsMgr()) mgr->SetSampleMode(uint32(mMode));
    }
    bool IsSelected() const {
        const StatsMgr* mgr = GetStatsMgr();
        return mgr && mgr->GetSampleMode() == uint32(mMode);
    }
    void SerializeProperties(Archive& ar) {
        PropertyDecl decl{PropertyDecl::kPlainName, "Mode", "Value shown for each statistic"};
        ar.SetPropertyName(&decl);
        SerializeStatsSampleMode(ar, mMode);
    }
};

// One entry per clock mode; shown as selected while it is the manager's mode.
struct CmdStatsDisplayTime {
    int32 mMode = kStatMilliseconds;

    void Execute() const {
        if (StatsMgr* mgr = GetStatsMgr()) mgr->SetClockMode(mMode);
    }
    bool IsSelected() const {
        const StatsMgr* mgr = GetStatsMgr();
        return mgr && mgr->GetClockMode() == mMode;
    }
    void SerializeProperties(Archive& ar) {
        PropertyDecl decl{PropertyDecl::kPlainName, "Mode", "How timers are shown"};
        ar.SetPropertyName(&decl);
        SerializeStatsClockMode(ar, mMode);
    }
};

// "Log Stats": every statistic's current value to the log.
struct CmdLogStats {
    static void Execute() {
        if (StatsMgr* mgr = GetStatsMgr()) mgr->LogStats(kStatCurrent);
    }
};

// Console "stat <group>": toggles the group's visibility; false when there is
// no such group.
inline bool ToggleStatsGroup(const char* groupName) {
    StatsMgr* mgr = GetStatsMgr();
    StatGroup* group = mgr ? mgr->FindGroup(groupName) : nullptr;
    if (!group) return false;
    group->SetVisibility(!group->GetVisibleFlag());
    return true;
}
