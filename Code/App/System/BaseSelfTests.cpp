#include "App/System/BaseSelfTests.h"

#include <cstring>

#include "App/System/TestRunner.h"
#include "Base/Digest.h"
#include "Base/Format.h"
#include "Base/Memory.h"
#include "Base/String.h"
#include "Base/Symbol.h"
#include "types/TypeList.h"

// Blocks the allocator test takes; never tracked by the frame's heap reports.
NS_DEFINE_HEAP(gHeapSelfTests, "Tests");

namespace {

// Check values of the standard digests over "123456789" and the empty text.
class DigestTest final : public Test {
public:
    DigestTest() : Test("Digest") {}
    void Run() override {
        const char* text = "123456789";
        NS_TEST_CHECK(Crc32(text, 9) == 0xCBF43926u);
        // Feeding the text in two pieces gives the same checksum.
        NS_TEST_CHECK(Crc32Update(Crc32(text, 4), text + 4, 5) == 0xCBF43926u);

        static const uint8 kEmptyMd5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                            0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
        uint8 digest[16];
        Md5("", 0, digest);
        NS_TEST_CHECK(std::memcmp(digest, kEmptyMd5, 16) == 0);
        static const uint8 kAbcMd5[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                          0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
        Md5("abc", 3, digest);
        NS_TEST_CHECK(std::memcmp(digest, kAbcMd5, 16) == 0);
    }
};

// Growth past the inline buffer, editing and comparison.
class StringTest final : public Test {
public:
    StringTest() : Test("String") {}
    void Run() override {
        String text("Nova");
        NS_TEST_CHECK(text.IsInline());
        text += "spire engine";  // 16 characters: no longer fits inline
        NS_TEST_CHECK(text.Length() == 16 && !text.IsInline());
        NS_TEST_CHECK(text == "Novaspire engine");
        NS_TEST_CHECK(text.FindLastChar(' ') == 9);
        text.Erase(9, 7);
        NS_TEST_CHECK(text == "Novaspire");
        text.ToUpper();
        NS_TEST_CHECK(text == "NOVASPIRE");
        NS_TEST_CHECK(String("abc") < String("abd"));
        String copy(text);
        NS_TEST_CHECK(copy == text && copy.CStr() != text.CStr());
    }
};

// Interning: equal texts give one symbol, different texts different ones.
class SymbolTest final : public Test {
public:
    SymbolTest() : Test("Symbol") {}
    void Run() override {
        char built[32];
        std::strcpy(built, "/NE/Types/");
        std::strcat(built, "Base/");
        const Symbol a("/NE/Types/Base/");
        const Symbol b(built);
        NS_TEST_CHECK(a == b);
        NS_TEST_CHECK(a.c_str() == b.c_str());
        NS_TEST_CHECK(!(a == Symbol("/NE/Types/Engine/")));
        NS_TEST_CHECK(Symbol() == Symbol(""));
        const ScopedPath path("/Configs/System/ServerSmoke", Symbol("/"));
        NS_TEST_CHECK(path.mScope == Symbol("/Configs/System/") && path.mName == Symbol("ServerSmoke"));
    }
};

// The heap counters follow allocations and frees; blocks are aligned and
// keep their bytes across a growing reallocation.
class AllocatorTest final : public Test {
public:
    AllocatorTest() : Test("Allocator") {}
    void Run() override {
        FoldHeapCounters();
        const size_t liveBefore = gHeapSelfTests.mLiveAllocs;
        void* blocks[8];
        for (uint32 i = 0; i < 8; ++i) {
            blocks[i] = MemAlloc(&gHeapSelfTests, 24 + 40 * i, false);
            NS_TEST_CHECK(blocks[i] != nullptr);
            NS_TEST_CHECK((reinterpret_cast<uintptr>(blocks[i]) & 15u) == 0);
            if (blocks[i]) std::memset(blocks[i], int(i + 1), 24 + 40 * i);
        }
        FoldHeapCounters();
        NS_TEST_CHECK(gHeapSelfTests.mLiveAllocs == liveBefore + 8);
        char* grown = static_cast<char*>(MemRealloc(&gHeapSelfTests, blocks[0], 4096, false));
        NS_TEST_CHECK(grown != nullptr);
        if (grown) {
            bool kept = true;
            for (uint32 k = 0; k < 24; ++k) kept = kept && grown[k] == 1;
            NS_TEST_CHECK(kept);
            blocks[0] = grown;
        }
        NS_TEST_CHECK(MemAlloc(&gHeapSelfTests, 0, false) == nullptr);
        for (uint32 i = 0; i < 8; ++i) MemFree(&gHeapSelfTests, blocks[i]);
        FoldHeapCounters();
        NS_TEST_CHECK(gHeapSelfTests.mLiveAllocs == liveBefore);
    }
};

// The thousands grouping of the reports.
class FormatTest final : public Test {
public:
    FormatTest() : Test("Format") {}
    void Run() override {
        struct Case {
            uint64 value;
            const char* text;
        };
        static const Case kCases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1048576, "1,048,576"},
                                      {18446744073709551615ull, "18,446,744,073,709,551,615"}};
        char buffer[32];
        for (const Case& c : kCases) {
            FormatThousands(buffer, sizeof(buffer), c.value);
            NS_TEST_CHECK(std::strcmp(buffer, c.text) == 0);
        }
        FormatString(buffer, sizeof(buffer), "%s(%d)", "Foo", 12);
        NS_TEST_CHECK(std::strcmp(buffer, "Foo(12)") == 0);
    }
};

DigestTest sDigestTest;
StringTest sStringTest;
SymbolTest sSymbolTest;
AllocatorTest sAllocatorTest;
FormatTest sFormatTest;

Test* const kTests[] = {&sDigestTest, &sStringTest, &sSymbolTest, &sAllocatorTest, &sFormatTest};

}  // namespace

void AddBaseSelfTests(TypeList& list) {
    for (Test* test : kTests) list.Tests.PushBack(test);
}

uint32 GetBaseSelfTestCount() { return uint32(sizeof(kTests) / sizeof(kTests[0])); }

Test* GetBaseSelfTest(uint32 index) { return index < GetBaseSelfTestCount() ? kTests[index] : nullptr; }
