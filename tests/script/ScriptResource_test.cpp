// The Script resource: the source scan (arguments, functions, masks,
// requires), the cache record and its reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "script/ScriptArg.h"
#include "support/ScriptMgrFixture.h"
#include "types/MemoryArchive.h"

namespace {

std::string Describe(const ScriptArg& a) {
    char text[256];
    std::string value;
    const ScriptArgValue& v = a.mValue;
    switch (a.mArgType) {
        case AT_NUMBER: std::snprintf(text, sizeof text, "%g", double(v.mNumber)); value = text; break;
        case AT_BOOLEAN: value = v.mBoolean ? "true" : "false"; break;
        case AT_SYMBOL: value = v.mSymbol.GetText(); break;
        case AT_STRING: value = v.mString.CStr(); break;
        case AT_VECTOR:
            if (a.mTable) {
                for (const ScriptArgValue& e : a.mElements) {
                    std::snprintf(text, sizeof text, "(%g,%g,%g)", double(e.mVector.x), double(e.mVector.y),
                                  double(e.mVector.z));
                    value += text;
                }
            } else {
                std::snprintf(text, sizeof text, "(%g,%g,%g)", double(v.mVector.x), double(v.mVector.y),
                              double(v.mVector.z));
                value = text;
            }
            break;
        case AT_COLOR:
            std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", v.mColor.r, v.mColor.g, v.mColor.b, v.mColor.a);
            value = text;
            break;
        default: value = v.mReference.CStr(); break;
    }
    std::string out = std::string(a.mName.GetText()) + " " + GetScriptArgTypeName(a.mArgType) + (a.mTable ? "[]" : "") +
                      " " + value;
    if (!a.mComment.IsEmpty()) out += " '" + std::string(a.mComment.GetText()) + "'";
    return out;
}

std::string DescribeArgs(const Script& s) {
    std::string out;
    for (const ScriptArg& a : s.mArgs) out += (out.empty() ? "" : "; ") + Describe(a);
    return out;
}

std::string DescribeFunctions(const Script& s) {
    std::string out;
    for (Symbol f : s.mFunctions) out += (out.empty() ? "" : ",") + std::string(f.GetText());
    return out;
}

SmartPtr<Script> sRequired;
SmartPtr<Script> FindRequired(const String& path) {
    return path.EqualsCStr("/Weapons/Gun.lua") ? sRequired : SmartPtr<Script>();
}

}  // namespace

TEST(ScriptScan, DeclarationsFunctionsAndRequires) {
    RegisterScriptTypesOnce();
    sRequired = NewObject<Script>(Script::GetTypeDesc());
    sRequired->SetState(kResourceLoaded);
    Script::SetFinder(FindRequired);
    struct Case {
        const char* mName;
        const char* mSource;
        const char* mArgs;
        const char* mFunctions;
        size_t mDependencies;
    };
    const Case kCases[] = {
        {"number with trimmed comment", "Speed = 3.5   --  metres per second  \n", "Speed AT_NUMBER 3.5 'metres per second'",
         "", 0},
        {"local declares nothing", "local Speed = 3.5\n", "", "", 0},
        {"resources by name", "HitSound = Resource(\"/Sounds/Hit\")\nTarget = Resource(\"/Things/T\")\n",
         "HitSound AT_SOUND_RESOURCE /Sounds/Hit; Target AT_RESOURCE /Things/T", "", 0},
        {"weak resource", "Ref = WeakResource(\"/Things/T\")\n", "Ref AT_WEAK_RESOURCE /Things/T", "", 0},
        {"boolean and symbol", "Enabled = true\nTag = Symbol(\"Door\")\n", "Enabled AT_BOOLEAN true; Tag AT_SYMBOL Door",
         "", 0},
        {"colour", "Tint = Color(255, 128, 0)\n", "Tint AT_COLOR (255,128,0,255)", "", 0},
        {"table of vectors", "Points = {Vector(1,2,3), Vector(4,5,6)}\n", "Points AT_VECTOR[] (1,2,3)(4,5,6)", "", 0},
        {"preamble ends at the first function", "A = 1\nfunction Update(dt)\nend\nLate = 3\n", "A AT_NUMBER 1", "Update",
         0},
        {"function forms", "function Update(dt)\nend\nUpdate = function(dt) end\nlocal function Step()\nend\n", "",
         "Update,Update", 0},
        {"method and dotted names", "function Door:Open()\nend\nfunction M.Go()\nend\n", "", "Door:Open,M.Go", 0},
        {"no kind, no argument", "Name = Other\nEmpty = \n", "", "", 0},
        {"long comment over lines", "X = 1 --[[ a comment\nNotArg = 5\n]] Y = 2\n",
         "X AT_NUMBER 1 '[[ a comment'; Y AT_NUMBER 2", "",
         0},
        {"long comment closed on its line", "X = 1 --[[ c ]] + 1\n", "X AT_NUMBER 1 '[[ c ]] + 1'", "", 0},
        {"require", "require \"Weapons.Gun\"\nfunction F()\nend\n", "", "F", 1},
        {"require after the comment mark", "-- require \"Weapons.Gun\"\nx = 1 -- require \"Weapons.Gun\"\n",
         "x AT_NUMBER 1 'require \"Weapons.Gun\"'", "", 0},
        {"require of a missing script", "require \"Nowhere\"\n", "", "", 0},
        {"single quotes are not recognised", "require 'Weapons.Gun'\n", "", "", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        Script s;
        s.ScanSource(String(c.mSource));
        EXPECT_EQ(DescribeArgs(s), c.mArgs);
        EXPECT_EQ(DescribeFunctions(s), c.mFunctions);
        EXPECT_EQ(s.mFunctionArgMasks.Size(), s.mFunctions.Size());
        EXPECT_EQ(s.mDependencies.Size(), c.mDependencies);
    }
    Script::SetFinder(nullptr);
    sRequired.Reset();
}

TEST(ScriptScan, MasksFollowTheFunctionsAndWhatTheyCall) {
    Script s;
    s.ScanSource(String("Speed = 1\nRange = 2\nColour = 3\n"
                        "function Move()\n  Step(Speed)\nend\n"
                        "function Step(x)\n  return Range\nend\n"
                        "function Spawn()\n  RunChildScript(self, \"Move\")\nend\n"
                        "function Idle()\nend\n"));
    ASSERT_EQ(DescribeFunctions(s), "Move,Step,Spawn,Idle");
    EXPECT_EQ(s.GetFunctionArgMask(Symbol("Move")), 0b011u) << "Speed, and Range through Step";
    EXPECT_EQ(s.GetFunctionArgMask(Symbol("Step")), 0b010u);
    EXPECT_EQ(s.GetFunctionArgMask(Symbol("Spawn")), 0b011u) << "the child script's function counts";
    EXPECT_EQ(s.GetFunctionArgMask(Symbol("Idle")), 0u);
    EXPECT_EQ(s.GetFunctionArgMask(Symbol("Absent")), 0u);
}

// Call chains, cycles, names given twice and RunChildScript inside a cycle:
// a function's mask covers every argument it reaches through them.
TEST(ScriptScan, MasksFollowCallCyclesAndRepeatedNames) {
    struct MaskCase {
        const char* mName;
        const char* mSource;
        const char* mFunction;
        uint64 mMask;
    };
    const std::string args = "A = 1\nB = 2\nC = 3\nD = 4\n";
    const MaskCase kCases[] = {
        {"chain", "function F()\n G()\nend\nfunction G()\n H(A)\nend\nfunction H()\n return D\nend\n", "F", 0b1001},
        {"cycle", "function F()\n G(B)\nend\nfunction G()\n F(C)\nend\n", "G", 0b0110},
        {"cycle and a tail", "function F()\n G(B)\nend\nfunction G()\n F()\n H()\nend\nfunction H()\n return A\nend\n",
         "F", 0b0011},
        {"two scopes of one name reach each other", "function F()\n return A\nend\nfunction F()\n return B\nend\n", "F", 0b0011},
        {"a name calls every scope it names", "function F()\n G()\nend\nfunction G()\n return A\nend\n"
                                              "function G()\n return C\nend\n",
         "F", 0b0101},
        {"nested scopes count", "function F()\n if x then\n  for i = 1, 2 do\n   y = D\n  end\n else\n  z = B\n end\nend\n",
         "F", 0b1010},
        {"child script in a cycle", "function F()\n G()\nend\nfunction G()\n F()\n RunChildScript(self, \"H\")\nend\n"
                                    "function H()\n return C\nend\n",
         "F", 0b0100},
        {"child script named by an argument", "function F()\n RunChildScript(self, \"D\")\nend\n", "F", 0b1000},
        {"local functions are reached too", "function F()\n Step()\nend\nlocal function Step()\n return A\nend\n", "F",
         0b0001},
        {"a function inside a block has no top scope: every argument", "if A then\n function F()\n  return B\n end\nend\n",
         "F", 0b1111},
    };
    for (const MaskCase& c : kCases) {
        SCOPED_TRACE(c.mName);
        Script s;
        s.ScanSource(String((args + c.mSource).c_str()));
        ASSERT_EQ(s.mArgs.Size(), 4u);
        ASSERT_TRUE(s.DeclaresFunction(Symbol(c.mFunction)));
        EXPECT_EQ(s.GetFunctionArgMask(Symbol(c.mFunction)), c.mMask);
    }
}

// Deeply nested sources: the scan neither recurses on the depth nor tears
// its scopes down recursively; the compile then refuses the nesting.
TEST(ScriptScan, DeepNestingIsScannedWithoutRecursion) {
    for (const char* opening : {"function Main()\n", ""}) {
        SCOPED_TRACE(opening);
        const int depth = *opening ? 200000 : 300000;
        std::string source = std::string("A = 1\n") + opening;
        source.reserve(source.size() + size_t(depth) * 16);
        for (int i = 0; i < depth; ++i) source += "if A then\n";
        for (int i = 0; i < depth; ++i) source += "end\n";
        if (*opening) source += "end\n";
        Script s;
        s.ScanSource(String(source.c_str(), uint32(source.size())));
        EXPECT_EQ(s.mArgs.Size(), 1u);
        EXPECT_EQ(s.GetFunctionArgMask(Symbol("Main")), *opening ? 1u : 0u);
    }
}

TEST(ScriptScan, ArgumentsPastTheSixtyFourthGetNoMaskBit) {
    std::string source;
    for (int i = 0; i < 70; ++i) source += "A" + std::to_string(i) + " = 1\n";
    source += "function F()\n";
    for (int i = 0; i < 70; ++i) source += "  x = A" + std::to_string(i) + "\n";
    source += "end\n";
    Script s;
    s.ScanSource(String(source.c_str()));
    ASSERT_EQ(s.mArgs.Size(), 70u);
    EXPECT_EQ(s.GetFunctionArgMask(Symbol("F")), ~uint64(0));
}

TEST(ScriptScan, LinePieces) {
    bool inLong = false;
    EXPECT_STREQ(StripLuaComments(String("a = 1 -- c"), inLong).CStr(), "a = 1 ");
    EXPECT_STREQ(StripLuaComments(String("a --[[ x"), inLong).CStr(), "a ");
    EXPECT_TRUE(inLong);
    EXPECT_STREQ(StripLuaComments(String("still"), inLong).CStr(), "");
    EXPECT_STREQ(StripLuaComments(String("x ]] b -- c"), inLong).CStr(), " b ");
    EXPECT_FALSE(inLong);
    EXPECT_STREQ(SourceLineFunctionName(String("local f = function() end")).CStr(), "f");
    EXPECT_STREQ(SourceLineFunctionName(String("x(function() end)")).CStr(), "");
    EXPECT_STREQ(SourceLineFunctionName(String("function")).CStr(), "");
    EXPECT_EQ(ResourceKindFromName(String("BigExplosionMESH")), AT_MESH_RESOURCE);
    EXPECT_EQ(ResourceKindFromName(String("IntroMovie")), AT_FLASH_RESOURCE);
    EXPECT_EQ(ResourceKindFromName(String("WalkAnim")), AT_ANIMATION_RESOURCE);
    EXPECT_STREQ(RequirePathOfLine(String("local g = require \"A.B.C\"")).CStr(), "/A/B/C.lua");
}

// ---- the cache record ----

using ScriptRecordTest = ScriptMgrFixture;

namespace {

bool ReadRecord(Script& into, const ByteBuffer& bytes) {
    MemoryArchive reader;
    reader.BeginRead(0, &bytes);
    return into.SerializeCacheHeader(reader);
}

}  // namespace

TEST_F(ScriptRecordTest, VersionIsFiftyEight) {
    Script s;
    EXPECT_EQ(s.GetVersion(), 58u);
    EXPECT_EQ(s.GetLoadPriority(), 10);
}

TEST_F(ScriptRecordTest, PlatformRecordsDifferOnlyInTheSource) {
    const std::string source = "Speed = 2 -- fast\nPoints = {Vector(1,2,3)}\nfunction Go()\n  return Speed\nend\n";
    {
        std::FILE* f = std::fopen((mRoot.Path() + "Bot.lua").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(source.c_str(), f);
        std::fclose(f);
    }
    SmartPtr<Script> s = NewObject<Script>(Script::GetTypeDesc());
    s->SetSourcePath(String("/Bot.lua"));
    MemoryArchive first, second;
    first.BeginWrite(0);
    second.BeginWrite(0);
    CacheHeaderWriters writers;
    writers.mArchives[0] = &first;
    writers.mArchives[3] = &second;
    ASSERT_TRUE(s->WriteCacheHeaders(writers));

    Script a, b;
    ASSERT_TRUE(ReadRecord(a, first.mBytes));
    ASSERT_TRUE(ReadRecord(b, second.mBytes));
    EXPECT_STREQ(a.mSource.CStr(), source.c_str());
    EXPECT_TRUE(b.mSource.IsEmpty());
    EXPECT_EQ(DescribeArgs(a), "Speed AT_NUMBER 2 'fast'; Points AT_VECTOR[] (1,2,3)");
    EXPECT_EQ(DescribeArgs(a), DescribeArgs(b));
    EXPECT_EQ(DescribeFunctions(a), "Go");
    EXPECT_EQ(DescribeFunctions(a), DescribeFunctions(b));
    EXPECT_EQ(a.mFunctionArgMasks[0], b.mFunctionArgMasks[0]);
    ASSERT_GT(a.mBytecode.Size(), 12u);
    ASSERT_EQ(a.mBytecode.Size(), b.mBytecode.Size());
    EXPECT_EQ(0, std::memcmp(a.mBytecode.Data(), b.mBytecode.Data(), a.mBytecode.Size()));
    EXPECT_EQ(a.mBytecodeSize, int32(a.mBytecode.Size()));
    // The compile report of the build reached the stack file.
    EXPECT_NE(ReadRootFile(LuaDebugger::kStackFile).find(">Compile succeeded: "), std::string::npos);
}

TEST_F(ScriptRecordTest, DamagedRecordsAreRefused) {
    SmartPtr<Script> s = MakeScript("/Rec.lua", "Speed = 2\nfunction Go()\n  return Speed\nend\n", false);
    MemoryArchive writer;
    writer.BeginWrite(0);
    ASSERT_TRUE(s->SerializeCacheHeader(writer));
    const ByteBuffer& good = writer.mBytes;
    // Every cut short record is refused and leaves no half-read chunk.
    for (size_t n = 0; n < good.Size(); ++n) {
        ByteBuffer cut(good.Data(), n);
        Script t;
        EXPECT_FALSE(ReadRecord(t, cut)) << "cut at " << n;
        EXPECT_EQ(size_t(t.mBytecodeSize), t.mBytecode.Size());
    }
    Script whole;
    EXPECT_TRUE(ReadRecord(whole, good));
    // A chunk size larger than the record is refused without a large allocation.
    ByteBuffer lying(good.Data(), good.Size());
    const size_t sizeAt = good.Size() - s->mBytecode.Size() - 4;
    const uint32 huge = 0x7FFFFFF0u;
    std::memcpy(lying.Data() + sizeAt, &huge, 4);
    Script t;
    EXPECT_FALSE(ReadRecord(t, lying));
    EXPECT_TRUE(t.mBytecode.IsEmpty());
    // A record of another version reads as outdated.
    ByteBuffer old(good.Data(), good.Size());
    const uint32 otherVersion = 57;
    std::memcpy(old.Data(), &otherVersion, 4);
    Script u;
    EXPECT_FALSE(ReadRecord(u, old));
}

TEST_F(ScriptRecordTest, RequireCyclesEndAtTheScriptOnThePath) {
    SmartPtr<Script> a = MakeScript("/CycA.lua", "function F()\nend\n", false);
    SmartPtr<Script> b = MakeScript("/CycB.lua", "function G()\nend\n", false);
    a->mDependencies.PushBack(b);
    b->mDependencies.PushBack(a);
    EXPECT_TRUE(a->AreRequiresLoaded());
    b->SetState(kResourceFailed);
    EXPECT_FALSE(a->AreRequiresLoaded());
    // Break the cycle so both can go.
    a->mDependencies.Clear();
    b->mDependencies.Clear();
}
