#include <gtest/gtest.h>

#include "net/ConnectionBandwidth.h"
#include "net/NetDriverImpl.h"
#include "support/MemoryNetDriver.h"

namespace {

ConnectionBandwidth Started(bool local = false) {
    ConnectionBandwidth b;
    b.Start(local);
    return b;
}

TEST(ConnectionBandwidth, StatusRampsTheAllowance) {
    struct Case {
        const char* name;
        int32 status;
        float dt;
        float expected;
    };
    const Case cases[] = {
        {"good", kNetStatusGood, 1.0f, 33792.0f + 63488.0f / 30.0f},
        {"poor", kNetStatusPoor, 0.5f, 17920.0f},
        {"no response", kNetStatusNoResponse, 0.5f, 2048.0f},
        {"dead", kNetStatusDead, 0.25f, 33792.0f - 63488.0f * 0.25f},
        {"invalid", kNetStatusInvalid, 2.0f, 2048.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionBandwidth b = Started();
        EXPECT_FLOAT_EQ(b.maxBps, 33792.0f);
        b.bytesOffered = 100;
        const int32 bps = b.Update(c.dt, c.status);
        EXPECT_EQ(bps, int32(b.maxBps));
        EXPECT_NEAR(b.maxBps, c.expected, 0.01f);
        EXPECT_EQ(b.bytesOffered, 0u);
    }
}

TEST(ConnectionBandwidth, RampTimesAdaptToLongGoodAndBadSpells) {
    ConnectionBandwidth good = Started();
    for (int i = 0; i < 29; ++i) {
        good.bytesOffered = 1;
        good.Update(1.0f, kNetStatusGood);
    }
    EXPECT_FLOAT_EQ(good.rampUpTime, 30.0f);
    good.bytesOffered = 1;
    good.Update(1.0f, kNetStatusGood);
    EXPECT_FLOAT_EQ(good.rampUpTime, 15.0f);
    EXPECT_FLOAT_EQ(good.goodTime, 0.0f);

    ConnectionBandwidth bad = Started();
    for (int i = 0; i < 4; ++i) {
        bad.bytesOffered = 1;
        bad.Update(2.5f, kNetStatusPoor);
    }
    EXPECT_FLOAT_EQ(bad.badTime, 10.0f);
    EXPECT_FLOAT_EQ(bad.rampUpTime, 30.0f);  // exactly 10 s does not count
    bad.bytesOffered = 1;
    bad.Update(0.01f, kNetStatusPoor);
    EXPECT_FLOAT_EQ(bad.rampUpTime, 60.0f);
    EXPECT_FLOAT_EQ(bad.badTime, 0.0f);
}

TEST(ConnectionBandwidth, ThrottleFollowsWhatTheAllowanceCarries) {
    ConnectionBandwidth b = Started();
    b.bytesOffered = 2000;
    b.Update(1.0f / 30.0f, kNetStatusGood);
    // f is about 0.5632 with the allowance of that frame.
    EXPECT_NEAR(b.throttle, 0.9854f, 0.0005f);
    const float before = b.maxBps;
    EXPECT_EQ(b.Update(1.0f / 30.0f, kNetStatusDead), -1);  // nothing offered
    EXPECT_FLOAT_EQ(b.throttle, 1.0f);
    EXPECT_FLOAT_EQ(b.maxBps, before);
}

TEST(ConnectionBandwidth, LocalConnectionComesDownToTheUpperBound) {
    ConnectionBandwidth b = Started(true);
    EXPECT_FLOAT_EQ(b.maxBps, 13107200.0f);
    b.bytesOffered = 10;
    EXPECT_EQ(b.Update(0.01f, kNetStatusGood), 65536);
}

TEST(ConnectionBandwidth, BoundsInTheWrongOrderAreTakenInOrder) {
    gMinClientBps.Set(65536.0f);
    gMaxClientBps.Set(2048.0f);
    ConnectionBandwidth b = Started();
    b.bytesOffered = 10;
    b.Update(5.0f, kNetStatusNoResponse);
    EXPECT_FLOAT_EQ(b.maxBps, 2048.0f);
    gMinClientBps.Set(2048.0f);
    gMaxClientBps.Set(65536.0f);
}

TEST(ConnectionBandwidth, DriverTakesTheAllowance) {
    MemoryWire wire;
    MemoryNetDriver driver(wire, "10.0.0.1:5000");
    driver.Open("", 0);
    NetAddress peer;
    peer.Parse("10.0.0.2:6000", NetAddressLookup::kNoNameLookup);
    const int32 id = driver.FindOrCreateConnection(peer);
    ConnectionBandwidth b = Started();
    b.bytesOffered = 500;
    b.Update(0.5f, driver, id);  // 33,792 + 63,488 / 30 * 0.5
    EXPECT_EQ(driver.GetConnectionRecord(id)->maxBps, 34850u);
    driver.CloseConnection(id, false);
    b.bytesOffered = 500;
    b.Update(0.5f, driver, id);  // dead: down, but the driver keeps its figure
    EXPECT_EQ(driver.GetConnectionRecord(id)->maxBps, 34850u);
}

}  // namespace
