// Error messages with variable names, the code verifier and the debug
// interface.
#include <cstdio>

#include "script/machine/Machine.h"
#include "script/machine/Opcodes.h"

namespace sm {

int currentPc(lua_State* L, CallInfo* ci) {
    if (!isLuaCi(ci)) return -1;
    if (ci == L->ci) ci->savedpc = L->savedpc;
    return int(ci->savedpc - ciFunc(ci)->p->code) - 1;
}

int currentLine(lua_State* L, CallInfo* ci) {
    int pc = currentPc(L, ci);
    if (pc < 0) return -1;
    const Proto* p = ciFunc(ci)->p;
    return (p->lineinfo && pc < p->sizelineinfo) ? p->lineinfo[pc] : -1;
}

// The instruction before lastpc that last wrote register reg, following
// forward jumps that stay before lastpc; the final RETURN when none did.
static Instruction findSetter(const Proto* pt, int lastpc, int reg) {
    int last = pt->sizecode - 1;
    for (int pc = 0; pc < lastpc && pc < pt->sizecode; pc++) {
        Instruction i = pt->code[pc];
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i);
        int b = GETARG_B(i);
        int c = GETARG_C(i);
        if (op >= NUM_OPCODES) break;
        if (opInfo[op].setsA && a == reg) last = pc;
        switch (op) {
            case OP_LOADNIL:
                if (a <= reg && reg <= b) last = pc;
                break;
            case OP_TFORLOOP:
                if (reg >= a + 2) last = pc;
                break;
            case OP_CALL:
            case OP_TAILCALL:
                if (reg >= a) last = pc;
                break;
            case OP_VARARG:
                if (reg >= a && (b == 0 || reg <= a + b - 2)) last = pc;
                break;
            case OP_SELF:
                if (reg == a + 1) last = pc;
                break;
            case OP_JMP: {
                int dest = pc + 1 + GETARG_sBx(i);
                if (pc < dest && dest <= lastpc) pc = dest - 1;
                break;
            }
            case OP_SETLIST:
                if (c == 0) pc++;
                break;
            case OP_CLOSURE:
                if (GETARG_Bx(i) < pt->sizep) pc += pt->p[GETARG_Bx(i)]->nups;
                break;
            default: break;
        }
    }
    return pt->code[last];
}

static const char* kName(const Proto* p, int c) {
    if (ISK(c) && INDEXK(c) < p->sizek && ttisstring(&p->k[INDEXK(c)])) return tsvalue(&p->k[INDEXK(c)])->str();
    return "?";
}

static const char* getObjName(lua_State* L, CallInfo* ci, int stackpos, const char** name, int depth = 0) {
    if (!isLuaCi(ci) || depth > 50) return nullptr;
    const Proto* p = ciFunc(ci)->p;
    int pc = currentPc(L, ci);
    *name = localName(p, stackpos + 1, pc);
    if (*name) return "local";
    Instruction i = findSetter(p, pc, stackpos);
    switch (GET_OPCODE(i)) {
        case OP_GETGLOBAL: {
            int g = GETARG_Bx(i);
            if (g < p->sizek && ttisstring(&p->k[g])) {
                *name = tsvalue(&p->k[g])->str();
                return "global";
            }
            return nullptr;
        }
        case OP_MOVE: {
            int a = GETARG_A(i), b = GETARG_B(i);
            if (b < a) return getObjName(L, ci, b, name, depth + 1);
            return nullptr;
        }
        case OP_GETTABLE: *name = kName(p, GETARG_C(i)); return "field";
        case OP_GETUPVAL: {
            int u = GETARG_B(i);
            *name = (p->upvalues && u < p->sizeupvalues) ? p->upvalues[u]->str() : "?";
            return "upvalue";
        }
        case OP_SELF: *name = kName(p, GETARG_C(i)); return "method";
        default: return nullptr;
    }
}

static const char* getFuncName(lua_State* L, CallInfo* ci, const char** name) {
    if ((isLuaCi(ci) && ci->tailcalls > 0) || ci == L->base_ci) return nullptr;
    ci--;
    if (!isLuaCi(ci)) return nullptr;
    Instruction i = ciFunc(ci)->p->code[currentPc(L, ci)];
    if (GET_OPCODE(i) == OP_CALL || GET_OPCODE(i) == OP_TAILCALL || GET_OPCODE(i) == OP_TFORLOOP)
        return getObjName(L, ci, GETARG_A(i), name);
    return nullptr;
}

static bool isInStack(CallInfo* ci, const Value* o) {
    for (Value* p = ci->base; p < ci->top; p++)
        if (o == p) return true;
    return false;
}

void typeError(lua_State* L, const Value* o, const char* op) {
    const char* name = nullptr;
    const char* t = typeName(o->tt);
    const char* kind = isInStack(L->ci, o) ? getObjName(L, L->ci, int(o - L->base), &name) : nullptr;
    if (kind) runError(L, "attempt to %s %s '%s' (a %s value)", op, kind, name, t);
    runError(L, "attempt to %s a %s value", op, t);
}

void concatError(lua_State* L, const Value* p1, const Value* p2) {
    if (ttisstring(p1) || ttisnumber(p1)) p1 = p2;
    typeError(L, p1, "concatenate");
}

void arithError(lua_State* L, const Value* p1, const Value* p2) {
    Value temp;
    if (toNumber(p1, &temp) == nullptr) p2 = p1;
    typeError(L, p2, "perform arithmetic on");
}

int orderError(lua_State* L, const Value* p1, const Value* p2) {
    const char* t1 = typeName(p1->tt);
    const char* t2 = typeName(p2->tt);
    if (t1[2] == t2[2]) runError(L, "attempt to compare two %s values", t1);
    runError(L, "attempt to compare %s with %s", t1, t2);
}

static void addInfo(lua_State* L, const char* msg) {
    CallInfo* ci = L->ci;
    if (isLuaCi(ci)) {
        char buff[LUA_IDSIZE];
        int line = currentLine(L, ci);
        chunkId(buff, ciFunc(ci)->p->source ? ciFunc(ci)->p->source->str() : "?", LUA_IDSIZE);
        pushFString(L, "%s:%d: %s", buff, line, msg);
    }
}

void errorMsg(lua_State* L) {
    if (L->errfunc != 0) {
        Value* errfunc = restoreStack(L, L->errfunc);
        if (!ttisfunction(errfunc)) doThrow(L, LUA_ERRERR);
        setobj(L->top, L->top - 1);
        setobj(L->top - 1, errfunc);
        incrTop(L);
        doCall(L, L->top - 2, 1);
    }
    doThrow(L, LUA_ERRRUN);
}

void runError(lua_State* L, const char* fmt, ...) {
    va_list argp;
    va_start(argp, fmt);
    addInfo(L, pushVFString(L, fmt, argp));
    va_end(argp);
    errorMsg(L);
}

// ---- code verifier ----------------------------------------------------------
// Every operand of every instruction stays inside the function's frame,
// constant table, upvalues and nested prototypes, and every jump lands on an
// instruction.

bool verifyCode(lua_State* L, const Proto* pt) {
    const int maxstack = pt->maxstacksize;
    const int n = pt->sizecode;
    if (maxstack > kMaxStack || maxstack < 2) return false;
    if (pt->numparams + (pt->is_vararg & kVarargHasArg) > maxstack) return false;
    if ((pt->is_vararg & kVarargNeedsArg) && !(pt->is_vararg & kVarargHasArg)) return false;
    if (pt->sizeupvalues != 0 && pt->sizeupvalues != pt->nups) return false;
    if (pt->sizelineinfo != 0 && pt->sizelineinfo != n) return false;
    if (n <= 0 || GET_OPCODE(pt->code[n - 1]) != OP_RETURN) return false;
    for (int i = 0; i < pt->sizelocvars; i++)
        if (pt->locvars[i].varname == nullptr) return false;
    for (int i = 0; i < pt->sizeupvalues; i++)
        if (pt->upvalues[i] == nullptr) return false;
    // Mark data words (the extra word of SETLIST, the upvalue pseudo-instructions of CLOSURE).
    auto isData = [&](std::size_t pc, const char* marks) { return marks[pc] != 0; };
    struct Marks {
        lua_State* L;
        char* m;
        int n;
        ~Marks() { memFreeVector(L, m, n); }
    } holder{L, memNewVector<char>(L, size_t(n)), n};
    char* marks = holder.m;
    memset(marks, 0, size_t(n));
    bool ok = true;
    for (int pc = 0; pc < n && ok; pc++) {
        Instruction i = pt->code[pc];
        OpCode op = GET_OPCODE(i);
        if (op >= NUM_OPCODES) {
            ok = false;
            break;
        }
        if (op == OP_SETLIST && GETARG_C(i) == 0) {
            if (pc + 1 >= n) ok = false;
            else marks[++pc] = 1;
        } else if (op == OP_CLOSURE) {
            int bx = GETARG_Bx(i);
            if (bx >= pt->sizep) {
                ok = false;
                break;
            }
            int nup = pt->p[bx]->nups;
            if (pc + nup >= n) {
                ok = false;
                break;
            }
            for (int j = 1; j <= nup; j++) marks[pc + j] = 1;
            pc += nup;
        }
    }
    auto reg = [&](int r) { return r >= 0 && r < maxstack; };
    auto target = [&](int dest) { return dest >= 0 && dest < n && !isData(size_t(dest), marks); };
    auto argOk = [&](int x, OpArgMask m) {
        switch (m) {
            case OpArgN: return x == 0;
            case OpArgU: return true;
            case OpArgR: return reg(x);
            case OpArgK: return ISK(x) ? INDEXK(x) < pt->sizek : reg(x);
        }
        return false;
    };
    for (int pc = 0; pc < n && ok; pc++) {
        if (marks[pc]) continue;
        Instruction i = pt->code[pc];
        OpCode op = GET_OPCODE(i);
        int a = GETARG_A(i), b = GETARG_B(i), c = GETARG_C(i);
        const OpInfo& info = opInfo[op];
        if (!reg(a) && op != OP_JMP) {
            ok = false;
            break;
        }
        switch (info.mode) {
            case iABC: ok = argOk(b, info.b) && argOk(c, info.c); break;
            case iABx: ok = info.b != OpArgK || GETARG_Bx(i) < pt->sizek; break;
            case iAsBx: ok = target(pc + 1 + GETARG_sBx(i)); break;
        }
        if (!ok) break;
        if (info.test) {
            ok = pc + 2 < n && !marks[pc + 1] && GET_OPCODE(pt->code[pc + 1]) == OP_JMP;
            if (!ok) break;
        }
        switch (op) {
            case OP_LOADBOOL: ok = c == 0 || (pc + 2 < n && !marks[pc + 2]); break;
            case OP_LOADNIL: ok = reg(b); break;
            case OP_GETUPVAL:
            case OP_SETUPVAL: ok = b < pt->nups; break;
            case OP_GETGLOBAL:
            case OP_SETGLOBAL: ok = ttisstring(&pt->k[GETARG_Bx(i)]); break;
            case OP_SELF: ok = reg(a + 1); break;
            case OP_CONCAT: ok = b < c; break;
            case OP_TFORLOOP: ok = c >= 1 && reg(a + 2 + c) && reg(a + 5); break;
            case OP_FORLOOP:
            case OP_FORPREP: ok = reg(a + 3); break;
            case OP_JMP: break;
            case OP_CALL:
            case OP_TAILCALL:
                ok = (b == 0 || reg(a + b - 1)) && (c == 0 || c == 1 || reg(a + c - 2));
                break;
            case OP_RETURN: ok = b <= 1 || reg(a + b - 2); break;
            case OP_SETLIST: ok = b == 0 || reg(a + b); break;
            case OP_CLOSURE: {
                const Proto* np = pt->p[GETARG_Bx(i)];
                for (int j = 1; j <= np->nups && ok; j++) {
                    Instruction u = pt->code[pc + j];
                    if (GET_OPCODE(u) == OP_GETUPVAL) ok = GETARG_B(u) < pt->nups;
                    else if (GET_OPCODE(u) == OP_MOVE) ok = reg(GETARG_B(u));
                    else ok = false;
                }
                break;
            }
            case OP_VARARG: ok = (pt->is_vararg & kVarargIsVararg) && (b <= 1 || reg(a + b - 2)); break;
            default: break;
        }
    }
    return ok;
}

}  // namespace sm

using namespace sm;

// ---- debug interface --------------------------------------------------------

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
    if (func == nullptr || mask == 0) {
        mask = 0;
        func = nullptr;
    }
    L->hook = func;
    L->basehookcount = count;
    L->hookcount = count;
    L->hookmask = lu_byte(mask);
    return 1;
}

lua_Hook lua_gethook(lua_State* L) { return L->hook; }
int lua_gethookmask(lua_State* L) { return L->hookmask; }
int lua_gethookcount(lua_State* L) { return L->basehookcount; }

int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
    CallInfo* ci;
    for (ci = L->ci; level > 0 && ci > L->base_ci; ci--) {
        level--;
        if (isLuaCi(ci)) level -= ci->tailcalls;
    }
    if (level == 0 && ci > L->base_ci) {
        ar->i_ci = int(ci - L->base_ci);
        return 1;
    }
    if (level < 0) {
        ar->i_ci = 0;  // a lost tail call
        return 1;
    }
    return 0;
}

static const char* findLocal(lua_State* L, CallInfo* ci, int n) {
    const char* name = nullptr;
    if (isLuaCi(ci)) name = localName(ciFunc(ci)->p, n, currentPc(L, ci));
    if (name) return name;
    Value* limit = (ci == L->ci) ? L->top : (ci + 1)->func;
    if (limit - ci->base >= n && n > 0) return "(*temporary)";
    return nullptr;
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
    CallInfo* ci = L->base_ci + ar->i_ci;
    const char* name = findLocal(L, ci, n);
    if (name) {
        setobj(L->top, ci->base + (n - 1));
        incrTop(L);
    }
    return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
    CallInfo* ci = L->base_ci + ar->i_ci;
    const char* name = findLocal(L, ci, n);
    L->top--;
    if (name) setobj(ci->base + (n - 1), L->top);
    return name;
}

static void funcInfo(lua_Debug* ar, Closure* cl) {
    if (cl->isC) {
        ar->source = "=[C]";
        ar->linedefined = -1;
        ar->lastlinedefined = -1;
        ar->what = "C";
    } else {
        ar->source = cl->p->source ? cl->p->source->str() : "=?";
        ar->linedefined = cl->p->linedefined;
        ar->lastlinedefined = cl->p->lastlinedefined;
        ar->what = (ar->linedefined == 0) ? "main" : "Lua";
    }
    chunkId(ar->short_src, ar->source, LUA_IDSIZE);
}

static void infoTailCall(lua_Debug* ar) {
    ar->name = ar->namewhat = "";
    ar->what = "tail";
    ar->lastlinedefined = ar->linedefined = ar->currentline = -1;
    ar->source = "=(tail call)";
    chunkId(ar->short_src, ar->source, LUA_IDSIZE);
    ar->nups = 0;
}

static void collectValidLines(lua_State* L, Closure* f) {
    if (f == nullptr || f->isC) {
        setnil(L->top);
    } else {
        Table* t = tableNew(L, 0, 0);
        for (int i = 0; i < f->p->sizelineinfo; i++) setbool(tableSetNum(L, t, f->p->lineinfo[i]), 1);
        settable(L->top, t);
    }
    incrTop(L);
}

static int auxGetInfo(lua_State* L, const char* what, lua_Debug* ar, Closure* f, CallInfo* ci) {
    int status = 1;
    if (f == nullptr) {
        infoTailCall(ar);
        return status;
    }
    for (; *what; what++) {
        switch (*what) {
            case 'S': funcInfo(ar, f); break;
            case 'l': ar->currentline = ci ? currentLine(L, ci) : -1; break;
            case 'u': ar->nups = f->nupvalues; break;
            case 'n':
                ar->namewhat = ci ? getFuncName(L, ci, &ar->name) : nullptr;
                if (ar->namewhat == nullptr) {
                    ar->namewhat = "";
                    ar->name = nullptr;
                }
                break;
            case 'L':
            case 'f': break;
            default: status = 0;
        }
    }
    return status;
}

int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
    Closure* f = nullptr;
    CallInfo* ci = nullptr;
    Value func;
    if (*what == '>') {
        func = *(L->top - 1);
        if (!ttisfunction(&func)) runError(L, "function expected");
        what++;
        L->top--;
        f = clvalue(&func);
    } else if (ar->i_ci != 0) {
        ci = L->base_ci + ar->i_ci;
        f = clvalue(ci->func);
    }
    int status = auxGetInfo(L, what, ar, f, ci);
    if (strchr(what, 'f')) {
        if (f == nullptr) setnil(L->top);
        else setclosure(L->top, f);
        incrTop(L);
    }
    if (strchr(what, 'L')) collectValidLines(L, f);
    return status;
}
