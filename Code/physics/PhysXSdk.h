#pragma once
// The process's physics SDK: its two libraries, the SDK object with the
// allocator and output stream it was given, and the scenes of the worlds,
// each in a SceneJob with its character-controller manager and its
// "PhysX simulation" thread.
//
// The hand-over, once per frame and scene: StartSimulation (main thread)
// hands the scene the frame's time and releases the job's start semaphore;
// the thread runs the simulation and releases the done semaphore;
// WaitForResults (main thread, next frame) takes it and collects the
// results. In between the main thread reads the scene's snapshot and its
// writes wait for the collection (physics/sdk/PhysicsSdk.h). With the
// setting Physics/SerialSimulation the main thread simulates and collects
// at once, so StartSimulation leaves the job idle.
#include "Base/Thread.h"
#include "physics/Physics.h"
#include "physics/sdk/PhysicsSdk.h"
#include "physics/sdk/SdkLibraries.h"
#include "physics/sdk/SdkMemory.h"
#include "physics/sdk/SdkOutput.h"
#include "types/Setting.h"
#include "types/ToolMenu.h"

extern BoolSetting gPhysicsUseDebugAllocator;  // ("Physics", "UseDebugAllocator"), false
extern BoolSetting gPhysicsEnableHardware;     // ("Physics", "EnableHardware"), false: no hardware here
extern BoolSetting gPhysicsSerialSimulation;   // ("Physics", "SerialSimulation"), false

// What a scene is made with: the world's gravity and the scene's callbacks.
struct PhysicsSceneTemplate {
    Vector gravity{0.0f, -20.0f, 0.0f};
    SdkContactReport* contactReport = nullptr;
    SdkTriggerReport* triggerReport = nullptr;
    SdkSceneNotify* notify = nullptr;
};

class SceneJob {
public:
    enum State : int32 { kNew = 0, kIdle = 1, kSimulating = 2 };

    SceneJob() = default;
    ~SceneJob();
    SceneJob(const SceneJob&) = delete;
    SceneJob& operator=(const SceneJob&) = delete;

    // Starts the thread, then sets the scene's gravity, callbacks and
    // collision filtering from the template.
    void Start(const PhysicsSceneTemplate& sceneTemplate);
    // Raises the stop flag, releases the start semaphore and joins the thread.
    void Stop();

    SdkScene* GetScene() const { return mScene; }
    SdkControllerManager* GetControllerManager() const { return mControllers; }
    int32 GetState() const { return mState; }
    bool IsDebugRenderOwner() const { return mDebugRenderOwner; }
    bool IsThreadRunning() const { return mThread.IsRunning(); }
    // Simulations the thread ran.
    uint32 GetThreadSimulations() const { return __atomic_load_n(&mThreadSimulations, __ATOMIC_ACQUIRE); }

private:
    friend class PhysXSdk;
    static uint32 ThreadMain(void* argument);

    SdkScene* mScene = nullptr;
    int32 mState = kNew;
    SdkControllerManager* mControllers = nullptr;
    bool mDebugRenderOwner = false;
    float mTimeToSimulate = 0.0f;
    bool mOnThread = false;  // the running simulation was handed to the thread
    Thread mThread;
    Semaphore mStart{0, 1};
    Semaphore mDone{0, 1};
    bool mStop = false;  // atomic access
    uint32 mThreadSimulations = 0;
};

class PhysXSdk {
public:
    static constexpr float kSceneTimeStep = 1.0f / 30.0f;  // 0.033333335
    static constexpr uint32 kRemoteDebuggerPort = 5425;

    // The started wrapper, or null.
    static PhysXSdk* Get();

    explicit PhysXSdk(SdkLibraryLoader& loader);
    virtual ~PhysXSdk();

    // Loads the libraries and creates the SDK; on failure shows the error
    // report and answers false (the caller shuts the wrapper down).
    bool Start(const String& rootDir);
    void Shutdown();

    // Creates a scene and its job. False (and no job) when the SDK refuses
    // the scene or the controller manager.
    bool CreateScene(SceneJob*& out, const PhysicsSceneTemplate& sceneTemplate, const Vector& worldExtents);
    void ReleaseSceneJob(SceneJob* job);

    void StartSimulation(SceneJob& job, float dt);
    void WaitForResults(SceneJob& job);
    void FinishPendingSimulations();

    bool IsFixedStepping() const { return mFixedStepping; }
    float GetFixedTimeStep() const { return mFixedStepping ? kSceneTimeStep : -1.0f; }
    float GetStepFraction() const { return mStepFraction; }
    float GetStepRemainder() const { return mAccumulated; }
    float GetLastSimulatedTime() const { return mLastSimulated; }

    // Claiming succeeds only when no other job holds the debug render; the
    // answer is the index of the holder (-1 when none holds it).
    int32 SetDebugRenderOwner(SceneJob& job, bool claim);
    bool IsDebugRenderOwner(const SceneJob& job) const { return job.mDebugRenderOwner; }
    // There is no remote debugger: says so in the log.
    void ConnectRemoteDebugger();

    bool IsStarted() const { return mStarted; }
    bool IsSimulationPending() const { return mSimulationPending; }
    SdkPhysics* GetSdk() const { return mSdk; }
    uint32 GetSceneCount() const { return uint32(mJobs.Size()); }
    SceneJob* GetSceneJob(uint32 index) const { return index < mJobs.Size() ? mJobs[index] : nullptr; }
    const Vector& GetWorldExtents() const { return mWorldExtents; }
    SdkAllocator& GetAllocator() { return mUseCounting ? static_cast<SdkAllocator&>(mCounting) : mPlain; }
    // With the counting allocator: the bytes of a memory type as they stood
    // at the last started simulation (0 otherwise).
    int32 GetMemoryRecord(int32 memoryType) const;

private:
    void FinishJob(SceneJob& job);
    void ReportError(int32 code);
    void* LoadLibrary(const String& rootDir, const char* name);

    SdkLibraryLoader& mLoader;
    HeapArray<SceneJob*, OnHeap<&gHeapPhysics>> mJobs;
    SdkPhysics* mSdk = nullptr;
    PlainSdkAllocator mPlain;
    CountingSdkAllocator mCounting;
    bool mUseCounting = false;
    PhysicsOutputStream mOutput;
    void* mLoaderLibrary = nullptr;
    void* mCharacterLibrary = nullptr;
    SdkCreateControllerManagerFn mCreateControllers = nullptr;
    SdkReleaseControllerManagerFn mReleaseControllers = nullptr;
    bool mStarted = false;
    bool mSimulationPending = false;
    float mAccumulated = 0.0f;
    float mStepFraction = 0.0f;
    float mLastSimulated = 0.0f;
    float mSubSteps = 0.0f;
    bool mFixedStepping = false;
    bool mForceNextSimulation = true;
    Vector mWorldExtents;
    int32* mMemoryRecords = nullptr;  // 500 records while the counting allocator is in use
};

// The caption and text of the SDK's start-up error report ("" for codes
// without a text).
String GetPhysicsSdkErrorCaption();
const char* GetPhysicsSdkErrorText(int32 code);

// Creates and starts the wrapper (the built-in libraries unless a loader is
// given); false after an error report, with nothing left behind.
bool PhysicsStartup(SdkLibraryLoader* loader = nullptr);
void PhysicsShutdown();

// The physics system the frame installs (PhysicsSystemSeam).
class PhysicsSystemImpl : public PhysicsSystem {
public:
    bool Init() override { return PhysicsStartup(); }
    void Shutdown() override { PhysicsShutdown(); }
};

class CmdDebugConnectPhysXVRD : public ToolMenuCommand {
    NS_DECLARE_CLASS(CmdDebugConnectPhysXVRD, ToolMenuCommand)
public:
    void Execute(const ToolMenuContext& context) override;
};

inline ObjectType* CmdDebugConnectPhysXVRD::GetTypeDesc() {
    return TypeDeclDetail::MakeDescriptor<CmdDebugConnectPhysXVRD, false>("/NE/Editor/ToolMenus/Commands/",
                                                                          "CmdDebugConnectPhysXVRD",
                                                                          &ToolMenuCommand::GetTypeDesc);
}
