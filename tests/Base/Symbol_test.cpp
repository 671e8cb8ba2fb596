#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Memory.h"
#include "Base/NamedHandle.h"
#include "Base/String.h"
#include "Base/Symbol.h"

namespace {

std::vector<uint32> BlockSizes(const SymbolTable& table) {
    uint32 sizes[64];
    const uint32 n = table.GetBlockSizes(sizes, 64);
    return std::vector<uint32>(sizes, sizes + (n < 64 ? n : 64));
}

std::string NameOf(int i) { return "name_" + std::to_string(i); }

const char* InternText(SymbolTable& table, const std::string& text) {
    return table.Intern(text.c_str(), uint32(text.size()), true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Identity and equality

TEST(Symbol, EqualTextsGiveOnePointer) {
    const Symbol a("abc");
    const Symbol b("abc");
    EXPECT_EQ(a.c_str(), b.c_str());
    EXPECT_EQ(a, b);

    const String s("abc");
    EXPECT_EQ(Symbol(s).c_str(), a.c_str());

    const char* framed = "xabcx";
    EXPECT_EQ(Symbol(framed + 1, framed + 4).c_str(), a.c_str());

    Symbol assigned;
    assigned = "abc";
    EXPECT_EQ(assigned, a);
    assigned = String("abc");
    EXPECT_EQ(assigned, a);
}

TEST(Symbol, ComparisonIsCaseSensitive) {
    const Symbol cases[] = {Symbol("Door"), Symbol("door"), Symbol("DOOR"), Symbol("Door ")};
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j) EXPECT_EQ(cases[i] == cases[j], i == j) << i << "," << j;
}

TEST(Symbol, TextIsCopied) {
    char buffer[] = "copied_text_1";
    const Symbol s(buffer);
    EXPECT_NE(s.c_str(), buffer);
    buffer[0] = 'X';
    EXPECT_STREQ(s.c_str(), "copied_text_1");
}

TEST(Symbol, EmptyForms) {
    const Symbol def;
    EXPECT_TRUE(def.IsEmpty());
    EXPECT_EQ(def.c_str(), Symbol::kEmptyText);
    EXPECT_EQ(Symbol("").c_str(), Symbol::kEmptyText);
    EXPECT_EQ(Symbol(static_cast<const char*>(nullptr)).c_str(), Symbol::kEmptyText);
    EXPECT_EQ(Symbol(String()).c_str(), Symbol::kEmptyText);
    const char* t = "abc";
    EXPECT_EQ(Symbol(t, t).c_str(), Symbol::kEmptyText);
    EXPECT_EQ(def.Length(), 0u);
}

TEST(Symbol, FindingAnExistingNameNeverAddsOne) {
    const Symbol known("/FindMe/Known/");
    const Symbol untouched("untouched");
    const uint32 before = GetSymbolTable().GetCount();
    struct Case {
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {"/FindMe/Known/", true},
        {"/FindMe/Known", false},       // a prefix is another name
        {"/FindMe/Unknown/", false},
        {std::string("/FindMe/Known/\0x", 16), false},  // no interned name holds a NUL
        {"", true},                     // the empty name always exists
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Symbol out = untouched;
        EXPECT_EQ(Symbol::FindExisting(c.text.data(), c.text.data() + c.text.size(), out), c.found);
        if (c.found)
            EXPECT_EQ(out, c.text.empty() ? Symbol() : known);
        else
            EXPECT_EQ(out, untouched);
    }
    EXPECT_EQ(GetSymbolTable().GetCount(), before);
}

TEST(Symbol, StaticTextKeepsTheLiteralWhenNew) {
    static const char kLiteral[] = "a_literal_nobody_interned_before";
    const Symbol s = Symbol::FromStaticText(kLiteral);
    EXPECT_EQ(s.c_str(), kLiteral);
    EXPECT_EQ(Symbol("a_literal_nobody_interned_before").c_str(), kLiteral);

    // An existing name gives the interned text, not the caller's.
    const Symbol existing("already_here");
    static const char kOther[] = "already_here";
    EXPECT_EQ(Symbol::FromStaticText(kOther).c_str(), existing.c_str());
}

TEST(Symbol, NulInsideBytesEndsTheName) {
    const char bytes[] = {'a', 'b', 0, 'c', 'd'};
    EXPECT_EQ(Symbol(bytes, bytes + 5), Symbol("ab"));
}

TEST(Symbol, StartsWithAndTextOrder) {
    const Symbol path("/Layer1/Door");
    EXPECT_TRUE(path.StartsWith(Symbol("/Layer1/")));
    EXPECT_TRUE(path.StartsWith(Symbol()));
    EXPECT_TRUE(path.StartsWith(path));
    EXPECT_FALSE(path.StartsWith(Symbol("/Layer2/")));
    EXPECT_FALSE(Symbol("/La").StartsWith(path));

    EXPECT_TRUE(Symbol("apple") < Symbol("banana"));
    EXPECT_FALSE(Symbol("banana") < Symbol("apple"));
    EXPECT_FALSE(Symbol("apple") < Symbol("apple"));
    EXPECT_TRUE(Symbol("B") < Symbol("a"));  // byte order
    EXPECT_TRUE(Symbol("a") < Symbol("\xe9"));  // unsigned bytes
}

// ---------------------------------------------------------------------------
// Scope-text tests

TEST(Symbol, ScopeTextTests) {
    const struct {
        const char* text;
        bool layer;
        int32 layerIndex;
        bool prefab;
        bool valid;
    } cases[] = {
        {"/Layer1", false, -1, false, false},  // 7 characters: too short
        {"/Layer12/", true, 12, false, true},
        {"/Layer3/", true, 3, false, true},
        {"/LayerX/", false, -1, false, true},
        {"/layer3/", false, -1, false, true},
        {"/Prefab1/", false, -1, true, true},
        {"/Prefab/", false, -1, false, true},
        {"/Layer2/Prefab5/", true, 2, true, true},
        {"/Layer22/Prefab/", true, 22, false, true},
        {"/Layer/Prefab5/", false, -1, false, true},
        {"/a//b/", false, -1, false, false},
        {"/a:b/", false, -1, false, false},
        {"a/", false, -1, false, false},
        {"/a", false, -1, false, false},
        {"/", false, -1, false, true},
        {"", false, -1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Symbol s(c.text);
        EXPECT_EQ(IsLayerScope(s), c.layer);
        EXPECT_EQ(GetLayerIndex(s), c.layerIndex);
        EXPECT_EQ(IsPrefabScope(s), c.prefab);
        EXPECT_EQ(IsValidScopeText(c.text), c.valid);
    }
    EXPECT_FALSE(IsValidScopeText(nullptr));
    EXPECT_EQ(GetLayerIndex(Symbol("/Layer99999999999999/")), 0x7FFFFFFF);  // saturates
}

TEST(Symbol, RootScope) {
    EXPECT_TRUE(IsRootScope(Symbol("/")));
    EXPECT_EQ(GetRootScope().c_str(), Symbol("/").c_str());
    EXPECT_FALSE(IsRootScope(Symbol("//")));
    EXPECT_FALSE(IsRootScope(Symbol()));
}

// ---------------------------------------------------------------------------
// The table itself (a private table, so the process-wide one does not matter)

TEST(SymbolTable, BlocksBehaveLikeABinaryCounter) {
    SymbolTable table;
    std::vector<const char*> interned;
    const struct {
        int names;
        std::vector<uint32> blocks;
    } steps[] = {
        {1, {1}},
        {127, {127}},
        {128, {128, 0}},
        {255, {128, 127}},
        {256, {256, 0}},
        {384, {256, 128, 0}},
        {512, {512, 0}},
        {896, {512, 256, 128, 0}},
    };
    int done = 0;
    for (const auto& step : steps) {
        for (; done < step.names; ++done) interned.push_back(InternText(table, NameOf(done)));
        EXPECT_EQ(BlockSizes(table), step.blocks) << step.names << " names";
        EXPECT_EQ(table.GetCount(), uint32(step.names));
    }
    // Every name is still found, in whichever block it now sits.
    for (int i = 0; i < done; ++i) ASSERT_EQ(InternText(table, NameOf(i)), interned[i]) << i;
    EXPECT_EQ(table.GetCount(), uint32(done));
}

TEST(SymbolTable, ReverseAndShuffledInsertionStaysSorted) {
    SymbolTable table;
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) names.push_back(NameOf((i * 7919) % 1000));  // a permutation
    std::vector<const char*> first;
    for (const std::string& n : names) first.push_back(InternText(table, n));
    for (size_t i = 0; i < names.size(); ++i) {
        ASSERT_STREQ(first[i], names[i].c_str());
        ASSERT_EQ(InternText(table, names[i]), first[i]);
    }
    // Prefixes of stored names are separate names.
    const char* prefix = table.Intern("name_1", 4, true);  // "name"
    EXPECT_STREQ(prefix, "name");
    EXPECT_EQ(table.GetCount(), 1001u);
}

// Texts that differ in a single byte, wherever it stands (first word, a
// later word, the tail after the last whole word), are separate names, and
// each is found again past the recent-name caches.
TEST(SymbolTable, NamesDifferingInOneByteStayApart) {
    SymbolTable table;
    const std::string bases[] = {"a", "abcdefg", "abcdefgh", "abcdefghi", "abcdefghijklmnop", "abcdefghijklmnopqrs"};
    std::vector<std::string> texts;
    for (const std::string& base : bases) {
        for (size_t at = 0; at < base.size(); ++at) {
            std::string changed = base;
            changed[at] = 'Z';
            texts.push_back(changed);
        }
        texts.push_back(base);
    }
    std::vector<const char*> first;
    for (const std::string& t : texts) first.push_back(InternText(table, t));
    for (int i = 0; i < 20; ++i) InternText(table, NameOf(i));  // push them out of the caches
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_STREQ(first[i], texts[i].c_str());
        EXPECT_EQ(InternText(table, texts[i]), first[i]) << texts[i];
    }
    EXPECT_EQ(table.GetCount(), uint32(texts.size() + 20));
    // A NUL inside a text ends the name, as in C text.
    EXPECT_EQ(table.Intern("abcdefghi\0xyz", 13, true), InternText(table, "abcdefghi"));
    EXPECT_EQ(table.GetCount(), uint32(texts.size() + 20));
}

// A bulk intern answers each text as Intern would, across batch edges, for
// names known before, names new in the batch, repeats inside the batch, empty
// and null texts and texts with a NUL inside; the index grows under it.
TEST(SymbolTable, InternManyAnswersAsInternDoes) {
    SymbolTable table;
    for (int i = 0; i < 40; i += 2) InternText(table, NameOf(i));  // every other name known before
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) texts.push_back(NameOf(i % 250));  // the last 50 repeat earlier ones
    texts[33] = "";
    texts[64] = std::string("name_5\0tail", 11);
    std::vector<const char*> pointers;
    std::vector<uint32> lengths;
    for (const std::string& t : texts) {
        pointers.push_back(t.data());
        lengths.push_back(uint32(t.size()));
    }
    pointers[97] = nullptr;
    lengths[97] = 5;
    std::vector<const char*> out(texts.size(), nullptr);
    const uint64 requestsBefore = SymbolTable::GetInternRequests();
    table.InternMany(pointers.data(), lengths.data(), out.data(), uint32(out.size()));
    EXPECT_EQ(SymbolTable::GetInternRequests() - requestsBefore, out.size());

    EXPECT_EQ(out[33], Symbol::kEmptyText);
    EXPECT_EQ(out[97], Symbol::kEmptyText);
    EXPECT_EQ(out[64], InternText(table, "name_5"));
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i == 33 || i == 64 || i == 97) continue;
        ASSERT_STREQ(out[i], texts[i].c_str()) << i;
        ASSERT_EQ(InternText(table, texts[i]), out[i]) << i;
    }
    EXPECT_EQ(table.GetCount(), 248u);  // name_0 .. name_249 but for the two replaced texts' own names
}

TEST(Symbol, InternManyGivesTheSymbolsOfTheirTexts) {
    const char* texts[] = {"Menu", "Menu/", "", "Menu"};
    const uint32 lengths[] = {4, 5, 0, 3};
    Symbol out[4];
    Symbol::InternMany(texts, lengths, out, 4);
    EXPECT_EQ(out[0], Symbol("Menu"));
    EXPECT_EQ(out[1], Symbol("Menu/"));
    EXPECT_TRUE(out[2].IsEmpty());
    EXPECT_EQ(out[3], Symbol("Men"));
}

TEST(SymbolTable, CachesTakeScopesAndNamesApart) {
    SymbolTable table;
    const char* scope = table.Intern("/a/", 3, true);
    const char* name = table.Intern("a", 1, true);
    EXPECT_TRUE(table.IsInScopeCache(scope));
    EXPECT_FALSE(table.IsInNameCache(scope));
    EXPECT_TRUE(table.IsInNameCache(name));
    EXPECT_FALSE(table.IsInScopeCache(name));

    // The fifth distinct scope pushes the oldest out; it is still found.
    const char* scopes[5];
    const char* texts[5] = {"/s1/", "/s2/", "/s3/", "/s4/", "/s5/"};
    for (int i = 0; i < 5; ++i) scopes[i] = table.Intern(texts[i], 4, true);
    EXPECT_FALSE(table.IsInScopeCache(scopes[0]));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(table.IsInScopeCache(scopes[i]));
    EXPECT_EQ(table.Intern("/s1/", 4, true), scopes[0]);
    EXPECT_TRUE(table.IsInScopeCache(scopes[0]));
}

TEST(SymbolTable, TextTooLongForAPageGetsItsOwnRegion) {
    SymbolTable table;
    const uint32 page = table.GetPageSize();
    const char* small = InternText(table, "small");
    const uint32 pagesBefore = table.GetPageCount();

    for (uint32 length : {page - 1, page, page * 3 + 17}) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        text[0] = char('A' + (length % 26));
        text.back() = 'z';
        const char* p = InternText(table, text);
        ASSERT_EQ(std::strlen(p), length);
        EXPECT_EQ(std::memcmp(p, text.data(), length), 0);
        EXPECT_EQ(InternText(table, text), p);
    }
    EXPECT_EQ(table.GetLargeTextCount(), 3u);
    EXPECT_EQ(table.GetPageCount(), pagesBefore);  // the shared page keeps filling
    EXPECT_EQ(InternText(table, "small"), small);
    const char* next = InternText(table, "after");
    EXPECT_EQ(next, small + 6);  // packed right behind the earlier text
    EXPECT_GE(table.GetMemoryUse().mPageBytes, uint64(page) * 4);
}

TEST(SymbolTable, FullPagesBecomeReadOnly) {
    SymbolTable table;
    const char* first = InternText(table, "first");
    std::string filler(200, 'f');
    int i = 0;
    while (table.GetPageCount() < 2) InternText(table, filler + std::to_string(i++));
    EXPECT_STREQ(first, "first");
    EXPECT_DEATH(const_cast<volatile char*>(first)[0] = 'X', "");
}

TEST(SymbolTable, PagesAreCountedOnTheSymbolHeap) {
    GetSymbolTable();  // the first table lists the heap
    MemHeap* heap = nullptr;
    for (MemHeap* h = GetHeapList(); h; h = h->mNext)
        if (std::strcmp(h->mName, "Symbol") == 0) heap = h;
    ASSERT_NE(heap, nullptr);
    const size_t before = heap->mBytesInUse;
    {
        SymbolTable table;
        InternText(table, "counted");
        EXPECT_EQ(heap->mBytesInUse, before + table.GetPageSize());
        EXPECT_EQ(table.GetMemoryUse().mCount, 1u);
    }
    EXPECT_EQ(heap->mBytesInUse, before);
}

TEST(SymbolTable, ClearForgetsEverything) {
    SymbolTable table;
    for (int i = 0; i < 300; ++i) InternText(table, NameOf(i));
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.GetPageCount(), 0u);
    EXPECT_EQ(table.GetMemoryUse().mPageBytes, 0u);
    // The caches must not hand out texts from released pages.
    const char* again = InternText(table, NameOf(299));
    EXPECT_STREQ(again, NameOf(299).c_str());
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST(SymbolTable, InterningAKnownNameAllocatesNothing) {
    // Warm up: names in the caches and names only found in the blocks.
    std::vector<Symbol> names;
    std::vector<std::string> texts;
    for (int i = 0; i < 500; ++i) {
        texts.push_back("warm_" + std::to_string(i));
        names.emplace_back(texts.back().c_str());
    }
    const uint64 requests = SymbolTable::GetInternRequests();
    MemStats before{}, after{};
    MemGetStats(nullptr, &before);
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(Symbol(texts[i].c_str()), names[i]);
    MemGetStats(nullptr, &after);
    EXPECT_EQ(after.totalAllocs, before.totalAllocs);
    EXPECT_EQ(SymbolTable::GetInternRequests() - requests, 1500u);
}

// ---------------------------------------------------------------------------
// Scoped names

TEST(ScopedPath, Splitting) {
    const struct {
        const char* path;
        const char* defaultScope;
        const char* scope;
        const char* name;
    } cases[] = {
        {"", "/a/", "", ""},
        {"c", "/a/", "/a/", "c"},
        {"b/c", "/a/", "/a/b/", "c"},
        {"/x/y/z", "/a/", "/x/y/", "z"},
        {"/z", "/a/", "/", "z"},
        {"/x/", "/a/", "/x/", ""},
        {"/QV/Types/Game/Door", "/", "/QV/Types/Game/", "Door"},
        {"Door12", "/", "/", "Door12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ScopedPath p(c.path, Symbol(c.defaultScope));
        EXPECT_STREQ(p.mScope.c_str(), c.scope);
        EXPECT_STREQ(p.mName.c_str(), c.name);
        EXPECT_EQ(p, ScopedPath(String(c.path), Symbol(c.defaultScope)));
        const std::string joined = std::string(c.scope) + c.name;
        EXPECT_EQ(p.ToString(), joined.c_str());
    }
}

TEST(ScopedPath, RelativeScopeIsCutTo255Characters) {
    const std::string longScope = "/" + std::string(250, 's') + "/";
    const ScopedPath p("sub/dir/name", Symbol(longScope.c_str()));
    EXPECT_EQ(p.mScope.Length(), 255u);
    EXPECT_EQ(std::string(p.mScope.c_str()), (longScope + "sub/dir/").substr(0, 255));
    EXPECT_STREQ(p.mName.c_str(), "name");
}

TEST(ScopedName, SplittingAndPrinting) {
    const struct {
        const char* path;
        const char* defaultScope;
        const char* scope;
        const char* name;
        int32 index;
        const char* printed;
    } cases[] = {
        {"/Layer1/Door12", "/", "/Layer1/", "Door", 12, "/Layer1/Door12"},
        {"Door", "/", "/", "Door", -1, "/Door"},
        {"/a/007", "/", "/a/", "", 7, "/a/7"},
        {"/x/Box01", "/", "/x/", "Box", 1, "/x/Box1"},
        {"Box0", "/w/", "/w/", "Box", 0, "/w/Box0"},
        {"sub/Lamp3", "/w/", "/w/sub/", "Lamp", 3, "/w/sub/Lamp3"},
        {"/12/Crate", "/", "/12/", "Crate", -1, "/12/Crate"},  // digits in the scope are not an index
        {"/a/Box99999999999", "/", "/a/", "Box", 0x7FFFFFFF, "/a/Box2147483647"},  // saturates
        {"", "/", "", "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ScopedName n(c.path, Symbol(c.defaultScope));
        EXPECT_STREQ(n.mScope.c_str(), c.scope);
        EXPECT_STREQ(n.mName.c_str(), c.name);
        EXPECT_EQ(n.mIndex, c.index);
        EXPECT_EQ(n.ToString(), c.printed);
        EXPECT_EQ(n, ScopedName(String(c.path), Symbol(c.defaultScope)));

        char buffer[64];
        EXPECT_EQ(n.Format(buffer, sizeof(buffer)), uint32(std::strlen(c.printed)));
        EXPECT_STREQ(buffer, c.printed);

        StringStream out;
        out << n;
        EXPECT_EQ(out, c.printed);
    }
}

TEST(ScopedName, FormatCutsToTheBuffer) {
    const ScopedName n("/Layer1/Door12", Symbol("/"));
    char buffer[6];
    EXPECT_EQ(n.Format(buffer, sizeof(buffer)), 14u);
    EXPECT_STREQ(buffer, "/Laye");
    char one[1] = {'x'};
    n.Format(one, 1);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(n.Format(nullptr, 0), 14u);
}

TEST(ScopedName, FromScopedPathHasNoIndex) {
    const ScopedPath p("/a/Door12", Symbol("/"));
    const ScopedName n(p);
    EXPECT_EQ(n.mScope, p.mScope);
    EXPECT_EQ(n.mName, Symbol("Door12"));
    EXPECT_EQ(n.mIndex, -1);

    StringStream out;
    out << p;
    EXPECT_EQ(out, "/a/Door12");
}

TEST(NamedHandle, ResetAndAssignment) {
    NamedHandle a(WeakPtr<Object>(), ScopedName("/L/Door4", Symbol("/")));
    EXPECT_EQ(a.GetScopedName(), ScopedName(Symbol("/L/"), Symbol("Door"), 4));
    EXPECT_FALSE(a.IsValid());

    NamedHandle b;
    EXPECT_EQ(b.mIndex, -1);
    b = a;
    EXPECT_EQ(b.GetScopedName(), a.GetScopedName());
    b = b;  // self-assignment keeps the record
    EXPECT_EQ(b.GetScopedName(), a.GetScopedName());
    b.Reset();
    EXPECT_TRUE(b.mScope.IsEmpty());
    EXPECT_TRUE(b.mName.IsEmpty());
    EXPECT_EQ(b.mIndex, -1);
}
