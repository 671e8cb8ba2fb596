// Internal records of the script machine: values, objects, states, and the
// operations the machine's own modules share.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <climits>
#include <cstdio>

#include "script/machine/lua.h"

namespace sm {

typedef uint32_t Instruction;
typedef unsigned char lu_byte;

constexpr int kTagProto = 9;
constexpr int kTagUpval = 10;
constexpr int kTagDeadKey = 11;

constexpr int kMaxCalls = 20000;
constexpr int kMaxCCalls = 200;
constexpr int kMaxCStack = 8000;
constexpr int kBasicStackSize = 40;
constexpr int kExtraStack = 5;
constexpr int kBasicCiSize = 8;
constexpr int kMinStrTabSize = 32;
constexpr int kMinBuffer = 32;
constexpr int kGcPause = 200;
constexpr int kGcStepMul = 200;
constexpr int kMaxTagLoop = 100;
constexpr int kFieldsPerFlush = 50;
constexpr int kMaxBits = 26;
constexpr int kMaxUpvalues = 60;
constexpr int kMaxVars = 200;
constexpr int kMaxStack = 250;
constexpr int kNumTags = 9;

struct GCObject;
struct TString;
struct Table;
struct Proto;
struct UpVal;
struct Udata;
struct Closure;

struct Value {
    union {
        GCObject* gc;
        void* p;
        lua_Number n;
        int b;
    };
    int tt;
};

// Common header of collectable objects.
struct GCObject {
    GCObject* next;
    GCObject* gclist;
    lu_byte tt;
    lu_byte marked;
    // Never run (objects are laid out in raw blocks from the allocator); being
    // user-provided, it lets derived objects use the header's tail padding,
    // which keeps a table within 56 bytes.
    GCObject() {}
};

// Object colours: white (two shades, swapped each cycle), gray (neither white
// nor black: reached, its references not yet traversed) and black.
enum : lu_byte {
    kWhite0Bit = 1, kWhite1Bit = 2, kBlackBit = 4, kFixedBit = 8, kFinalizedBit = 16,
    kWeakKeyBit = 32, kWeakValueBit = 64
};
constexpr lu_byte kWhiteBits = kWhite0Bit | kWhite1Bit;
inline bool isWhite(const GCObject* o) { return (o->marked & kWhiteBits) != 0; }
inline bool isBlack(const GCObject* o) { return (o->marked & kBlackBit) != 0; }
inline bool isGray(const GCObject* o) { return !isWhite(o) && !isBlack(o); }

enum GcState : lu_byte { GCSpause, GCSpropagate, GCSsweepstring, GCSsweep, GCSsweepudata, GCSfinalize };

struct TString : GCObject {
    lu_byte reserved;
    unsigned hash;
    size_t len;
    char* data() { return reinterpret_cast<char*>(this + 1); }
    const char* str() const { return reinterpret_cast<const char*>(this + 1); }
};

struct Udata : GCObject {
    Table* metatable;
    Table* env;
    size_t len;
    void* data() { return reinterpret_cast<char*>(this) + sizeof(Udata); }
};

struct LocVar {
    TString* varname;
    int startpc;
    int endpc;
};

struct Proto : GCObject {
    Value* k;
    Instruction* code;
    Proto** p;
    int* lineinfo;
    LocVar* locvars;
    TString** upvalues;
    TString* source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int linedefined;
    int lastlinedefined;
    lu_byte nups;
    lu_byte numparams;
    lu_byte is_vararg;
    lu_byte maxstacksize;
};

enum : lu_byte { kVarargHasArg = 1, kVarargIsVararg = 2, kVarargNeedsArg = 4 };

struct UpVal : GCObject {
    Value* v;
    Value value;
    UpVal* openNext;  // next open upvalue of the thread (higher levels first)
};

struct Closure : GCObject {
    lu_byte isC;
    lu_byte nupvalues;
    Table* env;
    // Lua closures
    Proto* p;
    // C closures
    lua_CFunction f;
    UpVal** upvals() { return reinterpret_cast<UpVal**>(this + 1); }
    Value* cupvalues() { return reinterpret_cast<Value*>(this + 1); }
};

struct Node {
    Value val;
    Value key;
    Node* next;
};

struct Table : GCObject {
    lu_byte flags;
    lu_byte lsizenode;
    int sizearray;
    Table* metatable;
    Value* array;
    Node* node;
    Node* lastfree;
};
static_assert(sizeof(Table) <= 56, "a table header fits a 64-byte heap block");

struct CallInfo {
    Value* base;
    Value* func;
    Value* top;
    const Instruction* savedpc;
    int nresults;
    int tailcalls;
    bool fresh;  // the interpreter loop that runs this frame returns when it ends
};

struct StringTable {
    TString** hash;
    unsigned nuse;
    int size;
};

struct Buffer {
    char* buffer;
    size_t n;
    size_t size;
};

enum TMS {
    TM_METHOD, TM_INDEX, TM_NEWINDEX, TM_GC, TM_MODE, TM_EQ,
    TM_ADD, TM_SUB, TM_MUL, TM_DIV, TM_MOD, TM_POW, TM_UNM, TM_LEN,
    TM_LT, TM_LE, TM_CONCAT, TM_CALL, TM_N
};

struct GlobalState {
    StringTable strt;
    lua_Alloc frealloc;
    void* ud;
    Buffer buff;
    size_t totalbytes;
    size_t GCthreshold;
    size_t estimate;
    int gcpause;
    int gcstepmul;
    int gcblocked;  // collection deferred while the compiler holds unanchored objects
    GCObject* rootgc;   // every collectable object but strings and userdata
    GCObject* udata;    // userdata
    GCObject* tmudata;  // userdata waiting for their finalizer
    lua_State* threads; // every thread but the main one (for the atomic phase)
    GCObject* gray;
    GCObject* grayagain;
    GCObject* weak;
    GCObject** sweepgc;
    int sweepstrgc;
    size_t gcdept;
    lu_byte currentwhite;
    lu_byte gcstate;
    lua_CFunction panic;
    Value l_registry;
    lua_State* mainthread;
    TString* tmname[TM_N];
    Table* mt[kNumTags];
    TString* memerrmsg;
    Value nilobject;
};

}  // namespace sm

struct lua_State : sm::GCObject {
    sm::lu_byte status;
    sm::Value* top;
    sm::Value* base;
    sm::GlobalState* l_G;
    sm::CallInfo* ci;
    const sm::Instruction* savedpc;
    sm::Value* stack_last;
    sm::Value* stack;
    sm::CallInfo* end_ci;
    sm::CallInfo* base_ci;
    int stacksize;
    int size_ci;
    unsigned short nCcalls;
    unsigned short baseCcalls;
    sm::lu_byte hookmask;
    sm::lu_byte allowhook;
    int basehookcount;
    int hookcount;
    lua_Hook hook;
    sm::Value l_gt;
    sm::Value env;
    sm::UpVal* openupval;
    int errorJmp;  // active protected calls on this thread
    lua_State* threadPrev;
    lua_State* threadNext;
    ptrdiff_t errfunc;
};

namespace sm {

// ---- value helpers --------------------------------------------------------
inline bool ttisnil(const Value* o) { return o->tt == LUA_TNIL; }
inline bool ttisnumber(const Value* o) { return o->tt == LUA_TNUMBER; }
inline bool ttisstring(const Value* o) { return o->tt == LUA_TSTRING; }
inline bool ttistable(const Value* o) { return o->tt == LUA_TTABLE; }
inline bool ttisfunction(const Value* o) { return o->tt == LUA_TFUNCTION; }
inline bool ttisboolean(const Value* o) { return o->tt == LUA_TBOOLEAN; }
inline bool ttisuserdata(const Value* o) { return o->tt == LUA_TUSERDATA; }
inline bool ttisthread(const Value* o) { return o->tt == LUA_TTHREAD; }
inline bool iscollectable(const Value* o) { return o->tt >= LUA_TSTRING; }
inline bool isfalse(const Value* o) { return o->tt == LUA_TNIL || (o->tt == LUA_TBOOLEAN && o->b == 0); }

inline TString* tsvalue(const Value* o) { return static_cast<TString*>(o->gc); }
inline Table* hvalue(const Value* o) { return static_cast<Table*>(o->gc); }
inline Closure* clvalue(const Value* o) { return static_cast<Closure*>(o->gc); }
inline Udata* uvalue(const Value* o) { return static_cast<Udata*>(o->gc); }
inline lua_State* thvalue(const Value* o) { return static_cast<lua_State*>(o->gc); }

inline void setnil(Value* o) { o->p = nullptr; o->tt = LUA_TNIL; }
// A number fills the whole payload (its bits, zero above) in one store, and
// setobj copies payload and tag as two moves, so a value just written is
// read back by loads that match its stores.
static_assert(std::endian::native == std::endian::little, "a number's bits start the payload");
inline void setnum(Value* o, lua_Number n) {
    uint32_t bits;
    memcpy(&bits, &n, sizeof bits);
    uintptr_t payload = bits;
    memcpy(&o->p, &payload, sizeof payload);
    o->tt = LUA_TNUMBER;
}
inline void setbool(Value* o, int b) { o->p = nullptr; o->b = b != 0; o->tt = LUA_TBOOLEAN; }
inline void setpvalue(Value* o, void* p) { o->p = p; o->tt = LUA_TLIGHTUSERDATA; }
inline void setgc(Value* o, GCObject* g, int tt) { o->gc = g; o->tt = tt; }
inline void setstr(Value* o, TString* s) { setgc(o, s, LUA_TSTRING); }
inline void settable(Value* o, Table* t) { setgc(o, t, LUA_TTABLE); }
inline void setclosure(Value* o, Closure* c) { setgc(o, c, LUA_TFUNCTION); }
inline void setudata(Value* o, Udata* u) { setgc(o, u, LUA_TUSERDATA); }
inline void setthread(Value* o, lua_State* t) { setgc(o, t, LUA_TTHREAD); }
inline void setobj(Value* d, const Value* s) {
    void* payload = s->p;
    int tt = s->tt;
    d->p = payload;
    d->tt = tt;
}

inline GlobalState* G(lua_State* L) { return L->l_G; }
inline bool isLuaCi(const CallInfo* ci) { return ttisfunction(ci->func) && !clvalue(ci->func)->isC; }
inline Closure* ciFunc(const CallInfo* ci) { return clvalue(ci->func); }

// ---- numbers --------------------------------------------------------------
int num2int(lua_Number n);
bool str2number(const char* s, lua_Number* result);
int number2str(lua_Number n, char* buf);  // buffer of 32 bytes; returns length
bool tonumberValue(const Value* obj, Value* n);  // conversion of strings
bool tostringValue(lua_State* L, Value* obj);    // numbers become strings in place
lua_Number arithOp(int op, lua_Number a, lua_Number b);  // op: TM_ADD..TM_UNM

// ---- memory (all through the state's allocator) ---------------------------
void* memRealloc(lua_State* L, void* block, size_t oldsize, size_t size);
[[noreturn]] void memTooBig(lua_State* L);
template <class T>
T* memNewVector(lua_State* L, size_t n) {
    if (n + 1 > SIZE_MAX / sizeof(T)) memTooBig(L);
    return static_cast<T*>(memRealloc(L, nullptr, 0, n * sizeof(T)));
}
template <class T>
void memReallocVector(lua_State* L, T*& v, int oldn, int n) {
    if (size_t(n) + 1 > SIZE_MAX / sizeof(T)) memTooBig(L);
    v = static_cast<T*>(memRealloc(L, v, size_t(oldn) * sizeof(T), size_t(n) * sizeof(T)));
}
template <class T>
void memFreeVector(lua_State* L, T* v, int n) { memRealloc(L, v, size_t(n) * sizeof(T), 0); }
template <class T>
void memGrowVector(lua_State* L, T*& v, int nelems, int& size, int limit, const char* what);

// ---- strings --------------------------------------------------------------
TString* strNew(lua_State* L, const char* s, size_t l);
inline TString* strNew(lua_State* L, const char* s) { return strNew(L, s, strlen(s)); }
void strResize(lua_State* L, int newsize);
Udata* udataNew(lua_State* L, size_t s, Table* e);
void chunkId(char* out, const char* source, size_t bufflen);
const char* pushVFString(lua_State* L, const char* fmt, va_list argp);
const char* pushFString(lua_State* L, const char* fmt, ...);
void buffResize(lua_State* L, Buffer* b, size_t size);
char* buffOpenSpace(lua_State* L, Buffer* b, size_t n);

// ---- tables ---------------------------------------------------------------
Table* tableNew(lua_State* L, int narray, int lnhash);
void tableFree(lua_State* L, Table* t);
const Value* tableGet(Table* t, const Value* key);
const Value* tableGetNum(Table* t, int key);
const Value* tableGetStr(Table* t, TString* key);
Value* tableSet(lua_State* L, Table* t, const Value* key);
Value* tableSetNum(lua_State* L, Table* t, int key);
Value* tableSetStr(lua_State* L, Table* t, TString* key);
int tableNext(lua_State* L, Table* t, Value* key);
int tableGetn(Table* t);
void tableResize(lua_State* L, Table* t, int nasize, int nhsize);
void tableResizeArray(lua_State* L, Table* t, int nasize);
inline int sizenode(const Table* t) { return 1 << t->lsizenode; }
const Value* metaFast(GlobalState* g, Table* et, TMS e);
const Value* metaOf(lua_State* L, const Value* o, TMS e);
inline const Value* fastTM(lua_State* L, Table* et, TMS e) {
    return et == nullptr ? nullptr : (et->flags & (1u << e)) ? nullptr : metaFast(G(L), et, e);
}
extern const char* const typeNames[];
inline const char* typeName(int t) { return t == LUA_TNONE ? "no value" : typeNames[t]; }

// ---- functions and upvalues -----------------------------------------------
Closure* closureNewC(lua_State* L, int nelems, Table* e);
Closure* closureNewL(lua_State* L, int nelems, Table* e);
UpVal* upvalNew(lua_State* L);
UpVal* upvalFind(lua_State* L, Value* level);
void upvalClose(lua_State* L, Value* level);
Proto* protoNew(lua_State* L);
void protoFree(lua_State* L, Proto* f);
const char* localName(const Proto* f, int local_number, int pc);

// ---- states, calls and errors ---------------------------------------------
struct LuaThrow {
    int status;
};
[[noreturn]] void doThrow(lua_State* L, int errcode);
void setErrorObj(lua_State* L, int errcode, Value* oldtop);
void stackCheck(lua_State* L, int n);
void stackRealloc(lua_State* L, int newsize);
void ciRealloc(lua_State* L, int newsize);
enum { PCRLUA, PCRC, PCRYIELD };
int preCall(lua_State* L, Value* func, int nresults);
int posCall(lua_State* L, Value* firstResult);
void doCall(lua_State* L, Value* func, int nResults);
typedef void (*Pfunc)(lua_State* L, void* ud);
int rawRunProtected(lua_State* L, Pfunc f, void* ud);
int pCall(lua_State* L, Pfunc func, void* u, ptrdiff_t oldtop, ptrdiff_t ef);
int protectedParser(lua_State* L, lua_Reader reader, void* data, const char* name);
void callHook(lua_State* L, int event, int line);
lua_State* threadNew(lua_State* L);
void threadFree(lua_State* L, lua_State* L1);
inline ptrdiff_t saveStack(lua_State* L, const Value* p) { return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->stack); }
inline Value* restoreStack(lua_State* L, ptrdiff_t n) { return reinterpret_cast<Value*>(reinterpret_cast<char*>(L->stack) + n); }
inline void incrTop(lua_State* L) { stackCheck(L, 1); L->top++; }

// ---- debug ----------------------------------------------------------------
[[noreturn]] void typeError(lua_State* L, const Value* o, const char* opname);
[[noreturn]] void concatError(lua_State* L, const Value* p1, const Value* p2);
[[noreturn]] void arithError(lua_State* L, const Value* p1, const Value* p2);
[[noreturn]] int orderError(lua_State* L, const Value* p1, const Value* p2);
[[noreturn]] void runError(lua_State* L, const char* fmt, ...);
[[noreturn]] void errorMsg(lua_State* L);
int currentLine(lua_State* L, CallInfo* ci);
int currentPc(lua_State* L, CallInfo* ci);
bool verifyCode(lua_State* L, const Proto* pt);

// ---- interpreter ----------------------------------------------------------
bool rawEqualObj(const Value* t1, const Value* t2);
bool equalObj(lua_State* L, const Value* t1, const Value* t2);
bool lessThan(lua_State* L, const Value* l, const Value* r);
const Value* toNumber(const Value* obj, Value* n);
bool toString(lua_State* L, Value* obj);
void getTable(lua_State* L, const Value* t, Value* key, Value* val);
void setTable(lua_State* L, const Value* t, Value* key, Value* val);
void getMethod(lua_State* L, const Value* t, Value* key, Value* val);
void concat(lua_State* L, int total, int last);
void execute(lua_State* L);
void objLength(lua_State* L, Value* ra, const Value* rb);

// ---- collector ------------------------------------------------------------
void gcLink(lua_State* L, GCObject* o, lu_byte tt);
void gcLinkUdata(lua_State* L, Udata* u);
void gcLinkThread(lua_State* L, lua_State* th);
void gcUnlinkThread(lua_State* L, lua_State* th);
lu_byte gcWhite(GlobalState* g);
bool gcIsDead(GlobalState* g, const GCObject* o);
void gcBarrier(lua_State* L, GCObject* o, const Value* v);   // o black, now refers to v
void gcBarrierBack(lua_State* L, Table* t);                  // t black, about to change
void gcUpvalClosed(lua_State* L, UpVal* uv);
int gcStepApi(lua_State* L, int data);
void gcCheck(lua_State* L);
void gcFullCollect(lua_State* L);
void gcStep(lua_State* L);
void gcCallAllFinalizers(lua_State* L);
void gcFreeAll(lua_State* L);
void gcSeparateAllUdata(lua_State* L);

// ---- compiler and chunks --------------------------------------------------
struct ZIO {
    size_t n;
    const char* p;
    lua_Reader reader;
    void* data;
    lua_State* L;
};
int zFill(ZIO* z);
inline int zGetc(ZIO* z) { return (z->n--) > 0 ? static_cast<unsigned char>(*z->p++) : zFill(z); }
size_t zRead(ZIO* z, void* b, size_t n);
int zLookahead(ZIO* z);
Proto* parse(lua_State* L, ZIO* z, Buffer* buff, const char* name);
Proto* undump(lua_State* L, ZIO* z, Buffer* buff, const char* name);
int dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip);
void makeHeader(char* h);
void internReserved(lua_State* L);
extern const char* const tokenNames[];

}  // namespace sm
