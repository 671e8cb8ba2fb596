// Applies arbitrary bytes as property text to a record of every value kind
// (nested records and lists included), strictly and leniently, and checks
// that the reader reports every problem it flags and reads the same text
// the same way twice. The same bytes are also read into the physics
// descriptions (behaviours, attributes, materials, debug options, scene
// descriptions), whose loading works out values of its own.
#include <cstddef>
#include <cstdint>

#include "Base/Math/MathTypes.h"
#include "Base/Math/Quaternion.h"
#include "Base/Math/Vector.h"
#include "physics/PhysicsEntityDesc.h"
#include "physics/PhysicsMgrDesc.h"
#include "physics/descriptors/Attributes.h"
#include "physics/descriptors/DebugRenderOptions.h"
#include "physics/descriptors/PhysicsMaterial.h"
#include "types/PropertyTextReader.h"
#include "types/Serializers.h"

namespace {

struct Leaf {
    int32 mCount = 0;
    String mLabel;
    Array<float> mValues;
    void Serialize(Archive& ar) {
        NS_PROPERTY(ar, mCount, "");
        NS_PROPERTY(ar, mLabel, "");
        NS_PROPERTY(ar, mValues, "", PropRange(-5.0f, 5.0f));
    }
};

struct Node {
    int8 mSmall = 0;
    uint8 mByte = 0;
    int16 mShort = 0;
    uint16 mWord = 0;
    int32 mInt = 0;
    uint32 mUInt = 0;
    int64 mBig = 0;
    uint64 mHuge = 0;
    bool mFlag = false;
    float mF = 0;
    String mName;
    Symbol mSym;
    int32 mKind = 0;
    Color mTint;
    Vector mPos;
    Vector3 mDir{0, 0, 0};
    Quaternion mRot;
    Euler mAngles;
    Range mDelay;
    ScopedPath mPath;
    ScopedName mInst;
    Array<Symbol> mTags;
    Array<int32> mList;
    Array<Vector> mPoints;
    Array<Leaf> mLeaves;
    Array<Node> mChildren;
    int32 mDepth = 0;

    void SerializeProperties(Archive& ar) {
        NS_PROPERTY(ar, mSmall, "");
        NS_PROPERTY(ar, mByte, "", PropRange(2, 200));
        NS_PROPERTY(ar, mShort, "");
        NS_PROPERTY(ar, mWord, "");
        NS_PROPERTY(ar, mInt, "", PropRange(-1e12f, 1e12f));
        NS_PROPERTY(ar, mUInt, "");
        NS_PROPERTY(ar, mBig, "");
        NS_PROPERTY(ar, mHuge, "");
        NS_PROPERTY(ar, mFlag, "");
        NS_PROPERTY(ar, mF, "", PropRange(0, 10));
        NS_PROPERTY(ar, mName, "");
        NS_PROPERTY(ar, mSym, "");
        NS_PROPERTY(ar, mKind, "", PropEnum("K_A, K_B ,K_C"));
        NS_PROPERTY(ar, mTint, "");
        NS_PROPERTY(ar, mPos, "");
        NS_PROPERTY(ar, mDir, "");
        NS_PROPERTY(ar, mRot, "");
        NS_PROPERTY(ar, mAngles, "");
        NS_PROPERTY(ar, mDelay, "");
        NS_PROPERTY(ar, mPath, "");
        NS_PROPERTY(ar, mInst, "");
        NS_PROPERTY(ar, mTags, "");
        NS_PROPERTY(ar, mList, "");
        NS_PROPERTY(ar, mPoints, "");
        static PropertyDecl leaves = {PropertyDecl::kPlainName, "Leaves", ""};
        ar.SetPropertyName(&leaves);
        SerializeRecordArray2(ar, mLeaves, true);
        // Children nest as deep as the text does, and no deeper.
        static PropertyDecl children = {PropertyDecl::kPlainName, "Children", ""};
        ar.SetPropertyName(&children);
        SerializeArray(ar, mChildren, true, [this](Archive& a, Node& child) {
            child.mDepth = mDepth + 1;
            if (child.mDepth < 64) child.SerializeProperties(a);
        });
        ar.mBlocks.PushBack(ArchiveBlock{"mPrefix", false});
        NS_PROPERTY(ar, mInt, "");
        ar.mBlocks.PopBack();
    }
};

void ReadOnce(const String& text, uint32 options, uint32& messages, int32& error) {
    PropertyTextReader reader;
    reader.Begin(text, options);
    Node node;
    node.SerializeProperties(reader);
    Array<PropertyTextReader::Entry> entries;
    reader.GetEntries(entries);
    String name, value;
    for (const PropertyTextReader::Entry& e : entries) GetEntryText(e, name, value);
    reader.GetEntry(0, name, value);
    reader.HasUnreadEntries();
    reader.Finish();
    messages = reader.GetMessageCount();
    error = reader.GetError();
    // Every problem is a message, and every message leaves its mark.
    if ((messages == 0) != (error == kArchiveOk)) __builtin_trap();
    if (reader.GetMessages().Size() > PropertyTextReader::kMaxMessages) __builtin_trap();
}

// Reads the text into a fresh object of the class; the reader's own checks
// as above.
template <class T>
SmartPtr<T> ReadPhysicsDescription(const String& text) {
    SmartPtr<T> object = NewObject<T>(T::GetTypeDesc());
    PropertyTextReader reader;
    reader.Begin(text, PTF_LENIENT);
    SerializeObject(object.Get(), reader, false);
    reader.Finish();
    if ((reader.GetMessageCount() == 0) != (reader.GetError() == kArchiveOk)) __builtin_trap();
    return object;
}

void ReadPhysicsDescriptions(const String& text) {
    // A contact filter's pair flags always follow its three switches.
    SmartPtr<ContactFilter> filter = ReadPhysicsDescription<ContactFilter>(text);
    const uint32 want = (!filter->mAllowStart && !filter->mAllowEnd && !filter->mAllowTouch)
                            ? ContactFilter::kIgnorePair
                            : (filter->mAllowStart ? 2u : 0u) | (filter->mAllowEnd ? 4u : 0u) |
                                  (filter->mAllowTouch ? 8u : 0u);
    if (filter->mPairFlags != want) __builtin_trap();
    // Whatever a controller's attributes say, its capsule has a size.
    SmartPtr<ControllerAttribs> controller = ReadPhysicsDescription<ControllerAttribs>(text);
    float radius = 0, height = 0;
    controller->GetCapsuleSize(radius, height);
    if (!(radius >= 0.01f) || !(height >= 0.01f)) __builtin_trap();
    ReadPhysicsDescription<CollisionAttribs>(text);
    ReadPhysicsDescription<PhysicsMaterial>(text);
    ReadPhysicsDescription<DebugRenderOptions>(text);
    SmartPtr<PhysicsBehavior> behavior = ReadPhysicsDescription<PhysicsBehavior>(text);
    behavior->IsStatic();
    behavior->IsFlyer();
    ReadPhysicsDescription<PhysicsMgrDesc>(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const String text(reinterpret_cast<const char*>(data), uint32(size));

    uint32 strictMessages = 0, again = 0;
    int32 strictError = 0, againError = 0;
    ReadOnce(text, 0, strictMessages, strictError);
    ReadOnce(text, 0, again, againError);
    if (strictMessages != again || strictError != againError) __builtin_trap();
    uint32 lenientMessages = 0;
    int32 lenientError = 0;
    ReadOnce(text, PTF_LENIENT, lenientMessages, lenientError);
    // Leniency only ever removes messages.
    if (lenientMessages > strictMessages) __builtin_trap();

    // The annotated-description helpers on the same bytes.
    String head, body, tail;
    SplitAnnotatedHeader(text, head, body, tail);
    int32 position = 0, mark = 0;
    String field;
    for (int32 i = 0; i < 64 && position >= 0; ++i) NextAnnotatedField(body, position, field, mark);
    FindUnquoted(0, text, '=');

    ReadPhysicsDescriptions(text);
    return 0;
}
