#pragma once
// Call stacks of the operating-system layer (Linux): the frames of a thread
// through libunwind (loaded at run time, so that its own exception-unwinding
// entry points never replace the C++ run time's), and the function, module,
// source file and line of an address from the modules' symbol tables and
// line tables.
//
// Everything works on caller-provided fixed buffers. The walk itself takes no
// locks and allocates nothing. StartSymbols does the allocating work ahead of
// a fault (modules listed, their files mapped, function names demangled into
// pages of their own); lookups afterwards only read, so a fault handler may
// call them even when the fault hit inside an allocator.
#include "Base/Types.h"

namespace Platform {

struct FaultContext;

// Loads the stack walker's library and takes its entry points (once); true
// when the walker can run. The first missing entry point makes it fail.
bool LoadStackWalker();
// The name of the stack walker's library and, after a failure, the reason.
const char* GetStackWalkerLibrary();
const char* GetStackWalkerError();

struct StackFrame {
    uintptr pc;      // program counter (return address for frames above the first)
    bool exact;      // pc is the faulting instruction itself, not a return address
};

// Walks the stack of context (a fault's machine context, or one captured by
// CaptureContext on the calling thread). Returns the number of frames written
// (at most maxFrames); 0 when the walker is not loaded or cannot start.
uint32 WalkStack(const FaultContext& context, StackFrame* frames, uint32 maxFrames);

// ---- Symbols ------------------------------------------------------------------

// Prepares the symbols of every module loaded now, with a debugging-information
// search path (":"-separated folders searched by build id; null or empty: the
// default). A second start keeps what was prepared for modules still loaded,
// prepares new ones and lets unloaded ones go. False when it cannot start.
bool StartSymbols(const char* searchPath);
void StopSymbols();
bool AreSymbolsStarted();

constexpr uint32 kSymbolTextSize = 512;
constexpr uint32 kSymbolPathSize = 260;

struct SymbolInfo {
    char module[kSymbolPathSize];  // the module's file path ("" when unknown)
    char name[kSymbolTextSize];    // function name without parameters ("" when unknown)
    char file[kSymbolPathSize];    // source file ("" when unknown)
    int32 line;                    // source line (0 when unknown)
    uintptr moduleBase;
};

// Looks up the module, the symbol and the source position of the frame's
// program counter (a return address is looked up one byte earlier, inside the
// call). Returns false when no module holds the address; the other fields are
// filled as far as they are known.
bool LookupSymbol(const StackFrame& frame, SymbolInfo& info);
// The same for a whole stack at once (each module's line tables are read
// once); returns how many frames a module holds. Allocates nothing. A module
// loaded after StartSymbols is named with its nearest exported symbol (not
// demangled) and no source line.
uint32 LookupSymbols(const StackFrame* frames, uint32 count, SymbolInfo* infos);

// The name of a C++ function reduced to its qualified name: a mangled name is
// demangled first; then the trailing parameter list and the qualifiers after
// it ("const", "&", "noexcept") are removed. "Foo::Bar(int) const" -> "Foo::Bar",
// "ns::f<int>(char)" -> "ns::f<int>". Returns the length.
uint32 FunctionNameOnly(const char* name, char* out, uint32 size);

// The program file's path ("" when unknown).
uint32 GetProgramPath(char* out, uint32 size);

}  // namespace Platform
