#pragma once
// DemoDriver ("/NE/Types/Net/DemoDriver"): a net driver without a network.
//
// Play mode: it feeds the datagrams of a demo file into the connection layer
// at the times they were recorded (every datagram whose time has come is
// delivered in the same frame, in file order, from the all-zero address) and
// steers the camera towards the recorded camera path. Record mode: it keeps
// the live camera so that every record written carries it. Its sockets do
// nothing: everything sent through it is dropped and reported as sent.
//
// Demo file: records, each a 48-byte header and its payload, all numbers
// little-endian: camera position (4 floats), camera rotation (quaternion x,
// y, z, w), time (float, seconds on the driver's clock; -1 in the end
// record), payload length (uint32), 8 reserved zero bytes, then the payload:
// one datagram as the connection layer parses it. The last record is the end
// record (time -1, no payload).
//
// A demo file is outside data: a record longer than a datagram (1400 bytes),
// a time or camera value that is not finite, a cut header or payload end the
// playback with a log line, as the end record does.
#include <vector>

#include "Base/Math/Matrix.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "Base/Platform/FileSystem.h"
#include "net/NetDriverImpl.h"

struct DemoRecordHeader {
    static constexpr uint32 kSize = 48;
    Vector mPosition;
    Quaternion mRotation;
    float mTime = -1.0f;
    uint32 mLength = 0;

    void Write(uint8 out[kSize]) const;
    void Read(const uint8 in[kSize]);
    bool IsEnd() const;
};

class DemoDriver : public NetDriverImpl {
    NS_DECLARE_CLASS(DemoDriver, NetDriverImpl)
public:
    enum Mode : int32 { kModeNone = 0, kModeRecord = 1, kModePlay = 2 };

    DemoDriver();
    ~DemoDriver() override;

    bool Update(float dt) override;
    bool IsLocalConnection(int32) const override { return true; }
    int32 OpenSocket(int32, const char*, int32) override { return 0; }
    void CloseSocket(int32) override {}
    int32 SendTo(int32, const NetAddress&, const uint8*, uint32) override { return 0; }
    // Play mode: the playback step. Always true.
    bool Receive(int32 socket) override;
    // Every address text is the all-zero address (the recorded peer).
    bool ParseAddress(const char*, NetAddress& out) override {
        out.Clear();
        return true;
    }

    // Creates (truncates) the file and records into it; false with the
    // reason when it cannot be created.
    bool StartRecording(const String& systemPath, String& error);
    // Opens the file and reads its first record; false with the reason.
    bool StartPlayback(const String& systemPath, String& error);

    // Record mode: takes the camera; play mode: replaces it with the smoothed
    // camera; otherwise nothing.
    void SyncCamera(Matrix44& camera);
    // Writes a record {camera, clock, payload} when a file is open.
    void WriteRecord(const uint8* payload, uint32 size);
    // Reads the next record; a bad or missing one becomes the end record.
    bool ReadRecord();
    // Record mode: writes the end record; then closes the file.
    void Close();

    int32 GetMode() const { return mMode; }
    float GetClock() const { return mClock; }
    // Play mode: the end record was reached.
    bool IsPlaybackOver() const { return mMode == kModePlay && mCurrent.IsEnd(); }
    const Vector& GetSmoothedPosition() const { return mSmoothedPosition; }
    uint32 GetDeliveredCount() const { return mDelivered; }

private:
    void EndPlayback(const char* reason);

    Vector mCameraPosition;
    Quaternion mCameraRotation;
    Vector mSmoothedPosition;
    Quaternion mSmoothedRotation;
    DemoRecordHeader mCurrent;
    FileHandle mFile = nullptr;
    int32 mMode = kModeNone;
    std::vector<uint8> mPayload;
    float mClock = 0.0f;
    bool mWriteFailed = false;
    uint32 mDelivered = 0;
    String mPath;
};
