#pragma once
// Input recording and play-back. InputRecorder ("/NE/Types/Input/InputRecorder")
// is an input manager that records the action events of a stretch of play
// into a ".inr" file and plays such a recording back as if the player were at
// the controls, once or in a loop. A recording is an InputRecord: a list of
// items, each a time step (DELTA: seconds of game time before the next item)
// or an action event (EVENT).
//
// The command line's "-inputrec:<file>" names the recording: an existing
// file is played ("-soak" loops it), otherwise the run records into that
// file ("-editor" starts the recorder stopped); CreateInputMgrForRecording
// makes that choice.
//
// Recordings are outside data: a file that cannot be read or parsed, an
// unknown tag or an event type other than 1, 2 and 4 fails the load with an
// error naming the file and the item, and nothing plays.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputEvent.h"
#include "input/InputMgrImpl.h"
#include "types/ResourceBase.h"
#include "types/TypeDecl.h"

enum InputRecordTag : int32 {
    kRecordInvalid = -1,  // not read (the load refuses it)
    kRecordNone = 0,
    kRecordDelta = 1,
    kRecordEvent = 2,
};

struct InputRecordItem {
    int32 mTag = kRecordInvalid;
    float mDelta = 0.0f;
    InputEvent mEvent;

    // "d.mTag" ("NONE, DELTA, EVENT"), then "d.mDelta" for a DELTA or the
    // event block "d.mEvent" for an EVENT.
    void Serialize(Archive& archive);
};

using InputRecordItems = Array<InputRecordItem>;

// Transfers the array property "mRecords".
void SerializeInputRecords(Archive& archive, InputRecordItems& items);

// The text of a recording (property text, "mRecords").
void WriteInputRecordingText(const InputRecordItems& items, String& out);
// Parses the text of a recording; false with the reason in error (naming the
// item) when the text is not a sound recording.
bool ParseInputRecordingText(const String& text, InputRecordItems& out, String& error);
// Reads and parses a recording file; false with an error naming the file.
bool LoadInputRecordingFile(const String& path, InputRecordItems& out, String& error);
// Writes the text to a temporary file beside path and renames it over path;
// false (logged) when that fails, the old file then being left as it was.
bool WriteInputRecordingFile(const String& path, const String& text);

class InputRecord : public ResourceBase {
    NS_DECLARE_CLASS(InputRecord, ResourceBase)
public:
    static constexpr uint32 kVersion = kBaseVersion + 3;

    InputRecord() = default;
    ~InputRecord() override = default;

    const char* const* GetSourceExtensions() const override;
    uint32 GetVersion() const override { return kVersion; }
    bool WriteCacheHeaders(const CacheHeaderWriters& writers) override;
    bool SerializeCacheHeader(Archive& archive) override;

    InputRecordItems mRecords;
};

class InputRecorder : public InputMgrWin {
    NS_DECLARE_CLASS(InputRecorder, InputMgrWin)
public:
    InputRecorder();
    ~InputRecorder() override;

    bool Init(void* window) override;
    void Shutdown() override;
    void Update(float dt) override;
    bool HasRecordedInput() const override { return mRecord.IsValid(); }
    void GetRecorderMode(int32& mode) const override { mode = mMode; }
    void SetRecorderMode(int32 mode) override;
    int32 GetRecorderPosition() const override { return mPosition; }
    int32 GetRecordCount() const override { return mRecord ? int32(mRecord->mRecords.Size()) : mPosition; }
    bool DispatchActionEvent(InputEvent& event) override;
    bool HandleModifierEvent(InputEvent& event) override;

    void SetFileName(const String& name) { mFileName = name; }
    const String& GetFileName() const { return mFileName; }
    void SetRecord(const SmartPtr<InputRecord>& record) { mRecord = record; }
    void SetModeOnInit(int32 mode) { mMode = mode; }
    const InputRecordItems& GetRecording() const { return mRecording; }
    int32 GetLoopCount() const { return mLoopCount; }
    int32 GetPlayIndex() const { return mPlayIndex; }

    void StartRecording();
    void StartPlayback();
    void StartLooping();
    void Stop();

private:
    void RestartPlay(int32 mode);
    void RecordStep(float dt);
    void Play(float dt);
    bool IsPlaying() const { return mMode == kRecorderPlay || mMode == kRecorderLoop; }

    String mFileName;
    SmartPtr<InputRecord> mRecord;
    int32 mMode = kRecorderStop;
    int32 mPosition = 0;
    int32 mPlayIndex = 0;
    bool mReady = true;
    double mPlayTime = 0.0;
    double mNextTime = 0.0;
    double mLastDelta = 0.0;      // the delta of the last DELTA played
    double mRecordedDelta = 0.0;  // the running sum of the last DELTA recorded
    int32 mLoopCount = 0;
    InputRecordItems mRecording;
};

// A recorder that writes to fileName, started in mode when initialised.
SmartPtr<InputRecorder> CreateInputRecorder(const String& fileName, int32 mode);
// A recorder that plays the record (loading it first when it is unloaded or
// loading); the null handle when the record is not loaded.
SmartPtr<InputRecorder> CreateInputRecorderForPlayback(const SmartPtr<InputRecord>& record, int32 mode);

// The manager of a run with "-inputrec": plays the named recording when the
// file exists (looped with loop set), else records into it (stopped with
// startStopped set). A file that exists but does not load gives the null
// handle and the error: the run must not record over it. The recorder starts
// with device input disabled.
SmartPtr<InputRecorder> CreateInputMgrForRecording(const String& fileName, bool loop, bool startStopped,
                                                   String& error);
