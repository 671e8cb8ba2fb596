// Plays an arbitrary demo file into a client's connection layer: a demo
// driver with a client socket and a connection to the recorded server (the
// all-zero address), its handlers counting events, updated frame by frame.
// Checks that no more datagrams are delivered than the file holds records
// and that the connection layer takes whatever the records hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "net/DemoDriver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static const std::string path = "/tmp/fuzz_demo_" + std::to_string(::getpid()) + ".dem";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    DemoDriver driver;
    String error;
    if (!driver.StartPlayback(String(path.c_str()), error)) return 0;
    if (!driver.OpenClientSocket(0, 0)) return 0;
    const int32 server = driver.GetConnection("0.0.0.0");
    driver.SetConnectionVerified(server);
    uint32 events = 0;
    driver.AddHandler([&events](const NetEvent&) { ++events; }, ~0, kNetAnyChannel);
    for (int frame = 0; frame < 64 && !driver.IsPlaybackOver(); ++frame) driver.Update(frame < 32 ? 0.25f : 1e30f);
    if (driver.GetDeliveredCount() > size / DemoRecordHeader::kSize) __builtin_trap();
    return 0;
}
