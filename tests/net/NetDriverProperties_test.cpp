#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "net/UDPDriver.h"
#include "support/NamedValueArchive.h"

namespace {

TEST(NetDriverProperties, SavedByNameAndLoadedInsideTheirRanges) {
    UDPDriver source;
    source.mSimPacketLoss = 0.25f;
    source.mLoopbackOnly = true;
    NamedValueArchive saved(kArchiveSave);
    source.SerializeProperties(saved);
    for (const char* name : {"SimPacketLoss", "SimLatency", "ReliableResendTimeout", "UnreliableAckTimeout", "KeepAliveTime",
                             "LoopbackOnly"})
        EXPECT_EQ(saved.mValues.count(name), 1u) << name;

    struct Case {
        const char* name;
        float loaded;
        float expected;
        float UDPDriver::*member;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"SimPacketLoss", 0.5f, 0.5f, &UDPDriver::mSimPacketLoss},
        {"SimPacketLoss", 3.0f, 0.9f, &UDPDriver::mSimPacketLoss},
        {"SimLatency", -1.0f, 0.0f, &UDPDriver::mSimLatency},
        {"ReliableResendTimeout", 0.1f, 1.0f, &UDPDriver::mReliableResendTimeout},
        {"UnreliableAckTimeout", 1e9f, 600.0f, &UDPDriver::mUnreliableAckTimeout},
        {"KeepAliveTime", nan, 0.0f, &UDPDriver::mKeepAliveTime},
        {"ReliableResendTimeout", nan, 2.0f, &UDPDriver::mReliableResendTimeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamedValueArchive load(kArchiveLoad);
        load.mValues = saved.mValues;
        load.mValues[c.name] = std::to_string(c.loaded);
        if (std::isnan(c.loaded)) load.mValues[c.name] = "nan";
        UDPDriver driver;
        driver.SerializeProperties(load);
        EXPECT_EQ(driver.*c.member, c.expected);
        EXPECT_TRUE(driver.mLoopbackOnly);
    }
}

}  // namespace
