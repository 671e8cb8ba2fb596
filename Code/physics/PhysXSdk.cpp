#include "physics/PhysXSdk.h"

#include "Base/Platform/MessageBox.h"
#include "Base/RunEnv.h"
#include "Base/Watchdog.h"
#include "physics/sdk/SceneCollision.h"

BoolSetting gPhysicsUseDebugAllocator("Physics", "UseDebugAllocator", 0, false);
BoolSetting gPhysicsEnableHardware("Physics", "EnableHardware", 0, false);
BoolSetting gPhysicsSerialSimulation("Physics", "SerialSimulation", 0, false);

namespace {

PhysXSdk* sPhysXSdk = nullptr;
constexpr uint32 kSdkCreationFlags = 3;
constexpr uint32 kHandOverFloatingPointMode = FPMODE_PRECISION64;  // exceptions masked

}  // namespace

// ---- Scene jobs. ----

SceneJob::~SceneJob() { Stop(); }

uint32 SceneJob::ThreadMain(void* argument) {
    SceneJob& job = *static_cast<SceneJob*>(argument);
    while (!__atomic_load_n(&job.mStop, __ATOMIC_ACQUIRE)) {
        job.mStart.WaitAlertable();
        if (__atomic_load_n(&job.mStop, __ATOMIC_ACQUIRE)) break;
        job.mScene->FlushStream();
        job.mTimeToSimulate = 0.0f;
        __atomic_add_fetch(&job.mThreadSimulations, 1u, __ATOMIC_RELEASE);
        job.mDone.Signal();
    }
    return 0;
}

void SceneJob::Start(const PhysicsSceneTemplate& sceneTemplate) {
    __atomic_store_n(&mStop, false, __ATOMIC_RELEASE);
    mThread.Start(&SceneJob::ThreadMain, "PhysX simulation", this, 0x50000, Thread::kPriorityNormal, 0);
    mScene->SetGravity(sceneTemplate.gravity);
    mScene->SetUserContactReport(sceneTemplate.contactReport);
    mScene->SetUserTriggerReport(sceneTemplate.triggerReport);
    mScene->SetUserNotify(sceneTemplate.notify);
    ConfigureSceneCollision(*mScene);
}

void SceneJob::Stop() {
    if (!mThread.IsValid()) return;
    __atomic_store_n(&mStop, true, __ATOMIC_RELEASE);
    mStart.Signal();
    mThread.Join();
}

// ---- The wrapper. ----

PhysXSdk* PhysXSdk::Get() { return sPhysXSdk; }

PhysXSdk::PhysXSdk(SdkLibraryLoader& loader) : mLoader(loader) {}

PhysXSdk::~PhysXSdk() { Shutdown(); }

String GetPhysicsSdkErrorCaption() { return String("Nvidia PhysX 2.8.4 Error"); }

const char* GetPhysicsSdkErrorText(int32 code) {
    switch (code) {
    case 0: return "No errors occurred when creating the Physics SDK.";
    case 1: return "Unable to find the PhysX libraries. The PhysX drivers are not installed correctly.";
    case 2: return "The application supplied a version number that does not match with the libraries.";
    case 3: return "The supplied SDK descriptor is invalid.";
    case 4: return "A PhysX card was found, but there are problems when communicating with the card.";
    case 5: return "A PhysX card was found, but it did not reset (or initialize) properly.";
    case 6: return "A PhysX card was found, but it is already in use by another application.";
    case 7: return "A PhysX card was found, but there are issues with loading the firmware.";
    default: return "";
    }
}

void PhysXSdk::ReportError(int32 code) {
    const char* text = GetPhysicsSdkErrorText(code);
    if (*text) ShowMessageBox(FindTopLevelWindow(), MSGBOX_ERROR, GetPhysicsSdkErrorCaption(), String(text));
}

void* PhysXSdk::LoadLibrary(const String& rootDir, const char* name) {
    String path = rootDir;
    if (!path.IsEmpty() && path.CStr()[path.Length() - 1] != '/') path += "/";
    path += "Tools/PhysX/x86/";
    path += name;
    if (void* library = mLoader.Load(path)) return library;
    return mLoader.Load(String(name));
}

bool PhysXSdk::Start(const String& rootDir) {
    mLoaderLibrary = LoadLibrary(rootDir, kSdkLoaderLibrary);
    if (mLoaderLibrary) mCharacterLibrary = LoadLibrary(rootDir, kSdkCharacterLibrary);
    auto create = mLoaderLibrary
                      ? reinterpret_cast<SdkCreatePhysicsFn>(mLoader.FindExport(mLoaderLibrary, "NxCreatePhysicsSDK"))
                      : nullptr;
    if (!mLoaderLibrary || !mCharacterLibrary || !create) {
        ReportError(SDK_CREATE_PHYSX_NOT_FOUND);
        return false;
    }
    mCreateControllers = reinterpret_cast<SdkCreateControllerManagerFn>(
        mLoader.FindExport(mCharacterLibrary, "NxCreateControllerManager"));
    mReleaseControllers = reinterpret_cast<SdkReleaseControllerManagerFn>(
        mLoader.FindExport(mCharacterLibrary, "NxReleaseControllerManager"));

    SdkPhysicsDesc desc;
    desc.flags = kSdkCreationFlags;  // whatever "EnableHardware" says: there is no hardware to ask
    if (!desc.IsValid()) {
        ReportError(SDK_CREATE_DESCRIPTOR_INVALID);
        return false;
    }
    mUseCounting = gPhysicsUseDebugAllocator.Get();
    int32 error = SDK_CREATE_NO_ERROR;
    mSdk = create(kPhysicsSdkVersion, &GetAllocator(), &mOutput, desc, &error);
    if (!mSdk) {
        ReportError(error);
        return false;
    }
    auto getAllocator =
        reinterpret_cast<SdkGetAllocatorFn>(mLoader.FindExport(mLoaderLibrary, "NxGetPhysicsSDKAllocator"));
    if (!getAllocator || !getAllocator()) {
        ReportError(SDK_CREATE_PHYSX_NOT_FOUND);
        return false;
    }
    mStarted = true;
    mSdk->SetParameter(SDK_PARAM_VISUALIZATION_SCALE, 0.0f);
    mSdk->SetParameter(SDK_PARAM_SKIN_WIDTH, 0.005f);
    mSdk->SetParameter(SDK_PARAM_CONTINUOUS_CD, 1.0f);
    mSdk->SetParameter(SDK_PARAM_CCD_EPSILON, 0.01f);
    return true;
}

void PhysXSdk::Shutdown() {
    if (mMemoryRecords) {
        MemFree(&gHeapPhysics, mMemoryRecords);
        mMemoryRecords = nullptr;
    }
    FinishPendingSimulations();
    while (!mJobs.IsEmpty()) ReleaseSceneJob(mJobs.Back());
    mJobs.Clear();
    if (mSdk) {
        mSdk->Release();
        mSdk = nullptr;
    }
    if (mCharacterLibrary) {
        mLoader.Free(mCharacterLibrary);
        mCharacterLibrary = nullptr;
    }
    mCreateControllers = nullptr;
    mReleaseControllers = nullptr;
    mStarted = false;
}

bool PhysXSdk::CreateScene(SceneJob*& out, const PhysicsSceneTemplate& sceneTemplate, const Vector& worldExtents) {
    out = nullptr;
    if (!mSdk) return false;
    mWorldExtents = worldExtents;
    FinishPendingSimulations();

    SdkSceneDesc desc;
    desc.gravity = Vector(0.0f, -20.0f, 0.0f);
    desc.maxTimestep = kSceneTimeStep;
    desc.maxIterations = 1;
    desc.timingMethod = mFixedStepping ? SDK_TIMESTEP_FIXED : SDK_TIMESTEP_VARIABLE;
    SdkScene* scene = mSdk->CreateScene(desc);
    if (!scene) {
        gLogPhys.Print(kLogError, "The physics SDK refused to create a scene");
        return false;
    }
    scene->SetTiming(kSceneTimeStep, 1, mFixedStepping ? SDK_TIMESTEP_FIXED : SDK_TIMESTEP_VARIABLE);
    SdkControllerManager* controllers = mCreateControllers ? mCreateControllers(&GetAllocator()) : nullptr;
    if (!controllers) {
        gLogPhys.Print(kLogError, "The physics SDK refused to create a controller manager");
        mSdk->ReleaseScene(*scene);
        return false;
    }
    void* block = MemAlloc(&gHeapPhysics, sizeof(SceneJob), true);
    SceneJob* job = new (block) SceneJob();
    job->mScene = scene;
    job->mControllers = controllers;
    job->Start(sceneTemplate);
    job->mState = SceneJob::kIdle;
    mJobs.PushBack(job);
    out = job;
    return true;
}

void PhysXSdk::ReleaseSceneJob(SceneJob* job) {
    if (!job) return;
    // A simulation under way ends before its thread does.
    FinishPendingSimulations();
    FinishJob(*job);
    job->Stop();
    if (SdkScene* scene = job->mScene) {
        scene->SetUserContactReport(nullptr);
        scene->SetUserTriggerReport(nullptr);
        scene->SetUserNotify(nullptr);
        if (job->mControllers) {
            job->mControllers->PurgeControllers();
            if (mReleaseControllers) mReleaseControllers(job->mControllers);
            job->mControllers = nullptr;
        }
        while (scene->GetActorCount() > 0) scene->ReleaseActor(*scene->GetActor(scene->GetActorCount() - 1));
        if (mSdk) mSdk->ReleaseScene(*scene);
        job->mScene = nullptr;
    }
    for (size_t i = 0; i < mJobs.Size(); ++i)
        if (mJobs[i] == job) {
            mJobs.Erase(&mJobs[i]);
            break;
        }
    job->~SceneJob();
    MemFree(&gHeapPhysics, job);
}

void PhysXSdk::StartSimulation(SceneJob& job, float dt) {
    if (!job.mScene || job.mState == SceneJob::kSimulating) return;
    mLastSimulated = dt;
    job.mTimeToSimulate = dt;
    job.mScene->Simulate(dt);
    job.mState = SceneJob::kSimulating;
    mSimulationPending = true;
    if (mUseCounting) {
        if (!mMemoryRecords)
            mMemoryRecords = static_cast<int32*>(MemAlloc(&gHeapPhysics, sizeof(int32) * kSdkMemoryTypeCount, true));
        for (int32 i = 0; i < kSdkMemoryTypeCount; ++i) mMemoryRecords[i] = mCounting.GetCounter(i);
    }
    if (gPhysicsSerialSimulation.Get()) {
        // The main thread simulates and collects at once.
        job.mOnThread = false;
        job.mScene->FlushStream();
        FinishPendingSimulations();
        return;
    }
    job.mOnThread = true;
    job.mStart.Signal();
}

void PhysXSdk::FinishJob(SceneJob& job) {
    if (job.mState != SceneJob::kSimulating) return;
    const uint32 previous = GetFloatingPointMode();
    SetFloatingPointMode(kHandOverFloatingPointMode);
    job.mState = SceneJob::kIdle;
    if (job.mOnThread) job.mDone.WaitAlertable();
    job.mOnThread = false;
    job.mScene->FetchResults(true);
    SetFloatingPointMode(previous);
}

void PhysXSdk::FinishPendingSimulations() {
    if (!mSimulationPending) return;
    for (SceneJob* job : mJobs) FinishJob(*job);
    mSimulationPending = false;
}

void PhysXSdk::WaitForResults(SceneJob& job) {
    if (!gPhysicsSerialSimulation.Get() && mSimulationPending) {
        FinishJob(job);
        bool anyRunning = false;
        for (const SceneJob* other : mJobs) anyRunning |= other->mState == SceneJob::kSimulating;
        mSimulationPending = anyRunning;
    }
    if (job.mControllers) job.mControllers->UpdateControllers();
}

int32 PhysXSdk::SetDebugRenderOwner(SceneJob& job, bool claim) {
    int32 holder = -1;
    for (size_t i = 0; i < mJobs.Size(); ++i)
        if (mJobs[i]->mDebugRenderOwner && mJobs[i] != &job) holder = int32(i);
    if (!claim) {
        job.mDebugRenderOwner = false;
        return holder;
    }
    if (holder >= 0) return holder;
    job.mDebugRenderOwner = true;
    for (size_t i = 0; i < mJobs.Size(); ++i)
        if (mJobs[i] == &job) return int32(i);
    return -1;
}

void PhysXSdk::ConnectRemoteDebugger() { gLogPhys.Print(kLogInfo, "Physics remote debugger not available"); }

int32 PhysXSdk::GetMemoryRecord(int32 memoryType) const {
    if (!mMemoryRecords || memoryType < 0 || memoryType >= kSdkMemoryTypeCount) return 0;
    return mMemoryRecords[memoryType];
}

// ---- Start-up and shutdown. ----

bool PhysicsStartup(SdkLibraryLoader* loader) {
    if (sPhysXSdk) return true;
    void* block = MemAlloc(&gHeapPhysics, sizeof(PhysXSdk), true);
    PhysXSdk* sdk = new (block) PhysXSdk(loader ? *loader : GetBuiltinSdkLoader());
    if (!sdk->Start(GetRootDir())) {
        sdk->~PhysXSdk();
        MemFree(&gHeapPhysics, sdk);
        return false;
    }
    sPhysXSdk = sdk;
    return true;
}

void PhysicsShutdown() {
    PhysXSdk* sdk = sPhysXSdk;
    if (!sdk) return;
    sPhysXSdk = nullptr;
    sdk->~PhysXSdk();
    MemFree(&gHeapPhysics, sdk);
}

void CmdDebugConnectPhysXVRD::Execute(const ToolMenuContext&) {
    if (PhysXSdk* sdk = PhysXSdk::Get())
        sdk->ConnectRemoteDebugger();
    else
        gLogPhys.Print(kLogInfo, "Physics remote debugger not available");
}
