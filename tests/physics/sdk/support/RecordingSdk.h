#pragma once
// A physics SDK that records the calls it gets (one text line per call, in
// order, from whichever thread made them) and simulates nothing, and a
// library loader that offers it, or lacks what a test takes away: a
// library, an export, the system path only, an SDK that refuses with an
// error code.
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Thread.h"
#include "Base/Watchdog.h"
#include "physics/sdk/PhysicsSdk.h"
#include "physics/sdk/SdkLibraries.h"

class RecordingSdkLog {
public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.push_back(line);
    }
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> guard(mLock);
        return mLines;
    }
    // The lines that begin with the prefix.
    std::vector<std::string> Starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
    int32 IndexOf(const std::string& line) const {
        const std::vector<std::string> lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return int32(i);
        return -1;
    }
    void Clear() {
        std::lock_guard<std::mutex> guard(mLock);
        mLines.clear();
    }

private:
    mutable std::mutex mLock;
    std::vector<std::string> mLines;
};

inline std::string RecordedFloats(const char* name, std::initializer_list<float> values) {
    std::string line = name;
    char buffer[32];
    for (float v : values) {
        std::snprintf(buffer, sizeof(buffer), " %g", double(v));
        line += buffer;
    }
    return line;
}

class RecordingSdkScene : public SdkScene {
public:
    explicit RecordingSdkScene(RecordingSdkLog& log) : mLog(log) {
        for (uint32& row : mGroups) row = 0xFFFFFFFFu;
    }
    void SetGravity(const Vector& g) override {
        mGravity = g;
        mLog.Add(RecordedFloats("SetGravity", {g.x, g.y, g.z}));
    }
    Vector GetGravity() const override { return mGravity; }
    void SetTiming(float step, uint32 iterations, int32 method) override {
        mLog.Add(RecordedFloats("SetTiming", {step, float(iterations), float(method)}));
    }
    SdkActor* CreateActor(const SdkActorDesc&) override { return nullptr; }
    void ReleaseActor(SdkActor&) override {}
    uint32 GetActorCount() const override { return 0; }
    SdkActor* GetActor(uint32) override { return nullptr; }
    SdkMaterial* CreateMaterial(const SdkMaterialDesc&) override { return nullptr; }
    void ReleaseMaterial(SdkMaterial&) override {}
    SdkMaterial* GetMaterialFromIndex(uint16) override { return nullptr; }
    uint16 GetHighestMaterialIndex() const override { return 0; }
    void SetGroupCollisionFlag(uint16 a, uint16 b, bool on) override {
        if (a >= 32 || b >= 32) return;
        if (on) {
            mGroups[a] |= 1u << b;
            mGroups[b] |= 1u << a;
        } else {
            mGroups[a] &= ~(1u << b);
            mGroups[b] &= ~(1u << a);
        }
    }
    bool GetGroupCollisionFlag(uint16 a, uint16 b) const override {
        return a < 32 && b < 32 && (mGroups[a] >> b & 1u) != 0;
    }
    void SetActorGroupPairFlags(uint16 a, uint16 b, uint32 flags) override {
        mLog.Add(RecordedFloats("SetActorGroupPairFlags", {float(a), float(b), float(flags)}));
    }
    uint32 GetActorGroupPairFlags(uint16, uint16) const override { return 0; }
    void SetFilterOps(int32 a, int32 b, int32 c) override {
        mLog.Add(RecordedFloats("SetFilterOps", {float(a), float(b), float(c)}));
    }
    void SetFilterBool(bool flag) override { mLog.Add(flag ? "SetFilterBool 1" : "SetFilterBool 0"); }
    void SetFilterConstant0(const SdkGroupsMask& m) override { RecordMask("SetFilterConstant0", m); }
    void SetFilterConstant1(const SdkGroupsMask& m) override { RecordMask("SetFilterConstant1", m); }
    bool ShapesCollide(const SdkShape&, const SdkShape&) const override { return false; }
    void SetUserNotify(SdkSceneNotify* notify) override { mLog.Add(notify ? "SetUserNotify set" : "SetUserNotify null"); }
    void SetUserContactReport(SdkContactReport* report) override {
        mLog.Add(report ? "SetUserContactReport set" : "SetUserContactReport null");
    }
    void SetUserTriggerReport(SdkTriggerReport* report) override {
        mLog.Add(report ? "SetUserTriggerReport set" : "SetUserTriggerReport null");
    }
    void Simulate(float dt) override {
        mSimulating = true;
        mLog.Add(RecordedFloats("Simulate", {dt}));
    }
    void FlushStream() override {
        mFlushThread = std::this_thread::get_id();
        mLog.Add("FlushStream");
    }
    bool FetchResults(bool) override {
        mFetchFloatingPointMode = GetFloatingPointMode();
        mLog.Add("FetchResults");
        const bool was = mSimulating;
        mSimulating = false;
        return was;
    }
    bool IsSimulating() const override { return mSimulating; }
    uint32 GetActiveTransforms(SdkActor**, uint32) const override { return 0; }
    uint32 GetDebugLines(const SdkDebugLine** lines) const override {
        if (lines) *lines = nullptr;
        return 0;
    }
    void GetStats(SdkSceneStats& stats) const override { stats = SdkSceneStats{}; }
    bool RaycastClosestShape(const Vector&, const Vector&, float, uint32, SdkRaycastHit&) const override {
        return false;
    }

    // The thread that ran the last FlushStream.
    std::thread::id mFlushThread;
    // The floating-point mode the last FetchResults ran in.
    uint32 mFetchFloatingPointMode = 0;

private:
    void RecordMask(const char* name, const SdkGroupsMask& m) {
        char buffer[96];
        std::snprintf(buffer, sizeof(buffer), "%s %08x %08x %08x %08x", name, m.bits0, m.bits1, m.bits2, m.bits3);
        mLog.Add(buffer);
    }

    RecordingSdkLog& mLog;
    Vector mGravity;
    uint32 mGroups[32];
    bool mSimulating = false;
};

class RecordingSdkPhysics : public SdkPhysics {
public:
    explicit RecordingSdkPhysics(RecordingSdkLog& log) : mLog(log) {}
    ~RecordingSdkPhysics() override {
        for (RecordingSdkScene* scene : mScenes) delete scene;
    }
    bool SetParameter(int32 parameter, float value) override {
        mLog.Add(RecordedFloats("SetParameter", {float(parameter), value}));
        return true;
    }
    float GetParameter(int32) const override { return 0.0f; }
    SdkScene* CreateScene(const SdkSceneDesc& desc) override {
        mLog.Add(RecordedFloats("CreateScene", {desc.gravity.x, desc.gravity.y, desc.gravity.z}));
        if (mRefuseScenes) return nullptr;
        mScenes.push_back(new RecordingSdkScene(mLog));
        return mScenes.back();
    }
    void ReleaseScene(SdkScene& scene) override {
        mLog.Add("ReleaseScene");
        for (size_t i = 0; i < mScenes.size(); ++i)
            if (mScenes[i] == &scene) {
                delete mScenes[i];
                mScenes.erase(mScenes.begin() + long(i));
                return;
            }
    }
    uint32 GetSceneCount() const override { return uint32(mScenes.size()); }
    int32 GetHWVersion() const override { return 0; }
    void Release() override { mLog.Add("Release"); }

    bool mRefuseScenes = false;

private:
    RecordingSdkLog& mLog;
    std::vector<RecordingSdkScene*> mScenes;
};

class RecordingControllerManager : public SdkControllerManager {
public:
    explicit RecordingControllerManager(RecordingSdkLog& log) : mLog(log) {}
    void UpdateControllers() override { mLog.Add("UpdateControllers"); }
    void PurgeControllers() override { mLog.Add("PurgeControllers"); }
    uint32 GetControllerCount() const override { return 0; }

private:
    RecordingSdkLog& mLog;
};

// The loader of the recording SDK. Entry points are plain functions, so the
// loader in use is process-wide (one test at a time).
class FakeSdkLoader : public SdkLibraryLoader {
public:
    FakeSdkLoader() : mPhysics(mLog) { sCurrent = this; }
    ~FakeSdkLoader() override { sCurrent = nullptr; }

    void* Load(const String& path) override {
        const std::string p = path.CStr();
        mLog.Add("Load " + p);
        const bool bare = p.find('/') == std::string::npos;
        if (bare ? !mOnSystemPath : !mInRootFolder) return nullptr;
        if (EndsWith(p, kSdkLoaderLibrary) && mHasLoader) return &mLoaderToken;
        if (EndsWith(p, kSdkCharacterLibrary) && mHasCharacter) return &mCharacterToken;
        return nullptr;
    }
    void* FindExport(void* library, const char* name) override {
        const std::string n = name;
        if (library == &mLoaderToken) {
            if (n == "NxCreatePhysicsSDK" && mHasCreate) return reinterpret_cast<void*>(&Create);
            if (n == "NxGetPhysicsSDKAllocator" && mHasGetAllocator) return reinterpret_cast<void*>(&GetAllocator);
        }
        if (library == &mCharacterToken) {
            if (n == "NxCreateControllerManager") return reinterpret_cast<void*>(&CreateControllers);
            if (n == "NxReleaseControllerManager") return reinterpret_cast<void*>(&ReleaseControllers);
        }
        return nullptr;
    }
    void Free(void* library) override { mLog.Add(library == &mCharacterToken ? "Free character" : "Free loader"); }

    RecordingSdkLog mLog;
    RecordingSdkPhysics mPhysics;
    bool mHasLoader = true, mHasCharacter = true, mHasCreate = true, mHasGetAllocator = true;
    bool mInRootFolder = true, mOnSystemPath = true;
    int32 mCreateError = 0;  // not 0: the SDK refuses with this code
    SdkAllocator* mGivenAllocator = nullptr;
    uint32 mGivenVersion = 0;

private:
    static bool EndsWith(const std::string& s, const char* tail) {
        const std::string t = tail;
        return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
    }
    static SdkPhysics* Create(uint32 version, SdkAllocator* allocator, SdkOutputStream*, const SdkPhysicsDesc& desc,
                              int32* error) {
        FakeSdkLoader& self = *sCurrent;
        self.mGivenVersion = version;
        self.mGivenAllocator = allocator;
        self.mLog.Add(RecordedFloats("NxCreatePhysicsSDK flags", {float(desc.flags)}));
        if (self.mCreateError) {
            *error = self.mCreateError;
            return nullptr;
        }
        *error = 0;
        return &self.mPhysics;
    }
    static SdkAllocator* GetAllocator() { return sCurrent->mGivenAllocator; }
    static SdkControllerManager* CreateControllers(SdkAllocator*) {
        sCurrent->mLog.Add("NxCreateControllerManager");
        return new RecordingControllerManager(sCurrent->mLog);
    }
    static void ReleaseControllers(SdkControllerManager* manager) {
        sCurrent->mLog.Add("NxReleaseControllerManager");
        delete manager;
    }

    char mLoaderToken = 0, mCharacterToken = 0;
    static inline FakeSdkLoader* sCurrent = nullptr;
};

