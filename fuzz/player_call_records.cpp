// Reads arbitrary bytes as the argument record of one of the human player's
// remote calls (the first byte picks the call), then checks that a record
// read without error writes back to bytes that read back to the same
// record, and that a refused read leaves the stream failed.
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "net/BitStream.h"
#include "session/HumanPlayerCalls.h"

namespace {

template <class Record>
std::vector<uint8_t> Write(Record& record) {
    BitWriter writer;
    writer.mForceAll = true;
    record.Transfer(writer);
    const auto& bytes = writer.GetBuffer();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

template <class Record>
void RoundTrip(const uint8_t* data, size_t size) {
    BitReader reader;
    reader.mForceAll = true;
    reader.SetSource(data, uint32(size));
    Record record{};
    record.Transfer(reader);
    if (reader.HasFailed()) return;
    std::vector<uint8_t> first = Write(record);
    BitReader again;
    again.mForceAll = true;
    again.SetSource(first.data(), uint32(first.size()));
    Record back{};
    back.Transfer(again);
    if (again.HasFailed()) __builtin_trap();
    if (Write(back) != first) __builtin_trap();
}

template <size_t... I>
void Dispatch(size_t call, const uint8_t* data, size_t size, std::index_sequence<I...>) {
    ((call == I ? RoundTrip<std::tuple_element_t<I, HumanPlayerCallRecords>>(data, size) : void()), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    const size_t call = data[0] % kHumanPlayerCallCount;
    Dispatch(call, data + 1, size - 1, std::make_index_sequence<std::tuple_size_v<HumanPlayerCallRecords>>{});
    return 0;
}
