#include "Base/Platform/StackWalk.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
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
//
// Everything a lookup needs is prepared by StartSymbols, before any fault:
// the list of loaded modules, each module's file mapped read-only, its
// function symbols sorted by address with their names already demangled and
// reduced (in pages of their own, outside every allocator), and where its
// line tables are. A lookup only reads: it runs inside the fault handler,
// where the C library's allocator may be the very thing that faulted. Source
// lines are found by running the module's line programs (DWARF 2 to 5) over
// the mapped file, once for every frame of a stack at a time.

namespace {

void* MapPages(size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

struct Bytes {
    const uint8* data = nullptr;
    uint64 size = 0;
};

// A file mapped read-only (no data: not mapped).
struct MappedFile {
    const uint8* data = nullptr;
    size_t size = 0;
};

MappedFile MapFile(const char* path) {
    MappedFile file;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        void* memory = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (memory != MAP_FAILED) {
            file.data = static_cast<const uint8*>(memory);
            file.size = size_t(st.st_size);
        }
    }
    close(fd);
    return file;
}

void UnmapFile(MappedFile& file) {
    if (file.data) munmap(const_cast<uint8*>(file.data), file.size);
    file = MappedFile{};
}

struct FunctionSymbol {
    uint64 start;      // link-time address
    uint64 size;
    const char* name;  // reduced name (FunctionNameOnly), in the name pages
};

struct Module {
    uintptr bias;   // run-time address minus link-time address
    uintptr start;  // run-time range of the loaded segments
    uintptr end;
    char path[kSymbolPathSize];
    MappedFile image;
    MappedFile debugImage;  // separate debugging information, when found
    FunctionSymbol* symbols;
    uint32 symbolCount;
    size_t symbolBytes;  // size of the symbols' pages
    Bytes line, lineStr, str;
    bool seen;  // found again by the latest scan
};

constexpr uint32 kMaxModules = 512;
Module gModules[kMaxModules];
uint32 gModuleCount = 0;
std::atomic<bool> gSymbolsStarted{false};
char gDebugPath[1024];

// Reduced names, packed into pages taken in chunks and kept until StopSymbols.
constexpr size_t kNameChunkSize = size_t(4) << 20;
constexpr uint32 kMaxNameChunks = 256;
struct NameChunk {
    char* base;
    size_t used;
};
NameChunk gNameChunks[kMaxNameChunks];
uint32 gNameChunkCount = 0;

const char* StoreName(const char* text, size_t length) {
    if (length + 1 > kNameChunkSize) length = kNameChunkSize - 1;
    NameChunk* chunk = gNameChunkCount ? &gNameChunks[gNameChunkCount - 1] : nullptr;
    if (!chunk || chunk->used + length + 1 > kNameChunkSize) {
        if (gNameChunkCount == kMaxNameChunks) return "";
        char* base = static_cast<char*>(MapPages(kNameChunkSize));
        if (!base) return "";
        chunk = &gNameChunks[gNameChunkCount++];
        chunk->base = base;
        chunk->used = 0;
    }
    char* out = chunk->base + chunk->used;
    std::memcpy(out, text, length);
    out[length] = 0;
    chunk->used += length + 1;
    return out;
}

// ---- ELF ----

const Elf64_Shdr* SectionHeaders(const MappedFile& file, uint32* count) {
    *count = 0;
    if (file.size < sizeof(Elf64_Ehdr)) return nullptr;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return nullptr;
    if (eh->e_shoff == 0 || eh->e_shentsize != sizeof(Elf64_Shdr) ||
        eh->e_shoff + uint64(eh->e_shnum) * sizeof(Elf64_Shdr) > file.size || eh->e_shstrndx >= eh->e_shnum)
        return nullptr;
    *count = eh->e_shnum;
    return reinterpret_cast<const Elf64_Shdr*>(file.data + eh->e_shoff);
}

Bytes SectionBytes(const MappedFile& file, const Elf64_Shdr& sh) {
    Bytes bytes;
    if (sh.sh_type == SHT_NOBITS || (sh.sh_flags & SHF_COMPRESSED) || sh.sh_offset + sh.sh_size > file.size)
        return bytes;
    bytes.data = file.data + sh.sh_offset;
    bytes.size = sh.sh_size;
    return bytes;
}

// The section of a name, or null.
const Elf64_Shdr* FindSection(const MappedFile& file, const char* name) {
    uint32 count = 0;
    const Elf64_Shdr* sections = SectionHeaders(file, &count);
    if (!sections) return nullptr;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data);
    const Bytes names = SectionBytes(file, sections[eh->e_shstrndx]);
    for (uint32 i = 0; i < count; ++i) {
        if (sections[i].sh_name >= names.size) continue;
        const char* sectionName = reinterpret_cast<const char*>(names.data) + sections[i].sh_name;
        if (std::strncmp(sectionName, name, names.size - sections[i].sh_name) == 0) return &sections[i];
    }
    return nullptr;
}

// Function symbols of the file's .symtab (else .dynsym), sorted by address,
// their names demangled and reduced.
bool IndexFunctions(Module& module, const MappedFile& file) {
    const Elf64_Shdr* table = FindSection(file, ".symtab");
    if (!table || table->sh_type != SHT_SYMTAB) table = FindSection(file, ".dynsym");
    if (!table || table->sh_entsize != sizeof(Elf64_Sym)) return false;
    uint32 count = 0;
    const Elf64_Shdr* sections = SectionHeaders(file, &count);
    if (table->sh_link >= count) return false;
    const Bytes symbols = SectionBytes(file, *table);
    const Bytes names = SectionBytes(file, sections[table->sh_link]);
    if (!symbols.data || !names.data) return false;
    const auto* first = reinterpret_cast<const Elf64_Sym*>(symbols.data);
    const uint64 total = symbols.size / sizeof(Elf64_Sym);
    auto isFunction = [&](const Elf64_Sym& sym) {
        const int type = ELF64_ST_TYPE(sym.st_info);
        return (type == STT_FUNC || type == STT_GNU_IFUNC) && sym.st_shndx != SHN_UNDEF && sym.st_value != 0 &&
               sym.st_name < names.size;
    };
    uint64 functions = 0;
    for (uint64 i = 0; i < total; ++i) functions += isFunction(first[i]) ? 1 : 0;
    if (functions == 0) return false;
    const size_t bytes = size_t(functions) * sizeof(FunctionSymbol);
    auto* out = static_cast<FunctionSymbol*>(MapPages(bytes));
    if (!out) return false;
    uint32 n = 0;
    char reduced[kSymbolTextSize];
    for (uint64 i = 0; i < total; ++i) {
        if (!isFunction(first[i])) continue;
        const char* name = reinterpret_cast<const char*>(names.data) + first[i].st_name;
        const uint32 length = FunctionNameOnly(name, reduced, sizeof(reduced));
        out[n++] = FunctionSymbol{first[i].st_value, first[i].st_size, StoreName(reduced, length)};
    }
    std::sort(out, out + n, [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.start < b.start; });
    module.symbols = out;
    module.symbolCount = n;
    module.symbolBytes = bytes;
    return true;
}

bool TakeLineSections(Module& module, const MappedFile& file) {
    const Elf64_Shdr* line = FindSection(file, ".debug_line");
    if (!line) return false;
    module.line = SectionBytes(file, *line);
    if (!module.line.data) return false;
    if (const Elf64_Shdr* lineStr = FindSection(file, ".debug_line_str")) module.lineStr = SectionBytes(file, *lineStr);
    if (const Elf64_Shdr* str = FindSection(file, ".debug_str")) module.str = SectionBytes(file, *str);
    return true;
}

// Separate debugging information by build id: <folder>/.build-id/xx/rest.debug
// in each folder of the search path.
MappedFile FindDebugFile(const MappedFile& image) {
    const Elf64_Shdr* note = FindSection(image, ".note.gnu.build-id");
    if (!note) return MappedFile{};
    const Bytes bytes = SectionBytes(image, *note);
    if (bytes.size < sizeof(Elf64_Nhdr)) return MappedFile{};
    const auto* header = reinterpret_cast<const Elf64_Nhdr*>(bytes.data);
    const uint64 descAt = sizeof(Elf64_Nhdr) + ((header->n_namesz + 3) & ~3u);
    if (header->n_type != NT_GNU_BUILD_ID || header->n_descsz < 2 || descAt + header->n_descsz > bytes.size)
        return MappedFile{};
    const uint8* id = bytes.data + descAt;
    char hex[2 * 64 + 1];
    const uint32 idBytes = header->n_descsz < 64 ? header->n_descsz : 64;
    for (uint32 i = 0; i < idBytes; ++i) {
        hex[2 * i] = "0123456789abcdef"[id[i] >> 4];
        hex[2 * i + 1] = "0123456789abcdef"[id[i] & 15];
    }
    hex[2 * idBytes] = 0;
    for (const char* folder = gDebugPath; *folder;) {
        const char* end = std::strchr(folder, ':');
        const size_t length = end ? size_t(end - folder) : std::strlen(folder);
        char path[1200];
        if (length > 0 && length + 2 * idBytes + 32 < sizeof(path)) {
            std::memcpy(path, folder, length);
            std::snprintf(path + length, sizeof(path) - length, "/.build-id/%.2s/%s.debug", hex, hex + 2);
            MappedFile file = MapFile(path);
            if (file.data) return file;
        }
        if (!end) break;
        folder = end + 1;
    }
    return MappedFile{};
}

void PrepareModule(Module& module) {
    module.image = MapFile(module.path);
    if (!module.image.data) return;
    IndexFunctions(module, module.image);
    if (!TakeLineSections(module, module.image)) {
        module.debugImage = FindDebugFile(module.image);
        if (module.debugImage.data) {
            TakeLineSections(module, module.debugImage);
            if (!module.symbols) IndexFunctions(module, module.debugImage);
        }
    }
}

void ReleaseModule(Module& module) {
    if (module.symbols) munmap(module.symbols, module.symbolBytes);
    UnmapFile(module.image);
    UnmapFile(module.debugImage);
    module = Module{};
}

int ScanModule(dl_phdr_info* info, size_t, void*) {
    uintptr low = ~uintptr(0), high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        low = std::min<uintptr>(low, info->dlpi_addr + ph.p_vaddr);
        high = std::max<uintptr>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (low >= high) return 0;
    char path[kSymbolPathSize];
    if (info->dlpi_name && info->dlpi_name[0]) CopyText(path, sizeof(path), info->dlpi_name);
    else if (!GetProgramPath(path, sizeof(path))) return 0;
    for (uint32 i = 0; i < gModuleCount; ++i) {
        Module& known = gModules[i];
        if (known.bias == info->dlpi_addr && known.start == low && std::strcmp(known.path, path) == 0) {
            known.seen = true;
            return 0;
        }
    }
    if (gModuleCount == kMaxModules) return 0;
    Module& module = gModules[gModuleCount++];
    module = Module{};
    module.bias = info->dlpi_addr;
    module.start = low;
    module.end = high;
    CopyText(module.path, sizeof(module.path), path);
    module.seen = true;
    PrepareModule(module);
    return 0;
}

// ---- Line tables ----

struct LineReader {
    const uint8* p;
    const uint8* end;
    bool ok = true;

    bool Has(uint64 n) {
        if (uint64(end - p) < n) ok = false;
        return ok;
    }
    uint64 Fixed(uint32 n) {
        if (!Has(n)) return 0;
        uint64 v = 0;
        for (uint32 i = 0; i < n; ++i) v |= uint64(p[i]) << (8 * i);
        p += n;
        return v;
    }
    uint64 Uleb() {
        uint64 v = 0;
        for (uint32 shift = 0;; shift += 7) {
            if (!Has(1)) return 0;
            const uint8 b = *p++;
            if (shift < 64) v |= uint64(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
    }
    int64 Sleb() {
        int64 v = 0;
        uint32 shift = 0;
        uint8 b = 0;
        do {
            if (!Has(1)) return 0;
            b = *p++;
            if (shift < 64) v |= int64(b & 0x7f) << shift;
            shift += 7;
        } while (b & 0x80);
        if (shift < 64 && (b & 0x40)) v |= -(int64(1) << shift);
        return v;
    }
    const char* CStr() {
        const uint8* start = p;
        while (p < end && *p) ++p;
        if (p == end) {
            ok = false;
            return "";
        }
        ++p;
        return reinterpret_cast<const char*>(start);
    }
    void Skip(uint64 n) {
        if (Has(n)) p += n;
    }
};

const char* StringAt(const Bytes& section, uint64 offset) {
    if (!section.data || offset >= section.size) return nullptr;
    const char* text = reinterpret_cast<const char*>(section.data) + offset;
    return std::memchr(text, 0, section.size - offset) ? text : nullptr;
}

// A line program's header, as far as file names need it.
struct LineUnit {
    uint32 version;
    bool dwarf64;
    const uint8* tables;  // directories and files
    const uint8* end;     // end of the unit
};

constexpr uint64 kFormString = 0x08, kFormLineStrp = 0x1f, kFormStrp = 0x0e, kFormUdata = 0x0f, kFormData1 = 0x0b,
                 kFormData2 = 0x05, kFormData4 = 0x06, kFormData8 = 0x07, kFormData16 = 0x1e, kFormBlock = 0x09;
constexpr uint64 kContentPath = 1, kContentDirectory = 2;

// One attribute value of a directory or file entry: a string or a number.
bool ReadEntryValue(LineReader& r, uint64 form, bool dwarf64, const Module& module, const char** text, uint64* number) {
    *text = nullptr;
    *number = 0;
    switch (form) {
        case kFormString: *text = r.CStr(); break;
        case kFormLineStrp: *text = StringAt(module.lineStr, r.Fixed(dwarf64 ? 8 : 4)); break;
        case kFormStrp: *text = StringAt(module.str, r.Fixed(dwarf64 ? 8 : 4)); break;
        case kFormUdata: *number = r.Uleb(); break;
        case kFormData1: *number = r.Fixed(1); break;
        case kFormData2: *number = r.Fixed(2); break;
        case kFormData4: *number = r.Fixed(4); break;
        case kFormData8: *number = r.Fixed(8); break;
        case kFormData16: r.Skip(16); break;
        case kFormBlock: r.Skip(r.Uleb()); break;
        default: return false;  // string index forms and others are not read
    }
    return r.ok;
}

// Entry `index` of a DWARF 5 directory or file table at r (r ends past the table).
bool ReadEntryTable(LineReader& r, const LineUnit& unit, const Module& module, uint64 index, const char** path,
                    uint64* directory) {
    uint64 formats[16][2];
    const uint32 formatCount = uint32(r.Fixed(1));
    if (formatCount > 16) return false;
    for (uint32 i = 0; i < formatCount; ++i) {
        formats[i][0] = r.Uleb();
        formats[i][1] = r.Uleb();
    }
    const uint64 count = r.Uleb();
    bool found = false;
    for (uint64 e = 0; e < count && r.ok; ++e) {
        for (uint32 i = 0; i < formatCount; ++i) {
            const char* text = nullptr;
            uint64 number = 0;
            if (!ReadEntryValue(r, formats[i][1], unit.dwarf64, module, &text, &number)) return false;
            if (e != index) continue;
            found = true;
            if (formats[i][0] == kContentPath) *path = text;
            if (formats[i][0] == kContentDirectory) *directory = number;
        }
    }
    return found && r.ok;
}

// The full name of file `index` of a line program into out ("" when unknown).
void FileName(const LineUnit& unit, const Module& module, uint64 index, char* out, uint32 size) {
    out[0] = 0;
    const char* name = nullptr;
    const char* folder = nullptr;
    LineReader r{unit.tables, unit.end};
    if (unit.version >= 5) {
        LineReader dirs = r;
        const char* unusedPath = nullptr;
        uint64 unusedDir = 0;
        ReadEntryTable(r, unit, module, ~uint64(0), &unusedPath, &unusedDir);  // skips the directories
        if (!r.ok) return;
        uint64 directory = 0;
        if (!ReadEntryTable(r, unit, module, index, &name, &directory)) return;
        ReadEntryTable(dirs, unit, module, directory, &folder, &unusedDir);
    } else {
        // Directories 1.. (0 is the unit's own folder, not listed), then files 1..
        const char* directories[256];
        uint32 dirCount = 0;
        for (;;) {
            const char* dir = r.CStr();
            if (!r.ok || !*dir) break;
            if (dirCount < 256) directories[dirCount++] = dir;
        }
        for (uint64 file = 1; r.ok; ++file) {
            const char* fileName = r.CStr();
            if (!r.ok || !*fileName) return;
            const uint64 dir = r.Uleb();
            r.Uleb();
            r.Uleb();
            if (file == index) {
                name = fileName;
                folder = dir >= 1 && dir <= dirCount ? directories[dir - 1] : nullptr;
                break;
            }
        }
    }
    if (!name) return;
    if (name[0] != '/' && folder && folder[0]) {
        std::snprintf(out, size, "%s/%s", folder, name);
    } else {
        CopyText(out, size, name);
    }
}

// A frame of a stack waiting for its line: the link-time address looked up.
struct LineTarget {
    uint64 address;
    SymbolInfo* info;
    bool found;
};

// Runs every line program of the module once; each target takes the row
// whose range holds its address. Targets are sorted by address.
void FindLines(const Module& module, LineTarget* targets, uint32 count) {
    LineReader all{module.line.data, module.line.data + module.line.size};
    while (all.ok && all.p < all.end) {
        const uint8* unitStart = all.p;
        uint64 length = all.Fixed(4);
        bool dwarf64 = false;
        if (length == 0xffffffffu) {
            length = all.Fixed(8);
            dwarf64 = true;
        }
        if (!all.ok || length > uint64(all.end - all.p) || length == 0) return;
        const uint8* unitEnd = all.p + length;
        LineReader r{all.p, unitEnd};
        all.p = unitEnd;
        (void)unitStart;

        const uint32 version = uint32(r.Fixed(2));
        if (version < 2 || version > 5) continue;
        uint32 addressSize = 8;
        if (version >= 5) {
            addressSize = uint32(r.Fixed(1));
            r.Fixed(1);  // segment selector size
        }
        const uint64 headerLength = r.Fixed(dwarf64 ? 8 : 4);
        if (!r.ok || headerLength > uint64(unitEnd - r.p)) continue;
        const uint8* program = r.p + headerLength;
        const uint32 minInstruction = uint32(r.Fixed(1));
        if (version >= 4) r.Fixed(1);  // operations per instruction (one on this machine)
        const bool defaultIsStmt = r.Fixed(1) != 0;
        const int32 lineBase = int8(r.Fixed(1));
        const uint32 lineRange = uint32(r.Fixed(1));
        const uint32 opcodeBase = uint32(r.Fixed(1));
        const uint8* standardLengths = r.p;
        r.Skip(opcodeBase > 0 ? opcodeBase - 1 : 0);
        if (!r.ok || lineRange == 0 || opcodeBase == 0) continue;
        const LineUnit unit{version, dwarf64, r.p, unitEnd};
        (void)defaultIsStmt;

        LineReader op{program, unitEnd};
        uint64 address = 0, file = 1;
        int64 line = 1;
        bool havePrevious = false;
        uint64 prevAddress = 0, prevFile = 0;
        int64 prevLine = 0;
        auto emitRow = [&](bool endSequence) {
            if (havePrevious && address > prevAddress) {
                // The first target at or above the previous row's address.
                uint32 lo = 0, hi = count;
                while (lo < hi) {
                    const uint32 mid = (lo + hi) / 2;
                    if (targets[mid].address < prevAddress) lo = mid + 1;
                    else hi = mid;
                }
                for (uint32 t = lo; t < count && targets[t].address < address; ++t) {
                    if (targets[t].found) continue;
                    targets[t].found = true;
                    FileName(unit, module, prevFile, targets[t].info->file, sizeof(targets[t].info->file));
                    targets[t].info->line = int32(prevLine);
                }
            }
            havePrevious = !endSequence;
            prevAddress = address;
            prevFile = file;
            prevLine = line;
            if (endSequence) {
                address = 0;
                file = 1;
                line = 1;
            }
        };
        while (op.ok && op.p < op.end) {
            const uint32 opcode = uint32(op.Fixed(1));
            if (opcode >= opcodeBase) {
                const uint32 adjusted = opcode - opcodeBase;
                address += uint64(adjusted / lineRange) * minInstruction;
                line += lineBase + int32(adjusted % lineRange);
                emitRow(false);
                continue;
            }
            switch (opcode) {
                case 0: {  // extended
                    const uint64 size = op.Uleb();
                    if (size == 0 || !op.Has(size)) break;
                    const uint8* next = op.p + size;
                    const uint32 sub = uint32(op.Fixed(1));
                    if (sub == 1) emitRow(true);
                    else if (sub == 2) address = op.Fixed(size - 1 <= 8 ? uint32(size - 1) : addressSize);
                    op.p = next;
                    break;
                }
                case 1: emitRow(false); break;                                           // copy
                case 2: address += op.Uleb() * minInstruction; break;                    // advance pc
                case 3: line += op.Sleb(); break;                                        // advance line
                case 4: file = op.Uleb(); break;                                         // set file
                case 8: address += uint64((255 - opcodeBase) / lineRange) * minInstruction; break;  // const add pc
                case 9: address += op.Fixed(2); break;                                   // fixed advance pc
                default:
                    for (uint32 a = 0; a < standardLengths[opcode - 1]; ++a) op.Uleb();
                    break;
            }
        }
    }
}

const Module* FindModule(uintptr address) {
    for (uint32 i = 0; i < gModuleCount; ++i)
        if (address >= gModules[i].start && address < gModules[i].end) return &gModules[i];
    return nullptr;
}

// The function holding a link-time address: the last symbol starting at or
// below it whose range holds it (or the last one without a size).
const FunctionSymbol* FindFunction(const Module& module, uint64 address) {
    const FunctionSymbol* begin = module.symbols;
    const FunctionSymbol* end = module.symbols + module.symbolCount;
    const FunctionSymbol* it =
        std::upper_bound(begin, end, address, [](uint64 a, const FunctionSymbol& s) { return a < s.start; });
    const FunctionSymbol* sizeless = nullptr;
    for (uint32 back = 0; it != begin && back < 16; ++back) {
        --it;
        if (address < it->start + it->size) return it;
        if (it->size == 0 && !sizeless) sizeless = it;
    }
    return sizeless;
}

void ClearInfo(SymbolInfo& info) {
    info.module[0] = 0;
    info.name[0] = 0;
    info.file[0] = 0;
    info.line = 0;
    info.moduleBase = 0;
}

}  // namespace

bool StartSymbols(const char* searchPath) {
    // The default place of separate debugging information comes last.
    uint32 n = 0;
    if (searchPath && *searchPath) {
        CopyText(gDebugPath, sizeof(gDebugPath) - 20, searchPath);
        n = static_cast<uint32>(std::strlen(gDebugPath));
        gDebugPath[n++] = ':';
    }
    CopyText(gDebugPath + n, sizeof(gDebugPath) - n, "/usr/lib/debug");
    // Modules still loaded keep what was prepared for them; unloaded ones
    // are let go, new ones prepared.
    gSymbolsStarted.store(false, std::memory_order_release);
    for (uint32 i = 0; i < gModuleCount; ++i) gModules[i].seen = false;
    dl_iterate_phdr(&ScanModule, nullptr);
    uint32 kept = 0;
    for (uint32 i = 0; i < gModuleCount; ++i) {
        if (!gModules[i].seen) {
            ReleaseModule(gModules[i]);
            continue;
        }
        if (kept != i) {
            gModules[kept] = gModules[i];
            gModules[i] = Module{};
        }
        ++kept;
    }
    gModuleCount = kept;
    if (gModuleCount == 0) return false;
    gSymbolsStarted.store(true, std::memory_order_release);
    return true;
}

void StopSymbols() {
    gSymbolsStarted.store(false, std::memory_order_release);
    for (uint32 i = 0; i < gModuleCount; ++i) ReleaseModule(gModules[i]);
    gModuleCount = 0;
    for (uint32 i = 0; i < gNameChunkCount; ++i) munmap(gNameChunks[i].base, kNameChunkSize);
    gNameChunkCount = 0;
}

bool AreSymbolsStarted() { return gSymbolsStarted.load(std::memory_order_acquire); }

uint32 LookupSymbols(const StackFrame* frames, uint32 count, SymbolInfo* infos) {
    uint32 known = 0;
    for (uint32 i = 0; i < count; ++i) ClearInfo(infos[i]);
    if (!AreSymbolsStarted()) return 0;
    // A return address is looked up one byte earlier, inside the call.
    constexpr uint32 kBatch = 256;
    LineTarget targets[kBatch];
    for (uint32 m = 0; m < gModuleCount; ++m) {
        const Module& module = gModules[m];
        uint32 n = 0;
        for (uint32 i = 0; i < count; ++i) {
            const uintptr pc = frames[i].exact || frames[i].pc == 0 ? frames[i].pc : frames[i].pc - 1;
            if (FindModule(pc) != &module) continue;
            SymbolInfo& info = infos[i];
            CopyText(info.module, sizeof(info.module), module.path);
            info.moduleBase = module.start;
            ++known;
            const uint64 address = pc - module.bias;
            if (module.symbols) {
                if (const FunctionSymbol* function = FindFunction(module, address))
                    CopyText(info.name, sizeof(info.name), function->name);
            }
            if (module.line.data && n < kBatch) targets[n++] = LineTarget{address, &info, false};
        }
        if (n == 0) continue;
        // Insertion sort: a stack has few frames.
        for (uint32 i = 1; i < n; ++i) {
            const LineTarget t = targets[i];
            uint32 j = i;
            for (; j > 0 && targets[j - 1].address > t.address; --j) targets[j] = targets[j - 1];
            targets[j] = t;
        }
        FindLines(module, targets, n);
    }
    // A module loaded after the symbols were prepared: its name and nearest
    // exported symbol from the loader's own tables, as they stand (reading
    // them allocates nothing; demangling would, so the name stays raw).
    for (uint32 i = 0; i < count; ++i) {
        if (infos[i].module[0]) continue;
        const uintptr pc = frames[i].exact || frames[i].pc == 0 ? frames[i].pc : frames[i].pc - 1;
        Dl_info loaded;
        if (pc == 0 || !dladdr(reinterpret_cast<void*>(pc), &loaded) || !loaded.dli_fname) continue;
        CopyText(infos[i].module, sizeof(infos[i].module), loaded.dli_fname);
        infos[i].moduleBase = reinterpret_cast<uintptr>(loaded.dli_fbase);
        if (loaded.dli_sname) CopyText(infos[i].name, sizeof(infos[i].name), loaded.dli_sname);
        ++known;
    }
    return known;
}

bool LookupSymbol(const StackFrame& frame, SymbolInfo& info) { return LookupSymbols(&frame, 1, &info) == 1; }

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
    if (demangled) std::free(demangled);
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
