#pragma once
// Level loading: the three machines that bring a level into a world a few
// objects at a time, so that frames keep running while it loads.
//
//   LevelLoadFSM    keeps a first-in first-out queue of create messages and
//                   works through their requests (LS_* states), making one
//                   CreateExFSM per creation pass;
//   CreateExFSM     one creation pass over one object list (CS_* states):
//                   create, overrides, registration, references, bounds,
//                   ports, physics;
//   LevelUpdateFSM  a kind-7 request: destroys named objects and re-reads
//                   property text into existing ones.
//
// Every Advance takes a Deadline, reads the counter before each unit of work
// (one object, or one whole step for the steps without a loop), stops when
// the deadline passed and resumes exactly there on the next call; a unit
// that began always finishes, so a call overruns by at most one unit.
// Steps over every object in bulk (the registration order, the name sort
// before references resolve) work in slices of kLevelLoadSliceItems items
// and check the deadline between slices, so that is their unit of work.
// Everything runs on the main thread inside Context::HandleCreateMessage
// and Context::AdvanceLoading.
#include <vector>

#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/Math/Matrix.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "Base/Timer.h"
#include "resources/LevelRecords.h"
#include "resources/ResourceRef.h"
#include "types/NameResolveArchive.h"
#include "types/Object.h"

class RegionMgr;
class RegionMgrImpl;

// Items (objects sorted, merged or classified) in one unit of bulk work.
constexpr uint32 kLevelLoadSliceItems = 256;

// One record of a create message.
struct LevelCreateRequest {
    TypeRes mResource;                  // the Level whose instances are created; may be null
    int32 mKind = 0;                    // see LevelLoadFSM
    ObjectType* mScopeType = nullptr;   // the level's scope type, or null
    const LevelSaveState* mContent = nullptr;  // not owned; null reads as empty
    SmartPtr<Object> mContentOwner;     // keeps the content alive
    String mNamePrefix;                 // put before the scope of every object made
    Matrix44 mTransform;                // applied to every entity placed from the list

    const LevelSaveState& GetContent() const;
};

struct LevelCreateMessage {
    Array<LevelCreateRequest> mRequests;
    // Called once after the last request is done, while its target lives.
    SmartCallback0<void> mCallback;
};

// What one request produced; shared by its passes and handed to the region.
class LevelLoadResult : public Object {
public:
    TypeRes mResource;
    SmartPtr<Object> mLevelInfo;          // the root LevelInfo found, or null
    String mName;                         // the request's name prefix
    Array<SmartPtr<Object>> mNewObjects;  // made by this request, in order
    Array<SmartPtr<Object>> mObjects;     // every object worked on
    bool mSorted = false;                 // mObjects sorted for name look-up
    bool mMerge = false;
    const Array<ScopedName>* mRemovedNames = nullptr;

    // The first live object of that name among mObjects (binary search when
    // sorted), or null.
    Object* FindByName(const ScopedName& name) const;
    void SortByName();
};

// The loading lock a creation pass holds across frames: the registry's lock
// with loading suspended (resources named by properties are queued, not
// loaded inside the parse) and the resource manager's deferred loading.
// Released when the pass ends or its owner goes.
class LevelLoadingLock {
public:
    LevelLoadingLock() = default;
    ~LevelLoadingLock() { Release(); }
    LevelLoadingLock(const LevelLoadingLock&) = delete;
    LevelLoadingLock& operator=(const LevelLoadingLock&) = delete;
    void Acquire();
    void Release();
    bool IsHeld() const { return mHeld; }
    // Passes holding the lock now (all threads; for checks and tests).
    static int32 GetHeldCount();

private:
    bool mHeld = false;
};

// Sorts a list of objects by name (nulls first, equal names kept in their
// order, as LevelLoadResult::SortByName) a slice at a time: the keys are
// taken once, then sorted in runs and merged bottom-up; the list itself is
// rewritten only at the end, so until then it stays as it was. A list that
// changed size between slices is sorted again from the start.
class SlicedNameSort {
public:
    // True when the list is sorted; false when the deadline passed first.
    bool Run(const Deadline& deadline, Array<SmartPtr<Object>>& objects);
    void Reset();

private:
    struct Key {
        const char* mScope;
        const char* mName;
        int32 mIndex;
        uint32 mPosition;  // first when null
        bool mLive;
    };
    static bool KeyLess(const Key& a, const Key& b);
    bool MergeSlice();

    int32 mPhase = 0;
    uint32 mSize = 0;
    uint32 mCursor = 0;
    uint32 mWidth = 0;
    uint32 mLeft = 0, mRight = 0, mOut = 0;  // the merge under way
    std::vector<Key> mKeys, mSpare;
    Array<SmartPtr<Object>> mSorted;
};

class CreateExFSM : public Object {
public:
    enum State : int32 {
        CS_PREPARE,
        CS_CLEAR_LINKS,
        CS_CREATE_OBJECTS,
        CS_LAYER_OVERRIDES,
        CS_PREFAB_OVERRIDES,
        CS_REGISTRATION,
        CS_RESOLVE_INSTANCES,
        CS_FULL_UPDATE,
        CS_FIND_LEVEL_INFO,
        CS_POST_LINK,
        CS_PHYSICS_UPDATE,
        CS_COMPLETE,
    };

    CreateExFSM();
    ~CreateExFSM() override;

    void Init(const LevelCreateRequest& request, int32 kind, ObjectType* scopeType, bool merge,
              const WeakPtr<LevelLoadResult>& result, const WeakPtr<CreateExFSM>& self);
    // True once CS_COMPLETE is reached.
    bool Advance(const Deadline& deadline, RegionMgr& region);
    State GetState() const { return mState; }
    const NameResolver& GetResolver() const { return mResolver; }
    void ResolveName(NameResolveRequest& request);

    // A one-call load names its own object list (used in place of the one
    // the kind selects) and may keep only objects of one replication kind:
    // with kindFilter not 0, an object of another kind is dropped when the
    // pass merges or its type is saved with save games.
    void SetObjectList(const Array<ObjectRecord>* list, int32 kindFilter);
    // A one-call load may give every object one role (3 for a server's own
    // copy, 4 for a client's) in place of its type's; 0 keeps the type's.
    void SetForcedRole(int32 role) { mForcedRole = role; }

    // Observes every state a pass enters (tests); null for none.
    static void SetStateObserver(void (*observer)(int32 state));
    // Observes the items of work the bulk steps do (objects registered,
    // sorted, updated), as they are done (tests); null for none.
    static void SetWorkObserver(void (*observer)(uint32 items));

private:
    void Enter(State state);
    bool StepCreateObjects(const Deadline& deadline, RegionMgrImpl& region);
    bool StepOverrides(const Deadline& deadline, bool prefabs);
    bool StepRegistration(const Deadline& deadline, RegionMgrImpl& region);
    bool StepResolve(const Deadline& deadline);
    bool StepFullUpdate(const Deadline& deadline, RegionMgrImpl& region);
    bool StepPostLink(const Deadline& deadline, RegionMgrImpl& region);
    bool StepFindLevelInfo(const Deadline& deadline, RegionMgrImpl& region);
    const Array<ObjectRecord>* ChooseList(RegionMgrImpl& region) const;
    SmartPtr<Object> CreateOne(ObjectType* type, Symbol scope, bool skip, bool& named);
    bool ReadText(const SmartPtr<Object>& object, const String& text);
    void AddCreated(const SmartPtr<Object>& object, bool named, RegionMgrImpl& region);
    bool IsContentKey(const ObjectRecord& entry);

    LevelCreateRequest mRequest;
    int32 mKind = 0;
    ObjectType* mScopeType = nullptr;
    bool mMerge = false;
    bool mTransformed = false;
    State mState = CS_PREPARE;
    uint32 mIndex = 0;
    uint32 mProgress = 0;
    WeakPtr<CreateExFSM> mSelf;
    WeakPtr<LevelLoadResult> mResult;
    NameResolver mResolver;
    Array<SmartPtr<Object>> mSaved;
    Array<SmartPtr<Object>> mCreated;
    Array<ScopedName> mContentKeys;  // sorted; built on first use
    bool mContentKeysBuilt = false;
    // Registration order: level infos, then zones, then the rest, each in
    // the order made; built a slice at a time.
    std::vector<uint32> mFirstGroups[2];
    std::vector<uint8> mGroupOf;
    SlicedNameSort mNameSort;
    const Array<ObjectRecord>* mList = nullptr;
    bool mHasList = false;
    int32 mKindFilter = 0;
    int32 mForcedRole = 0;
    LevelLoadingLock mLock;
};

class LevelLoadFSM : public Object {
public:
    enum State : int32 { LS_PREPARE, LS_CREATE_EX, LS_CREATE_EX_SAVE, LS_POST_CREATE, LS_COMPLETE };

    LevelLoadFSM();
    ~LevelLoadFSM() override;

    void Enqueue(const LevelCreateMessage& message);
    // True when the queue is empty and the state is LS_COMPLETE.
    bool Advance(const Deadline& deadline, RegionMgr& region);
    float GetProgress() const;
    State GetState() const { return mState; }
    uint32 GetQueuedCount() const { return mQueue.Size(); }
    // The current result (tests).
    LevelLoadResult* GetResult() const { return mResult.Get(); }

private:
    void NewResult();
    void FinishMessage();

    SmartPtr<LevelLoadResult> mResult;
    State mState = LS_COMPLETE;
    bool mMerge = false;
    SmartPtr<CreateExFSM> mCreateEx;
    Array<LevelCreateMessage> mQueue;
    uint32 mRequestIndex = 0;
};

class LevelUpdateFSM : public Object {
public:
    LevelUpdateFSM();
    ~LevelUpdateFSM() override;
    // Replaces the request; the phase and resume index stay.
    void SetRequest(const LevelCreateRequest& request);
    bool Advance(const Deadline& deadline, RegionMgr& region);
    int32 GetPhase() const { return mPhase; }

private:
    LevelCreateRequest mRequest;
    int32 mPhase = 0;
    uint32 mIndex = 0;
};

// ---- helpers shared with the region's one-call loads ----

// Text of a scoped name: scope, name, and the instance in decimal unless -1.
String ScopedNameText(const ScopedName& name);
// "/Prefab<digit>..." or "/Layer<digits>/Prefab<digit>...".
bool IsPrefabScope(const char* scope);
// The "Loading Level" report of a type that could not be instantiated: the
// text always goes to the log; the box is shown unless "-silent" or
// "-rebuild" was given.
void ReportBrokenType(ObjectType* type, Symbol scope);
// Shows (and logs) a message box; tests may observe it.
void ShowLevelMessage(int32 kind, const String& caption, const String& text);
using LevelMessageObserver = void (*)(int32 kind, const String& caption, const String& text);
void SetLevelMessageObserver(LevelMessageObserver observer);
// The lists a Level resource brings: 0 its instance list, 1 its named
// instance list (null when the reference holds no Level).
const Array<ObjectRecord>* GetLevelObjectList(const TypeRes& level, int32 which);
