#pragma once
// PropertyTextWriter: the Archive in save mode that turns the calls of an
// object's SerializeProperties into property text (types/PropertyText.h):
//
//     PropertyTextWriter writer(PTF_WRITE_ALL | PTF_PRETTY);
//     writer.Begin();
//     object->SerializeProperties(writer);
//     writer.Finish();
//     const String& text = writer.GetText();
//
// Layouts (options, bits 0 to 2; higher bits are carried for callers and
// have no effect here):
//
//   PTF_WRITE_ALL  write even inside a quiet region (PushQuiet ... PopQuiet);
//                  without it a quiet region writes nothing, though the
//                  writer still follows the structure so the text stays
//                  well formed afterwards.
//   PTF_PRETTY     four spaces of indentation per depth; object values and
//                  list elements on lines of their own:
//                      Count=-5
//                      Name="a b"
//                      Tags={
//                          x,
//                          y
//                      }
//                      Pos={1,2,3}
//                  Without it lists stay on one line (Tags={x,y}) and object
//                  values hold their properties without indentation; every
//                  property still ends its line.
//   PTF_ANNOTATE   the annotated description read by the editor and the
//                  console: after each name a header {"help"}kind|flags...,
//                  before each value a type mark (%i %u %g %b %s %S), and
//                  "#level=" / "#group=" lines where the edit level or the
//                  group changes:
//                      ShowInEditor{"Show this type in the editor"}0|0=%b1
//
// Compound values (colours, vectors, rotations, Euler angles, ranges) always
// stay on one line; a three-component vector writes three of the four floats
// the object serialises. Strings are quoted when they would not read back as
// they are (a line break included), 64-bit integers are written with all
// their digits, and floats as "%g" with magnitudes up to 1e-6 written "0".
//
// Begin does not clear the text: a second Begin ... Finish appends another
// document. The writer never fails; calls out of order give text that the
// reader reports.
#include "Base/InlineArray.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "types/Archive.h"
#include "types/PropertyText.h"

class PropertyTextWriter : public Archive {
public:
    explicit PropertyTextWriter(uint32 options = PTF_WRITE_ALL | PTF_PRETTY);
    ~PropertyTextWriter() override;
    PropertyTextWriter(const PropertyTextWriter&) = delete;
    PropertyTextWriter& operator=(const PropertyTextWriter&) = delete;

    // Opens a document: the root scope, the level stack {3}, the group stack
    // {("", 1)}. Text of an earlier document stays in front.
    void Begin();
    // Closes the document.
    void Finish();
    bool IsActive() const { return mActive; }

    String& GetText() { return mText; }
    // Empties the text but keeps its storage, for a writer that writes many
    // documents one after the other.
    void ClearText() {
        if (mText.IsBorrowed()) {
            mText.Clear();
            return;
        }
        mText.mLength = 0;
        mText.mData[0] = 0;
    }
    const String& GetText() const { return mText; }
    uint32 GetOptions() const { return mOptions; }

    // The info of the last completed top-level property (annotated layout
    // only; what EndPrototype hands back).
    const PropertyInfo& GetLastTopInfo() const { return mLastTopInfo; }

    // ---- Archive ----
    Archive& SerializeEnum(EnumValue& value) override;
    bool IsDescribing() const override;
    Archive& PushLevel(int32 level) override;
    Archive& SetLevel(int32 level) override;
    Archive& PopLevel() override;
    Archive& BeginGroup(const char* name, int32 number) override;
    Archive& EndGroup() override;
    Archive& PushQuiet() override;
    Archive& PopQuiet() override;
    bool HasValue() const override;
    Archive& SerializeArraySize(uint32& count) override;
    Archive& BeginBlock() override;
    Archive& EndBlock() override;
    Archive& SerializeBytes(void* data, uint32 size) override;
    Archive* GetPrototypeArchive() override;
    Archive& EndPrototype(PropertyInfo& info) override;
    Archive& SerializeColor(Color& color) override;
    Archive& SerializeInt64(int64& value) override;
    Archive& SerializeUInt64(uint64& value) override;
    Archive& SerializeFloat(float& value) override;
    Archive& SerializeBool(bool& value) override;
    Archive& SerializeInt8(int8& value) override;
    Archive& SerializeInt16(int16& value) override;
    Archive& SerializeInt32(int32& value) override;
    Archive& SerializeUInt8(uint8& value) override;
    Archive& SerializeUInt16(uint16& value) override;
    Archive& SerializeUInt32(uint32& value) override;
    Archive& SerializeString(String& value) override;
    // A type by its path (resource references); none writes an empty value.
    Archive& SerializeTypeRef(ObjectType*& type) override;
    Archive& SerializeSymbol(Symbol& value) override;
    Archive& SetPropertyName(PropertyDecl* decl) override;
    Archive& SetPropertyInfo(PropertyInfo* info) override;

private:
    enum ScopeType : uint8 {
        kScopeRoot,      // the document
        kScopeProperty,  // one named property (or a value of one)
        kScopeList,      // the elements of a list
        kScopeCompound,  // the components of a compound value, one line
        kScopeObject,    // the properties of an object value
    };

    // One open property, list, compound value or object body.
    struct Scope {
        ScopeType type = kScopeProperty;
        // The PropertyInfo in force.
        int32 kind = 0;
        int32 flags = 0;
        int32 fixedCount = 0;
        const ObjectType* refType = nullptr;
        int32 enumValue = -1;
        int32 enumCount = -1;
        const char* enumNames = nullptr;
        float min = PropertyInfo::kLowest;
        float max = PropertyInfo::kHighest;
        String text;                  // list element prototype (flag 0x01)
        const char* name = nullptr;   // mapped name still to be written, null once written
        const char* help = nullptr;   // annotated layout only
        int32 count = 1;              // values the object serialises here
        int32 limit = 1;              // values of those that are written
        int32 index = 0;              // values serialised so far
        int32 depth = 0;              // indentation depth
        bool multiLine = false;       // elements on lines of their own
        bool started = false;         // the value has begun (name written)

        void ResetInfo();
    };
    struct Group {
        const char* name;
        int32 number;
    };

    bool Writing() const { return (mOptions & PTF_WRITE_ALL) || mQuietDepth == 0; }
    bool Pretty() const { return (mOptions & PTF_PRETTY) != 0; }
    bool Annotating() const { return (mOptions & PTF_ANNOTATE) != 0; }
    Scope& Current() { return mScopes[mTop]; }
    Scope* Parent() { return mTop > 0 ? &mScopes[mTop - 1] : nullptr; }
    Scope& PushScope(int32 depth);
    void EnsureActive();

    // Appending to the text: room for n more bytes (grown geometrically),
    // then Commit of what was written there.
    char* Room(uint32 n) {
        if (mText.IsBorrowed() || uint64(mText.mLength) + n > mText.mCapacity) GrowText(n);
        return mText.mData + mText.mLength;
    }
    void Commit(uint32 n) {
        mText.mLength += n;
        mText.mData[mText.mLength] = 0;
    }
    void Put(const char* text, uint32 n);
    void PutChar(char c) {
        *Room(1) = c;
        Commit(1);
    }
    void PutCStr(const char* text);
    void PutSigned(int64 value);
    void PutUnsigned(uint64 value);
    void PutFloat(float value);
    void PutText(const char* text, uint32 n);  // a string value, quoted when needed
    void GrowText(uint32 n);
    void Indent(int32 depth);
    void WriteHeader(const Scope& scope);
    void WriteBlockPrefixes();
    void WriteLevelPragma();
    void WriteGroupPragma();
    void StartPragmaLine();
    void CopyInfo(const Scope& scope, PropertyInfo& info) const;

    // Every value runs through these two steps.
    void BeginValue();
    void EndValue();
    // BeginValue; true when the value text is to be written (then the type
    // mark, if any, has been written too).
    bool BeginTypedValue(char mark);
    Archive& WriteSigned(int64 value);
    Archive& WriteUnsigned(uint64 value);

    uint32 mOptions;
    String mText;
    int32 mQuietDepth = 0;
    bool mActive = false;
    InlineArray<Scope, 16> mScopes;  // entries are reused; [0, mTop] are open
    int32 mTop = -1;
    InlineArray<uint32, 16> mLevels;
    InlineArray<Group, 4> mGroups;
    PropertyTextWriter* mNested = nullptr;
    PropertyInfo mLastTopInfo;
    String mEnumName;  // scratch
};
