#include "net/ConnectionBandwidth.h"

#include <algorithm>
#include <cmath>

#include "net/NetDriverImpl.h"

FloatSetting gMaxClientBps("Network", "MaxClientBps", 0, 65536.0f);
FloatSetting gMinClientBps("Network", "MinClientBps", 0, 2048.0f);

namespace {

constexpr float kLocalConnectionBps = 13107200.0f;

// The bounds, in order even when the settings are not.
void GetBandwidthBounds(float& low, float& high) {
    low = std::max(0.0f, gMinClientBps.Get());
    high = std::max(0.0f, gMaxClientBps.Get());
    if (low > high) std::swap(low, high);
}

}  // namespace

const char* GetConnectionStatusName(int32 status) {
    static const char* const kNames[] = {"Invalid", "Good", "Poor", "No response", "Dead"};
    return status >= 0 && status <= 4 ? kNames[status] : kNames[0];
}

void ConnectionBandwidth::Start(bool localConnection) {
    float low, high;
    GetBandwidthBounds(low, high);
    *this = ConnectionBandwidth();
    maxBps = localConnection ? kLocalConnectionBps : (low + high) * 0.5f;
}

int32 ConnectionBandwidth::Update(float dt, int32 status) {
    if (bytesOffered == 0) {
        throttle = 1.0f;
        return -1;
    }
    float low, high;
    GetBandwidthBounds(low, high);
    const float span = high - low;
    if (status == kNetStatusGood) {
        maxBps = std::min(high, maxBps + span / rampUpTime * dt);
        badTime = 0.0f;
        goodTime += dt;
        if (goodTime >= 30.0f) {
            goodTime = 0.0f;
            rampUpTime = std::max(10.0f, rampUpTime * 0.5f);
        }
    } else {
        const float down = status == kNetStatusPoor ? rampDownTime : rampDownTime * 0.5f;
        maxBps = std::max(low, maxBps - span / down * dt);
        goodTime = 0.0f;
        badTime += dt;
        if (badTime > 10.0f) {
            badTime = 0.0f;
            rampUpTime = std::min(120.0f, rampUpTime * 2.0f);
        }
    }
    const float f = maxBps / float(bytesOffered) * dt;
    if (f <= 1.0f)
        throttle += (f - throttle) * dt;
    else
        throttle = 1.0f;
    bytesOffered = 0;
    return int32(std::min(maxBps, 2147483520.0f));
}

void ConnectionBandwidth::Update(float dt, NetDriverImpl& driver, int32 connectionId) {
    const int32 status = bytesOffered ? driver.GetConnectionStatus(connectionId) : kNetStatusInvalid;
    const int32 bps = Update(dt, status);
    if (bps >= 0) driver.SetConnectionMaxBps(connectionId, uint32(bps));
}
