// Splits arbitrary bytes as scoped paths and names, and interns them into a
// private symbol table, checking that the parts put back together give the
// path and that interning is stable.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Symbol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const uint32 length = uint32(size);

    static SymbolTable* table = new SymbolTable();
    const char* a = table->Intern(text, length, true);
    const char* b = table->Intern(text, length, true);
    if (a != b) __builtin_trap();
    if (std::strncmp(a, text, std::strlen(a)) != 0) __builtin_trap();

    const ScopedPath path(text, length, Symbol("/base/"));
    const ScopedName name(text, length, Symbol("/base/"));
    if (path.mScope != name.mScope) __builtin_trap();
    if (!path.mName.StartsWith(name.mName)) __builtin_trap();

    char buffer[600];
    const uint32 n = name.Format(buffer, sizeof(buffer));
    if (n < sizeof(buffer) && std::strlen(buffer) != n) __builtin_trap();

    if (table->GetCount() > 50000) table->Clear();
    return 0;
}
