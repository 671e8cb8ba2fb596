// Precompiled chunks: the header, dump/load round trips, the other byte
// order, and refusal of foreign or damaged chunks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/ScriptTestState.h"

namespace {

int Append(lua_State*, const void* p, size_t sz, void* ud) {
    static_cast<std::string*>(ud)->append(static_cast<const char*>(p), sz);
    return 0;
}

std::string DumpTop(lua_State* L) {
    std::string out;
    EXPECT_EQ(lua_dump(L, Append, &out), 0);
    return out;
}

std::string Compile(lua_State* L, const char* src) {
    EXPECT_EQ(luaL_loadbuffer(L, src, strlen(src), "=chunk"), 0) << ValueText(L, -1);
    std::string bytes = DumpTop(L);
    lua_pop(L, 1);
    return bytes;
}

std::string Load(lua_State* L, const std::string& bytes) {
    if (luaL_loadbuffer(L, bytes.data(), bytes.size(), "=bin") != 0) {
        std::string msg = "error: " + ValueText(L, -1);
        lua_pop(L, 1);
        return msg;
    }
    return "ok";
}

// Rewrites a little-endian chunk with every multi-byte field reversed.
class Swapper {
public:
    explicit Swapper(const std::string& in) : mIn(in) {}
    std::string Run() {
        mOut = mIn.substr(0, 12);
        mOut[6] = 0;
        mPos = 12;
        Function();
        return mOut;
    }

private:
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(uint8_t(mIn[mPos + i])) << (8 * i);
        for (int i = 3; i >= 0; i--) mOut.push_back(mIn[mPos + i]);
        mPos += 4;
        return v;
    }
    void Byte() { mOut.push_back(mIn[mPos++]); }
    void String() {
        uint32_t n = U32();
        mOut.append(mIn, mPos, n);
        mPos += n;
    }
    void Function() {
        String();
        U32();
        U32();
        for (int i = 0; i < 4; i++) Byte();
        for (uint32_t n = U32(); n > 0; n--) U32();
        for (uint32_t n = U32(); n > 0; n--) {
            uint8_t t = uint8_t(mIn[mPos]);
            Byte();
            if (t == LUA_TBOOLEAN) Byte();
            else if (t == LUA_TNUMBER) U32();
            else if (t == LUA_TSTRING) String();
        }
        for (uint32_t n = U32(); n > 0; n--) Function();
        for (uint32_t n = U32(); n > 0; n--) U32();
        for (uint32_t n = U32(); n > 0; n--) {
            String();
            U32();
            U32();
        }
        for (uint32_t n = U32(); n > 0; n--) String();
    }
    const std::string& mIn;
    std::string mOut;
    size_t mPos = 0;
};

const char* kProgram =
    "local t = {} for i = 1, 10 do t[i] = i * 0.5 end "
    "local function sum(...) local s = 0 for _, v in ipairs({...}) do s = s + v end return s end "
    "local up = 'x' local f = function() return up .. 'y', true, nil end "
    "return sum(unpack and 0 or 1, t[10], 2.25), f()";

TEST(Chunks, HeaderDeclaresFourByteFieldsInLittleEndian) {
    ScriptTestState s;
    std::string bytes = Compile(s.L(), "return 1");
    const unsigned char expected[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00, 0x01, 0x04, 0x04, 0x04, 0x04, 0x00};
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 12), std::string(reinterpret_cast<const char*>(expected), 12));
}

TEST(Chunks, DumpLoadDumpGivesEqualBytesAndRunsTheSame) {
    ScriptTestState s;
    lua_State* L = s.L();
    std::string first = Compile(L, kProgram);
    ASSERT_EQ(Load(L, first), "ok");
    std::string second = DumpTop(L);
    EXPECT_EQ(first, second);
    EXPECT_EQ(s.Call(), "8.25,xy,true,nil");
    lua_pushnumber(L, 1);
    EXPECT_EQ(lua_dump(L, Append, &first), 1);  // not a script function
    lua_pop(L, 1);
}

TEST(Chunks, OtherByteOrderLoadsAndRunsTheSame) {
    ScriptTestState s;
    lua_State* L = s.L();
    std::string little = Compile(L, kProgram);
    std::string big = Swapper(little).Run();
    ASSERT_EQ(big.size(), little.size());
    ASSERT_NE(big, little);
    ASSERT_EQ(Load(L, big), "ok");
    EXPECT_EQ(DumpTop(L), little);  // written back in the machine's order
    EXPECT_EQ(s.Call(), "8.25,xy,true,nil");
}

TEST(Chunks, ForeignAndDamagedChunksAreRefused) {
    ScriptTestState s;
    lua_State* L = s.L();
    std::string good = Compile(L, kProgram);

    // The system compiler's output: 8-byte sizes and numbers.
    std::string wide = good;
    wide[8] = 8;
    wide[10] = 8;
    EXPECT_EQ(Load(L, wide), "error: bin: bad header in precompiled chunk");
    std::string version = good;
    version[4] = 0x52;
    EXPECT_EQ(Load(L, version), "error: bin: bad header in precompiled chunk");
    EXPECT_EQ(Load(L, good.substr(0, 8)), "error: bin: unexpected end in precompiled chunk");
    EXPECT_EQ(Load(L, good.substr(0, good.size() - 3)), "error: bin: unexpected end in precompiled chunk");

    // A huge code count in a short chunk is refused before anything is allocated.
    std::string counts = good;
    size_t sourceLen = uint8_t(counts[12]);
    size_t codeCount = 12 + 4 + sourceLen + 8 + 4;
    counts[codeCount + 3] = 0x7F;
    EXPECT_EQ(Load(L, counts), "error: bin: unexpected end in precompiled chunk");
    counts[codeCount + 3] = char(0x80);
    EXPECT_EQ(Load(L, counts), "error: bin: bad integer in precompiled chunk");

    // A register operand outside the frame fails the verifier.
    std::string code = good;
    size_t first = codeCount + 4;
    uint32_t ins = 0;
    for (int i = 0; i < 4; i++) ins |= uint32_t(uint8_t(code[first + i])) << (8 * i);
    ins = (ins & ~(0xFFu << 6)) | (250u << 6);  // A = 250
    for (int i = 0; i < 4; i++) code[first + i] = char(ins >> (8 * i));
    EXPECT_EQ(Load(L, code), "error: bin: bad code in precompiled chunk");

    // Loaded through loadstring, the binary chunk name reads "binary string".
    std::string viaString = wide;
    EXPECT_NE(luaL_loadbuffer(L, viaString.data(), viaString.size(), viaString.c_str()), 0);
    EXPECT_EQ(ValueText(L, -1), "binary string: bad header in precompiled chunk");
    lua_pop(L, 1);
}

}  // namespace
