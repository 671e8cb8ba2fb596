#include "App/Frame/LongRunMonitor.h"

#include <cstring>

#include "App/Frame/ServerFramework.h"
#include "Base/Log.h"
#include "Base/Memory.h"
#include "Base/SmartPtr.h"
#include "Base/Stats.h"
#include "Base/Symbol.h"
#include "Base/Watchdog.h"
#include "input/InputMgr.h"
#include "session/Session.h"
#include "types/ObjectTypeRegistry.h"

namespace {

constexpr float kBusyChangeCheckDelaySeconds = 300.0f;
constexpr int32 kHandleLimit = 40000;
constexpr uint32 kMemoryLimit = 0x8FFFFFFFu;

// The Server's busy state at the last IsResourceCheckDue (process-wide).
bool sLastServerBusy = false;

void LogSymbolUsage() {
    SymbolTable& symbols = GetSymbolTable();
    gLogSys.Print(kLogInfo, "Symbols: %u block(s), %u page(s), %u large text(s)", symbols.GetBlockCount(),
                  symbols.GetPageCount(), symbols.GetLargeTextCount());
}

// The handles in use, the instances per type (verbose: each live instance
// too) and the statistics.
void WriteUsageReports(bool verbose) {
    ReportSmartPtrs();
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (registry.IsInitialised()) registry.ReportInstanceCounts(verbose);
    if (StatsMgr* stats = GetStatsMgr()) stats->LogStats(0);
}

}  // namespace

LongRunMonitor::LongRunMonitor(ServerFramework& frame) : mFrame(frame) {}

LongRunMonitor::~LongRunMonitor() = default;

void LongRunMonitor::UpdateSoak(bool soak, bool hasRunLength, int32 runLengthMinutes) {
    if (!soak) return;
    mSoak.Update(soak, hasRunLength, runLengthMinutes);
    const float delta = mFrame.GetClock().GetFrameDelta();
    mResourceCheckTimer -= delta;
    mReportTimer -= delta;
    mMemoryReportTimer -= delta;
    BeginLongOperation();
    if (IsResourceCheckDue()) {
        CheckResourceLimits();
        mResourceCheckTimer = kSoakResourceCheckSeconds;
    }
    if (IsReportDue()) {
        WriteShutdownReports();
        mReportTimer = kSoakReportSeconds;
    }
    if (IsMemoryReportDue()) {
        ReportHeaps();
        if (StatsMgr* stats = GetStatsMgr()) stats->LogFlaggedStats();
        mMemoryReportTimer = kSoakMemoryReportSeconds;
    }
    EndLongOperation();
}

bool LongRunMonitor::IsReportDue() {
    if (mReportTimer >= 0.0f) return false;
    if (!mReportRecorder) return true;
    const int32 position = mReportRecorder->GetRecorderPosition();
    if (mHeldRecorderPosition < 0) {
        mHeldRecorderPosition = position;
        return false;
    }
    if (position == mHeldRecorderPosition) return false;
    mHeldRecorderPosition = -1;
    return true;
}

bool LongRunMonitor::IsResourceCheckDue() {
    // The busy state is followed on every call, so that the end of a level
    // load (busy to idle) postpones the next check as its start does.
    const Server* server = mFrame.GetServer();
    const bool busy = server && server->HasPendingWork();
    if (busy != sLastServerBusy) {
        sLastServerBusy = busy;
        mResourceCheckTimer = kBusyChangeCheckDelaySeconds;
    }
    if (!server || busy) return false;
    return mResourceCheckTimer < 0.0f;
}

uint32 LongRunMonitor::CountLiveHandles() const { return SmartPtrNode::GetUsedCount(); }

uint64 LongRunMonitor::GetMemoryFootprint() const { return uint64(MemGetFootprint()); }

void LongRunMonitor::CheckResourceLimits() {
    ObjectTypeRegistry& registry = ObjectTypeRegistry::Get();
    if (registry.IsInitialised()) registry.ApplyDeferredPropertyData();

    if (mHandleLimit == -1) {
        mHandleLimit = kHandleLimit;
    } else {
        const uint32 handles = CountLiveHandles();
        if (handles > uint32(mHandleLimit)) {
            gLogSys.Print(kLogWarning, "%u handles in use exceed the limit of %d", handles, int(mHandleLimit));
            DumpUsageReports();
        }
    }

    // The limit is an unsigned byte count kept in the signed field (-1: not
    // set yet); it is compared as unsigned.
    if (mMemoryLimit == -1) {
        mMemoryLimit = int32(kMemoryLimit);
    } else {
        const uint64 footprint = GetMemoryFootprint();
        if (footprint > uint64(uint32(mMemoryLimit))) {
            gLogSys.Print(kLogWarning, "A memory footprint of %llu bytes exceeds the limit of %u bytes",
                          static_cast<unsigned long long>(footprint), uint32(mMemoryLimit));
            DumpUsageReports();
        }
    }
    gLogSys.Print(kLogDebug, "Symbols interned so far: %llu",
                  static_cast<unsigned long long>(SymbolTable::GetInternRequests()));
    mFrame.CheckProcessLimits();
}

void LongRunMonitor::WriteShutdownReports() { WriteUsageReports(false); }

void LongRunMonitor::DumpUsageReports() {
    WriteUsageReports(true);
    LogSymbolUsage();
}

bool LongRunMonitor::IsUntrackedHeapName(const char* name) {
    return !name || std::strcmp(name, "Test") == 0 || std::strcmp(name, "Tests") == 0 ||
           std::strcmp(name, "Unattributed") == 0;
}

void LongRunMonitor::TrackHeap(MemHeap* heap) {
    if (!heap || IsUntrackedHeapName(heap->mName)) return;
    for (uint32 i = 0; i < mTrackedHeaps.Size(); ++i)
        if (mTrackedHeaps[i] == heap) return;
    mTrackedHeaps.PushBack(heap);
}

void LongRunMonitor::ReportHeaps() {
    // Job workers allocate (and may list new heaps) meanwhile: the list is
    // read through a copy taken under the allocator's lock.
    MemHeapFigures heaps[128];
    const uint32 listed = CopyHeapList(heaps, 128);
    if (listed > 128) {
        Array<MemHeapFigures> all;
        all.Resize(listed + 16);
        const uint32 n = CopyHeapList(all.Data(), uint32(all.Size()));
        for (uint32 i = 0; i < n && i < all.Size(); ++i) TrackHeap(all[i].heap);
    } else {
        for (uint32 i = 0; i < listed; ++i) TrackHeap(heaps[i].heap);
    }
    ResetHeapCounters();
}
