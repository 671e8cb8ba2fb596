#include "Base/Platform/StackWalk.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include "Base/Platform/Signals.h"

namespace Platform {

namespace {

// The walker's library is loaded privately (RTLD_LOCAL): linked normally, its
// exported _Unwind_* functions would replace the ones the C++ run time uses
// for exceptions throughout the program.
constexpr const char* kWalkerLibrary = "libunwind.so.8";

using InitLocal2Fn = int (*)(unw_cursor_t*, unw_context_t*, int);
using StepFn = int (*)(unw_cursor_t*);
using GetRegFn = int (*)(unw_cursor_t*, unw_regnum_t, unw_word_t*);

struct Walker {
    void* library = nullptr;
    InitLocal2Fn initLocal2 = nullptr;
    StepFn step = nullptr;
    GetRegFn getReg = nullptr;
    bool tried = false;
    bool ready = false;
    char error[256] = {};
};
Walker gWalker;

void CopyText(char* out, uint32 size, const char* text) {
    if (!out || size == 0) return;
    uint32 i = 0;
    for (; text && text[i] && i + 1 < size; ++i) out[i] = text[i];
    out[i] = 0;
}

// ---- Symbols (libdw) ----
Dwfl* gDwfl = nullptr;
char gDebugPath[1024];
char* gDebugPathPointer = gDebugPath;

// Separate debugging information is looked for on this machine only (by build
// id below the search path's folders); never through a network service.
int FindLocalDebugInfo(Dwfl_Module* module, void** userData, const char* moduleName, Dwarf_Addr base,
                       const char* fileName, const char* debugLink, GElf_Word crc, char** debugFileName) {
    return dwfl_build_id_find_debuginfo(module, userData, moduleName, base, fileName, debugLink, crc,
                                        debugFileName);
}

const Dwfl_Callbacks gCallbacks = {
    dwfl_linux_proc_find_elf,
    FindLocalDebugInfo,
    nullptr,
    &gDebugPathPointer,
};

}  // namespace

bool LoadStackWalker() {
    if (gWalker.tried) return gWalker.ready;
    gWalker.tried = true;
    gWalker.library = dlopen(kWalkerLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!gWalker.library) {
        const char* why = dlerror();
        CopyText(gWalker.error, sizeof(gWalker.error), why ? why : "cannot be loaded");
        return false;
    }
    struct Entry {
        const char* name;
        void** slot;
    };
    const Entry entries[] = {
        {"_ULx86_64_init_local2", reinterpret_cast<void**>(&gWalker.initLocal2)},
        {"_ULx86_64_step", reinterpret_cast<void**>(&gWalker.step)},
        {"_ULx86_64_get_reg", reinterpret_cast<void**>(&gWalker.getReg)},
    };
    for (const Entry& entry : entries) {
        *entry.slot = dlsym(gWalker.library, entry.name);
        if (!*entry.slot) {
            CopyText(gWalker.error, sizeof(gWalker.error), entry.name);
            return false;
        }
    }
    gWalker.ready = true;
    return true;
}

const char* GetStackWalkerLibrary() { return kWalkerLibrary; }
const char* GetStackWalkerError() { return gWalker.error; }

uint32 WalkStack(const FaultContext& context, StackFrame* frames, uint32 maxFrames) {
    if (!gWalker.ready || !frames || maxFrames == 0 || !context.hasRegisters) return 0;
    // The walker may write to the context it starts from; work on a copy.
    alignas(16) unsigned char machine[sizeof(context.machine)];
    std::memcpy(machine, context.machine, sizeof(machine));
    unw_cursor_t cursor;
    const int flags = context.fromSignal ? UNW_INIT_SIGNAL_FRAME : 0;
    if (gWalker.initLocal2(&cursor, reinterpret_cast<unw_context_t*>(machine), flags) < 0) return 0;
    uint32 count = 0;
    for (;;) {
        unw_word_t ip = 0;
        if (gWalker.getReg(&cursor, UNW_REG_IP, &ip) < 0 || ip == 0) break;
        frames[count].pc = static_cast<uintptr>(ip);
        frames[count].exact = count == 0 && context.fromSignal;
        if (++count == maxFrames) break;
        if (gWalker.step(&cursor) <= 0) break;
    }
    return count;
}

// ---- Symbols ------------------------------------------------------------------

bool StartSymbols(const char* searchPath) {
    StopSymbols();
    // The default place of separate debugging information comes last.
    uint32 n = 0;
    if (searchPath && *searchPath) {
        CopyText(gDebugPath, sizeof(gDebugPath) - 20, searchPath);
        n = static_cast<uint32>(std::strlen(gDebugPath));
        gDebugPath[n++] = ':';
    }
    CopyText(gDebugPath + n, sizeof(gDebugPath) - n, "/usr/lib/debug");
    gDwfl = dwfl_begin(&gCallbacks);
    if (!gDwfl) return false;
    dwfl_report_begin(gDwfl);
    const int result = dwfl_linux_proc_report(gDwfl, getpid());
    dwfl_report_end(gDwfl, nullptr, nullptr);
    if (result != 0) {
        StopSymbols();
        return false;
    }
    return true;
}

void StopSymbols() {
    if (gDwfl) dwfl_end(gDwfl);
    gDwfl = nullptr;
}

bool AreSymbolsStarted() { return gDwfl != nullptr; }

namespace {

// The source line of an address, found through the ranges of the module's
// compile units. The library's own lookup needs the address-range table
// (.debug_aranges), which clang leaves out unless asked for it.
bool LineFromUnitRanges(Dwfl_Module* module, Dwarf_Addr address, SymbolInfo& info) {
    Dwarf_Addr bias = 0;
    Dwarf* dwarf = dwfl_module_getdwarf(module, &bias);
    if (!dwarf) return false;
    const Dwarf_Addr target = address - bias;
    Dwarf_Off offset = 0;
    Dwarf_Off next = 0;
    size_t headerSize = 0;
    for (; dwarf_nextcu(dwarf, offset, &next, &headerSize, nullptr, nullptr, nullptr) == 0; offset = next) {
        Dwarf_Die unit;
        if (!dwarf_offdie(dwarf, offset + headerSize, &unit) || dwarf_haspc(&unit, target) != 1) continue;
        Dwarf_Line* line = dwarf_getsrc_die(&unit, target);
        int lineNumber = 0;
        const char* source = line ? dwarf_linesrc(line, nullptr, nullptr) : nullptr;
        if (!source || dwarf_lineno(line, &lineNumber) != 0) return false;
        CopyText(info.file, sizeof(info.file), source);
        info.line = lineNumber;
        return true;
    }
    return false;
}

}  // namespace

bool LookupSymbol(const StackFrame& frame, SymbolInfo& info) {
    info.module[0] = 0;
    info.name[0] = 0;
    info.file[0] = 0;
    info.line = 0;
    info.moduleBase = 0;
    if (!gDwfl) return false;
    const Dwarf_Addr address = frame.exact || frame.pc == 0 ? frame.pc : frame.pc - 1;
    Dwfl_Module* module = dwfl_addrmodule(gDwfl, address);
    if (!module) return false;

    Dwarf_Addr base = 0;
    const char* mainFile = nullptr;
    const char* moduleName = dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, &mainFile, nullptr);
    CopyText(info.module, sizeof(info.module), mainFile ? mainFile : moduleName);
    info.moduleBase = static_cast<uintptr>(base);

    GElf_Off offset = 0;
    GElf_Sym symbol;
    if (const char* name = dwfl_module_addrinfo(module, address, &offset, &symbol, nullptr, nullptr, nullptr))
        FunctionNameOnly(name, info.name, sizeof(info.name));

    if (Dwfl_Line* line = dwfl_module_getsrc(module, address)) {
        int lineNumber = 0;
        const char* source = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr);
        if (source) {
            CopyText(info.file, sizeof(info.file), source);
            info.line = lineNumber;
        }
    }
    if (!info.file[0]) LineFromUnitRanges(module, address, info);
    return true;
}

uint32 FunctionNameOnly(const char* name, char* out, uint32 size) {
    if (!out || size == 0) return 0;
    out[0] = 0;
    if (!name) return 0;
    char* demangled = nullptr;
    if (name[0] == '_' && name[1] == 'Z') {
        int status = 0;
        demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        if (status != 0) demangled = nullptr;
    }
    const char* text = demangled ? demangled : name;
    uint32 length = static_cast<uint32>(std::strlen(text));

    // Drop the qualifiers after the parameter list, then the list itself.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        static const char* const kQualifiers[] = {" const", " volatile", " &&", " &", " noexcept"};
        while (length > 0 && text[length - 1] == ' ') --length;
        if (length > 0 && text[length - 1] == ']') {
            // " [clone .cold]" and similar suffixes of compiler-made copies.
            for (uint32 i = length; i-- > 0;) {
                if (text[i] == '[') {
                    if (i > 0 && text[i - 1] == ' ') {
                        length = i - 1;
                        trimmed = true;
                    }
                    break;
                }
            }
            if (trimmed) continue;
        }
        for (const char* q : kQualifiers) {
            const uint32 qLen = static_cast<uint32>(std::strlen(q));
            if (length >= qLen && std::strncmp(text + length - qLen, q, qLen) == 0) {
                length -= qLen;
                trimmed = true;
                break;
            }
        }
    }
    if (length > 0 && text[length - 1] == ')') {
        int depth = 0;
        for (uint32 i = length; i-- > 0;) {
            if (text[i] == ')') ++depth;
            else if (text[i] == '(' && --depth == 0) {
                // "operator()" keeps its own pair of parentheses.
                if (i > 0) length = i;
                break;
            }
        }
    }
    // A function template's name starts with its return type ("void ns::f<int>"):
    // the name begins after the last blank outside brackets that does not
    // belong to an operator ("operator new", "operator delete[]").
    uint32 begin = 0;
    int nesting = 0;
    for (uint32 i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '(' || c == '<' || c == '{' || c == '[') ++nesting;
        else if ((c == ')' || c == '>' || c == '}' || c == ']') && nesting > 0) --nesting;
        else if (c == ' ' && nesting == 0 && !(i >= 8 && std::strncmp(text + i - 8, "operator", 8) == 0))
            begin = i + 1;
        // "operator<", "operator<<", "operator->" and the like hold unbalanced brackets.
        if (i >= 8 && std::strncmp(text + i - 8, "operator", 8) == 0) break;
    }
    text += begin;
    length -= begin;
    const uint32 n = length < size - 1 ? length : size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
    std::free(demangled);
    return n;
}

uint32 GetProgramPath(char* out, uint32 size) {
    if (!out || size == 0) return 0;
    const ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n <= 0) {
        out[0] = 0;
        return 0;
    }
    out[n] = 0;
    return static_cast<uint32>(n);
}

}  // namespace Platform
