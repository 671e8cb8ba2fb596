#pragma once
// Bandwidth control of one served connection: once per frame the link's
// status raises or lowers the bytes per second the connection may take,
// between the "Network" settings "MinClientBps" and "MaxClientBps", and a
// throttle in (0, 1] follows the share of the offered updates that allowance
// can carry, scaling the writers' time step so slow priority levels are
// written less often on a struggling link.
//
// A good link climbs across the whole span in the ramp-up time (30 s, halved
// after every 30 good seconds down to 10 s); a poor link falls across it in
// the ramp-down time (2 s), a link that answers nothing, is invalid or dead
// in half that; every 10 bad seconds double the ramp-up time, up to 120 s.
#include "Base/Types.h"
#include "types/Setting.h"

class NetDriverImpl;

extern FloatSetting gMaxClientBps;  // "Network", "MaxClientBps", 65536
extern FloatSetting gMinClientBps;  // "Network", "MinClientBps", 2048

// Names of the connection status values 0 to 4; "Invalid" for others.
const char* GetConnectionStatusName(int32 status);

struct ConnectionBandwidth {
    float throttle = 1.0f;
    float maxBps = 0.0f;
    float rampUpTime = 30.0f;
    float rampDownTime = 2.0f;
    float badTime = 0.0f;
    float goodTime = 0.0f;
    // Bytes of update messages built for the connection since the last
    // update, sent or not.
    uint32 bytesOffered = 0;

    // Starts midway between the bounds; a connection served inside this
    // process starts far above them (the first good update brings it down).
    void Start(bool localConnection);
    // One frame with the link in the given status; returns the bytes per
    // second to hand to the driver, or -1 when nothing was offered (the
    // status is then not consulted and nothing changes but the throttle).
    int32 Update(float dt, int32 status);
    // Update with the status read from the driver, and the result handed to
    // it (NetDriverImpl::SetConnectionMaxBps).
    void Update(float dt, NetDriverImpl& driver, int32 connectionId);
};
