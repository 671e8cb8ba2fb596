#include "net/DemoDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "../support/TempFolder.h"

namespace {

// Appends one record to a demo file's bytes.
void AppendDemoRecord(std::vector<uint8>& file, float time, const std::vector<uint8>& payload,
                      uint32 lengthField = 0xFFFFFFFFu, Vector position = Vector()) {
    DemoRecordHeader header;
    header.mPosition = position;
    header.mTime = time;
    header.mLength = lengthField == 0xFFFFFFFFu ? uint32(payload.size()) : lengthField;
    uint8 bytes[DemoRecordHeader::kSize];
    header.Write(bytes);
    file.insert(file.end(), bytes, bytes + sizeof(bytes));
    file.insert(file.end(), payload.begin(), payload.end());
}

class DemoDriverTest : public ::testing::Test {
protected:
    String WriteDemo(const std::vector<uint8>& bytes) {
        const std::string path = folder.Path() + "Test.dem";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
        return String(path.c_str());
    }
    std::vector<uint8> ReadDemo(const String& path) {
        std::ifstream file(path.CStr(), std::ios::binary);
        return std::vector<uint8>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // A player of the file, with its socket open.
    void StartPlayer(DemoDriver& driver, const std::vector<uint8>& bytes) {
        String error;
        ASSERT_TRUE(driver.StartPlayback(WriteDemo(bytes), error)) << error.CStr();
        ASSERT_TRUE(driver.OpenClientSocket(0, 0));
    }

    TempFolder folder;
};

TEST_F(DemoDriverTest, RecordingEndsWithTheEndRecord) {
    const String path = String(folder.Path().c_str()) + "Rec/Test.dem";
    {
        DemoDriver driver;
        String error;
        ASSERT_TRUE(driver.StartRecording(path, error)) << error.CStr();
        Matrix44 camera = Matrix44::FromQuaternion(Vector(1.0f, 2.0f, 3.0f, 1.0f), Quaternion());
        driver.SyncCamera(camera);
        ASSERT_TRUE(driver.OpenClientSocket(0, 0));
        driver.Update(0.25f);
        const uint8 datagram[3] = {7, 8, 9};
        driver.WriteRecord(datagram, 3);
        EXPECT_EQ(driver.SendTo(0, NetAddress(), datagram, 3), 0) << "sends nothing, reports success";
    }  // the destructor closes the recording
    const std::vector<uint8> bytes = ReadDemo(path);
    ASSERT_EQ(bytes.size(), 48u + 3u + 48u);
    const uint8 recordTime[4] = {0x00, 0x00, 0x80, 0x3E};  // 0.25
    EXPECT_EQ(std::vector<uint8>(bytes.begin() + 32, bytes.begin() + 36), std::vector<uint8>(recordTime, recordTime + 4));
    EXPECT_EQ(bytes[36], 3);
    EXPECT_EQ(bytes[48], 7);
    const uint8 position[4] = {0x00, 0x00, 0x80, 0x3F};  // x = 1
    EXPECT_EQ(std::vector<uint8>(bytes.begin(), bytes.begin() + 4), std::vector<uint8>(position, position + 4));
    // The end record: 48 bytes, time -1, length 0, reserved zero.
    const uint8* end = bytes.data() + 51;
    const uint8 minusOne[4] = {0x00, 0x00, 0x80, 0xBF};
    EXPECT_EQ(std::vector<uint8>(end + 32, end + 36), std::vector<uint8>(minusOne, minusOne + 4));
    for (int i = 36; i < 48; ++i) EXPECT_EQ(end[i], 0) << "byte " << i;
}

TEST_F(DemoDriverTest, DatagramsArriveInTheFrameTheirTimeComes) {
    std::vector<uint8> bytes;
    AppendDemoRecord(bytes, 0.5f, {1, 2});
    AppendDemoRecord(bytes, 0.5f, {3});
    AppendDemoRecord(bytes, 2.0f, {4});
    AppendDemoRecord(bytes, -1.0f, {});
    DemoDriver driver;
    StartPlayer(driver, bytes);
    const struct {
        float dt;
        uint32 delivered;
    } frames[] = {{0.25f, 0}, {0.2f, 0}, {0.1f, 2}, {1.0f, 2}, {0.4f, 2}, {0.1f, 3}};
    for (const auto& frame : frames) {
        driver.Update(frame.dt);
        EXPECT_EQ(driver.GetDeliveredCount(), frame.delivered) << "at clock " << driver.GetClock();
    }
    EXPECT_TRUE(driver.IsPlaybackOver());
}

TEST_F(DemoDriverTest, BadFilesEndThePlayback) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<uint8> bytes;
        uint32 delivered;
    };
    std::vector<Case> cases;
    {
        Case c{"only the end record", {}, 0};
        AppendDemoRecord(c.bytes, -1.0f, {});
        cases.push_back(c);
    }
    {
        Case c{"no end record", {}, 1};
        AppendDemoRecord(c.bytes, 0.0f, {1});
        cases.push_back(c);
    }
    {
        Case c{"longer than a datagram", {}, 1};
        AppendDemoRecord(c.bytes, 0.0f, {1});
        AppendDemoRecord(c.bytes, 0.0f, std::vector<uint8>(1401, 5));
        AppendDemoRecord(c.bytes, 0.0f, {2});
        cases.push_back(c);
    }
    {
        Case c{"time not a number", {}, 0};
        AppendDemoRecord(c.bytes, nan, {1});
        AppendDemoRecord(c.bytes, 0.0f, {2});
        cases.push_back(c);
    }
    {
        Case c{"camera not finite", {}, 0};
        AppendDemoRecord(c.bytes, 0.0f, {1}, 0xFFFFFFFFu, Vector(std::numeric_limits<float>::infinity(), 0, 0, 0));
        cases.push_back(c);
    }
    {
        Case c{"payload cut short", {}, 1};
        AppendDemoRecord(c.bytes, 0.0f, {1});
        AppendDemoRecord(c.bytes, 0.0f, {2, 3}, 40);
        cases.push_back(c);
    }
    {
        Case c{"header cut short", {}, 1};
        AppendDemoRecord(c.bytes, 0.0f, {1});
        c.bytes.insert(c.bytes.end(), 20, 0);
        cases.push_back(c);
    }
    {
        Case c{"empty record other than the end is skipped", {}, 1};
        AppendDemoRecord(c.bytes, 0.0f, {});
        AppendDemoRecord(c.bytes, 0.0f, {1});
        AppendDemoRecord(c.bytes, -1.0f, {});
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoDriver driver;
        StartPlayer(driver, c.bytes);
        driver.Update(1.0f);
        driver.Update(1.0f);
        EXPECT_EQ(driver.GetDeliveredCount(), c.delivered);
        EXPECT_TRUE(driver.IsPlaybackOver());
    }
}

TEST_F(DemoDriverTest, CameraFollowsTheRecordedPathWithoutOvershoot) {
    std::vector<uint8> bytes;
    AppendDemoRecord(bytes, 0.0f, {1}, 0xFFFFFFFFu, Vector(30.0f, 0.0f, 0.0f, 0.0f));
    AppendDemoRecord(bytes, 100.0f, {2});
    DemoDriver driver;
    StartPlayer(driver, bytes);
    driver.Update(0.0f);  // delivers the first record: the camera target is x = 30
    driver.Update(1.0f / 30.0f);
    EXPECT_NEAR(driver.GetSmoothedPosition().x, 30.0f * 8.0f / 30.0f, 1e-4f) << "about 27% of the way per frame";
    driver.Update(0.5f);  // a long frame reaches the target, never past it
    EXPECT_NEAR(driver.GetSmoothedPosition().x, 30.0f, 1e-4f);
    Matrix44 camera;
    driver.SyncCamera(camera);
    EXPECT_NEAR(camera.GetTranslation().x, 30.0f, 1e-4f);
}

}  // namespace
