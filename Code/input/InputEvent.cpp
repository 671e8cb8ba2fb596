// Stored forms of the input event.
#include "input/InputEvent.h"

#include <algorithm>
#include <cmath>

#include "types/Archive.h"
#include "types/ObjectTypeRegistry.h"
#include "types/Serializers.h"

bool InputValueIs(float a, float b) {
    float scale = std::max({1.0f, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-6f * scale;
}

void InputEvent::Serialize(Archive& archive) {
    static PropertyDecl sType = {PropertyDecl::kMemberName, "event.mType", "Input Type of Input Code"};
    static PropertyDecl sName = {PropertyDecl::kPlainName, "inputName", "Text Name of Input Code"};
    static PropertyDecl sData = {PropertyDecl::kMemberName, "event.mData",
                                 "Raw Input Data associated with Input Event"};
    static PropertyDecl sCommand = {PropertyDecl::kMemberName, "event.mCommand",
                                    "Tool Menu Command associated with Input Event"};
    archive.SetPropertyName(&sType);
    archive.SerializeInt32(mType);

    String name(archive.IsSaving() ? GetInputActionEnumName(mAction) : "");
    archive.SetPropertyName(&sName);
    uint32 mark = archive.RefusedMark();
    archive.SerializeString(name);
    if (archive.IsLoading() && archive.LoadDelivered(mark)) {
        InputAction action = kActionNotMapped;
        mAction = FindInputAction(name, action) ? action : kActionNotMapped;
    }

    archive.SetPropertyName(&sData);
    archive.SerializeFloat(mData);

    if (mAction == kActionToolMenuInput) {
        ObjectType* type = mCommand ? mCommand->GetType() : nullptr;
        archive.SetPropertyName(&sCommand);
        uint32 commandMark = archive.RefusedMark();
        SerializeTypePtr(archive, type, ToolMenuCommand::GetTypeDesc());
        if (archive.IsLoading() && archive.LoadDelivered(commandMark)) mCommand = CreateInstanceOf<ToolMenuCommand>(type);
    }
}

void InputBitStream::SerializeBits(uint32& value, uint32 bits) {
    if (mReading) {
        uint32 v = 0;
        for (uint32 i = 0; i < bits; ++i) {
            uint32 byte = mCursor >> 3;
            uint32 bit = 0;
            if (byte < mBytes.size())
                bit = (mBytes[byte] >> (mCursor & 7)) & 1u;
            else
                mOverrun = true;
            v |= bit << i;
            ++mCursor;
        }
        value = v;
        return;
    }
    for (uint32 i = 0; i < bits; ++i) {
        if ((mBitCount >> 3) >= mBytes.size()) mBytes.push_back(0);
        if ((value >> i) & 1u) mBytes[mBitCount >> 3] |= uint8(1u << (mBitCount & 7));
        ++mBitCount;
    }
}

void InputBitStream::SerializeBool(bool& value) {
    uint32 v = value ? 1u : 0u;
    SerializeBits(v, 1);
    value = v != 0;
}

void InputBitStream::SerializeFloat(float& value) {
    uint32 bits;
    std::memcpy(&bits, &value, 4);
    SerializeBits(bits, 32);
    std::memcpy(&value, &bits, 4);
}

void WriteInputEventBits(InputBitStream& stream, InputEvent& event) {
    uint32 action = uint32(event.mAction) & 0xFFu;
    stream.SerializeBits(action, 8);
    event.mAction = InputAction(action);

    bool isZero = InputValueIs(event.mData, 0.0f);
    bool isOne = InputValueIs(event.mData, 1.0f);
    bool unit = isZero || isOne;
    stream.SerializeBool(unit);
    if (unit) {
        stream.SerializeBool(isOne);
        event.mData = isOne ? 1.0f : 0.0f;
    } else {
        stream.SerializeFloat(event.mData);
    }
    bool synthetic = event.mSynthetic != 0;
    stream.SerializeBool(synthetic);
    event.mSynthetic = synthetic ? 1 : 0;
}
