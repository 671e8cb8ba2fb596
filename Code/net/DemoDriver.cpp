#include "net/DemoDriver.h"

#include <cmath>
#include <cstring>

#include "Base/Log.h"
#include "Base/Platform/ChildProcess.h"
#include "net/ChangeMask.h"
#include "types/TypeDecl.h"

NS_IMPLEMENT_CLASS(DemoDriver, NetDriverImpl, "/NE/Types/Net/")

namespace {

void PutFloat(uint8* out, float value) {
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i) out[i] = uint8(bits >> (8 * i));
}

uint32 GetUInt(const uint8* in) { return uint32(in[0]) | uint32(in[1]) << 8 | uint32(in[2]) << 16 | uint32(in[3]) << 24; }

float GetFloat(const uint8* in) {
    const uint32 bits = GetUInt(in);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

bool IsFiniteVector(float x, float y, float z, float w) {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
}

}  // namespace

// ---------------------------------------------------------------------------
// DemoRecordHeader

void DemoRecordHeader::Write(uint8 out[kSize]) const {
    std::memset(out, 0, kSize);
    const float values[9] = {mPosition.x, mPosition.y, mPosition.z, mPosition.w, mRotation.x,
                             mRotation.y, mRotation.z, mRotation.w, mTime};
    for (int i = 0; i < 9; ++i) PutFloat(out + 4 * i, values[i]);
    for (int i = 0; i < 4; ++i) out[36 + i] = uint8(mLength >> (8 * i));
}

void DemoRecordHeader::Read(const uint8 in[kSize]) {
    mPosition = Vector(GetFloat(in), GetFloat(in + 4), GetFloat(in + 8), GetFloat(in + 12));
    mRotation = Quaternion(GetFloat(in + 16), GetFloat(in + 20), GetFloat(in + 24), GetFloat(in + 28));
    mTime = GetFloat(in + 32);
    mLength = GetUInt(in + 36);
}

bool DemoRecordHeader::IsEnd() const {
    return std::fabs(mTime - -1.0f) <= 0.000001f * std::fmax(std::fabs(mTime), 1.0f);
}

// ---------------------------------------------------------------------------
// DemoDriver

DemoDriver::DemoDriver() { mPayload.reserve(1024); }

DemoDriver::~DemoDriver() {
    if (mMode == kModeRecord) {
        Close();
    } else if (mFile) {
        CloseHandleAndClear(mFile);
    }
}

bool DemoDriver::StartRecording(const String& systemPath, String& error) {
    if (mFile) CloseHandleAndClear(mFile);
    CreateDirectoryPath(systemPath);
    mFile = OpenFile(systemPath, 1);
    if (!mFile) {
        error = String("cannot create ") + systemPath;
        return false;
    }
    mPath = systemPath;
    mMode = kModeRecord;
    mClock = 0.0f;
    mWriteFailed = false;
    return true;
}

bool DemoDriver::StartPlayback(const String& systemPath, String& error) {
    if (mFile) CloseHandleAndClear(mFile);
    mFile = OpenFile(systemPath, 0);
    if (!mFile) {
        error = String("cannot open ") + systemPath;
        return false;
    }
    mPath = systemPath;
    mMode = kModePlay;
    mClock = 0.0f;
    ReadRecord();
    return true;
}

void DemoDriver::EndPlayback(const char* reason) {
    if (reason) gLogNet.Print(kLogError, "Demo %s: %s; playback ends", mPath.CStr(), reason);
    mCurrent = DemoRecordHeader();
    mCurrent.mTime = -1.0f;
    mCurrent.mLength = 0;
}

bool DemoDriver::ReadRecord() {
    uint8 bytes[DemoRecordHeader::kSize];
    if (!mFile || !ReadFileExact(mFile, bytes, sizeof(bytes))) {
        EndPlayback(mFile ? "the file ends without its end record" : nullptr);
        return false;
    }
    mCurrent.Read(bytes);
    if (!std::isfinite(mCurrent.mTime) ||
        !IsFiniteVector(mCurrent.mPosition.x, mCurrent.mPosition.y, mCurrent.mPosition.z, mCurrent.mPosition.w) ||
        !IsFiniteVector(mCurrent.mRotation.x, mCurrent.mRotation.y, mCurrent.mRotation.z, mCurrent.mRotation.w)) {
        EndPlayback("a record holds a value that is not a finite number");
        return false;
    }
    if (mCurrent.mLength > kNetMaxDatagram) {
        EndPlayback("a record is longer than a datagram");
        return false;
    }
    mPayload.resize(mCurrent.mLength);
    if (mCurrent.mLength != 0 && !ReadFileExact(mFile, mPayload.data(), mCurrent.mLength)) {
        EndPlayback("a record is cut short");
        return false;
    }
    return true;
}

void DemoDriver::WriteRecord(const uint8* payload, uint32 size) {
    if (!mFile || mWriteFailed) return;
    DemoRecordHeader header;
    header.mPosition = mCameraPosition;
    header.mRotation = mCameraRotation;
    header.mTime = mClock;
    header.mLength = payload ? size : 0;
    uint8 bytes[DemoRecordHeader::kSize];
    header.Write(bytes);
    if (!WriteFileExact(mFile, bytes, sizeof(bytes)) ||
        (header.mLength && !WriteFileExact(mFile, payload, header.mLength))) {
        gLogNet.Print(kLogError, "Demo %s: a record could not be written; recording stops", mPath.CStr());
        mWriteFailed = true;
    }
}

void DemoDriver::Close() {
    if (!mFile) return;
    if (mMode == kModeRecord) {
        mClock = -1.0f;
        WriteRecord(nullptr, 0);
    }
    CloseHandleAndClear(mFile);
}

void DemoDriver::SyncCamera(Matrix44& camera) {
    if (mMode == kModeRecord) {
        mCameraPosition = camera.GetTranslation();
        mCameraPosition.w = 1.0f;
        mCameraRotation = camera.GetQuaternion();
    } else if (mMode == kModePlay) {
        Vector position = mSmoothedPosition;
        position.w = 1.0f;
        camera = Matrix44::FromQuaternion(position, mSmoothedRotation);
    }
}

bool DemoDriver::Update(float dt) {
    mClock += dt;
    // The camera follows the recorded path; the step never overshoots.
    const float factor = std::fmin(std::fmax(dt * 8.0f, 0.0f), 1.0f);
    mSmoothedPosition.x += (mCameraPosition.x - mSmoothedPosition.x) * factor;
    mSmoothedPosition.y += (mCameraPosition.y - mSmoothedPosition.y) * factor;
    mSmoothedPosition.z += (mCameraPosition.z - mSmoothedPosition.z) * factor;
    mSmoothedPosition.w += (mCameraPosition.w - mSmoothedPosition.w) * factor;
    Quaternion rotation;
    Quaternion::Slerp(rotation, mSmoothedRotation, mCameraRotation, factor);
    mSmoothedRotation = rotation;
    return NetDriverImpl::Update(dt);
}

bool DemoDriver::Receive(int32) {
    if (mMode != kModePlay || mCurrent.IsEnd()) return true;
    while (mClock >= mCurrent.mTime) {
        if (mCurrent.mLength != 0) {
            NetAddress source;
            ++mDelivered;
            OnDatagram(source, mPayload.data(), mCurrent.mLength);
            mCameraPosition = mCurrent.mPosition;
            mCameraRotation = mCurrent.mRotation;
        }
        ReadRecord();
        if (mCurrent.IsEnd()) break;
    }
    return true;
}
