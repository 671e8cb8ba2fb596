// Recording and play-back of action events.
#include "input/InputRecorder.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/RunEnv.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Log.h"
#include "types/ObjectTypeRegistry.h"
#include "types/PropertyTextReader.h"
#include "types/PropertyTextWriter.h"
#include "types/Serializers.h"
#include "types/TextFile.h"

NS_IMPLEMENT_CLASS(InputRecord, ResourceBase, "/NE/Types/Input/")
NS_IMPLEMENT_CLASS(InputRecorder, InputMgrWin, "/NE/Types/Input/")

extern LogChannel gLogInput;

namespace {

constexpr const char* kTagNames = "NONE, DELTA, EVENT";
constexpr double kTinyTime = 1e-6;

}  // namespace

// ---------------------------------------------------------------------------
// Stored form

void InputRecordItem::Serialize(Archive& archive) {
    static PropertyDecl sTag = {PropertyDecl::kMemberName, "d.mTag", "Type of Input Record"};
    static PropertyDecl sDelta = {PropertyDecl::kMemberName, "d.mDelta", "Time Stamp associated with Input Record"};
    static PropertyDecl sEvent = {PropertyDecl::kMemberName, "d.mEvent", "Input Event associated with Input Record"};
    archive.SetPropertyName(&sTag);
    SerializeEnumMember(archive, mTag, kTagNames);
    if (mTag == kRecordDelta) {
        archive.SetPropertyName(&sDelta);
        archive.SerializeFloat(mDelta);
    } else if (mTag == kRecordEvent) {
        archive.SetPropertyName(&sEvent);
        PropertyInfo info(PropertyInfo::kBlock);
        archive.SetPropertyInfo(&info);
        if (archive.IsSaving() || archive.HasValue()) {
            archive.BeginBlock();
            mEvent.Serialize(archive);
            archive.EndBlock();
        }
    }
}

void SerializeInputRecords(Archive& archive, InputRecordItems& items) {
    static PropertyDecl sRecords = {PropertyDecl::kMemberName, "mRecords", "Recorded Input Data"};
    archive.SetPropertyName(&sRecords);
    SerializeArray(archive, items, true, [](Archive& a, InputRecordItem& item) { item.Serialize(a); });
}

void WriteInputRecordingText(const InputRecordItems& items, String& out) {
    PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
    writer.Begin();
    SerializeInputRecords(writer, const_cast<InputRecordItems&>(items));
    writer.Finish();
    out = writer.GetText();
}

bool ParseInputRecordingText(const String& text, InputRecordItems& out, String& error) {
    InputRecordItems items;
    PropertyTextReader reader;
    reader.Begin(text, 0);
    SerializeInputRecords(reader, items);
    reader.Finish();
    if (reader.GetMessageCount() != 0 || reader.GetError() != kArchiveOk) {
        error = "the text does not parse";
        if (!reader.GetMessages().IsEmpty()) {
            error += ": ";
            error += reader.GetMessages()[0];
        }
        return false;
    }
    if (items.IsEmpty()) {
        error = "it holds no records";
        return false;
    }
    for (size_t i = 0; i < items.Size(); ++i) {
        const InputRecordItem& item = items[i];
        char where[48];
        std::snprintf(where, sizeof(where), "item %u: ", uint32(i));
        error = where;
        if (item.mTag == kRecordDelta) {
            if (!std::isfinite(item.mDelta) || item.mDelta < 0.0f) {
                error += "the time step is not a non-negative number";
                return false;
            }
        } else if (item.mTag == kRecordEvent) {
            int32 type = item.mEvent.mType;
            if (type != kInputButton && type != kInputAbsolute && type != kInputRelative) {
                char message[64];
                std::snprintf(message, sizeof(message), "unknown event type %d", type);
                error += message;
                return false;
            }
            if (!std::isfinite(item.mEvent.mData)) {
                error += "the event value is not a number";
                return false;
            }
        } else if (item.mTag != kRecordNone) {
            error += "unknown tag";
            return false;
        }
    }
    error = String();
    out = std::move(items);
    return true;
}

bool LoadInputRecordingFile(const String& path, InputRecordItems& out, String& error) {
    String text;
    String reason;
    if (!ReadTextFile(text, path)) {
        reason = "the file cannot be read";
    } else if (ParseInputRecordingText(text, out, reason)) {
        return true;
    }
    error = "Input recording \"";
    error += path;
    error += "\" refused: ";
    error += reason;
    gLogInput.Print(kLogError, "%s", error.CStr());
    return false;
}

bool WriteInputRecordingFile(const String& path, const String& text) {
    String temporary = path;
    temporary += ".tmp";
    if (!WriteTextFile(text, temporary) || std::rename(temporary.CStr(), path.CStr()) != 0) {
        std::remove(temporary.CStr());
        gLogInput.Print(kLogError, "Input recording could not be written to \"%s\"", path.CStr());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// InputRecord

const char* const* InputRecord::GetSourceExtensions() const {
    static const char* const kExtensions[] = {".inr", nullptr};
    return kExtensions;
}

bool InputRecord::SerializeCacheHeader(Archive& archive) {
    if (!ResourceBase::SerializeCacheHeader(archive)) return false;
    SerializeInputRecords(archive, mRecords);
    return !archive.HasFailed();
}

bool InputRecord::WriteCacheHeaders(const CacheHeaderWriters& writers) {
    ResourceBase::WriteCacheHeaders(writers);
    String path;
    BuildSystemPath(path, GetScopedName().ToString(), String());
    InputRecordItems items;
    String error;
    // A source that cannot be read leaves the record empty.
    if (!LoadInputRecordingFile(path, items, error)) return true;
    mRecords = std::move(items);
    for (Archive* archive : writers.mArchives)
        if (archive) SerializeInputRecords(*archive, mRecords);
    return true;
}

// ---------------------------------------------------------------------------
// InputRecorder

InputRecorder::InputRecorder() = default;

InputRecorder::~InputRecorder() {
    if (mMode != kRecorderStop) Stop();
}

bool InputRecorder::Init(void* window) {
    bool ok = InputMgrWin::Init(window);
    if (!ok) return false;
    switch (mMode) {
        case kRecorderRecord: StartRecording(); break;
        case kRecorderPlay: StartPlayback(); break;
        case kRecorderLoop: StartLooping(); break;
        default: Stop(); break;
    }
    return ok;
}

void InputRecorder::Shutdown() {
    if (mMode != kRecorderStop) Stop();
    InputMgrWin::Shutdown();
}

void InputRecorder::SetRecorderMode(int32 mode) {
    switch (mode) {
        case kRecorderRecord:
            if (!mFileName.IsEmpty()) StartRecording();
            break;
        case kRecorderPlay:
            if (mRecord) StartPlayback();
            break;
        case kRecorderLoop:
            if (mRecord) StartLooping();
            break;
        case kRecorderStop:
            Stop();
            break;
        default:
            break;
    }
}

void InputRecorder::StartRecording() {
    mPosition = 0;
    mRecording.Clear();
    mRecordedDelta = 0.0;
    mMode = kRecorderRecord;
}

void InputRecorder::StartPlayback() { RestartPlay(mMode == kRecorderLoop ? kRecorderLoop : kRecorderPlay); }

void InputRecorder::StartLooping() { RestartPlay(kRecorderLoop); }

void InputRecorder::RestartPlay(int32 mode) {
    mMode = mode;
    mPosition = 0;
    mPlayIndex = 0;
    mReady = true;
    mPlayTime = 0.0;
    mNextTime = 0.0;
    mLastDelta = 0.0;
}

void InputRecorder::Stop() {
    if (mMode == kRecorderRecord && !mRecording.IsEmpty() && mFileName.IsEmpty()) {
        gLogInput.Print(kLogError, "Input recording of %u items not written: the recorder has no file name",
                        uint32(mRecording.Size()));
    } else if (mMode == kRecorderRecord && !mRecording.IsEmpty()) {
        String text;
        WriteInputRecordingText(mRecording, text);
        WriteInputRecordingFile(mFileName, text);
    }
    mMode = kRecorderStop;
}

void InputRecorder::Update(float dt) {
    if (mDeviceInputEnabled) {
        if (mMode == kRecorderRecord)
            RecordStep(dt);
        else if (IsPlaying())
            Play(dt);
    }
    InputMgrWin::Update(dt);
}

void InputRecorder::RecordStep(float dt) {
    // Frames without events collapse into one time step, summed in double.
    if (mRecording.IsEmpty() || mRecording.Back().mTag != kRecordDelta) {
        InputRecordItem item;
        item.mTag = kRecordDelta;
        mRecording.PushBack(item);
        mRecordedDelta = 0.0;
    }
    mRecordedDelta += double(dt);
    mRecording.Back().mDelta = float(mRecordedDelta);
}

void InputRecorder::Play(float dt) {
    if (std::fabs(dt) <= kTinyTime) return;
    const InputRecordItems& items = mRecord ? mRecord->mRecords : mRecording;
    mPlayTime += double(dt);
    // Playback looks at the clock again every frame.
    if (!mReady) {
        double tolerance = std::max(kTinyTime, 1e-5 * mLastDelta);
        mReady = mPlayTime >= mNextTime - tolerance;
        if (mReady && std::fabs(mPlayTime - mNextTime) <= tolerance) mPlayTime = mNextTime;
    }
    while (mReady) {
        if (mPlayIndex >= int32(items.Size())) {
            if (mMode == kRecorderLoop) {
                ++mLoopCount;
                StartLooping();
            } else {
                Stop();
            }
            return;
        }
        const InputRecordItem& item = items[size_t(mPlayIndex)];
        if (item.mTag == kRecordDelta) {
            mNextTime += double(item.mDelta);
            mLastDelta = double(item.mDelta);
        } else if (item.mTag == kRecordEvent) {
            if (item.mEvent.mAction != kActionNotMapped) {
                InputEvent event = item.mEvent;
                InputMgrImpl::DispatchActionEvent(event);
            }
            ++mPosition;
        }
        ++mPlayIndex;
        // An item is due once the clock is within a small part of its time
        // step of it (the stored steps carry six significant digits); the
        // clock then takes that time, so steady frames replay in step.
        double tolerance = std::max(kTinyTime, 1e-5 * mLastDelta);
        mReady = IsPlaying() && mPlayTime >= mNextTime - tolerance;
        if (mReady && std::fabs(mPlayTime - mNextTime) <= tolerance) mPlayTime = mNextTime;
    }
}

bool InputRecorder::DispatchActionEvent(InputEvent& event) {
    bool result = false;
    if (IsPlaying()) {
        ToolMenuCommand* command = event.mCommand.Get();
        if (event.mAction != kActionToolMenuInput || !command || !command->HasPlaybackOverride()) return false;
        result = InputMgrImpl::DispatchActionEvent(event);
    } else {
        result = InputMgrImpl::DispatchActionEvent(event);
    }
    if (result && mMode == kRecorderRecord && !event.mSynthetic) {
        bool record = true;
        if (event.mAction == kActionToolMenuInput) {
            ToolMenuCommand* command = event.mCommand.Get();
            record = command && command->IsValidForRecording() &&
                     (std::fabs(event.mData) > kTinyTime || command->HasReleaseEvent());
        }
        if (record) {
            InputRecordItem item;
            item.mTag = kRecordEvent;
            item.mEvent = event;
            mRecording.PushBack(item);
            ++mPosition;
        }
    }
    return result;
}

bool InputRecorder::HandleModifierEvent(InputEvent& event) {
    bool consumed = InputMgrImpl::HandleModifierEvent(event);
    // Modifier presses reach the top listener too, except live ones during
    // playback, which is swallowed like every other live input.
    if (consumed && !IsPlaying() && std::fabs(event.mData) > kTinyTime && !mStack.empty()) {
        InputActionHandler handler = mStack.back().mAction;
        handler.Call(event);
    }
    return consumed;
}

// ---------------------------------------------------------------------------
// Creation

namespace {

SmartPtr<InputRecorder> NewRecorder() {
    SmartPtr<Object> object = Registry::Create(String("/NE/Types/Input/InputRecorder"));
    SmartPtr<InputRecorder> recorder = ObjectHandleCast<InputRecorder>(object);
    if (!recorder) recorder = NewObject<InputRecorder>(InputRecorder::GetTypeDesc());
    return recorder;
}

}  // namespace

SmartPtr<InputRecorder> CreateInputRecorder(const String& fileName, int32 mode) {
    SmartPtr<InputRecorder> recorder = NewRecorder();
    recorder->SetFileName(fileName);
    recorder->SetModeOnInit(mode);
    return recorder;
}

SmartPtr<InputRecorder> CreateInputRecorderForPlayback(const SmartPtr<InputRecord>& record, int32 mode) {
    if (!record) return SmartPtr<InputRecorder>();
    if (record->GetState() == kResourceUnloaded || record->GetState() == kResourceLoading) record->Load();
    if (record->GetState() != kResourceLoaded) return SmartPtr<InputRecorder>();
    SmartPtr<InputRecorder> recorder = NewRecorder();
    recorder->SetRecord(record);
    recorder->SetModeOnInit(mode);
    return recorder;
}

SmartPtr<InputRecorder> CreateInputMgrForRecording(const String& fileName, bool loop, bool startStopped,
                                                   String& error) {
    error = String();
    SmartPtr<InputRecorder> recorder;
    if (Exists(fileName)) {
        SmartPtr<InputRecord> record = NewObject<InputRecord>(InputRecord::GetTypeDesc());
        if (!LoadInputRecordingFile(fileName, record->mRecords, error)) return recorder;
        record->SetState(kResourceLoaded);
        recorder = CreateInputRecorderForPlayback(record, loop ? kRecorderLoop : kRecorderPlay);
        if (recorder) recorder->SetFileName(fileName);
    } else {
        recorder = CreateInputRecorder(fileName, startStopped ? kRecorderStop : kRecorderRecord);
    }
    if (recorder) recorder->DisableDeviceInput();
    return recorder;
}
