// The parser and code generator: one pass from tokens to register code.
#include <cmath>

#include "script/machine/Lexer.h"
#include "script/machine/Opcodes.h"

namespace sm {

namespace {

constexpr int NO_JUMP = -1;
constexpr int kUnaryPriority = 8;

enum ExpKind {
    VVOID, VNIL, VTRUE, VFALSE, VK, VKNUM, VLOCAL, VUPVAL, VGLOBAL, VINDEXED, VJMP, VRELOCABLE,
    VNONRELOC, VCALL, VVARARG
};

struct ExpDesc {
    ExpKind k;
    struct {
        int info, aux;
    } s;
    lua_Number nval;
    int t;
    int f;
};

struct UpvalDesc {
    lu_byte k;
    lu_byte info;
};

struct BlockCnt {
    BlockCnt* previous;
    int breaklist;
    int continuelist;
    lu_byte nactvar;
    lu_byte upval;
    lu_byte isloop;
    int continueVars;  // repeat loops: fewest body locals active at a continue
};

}  // namespace

struct FuncState {
    Proto* f;
    Table* h;
    FuncState* prev;
    LexState* ls;
    lua_State* L;
    BlockCnt* bl;
    int pc;
    int lasttarget;
    int jpc;
    int freereg;
    int nk;
    int np;
    short nlocvars;
    lu_byte nactvar;
    UpvalDesc upvalues[kMaxUpvalues];
    unsigned short actvar[kMaxVars];
};

namespace {

enum BinOpr {
    OPR_ADD, OPR_SUB, OPR_MUL, OPR_DIV, OPR_MOD, OPR_POW, OPR_CONCAT, OPR_NE, OPR_EQ, OPR_LT,
    OPR_LE, OPR_GT, OPR_GE, OPR_AND, OPR_OR, OPR_NOBINOPR
};
enum UnOpr { OPR_MINUS, OPR_NOT, OPR_LEN, OPR_NOUNOPR };

bool hasJumps(const ExpDesc* e) { return e->t != e->f; }
bool hasMultRet(ExpKind k) { return k == VCALL || k == VVARARG; }
Instruction& getCode(FuncState* fs, const ExpDesc* e) { return fs->f->code[e->s.info]; }

// ---- code generator -------------------------------------------------------

void fixJump(FuncState* fs, int pc, int dest) {
    Instruction& jmp = fs->f->code[pc];
    int offset = dest - (pc + 1);
    if (std::abs(offset) > MAXARG_sBx) syntaxError(fs->ls, "control structure too long");
    SETARG_sBx(jmp, offset);
}

int getLabel(FuncState* fs) {
    fs->lasttarget = fs->pc;
    return fs->pc;
}

int getJump(FuncState* fs, int pc) {
    int offset = GETARG_sBx(fs->f->code[pc]);
    return offset == NO_JUMP ? NO_JUMP : (pc + 1) + offset;
}

Instruction* getJumpControl(FuncState* fs, int pc) {
    Instruction* pi = &fs->f->code[pc];
    if (pc >= 1 && opInfo[GET_OPCODE(*(pi - 1))].test) return pi - 1;
    return pi;
}

bool needValue(FuncState* fs, int list) {
    for (; list != NO_JUMP; list = getJump(fs, list)) {
        Instruction i = *getJumpControl(fs, list);
        if (GET_OPCODE(i) != OP_TESTSET) return true;
    }
    return false;
}

bool patchTestReg(FuncState* fs, int node, int reg) {
    Instruction* i = getJumpControl(fs, node);
    if (GET_OPCODE(*i) != OP_TESTSET) return false;
    if (reg != NO_REG && reg != GETARG_B(*i)) SETARG_A(*i, reg);
    else *i = CREATE_ABC(OP_TEST, GETARG_B(*i), 0, GETARG_C(*i));
    return true;
}

void removeValues(FuncState* fs, int list) {
    for (; list != NO_JUMP; list = getJump(fs, list)) patchTestReg(fs, list, NO_REG);
}

void patchListAux(FuncState* fs, int list, int vtarget, int reg, int dtarget) {
    while (list != NO_JUMP) {
        int next = getJump(fs, list);
        if (patchTestReg(fs, list, reg)) fixJump(fs, list, vtarget);
        else fixJump(fs, list, dtarget);
        list = next;
    }
}

void dischargeJpc(FuncState* fs) {
    patchListAux(fs, fs->jpc, fs->pc, NO_REG, fs->pc);
    fs->jpc = NO_JUMP;
}

void concatJumps(FuncState* fs, int* l1, int l2) {
    if (l2 == NO_JUMP) return;
    if (*l1 == NO_JUMP) {
        *l1 = l2;
    } else {
        int list = *l1;
        int next;
        while ((next = getJump(fs, list)) != NO_JUMP) list = next;
        fixJump(fs, list, l2);
    }
}

void patchToHere(FuncState* fs, int list) {
    getLabel(fs);
    concatJumps(fs, &fs->jpc, list);
}

void patchList(FuncState* fs, int list, int target) {
    if (target == fs->pc) patchToHere(fs, list);
    else patchListAux(fs, list, target, NO_REG, target);
}

int code(FuncState* fs, Instruction i, int line) {
    Proto* f = fs->f;
    dischargeJpc(fs);
    memGrowVector(fs->L, f->code, fs->pc, f->sizecode, INT_MAX - 2, "code size overflow");
    f->code[fs->pc] = i;
    memGrowVector(fs->L, f->lineinfo, fs->pc, f->sizelineinfo, INT_MAX - 2, "code size overflow");
    f->lineinfo[fs->pc] = line;
    return fs->pc++;
}

int codeABC(FuncState* fs, OpCode o, int a, int b, int c) {
    return code(fs, CREATE_ABC(o, a, b, c), fs->ls->lastline);
}
int codeABx(FuncState* fs, OpCode o, int a, int bc) { return code(fs, CREATE_ABx(o, a, bc), fs->ls->lastline); }
int codeAsBx(FuncState* fs, OpCode o, int a, int sbx) { return codeABx(fs, o, a, sbx + MAXARG_sBx); }

void fixLine(FuncState* fs, int line) { fs->f->lineinfo[fs->pc - 1] = line; }

int jump(FuncState* fs) {
    int jpc = fs->jpc;
    fs->jpc = NO_JUMP;
    int j = codeAsBx(fs, OP_JMP, 0, NO_JUMP);
    concatJumps(fs, &j, jpc);
    return j;
}

void ret(FuncState* fs, int first, int nret) { codeABC(fs, OP_RETURN, first, nret + 1, 0); }

int condJump(FuncState* fs, OpCode op, int a, int b, int c) {
    codeABC(fs, op, a, b, c);
    return jump(fs);
}

void codeNil(FuncState* fs, int from, int n) {
    if (fs->pc > fs->lasttarget) {
        if (fs->pc == 0) {
            if (from >= fs->nactvar) return;
        } else {
            Instruction& previous = fs->f->code[fs->pc - 1];
            if (GET_OPCODE(previous) == OP_LOADNIL) {
                int pfrom = GETARG_A(previous);
                int pto = GETARG_B(previous);
                if (pfrom <= from && from <= pto + 1) {
                    if (from + n - 1 > pto) SETARG_B(previous, from + n - 1);
                    return;
                }
            }
        }
    }
    codeABC(fs, OP_LOADNIL, from, from + n - 1, 0);
}

void checkStack(FuncState* fs, int n) {
    int newstack = fs->freereg + n;
    if (newstack > fs->f->maxstacksize) {
        if (newstack >= kMaxStack) syntaxError(fs->ls, "function or expression too complex");
        fs->f->maxstacksize = lu_byte(newstack);
    }
}

void reserveRegs(FuncState* fs, int n) {
    checkStack(fs, n);
    fs->freereg += n;
}

void freeReg(FuncState* fs, int reg) {
    if (!ISK(reg) && reg >= fs->nactvar) fs->freereg--;
}

void freeExp(FuncState* fs, ExpDesc* e) {
    if (e->k == VNONRELOC) freeReg(fs, e->s.info);
}

int addK(FuncState* fs, const Value* key, const Value* v) {
    lua_State* L = fs->L;
    const Value* idx = tableGet(fs->h, key);
    Proto* f = fs->f;
    if (ttisnumber(idx)) return int(idx->n);
    Value nv;
    setnum(&nv, static_cast<lua_Number>(fs->nk));
    setobj(tableSet(L, fs->h, key), &nv);
    int oldsize = f->sizek;
    memGrowVector(L, f->k, fs->nk, f->sizek, MAXARG_Bx, "constant table overflow");
    while (oldsize < f->sizek) setnil(&f->k[oldsize++]);
    setobj(&f->k[fs->nk], v);
    return fs->nk++;
}

int stringK(FuncState* fs, TString* s) {
    Value o;
    setstr(&o, s);
    return addK(fs, &o, &o);
}

int numberK(FuncState* fs, lua_Number r) {
    Value o;
    setnum(&o, r);
    return addK(fs, &o, &o);
}

int boolK(FuncState* fs, int b) {
    Value o;
    setbool(&o, b);
    return addK(fs, &o, &o);
}

int nilK(FuncState* fs) {
    Value k, v;
    setnil(&v);
    settable(&k, fs->h);
    return addK(fs, &k, &v);
}

void setReturns(FuncState* fs, ExpDesc* e, int nresults) {
    if (e->k == VCALL) {
        SETARG_C(getCode(fs, e), nresults + 1);
    } else if (e->k == VVARARG) {
        SETARG_B(getCode(fs, e), nresults + 1);
        SETARG_A(getCode(fs, e), fs->freereg);
        reserveRegs(fs, 1);
    }
}

void setMultRet(FuncState* fs, ExpDesc* e) { setReturns(fs, e, LUA_MULTRET); }

void setOneRet(FuncState* fs, ExpDesc* e) {
    if (e->k == VCALL) {
        e->k = VNONRELOC;
        e->s.info = GETARG_A(getCode(fs, e));
    } else if (e->k == VVARARG) {
        SETARG_B(getCode(fs, e), 2);
        e->k = VRELOCABLE;
    }
}

void dischargeVars(FuncState* fs, ExpDesc* e) {
    switch (e->k) {
        case VLOCAL: e->k = VNONRELOC; break;
        case VUPVAL:
            e->s.info = codeABC(fs, OP_GETUPVAL, 0, e->s.info, 0);
            e->k = VRELOCABLE;
            break;
        case VGLOBAL:
            e->s.info = codeABx(fs, OP_GETGLOBAL, 0, e->s.info);
            e->k = VRELOCABLE;
            break;
        case VINDEXED:
            freeReg(fs, e->s.aux);
            freeReg(fs, e->s.info);
            e->s.info = codeABC(fs, OP_GETTABLE, 0, e->s.info, e->s.aux);
            e->k = VRELOCABLE;
            break;
        case VVARARG:
        case VCALL: setOneRet(fs, e); break;
        default: break;
    }
}

int codeLabel(FuncState* fs, int a, int b, int jmp) {
    getLabel(fs);
    return codeABC(fs, OP_LOADBOOL, a, b, jmp);
}

void discharge2reg(FuncState* fs, ExpDesc* e, int reg) {
    dischargeVars(fs, e);
    switch (e->k) {
        case VNIL: codeNil(fs, reg, 1); break;
        case VFALSE:
        case VTRUE: codeABC(fs, OP_LOADBOOL, reg, e->k == VTRUE, 0); break;
        case VK: codeABx(fs, OP_LOADK, reg, e->s.info); break;
        case VKNUM: codeABx(fs, OP_LOADK, reg, numberK(fs, e->nval)); break;
        case VRELOCABLE: SETARG_A(getCode(fs, e), reg); break;
        case VNONRELOC:
            if (reg != e->s.info) codeABC(fs, OP_MOVE, reg, e->s.info, 0);
            break;
        default: return;
    }
    e->s.info = reg;
    e->k = VNONRELOC;
}

void discharge2anyreg(FuncState* fs, ExpDesc* e) {
    if (e->k != VNONRELOC) {
        reserveRegs(fs, 1);
        discharge2reg(fs, e, fs->freereg - 1);
    }
}

void exp2reg(FuncState* fs, ExpDesc* e, int reg) {
    discharge2reg(fs, e, reg);
    if (e->k == VJMP) concatJumps(fs, &e->t, e->s.info);
    if (hasJumps(e)) {
        int pf = NO_JUMP, pt = NO_JUMP;
        if (needValue(fs, e->t) || needValue(fs, e->f)) {
            int fj = (e->k == VJMP) ? NO_JUMP : jump(fs);
            pf = codeLabel(fs, reg, 0, 1);
            pt = codeLabel(fs, reg, 1, 0);
            patchToHere(fs, fj);
        }
        int final = getLabel(fs);
        patchListAux(fs, e->f, final, reg, pf);
        patchListAux(fs, e->t, final, reg, pt);
    }
    e->f = e->t = NO_JUMP;
    e->s.info = reg;
    e->k = VNONRELOC;
}

void exp2nextreg(FuncState* fs, ExpDesc* e) {
    dischargeVars(fs, e);
    freeExp(fs, e);
    reserveRegs(fs, 1);
    exp2reg(fs, e, fs->freereg - 1);
}

int exp2anyreg(FuncState* fs, ExpDesc* e) {
    dischargeVars(fs, e);
    if (e->k == VNONRELOC) {
        if (!hasJumps(e)) return e->s.info;
        if (e->s.info >= fs->nactvar) {
            exp2reg(fs, e, e->s.info);
            return e->s.info;
        }
    }
    exp2nextreg(fs, e);
    return e->s.info;
}

void exp2val(FuncState* fs, ExpDesc* e) {
    if (hasJumps(e)) exp2anyreg(fs, e);
    else dischargeVars(fs, e);
}

int exp2RK(FuncState* fs, ExpDesc* e) {
    exp2val(fs, e);
    switch (e->k) {
        case VKNUM:
        case VTRUE:
        case VFALSE:
        case VNIL:
            if (fs->nk <= MAXINDEXRK) {
                e->s.info = (e->k == VNIL) ? nilK(fs) : (e->k == VKNUM) ? numberK(fs, e->nval) : boolK(fs, e->k == VTRUE);
                e->k = VK;
                return RKASK(e->s.info);
            }
            break;
        case VK:
            if (e->s.info <= MAXINDEXRK) return RKASK(e->s.info);
            break;
        default: break;
    }
    return exp2anyreg(fs, e);
}

void storeVar(FuncState* fs, ExpDesc* var, ExpDesc* ex) {
    switch (var->k) {
        case VLOCAL:
            freeExp(fs, ex);
            exp2reg(fs, ex, var->s.info);
            return;
        case VUPVAL: {
            int e = exp2anyreg(fs, ex);
            codeABC(fs, OP_SETUPVAL, e, var->s.info, 0);
            break;
        }
        case VGLOBAL: {
            int e = exp2anyreg(fs, ex);
            codeABx(fs, OP_SETGLOBAL, e, var->s.info);
            break;
        }
        case VINDEXED: {
            int e = exp2RK(fs, ex);
            codeABC(fs, OP_SETTABLE, var->s.info, var->s.aux, e);
            break;
        }
        default: break;
    }
    freeExp(fs, ex);
}

void codeSelf(FuncState* fs, ExpDesc* e, ExpDesc* key) {
    exp2anyreg(fs, e);
    freeExp(fs, e);
    int func = fs->freereg;
    reserveRegs(fs, 2);
    codeABC(fs, OP_SELF, func, e->s.info, exp2RK(fs, key));
    freeExp(fs, key);
    e->s.info = func;
    e->k = VNONRELOC;
}

void invertJump(FuncState* fs, ExpDesc* e) {
    Instruction* pc = getJumpControl(fs, e->s.info);
    SETARG_A(*pc, !(GETARG_A(*pc)));
}

int jumpOnCond(FuncState* fs, ExpDesc* e, int cond) {
    if (e->k == VRELOCABLE) {
        Instruction ie = getCode(fs, e);
        if (GET_OPCODE(ie) == OP_NOT) {
            fs->pc--;
            return condJump(fs, OP_TEST, GETARG_B(ie), 0, !cond);
        }
    }
    discharge2anyreg(fs, e);
    freeExp(fs, e);
    return condJump(fs, OP_TESTSET, NO_REG, e->s.info, cond);
}

void goIfTrue(FuncState* fs, ExpDesc* e) {
    int pc;
    dischargeVars(fs, e);
    switch (e->k) {
        case VK:
        case VKNUM:
        case VTRUE: pc = NO_JUMP; break;
        case VFALSE: pc = jump(fs); break;
        case VJMP:
            invertJump(fs, e);
            pc = e->s.info;
            break;
        default: pc = jumpOnCond(fs, e, 0);
    }
    concatJumps(fs, &e->f, pc);
    patchToHere(fs, e->t);
    e->t = NO_JUMP;
}

void goIfFalse(FuncState* fs, ExpDesc* e) {
    int pc;
    dischargeVars(fs, e);
    switch (e->k) {
        case VNIL:
        case VFALSE: pc = NO_JUMP; break;
        case VTRUE: pc = jump(fs); break;
        case VJMP: pc = e->s.info; break;
        default: pc = jumpOnCond(fs, e, 1);
    }
    concatJumps(fs, &e->t, pc);
    patchToHere(fs, e->f);
    e->f = NO_JUMP;
}

void codeNot(FuncState* fs, ExpDesc* e) {
    dischargeVars(fs, e);
    switch (e->k) {
        case VNIL:
        case VFALSE: e->k = VTRUE; break;
        case VK:
        case VKNUM:
        case VTRUE: e->k = VFALSE; break;
        case VJMP: invertJump(fs, e); break;
        case VRELOCABLE:
        case VNONRELOC:
            discharge2anyreg(fs, e);
            freeExp(fs, e);
            e->s.info = codeABC(fs, OP_NOT, 0, e->s.info, 0);
            e->k = VRELOCABLE;
            break;
        default: break;
    }
    int temp = e->f;
    e->f = e->t;
    e->t = temp;
    removeValues(fs, e->f);
    removeValues(fs, e->t);
}

void indexed(FuncState* fs, ExpDesc* t, ExpDesc* k) {
    t->s.aux = exp2RK(fs, k);
    t->k = VINDEXED;
}

bool isNumeral(const ExpDesc* e) { return e->k == VKNUM && e->t == NO_JUMP && e->f == NO_JUMP; }

bool constFolding(OpCode op, ExpDesc* e1, ExpDesc* e2) {
    if (!isNumeral(e1) || !isNumeral(e2)) return false;
    lua_Number v1 = e1->nval, v2 = e2->nval, r;
    switch (op) {
        case OP_ADD: r = v1 + v2; break;
        case OP_SUB: r = v1 - v2; break;
        case OP_MUL: r = v1 * v2; break;
        case OP_DIV:
            if (v2 == 0) return false;
            r = v1 / v2;
            break;
        case OP_MOD:
            if (v2 == 0) return false;
            r = arithOp(TM_MOD, v1, v2);
            break;
        case OP_POW: r = arithOp(TM_POW, v1, v2); break;
        case OP_UNM: r = -v1; break;
        default: return false;
    }
    if (r != r) return false;
    e1->nval = r;
    return true;
}

void codeArith(FuncState* fs, OpCode op, ExpDesc* e1, ExpDesc* e2) {
    if (constFolding(op, e1, e2)) return;
    int o2 = (op != OP_UNM && op != OP_LEN) ? exp2RK(fs, e2) : 0;
    int o1 = exp2RK(fs, e1);
    if (o1 > o2) {
        freeExp(fs, e1);
        freeExp(fs, e2);
    } else {
        freeExp(fs, e2);
        freeExp(fs, e1);
    }
    e1->s.info = codeABC(fs, op, 0, o1, o2);
    e1->k = VRELOCABLE;
}

void codeComp(FuncState* fs, OpCode op, int cond, ExpDesc* e1, ExpDesc* e2) {
    int o1 = exp2RK(fs, e1);
    int o2 = exp2RK(fs, e2);
    freeExp(fs, e2);
    freeExp(fs, e1);
    if (cond == 0 && op != OP_EQ) {
        int temp = o1;
        o1 = o2;
        o2 = temp;
        cond = 1;
    }
    e1->s.info = condJump(fs, op, cond, o1, o2);
    e1->k = VJMP;
}

void initExp(ExpDesc* e, ExpKind k, int i) {
    e->f = e->t = NO_JUMP;
    e->k = k;
    e->s.info = i;
    e->s.aux = 0;
    e->nval = 0;
}

void prefix(FuncState* fs, UnOpr op, ExpDesc* e) {
    ExpDesc e2;
    initExp(&e2, VKNUM, 0);
    switch (op) {
        case OPR_MINUS:
            if (!isNumeral(e)) exp2anyreg(fs, e);
            codeArith(fs, OP_UNM, e, &e2);
            break;
        case OPR_NOT: codeNot(fs, e); break;
        case OPR_LEN:
            exp2anyreg(fs, e);
            codeArith(fs, OP_LEN, e, &e2);
            break;
        default: break;
    }
}

void infix(FuncState* fs, BinOpr op, ExpDesc* v) {
    switch (op) {
        case OPR_AND: goIfTrue(fs, v); break;
        case OPR_OR: goIfFalse(fs, v); break;
        case OPR_CONCAT: exp2nextreg(fs, v); break;
        case OPR_ADD:
        case OPR_SUB:
        case OPR_MUL:
        case OPR_DIV:
        case OPR_MOD:
        case OPR_POW:
            if (!isNumeral(v)) exp2RK(fs, v);
            break;
        default: exp2RK(fs, v); break;
    }
}

void posfix(FuncState* fs, BinOpr op, ExpDesc* e1, ExpDesc* e2) {
    switch (op) {
        case OPR_AND:
            dischargeVars(fs, e2);
            concatJumps(fs, &e2->f, e1->f);
            *e1 = *e2;
            break;
        case OPR_OR:
            dischargeVars(fs, e2);
            concatJumps(fs, &e2->t, e1->t);
            *e1 = *e2;
            break;
        case OPR_CONCAT:
            exp2val(fs, e2);
            if (e2->k == VRELOCABLE && GET_OPCODE(getCode(fs, e2)) == OP_CONCAT) {
                freeExp(fs, e1);
                SETARG_B(getCode(fs, e2), e1->s.info);
                e1->k = VRELOCABLE;
                e1->s.info = e2->s.info;
            } else {
                exp2nextreg(fs, e2);
                codeArith(fs, OP_CONCAT, e1, e2);
            }
            break;
        case OPR_ADD: codeArith(fs, OP_ADD, e1, e2); break;
        case OPR_SUB: codeArith(fs, OP_SUB, e1, e2); break;
        case OPR_MUL: codeArith(fs, OP_MUL, e1, e2); break;
        case OPR_DIV: codeArith(fs, OP_DIV, e1, e2); break;
        case OPR_MOD: codeArith(fs, OP_MOD, e1, e2); break;
        case OPR_POW: codeArith(fs, OP_POW, e1, e2); break;
        case OPR_EQ: codeComp(fs, OP_EQ, 1, e1, e2); break;
        case OPR_NE: codeComp(fs, OP_EQ, 0, e1, e2); break;
        case OPR_LT: codeComp(fs, OP_LT, 1, e1, e2); break;
        case OPR_LE: codeComp(fs, OP_LE, 1, e1, e2); break;
        case OPR_GT: codeComp(fs, OP_LT, 0, e1, e2); break;
        case OPR_GE: codeComp(fs, OP_LE, 0, e1, e2); break;
        default: break;
    }
}

int int2fb(unsigned x) {
    int e = 0;
    while (x >= 16) {
        x = (x + 1) >> 1;
        e++;
    }
    if (x < 8) return int(x);
    return ((e + 1) << 3) | (int(x) - 8);
}

void setList(FuncState* fs, int base, int nelems, int tostore) {
    int c = (nelems - 1) / kFieldsPerFlush + 1;
    int b = (tostore == LUA_MULTRET) ? 0 : tostore;
    if (c <= MAXARG_C) {
        codeABC(fs, OP_SETLIST, base, b, c);
    } else {
        codeABC(fs, OP_SETLIST, base, b, 0);
        code(fs, Instruction(c), fs->ls->lastline);
    }
    fs->freereg = base + 1;
}

// ---- parser ---------------------------------------------------------------

struct LHSAssign {
    LHSAssign* prev;
    ExpDesc v;
};

struct ConsControl {
    ExpDesc v;
    ExpDesc* t;
    int nh;
    int na;
    int tostore;
};

void chunk(LexState* ls);
void expr(LexState* ls, ExpDesc* v);

[[noreturn]] void errorExpected(LexState* ls, int token) {
    syntaxError(ls, pushFString(ls->L, "'%s' expected", token2str(ls, token)));
}

[[noreturn]] void errorLimit(FuncState* fs, int limit, const char* what) {
    const char* msg = (fs->f->linedefined == 0)
                          ? pushFString(fs->L, "main function has more than %d %s", limit, what)
                          : pushFString(fs->L, "function at line %d has more than %d %s", fs->f->linedefined, limit, what);
    lexError(fs->ls, msg, 0);
}

void checkLimit(FuncState* fs, int v, int l, const char* m) {
    if (v > l) errorLimit(fs, l, m);
}

bool testNext(LexState* ls, int c) {
    if (ls->t.token == c) {
        lexNext(ls);
        return true;
    }
    return false;
}

void check(LexState* ls, int c) {
    if (ls->t.token != c) errorExpected(ls, c);
}

void checkNext(LexState* ls, int c) {
    check(ls, c);
    lexNext(ls);
}

void checkCondition(LexState* ls, bool c, const char* msg) {
    if (!c) syntaxError(ls, msg);
}

void checkMatch(LexState* ls, int what, int who, int where) {
    if (!testNext(ls, what)) {
        if (where == ls->linenumber) {
            errorExpected(ls, what);
        } else {
            syntaxError(ls, pushFString(ls->L, "'%s' expected (to close '%s' at line %d)", token2str(ls, what),
                                        token2str(ls, who), where));
        }
    }
}

TString* strCheckName(LexState* ls) {
    check(ls, TK_NAME);
    TString* ts = ls->t.seminfo.ts;
    lexNext(ls);
    return ts;
}

void codeString(LexState* ls, ExpDesc* e, TString* s) { initExp(e, VK, stringK(ls->fs, s)); }

void checkName(LexState* ls, ExpDesc* e) { codeString(ls, e, strCheckName(ls)); }

int registerLocalVar(LexState* ls, TString* varname) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int oldsize = f->sizelocvars;
    memGrowVector(ls->L, f->locvars, fs->nlocvars, f->sizelocvars, SHRT_MAX, "too many local variables");
    while (oldsize < f->sizelocvars) f->locvars[oldsize++].varname = nullptr;
    f->locvars[fs->nlocvars].varname = varname;
    return fs->nlocvars++;
}

void newLocalVar(LexState* ls, TString* name, int n) {
    FuncState* fs = ls->fs;
    checkLimit(fs, fs->nactvar + n + 1, kMaxVars, "local variables");
    fs->actvar[fs->nactvar + n] = static_cast<unsigned short>(registerLocalVar(ls, name));
}

void newLocalVarLiteral(LexState* ls, const char* name, int n) { newLocalVar(ls, strNew(ls->L, name), n); }

LocVar& getLocVar(FuncState* fs, int i) { return fs->f->locvars[fs->actvar[i]]; }

void adjustLocalVars(LexState* ls, int nvars) {
    FuncState* fs = ls->fs;
    fs->nactvar = lu_byte(fs->nactvar + nvars);
    for (; nvars; nvars--) getLocVar(fs, fs->nactvar - nvars).startpc = fs->pc;
}

void removeVars(LexState* ls, int tolevel) {
    FuncState* fs = ls->fs;
    while (fs->nactvar > tolevel) getLocVar(fs, --fs->nactvar).endpc = fs->pc;
}

int indexUpvalue(FuncState* fs, TString* name, ExpDesc* v) {
    Proto* f = fs->f;
    for (int i = 0; i < f->nups; i++) {
        if (fs->upvalues[i].k == v->k && fs->upvalues[i].info == v->s.info) return i;
    }
    checkLimit(fs, f->nups + 1, kMaxUpvalues, "upvalues");
    int oldsize = f->sizeupvalues;
    memGrowVector(fs->L, f->upvalues, f->nups, f->sizeupvalues, INT_MAX - 2, "upvalues overflow");
    while (oldsize < f->sizeupvalues) f->upvalues[oldsize++] = nullptr;
    f->upvalues[f->nups] = name;
    fs->upvalues[f->nups].k = lu_byte(v->k);
    fs->upvalues[f->nups].info = lu_byte(v->s.info);
    return f->nups++;
}

int searchVar(FuncState* fs, TString* n) {
    for (int i = fs->nactvar - 1; i >= 0; i--)
        if (n == getLocVar(fs, i).varname) return i;
    return -1;
}

void markUpval(FuncState* fs, int level) {
    BlockCnt* bl = fs->bl;
    while (bl && bl->nactvar > level) bl = bl->previous;
    if (bl) bl->upval = 1;
}

// Asks the script function CheckGlobal whether a global name may be used.
void checkGlobal(LexState* ls, TString* name) {
    lua_State* L = ls->L;
    // The call takes one more C level: at the nesting limit the source is
    // refused as too deeply nested, not with the call's "C stack overflow".
    if (L->nCcalls + 1 >= kMaxCCalls) lexError(ls, "chunk has too many syntax levels", 0);
    lua_getfield(L, LUA_GLOBALSINDEX, "CheckGlobal");
    if (lua_type(L, -1) == LUA_TNIL) {
        lua_settop(L, -2);
        return;
    }
    setstr(L->top, name);
    incrTop(L);
    lua_call(L, 1, 1);
    bool ok = lua_toboolean(L, -1) != 0;
    lua_settop(L, -2);
    if (!ok) syntaxError(ls, pushFString(L, "undeclared global(typo?) '%s'", name->str()));
}

ExpKind singleVarAux(FuncState* fs, TString* n, ExpDesc* var, bool base) {
    if (fs == nullptr) {
        initExp(var, VGLOBAL, NO_REG);
        return VGLOBAL;
    }
    int v = searchVar(fs, n);
    if (v >= 0) {
        initExp(var, VLOCAL, v);
        if (!base) markUpval(fs, v);
        return VLOCAL;
    }
    if (singleVarAux(fs->prev, n, var, false) == VGLOBAL) {
        if (fs->prev != nullptr) checkGlobal(fs->ls, n);
        return VGLOBAL;
    }
    var->s.info = indexUpvalue(fs, n, var);
    var->k = VUPVAL;
    return VUPVAL;
}

void singleVar(LexState* ls, ExpDesc* var) {
    TString* varname = strCheckName(ls);
    FuncState* fs = ls->fs;
    if (singleVarAux(fs, varname, var, true) == VGLOBAL) var->s.info = stringK(fs, varname);
}

void adjustAssign(LexState* ls, int nvars, int nexps, ExpDesc* e) {
    FuncState* fs = ls->fs;
    int extra = nvars - nexps;
    if (hasMultRet(e->k)) {
        extra++;
        if (extra < 0) extra = 0;
        setReturns(fs, e, extra);
        if (extra > 1) reserveRegs(fs, extra - 1);
    } else {
        if (e->k != VVOID) exp2nextreg(fs, e);
        if (extra > 0) {
            int reg = fs->freereg;
            reserveRegs(fs, extra);
            codeNil(fs, reg, extra);
        }
    }
}

void enterLevel(LexState* ls) {
    if (++ls->L->nCcalls > kMaxCCalls) lexError(ls, "chunk has too many syntax levels", 0);
}
void leaveLevel(LexState* ls) { ls->L->nCcalls--; }

void enterBlock(FuncState* fs, BlockCnt* bl, bool isloop) {
    bl->breaklist = NO_JUMP;
    bl->continuelist = NO_JUMP;
    bl->isloop = isloop;
    bl->nactvar = fs->nactvar;
    bl->upval = 0;
    bl->continueVars = INT_MAX;
    bl->previous = fs->bl;
    fs->bl = bl;
}

void leaveBlock(FuncState* fs) {
    BlockCnt* bl = fs->bl;
    fs->bl = bl->previous;
    removeVars(fs->ls, bl->nactvar);
    if (bl->upval) codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    fs->freereg = fs->nactvar;
    patchToHere(fs, bl->breaklist);
}

void pushClosure(LexState* ls, FuncState* func, ExpDesc* v) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int oldsize = f->sizep;
    memGrowVector(ls->L, f->p, fs->np, f->sizep, MAXARG_Bx, "constant table overflow");
    while (oldsize < f->sizep) f->p[oldsize++] = nullptr;
    f->p[fs->np++] = func->f;
    initExp(v, VRELOCABLE, codeABx(fs, OP_CLOSURE, 0, fs->np - 1));
    for (int i = 0; i < func->f->nups; i++) {
        OpCode o = (func->upvalues[i].k == VLOCAL) ? OP_MOVE : OP_GETUPVAL;
        codeABC(fs, o, 0, func->upvalues[i].info, 0);
    }
}

void openFunc(LexState* ls, FuncState* fs) {
    lua_State* L = ls->L;
    Proto* f = protoNew(L);
    fs->f = f;
    fs->prev = ls->fs;
    fs->ls = ls;
    fs->L = L;
    ls->fs = fs;
    fs->pc = 0;
    fs->lasttarget = -1;
    fs->jpc = NO_JUMP;
    fs->freereg = 0;
    fs->nk = 0;
    fs->np = 0;
    fs->nlocvars = 0;
    fs->nactvar = 0;
    fs->bl = nullptr;
    f->source = ls->source;
    f->maxstacksize = 2;
    fs->h = tableNew(L, 0, 0);
}

void closeFunc(LexState* ls) {
    lua_State* L = ls->L;
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    removeVars(ls, 0);
    ret(fs, 0, 0);
    memReallocVector(L, f->code, f->sizecode, fs->pc);
    f->sizecode = fs->pc;
    memReallocVector(L, f->lineinfo, f->sizelineinfo, fs->pc);
    f->sizelineinfo = fs->pc;
    memReallocVector(L, f->k, f->sizek, fs->nk);
    f->sizek = fs->nk;
    memReallocVector(L, f->p, f->sizep, fs->np);
    f->sizep = fs->np;
    memReallocVector(L, f->locvars, f->sizelocvars, fs->nlocvars);
    f->sizelocvars = fs->nlocvars;
    memReallocVector(L, f->upvalues, f->sizeupvalues, f->nups);
    f->sizeupvalues = f->nups;
    ls->fs = fs->prev;
}

// ---- rules for expressions ------------------------------------------------

void field(LexState* ls, ExpDesc* v) {
    FuncState* fs = ls->fs;
    ExpDesc key;
    exp2anyreg(fs, v);
    lexNext(ls);
    checkName(ls, &key);
    indexed(fs, v, &key);
}

void yindex(LexState* ls, ExpDesc* v) {
    lexNext(ls);
    expr(ls, v);
    exp2val(ls->fs, v);
    checkNext(ls, ']');
}

void recField(LexState* ls, ConsControl* cc) {
    FuncState* fs = ls->fs;
    int reg = ls->fs->freereg;
    ExpDesc key, val;
    if (ls->t.token == TK_NAME) {
        checkLimit(fs, cc->nh, INT_MAX - 2, "items in a constructor");
        checkName(ls, &key);
    } else {
        yindex(ls, &key);
    }
    cc->nh++;
    checkNext(ls, '=');
    int rkkey = exp2RK(fs, &key);
    expr(ls, &val);
    codeABC(fs, OP_SETTABLE, cc->t->s.info, rkkey, exp2RK(fs, &val));
    fs->freereg = reg;
}

void closeListField(FuncState* fs, ConsControl* cc) {
    if (cc->v.k == VVOID) return;
    exp2nextreg(fs, &cc->v);
    cc->v.k = VVOID;
    if (cc->tostore == kFieldsPerFlush) {
        setList(fs, cc->t->s.info, cc->na, cc->tostore);
        cc->tostore = 0;
    }
}

void lastListField(FuncState* fs, ConsControl* cc) {
    if (cc->tostore == 0) return;
    if (hasMultRet(cc->v.k)) {
        setMultRet(fs, &cc->v);
        setList(fs, cc->t->s.info, cc->na, LUA_MULTRET);
        cc->na--;
    } else {
        if (cc->v.k != VVOID) exp2nextreg(fs, &cc->v);
        setList(fs, cc->t->s.info, cc->na, cc->tostore);
    }
}

void listField(LexState* ls, ConsControl* cc) {
    expr(ls, &cc->v);
    checkLimit(ls->fs, cc->na, INT_MAX - 2, "items in a constructor");
    cc->na++;
    cc->tostore++;
}

void constructor(LexState* ls, ExpDesc* t) {
    FuncState* fs = ls->fs;
    int line = ls->linenumber;
    int pc = codeABC(fs, OP_NEWTABLE, 0, 0, 0);
    ConsControl cc;
    cc.na = cc.nh = cc.tostore = 0;
    cc.t = t;
    initExp(t, VRELOCABLE, pc);
    initExp(&cc.v, VVOID, 0);
    exp2nextreg(ls->fs, t);
    checkNext(ls, '{');
    do {
        if (ls->t.token == '}') break;
        closeListField(fs, &cc);
        switch (ls->t.token) {
            case TK_NAME:
                lexLookahead(ls);
                if (ls->lookahead.token != '=') listField(ls, &cc);
                else recField(ls, &cc);
                break;
            case '[': recField(ls, &cc); break;
            default: listField(ls, &cc); break;
        }
    } while (testNext(ls, ',') || testNext(ls, ';'));
    checkMatch(ls, '}', '{', line);
    lastListField(fs, &cc);
    SETARG_B(fs->f->code[pc], int2fb(unsigned(cc.na)));
    SETARG_C(fs->f->code[pc], int2fb(unsigned(cc.nh)));
}

void parList(LexState* ls) {
    FuncState* fs = ls->fs;
    Proto* f = fs->f;
    int nparams = 0;
    f->is_vararg = 0;
    if (ls->t.token != ')') {
        do {
            switch (ls->t.token) {
                case TK_NAME: newLocalVar(ls, strCheckName(ls), nparams++); break;
                case TK_DOTS:
                    lexNext(ls);
                    newLocalVarLiteral(ls, "arg", nparams++);
                    f->is_vararg = kVarargHasArg | kVarargNeedsArg;
                    f->is_vararg |= kVarargIsVararg;
                    break;
                default: syntaxError(ls, "<name> or '...' expected");
            }
        } while (!f->is_vararg && testNext(ls, ','));
    }
    adjustLocalVars(ls, nparams);
    f->numparams = lu_byte(fs->nactvar - (f->is_vararg & kVarargHasArg));
    reserveRegs(fs, fs->nactvar);
}

void body(LexState* ls, ExpDesc* e, bool needself, int line) {
    FuncState newFs;
    openFunc(ls, &newFs);
    newFs.f->linedefined = line;
    checkNext(ls, '(');
    if (needself) {
        newLocalVarLiteral(ls, "self", 0);
        adjustLocalVars(ls, 1);
    }
    parList(ls);
    checkNext(ls, ')');
    chunk(ls);
    newFs.f->lastlinedefined = ls->linenumber;
    checkMatch(ls, TK_END, TK_FUNCTION, line);
    closeFunc(ls);
    pushClosure(ls, &newFs, e);
}

int expList1(LexState* ls, ExpDesc* v) {
    int n = 1;
    expr(ls, v);
    while (testNext(ls, ',')) {
        exp2nextreg(ls->fs, v);
        expr(ls, v);
        n++;
    }
    return n;
}

void funcArgs(LexState* ls, ExpDesc* f) {
    FuncState* fs = ls->fs;
    ExpDesc args;
    int line = ls->linenumber;
    switch (ls->t.token) {
        case '(':
            if (line != ls->lastline) syntaxError(ls, "ambiguous syntax (function call x new statement)");
            lexNext(ls);
            if (ls->t.token == ')') {
                args.k = VVOID;
            } else {
                expList1(ls, &args);
                setMultRet(fs, &args);
            }
            checkMatch(ls, ')', '(', line);
            break;
        case '{': constructor(ls, &args); break;
        case TK_STRING:
            codeString(ls, &args, ls->t.seminfo.ts);
            lexNext(ls);
            break;
        default: syntaxError(ls, "function arguments expected");
    }
    int base = f->s.info;
    int nparams;
    if (hasMultRet(args.k)) {
        nparams = LUA_MULTRET;
    } else {
        if (args.k != VVOID) exp2nextreg(fs, &args);
        nparams = fs->freereg - (base + 1);
    }
    initExp(f, VCALL, codeABC(fs, OP_CALL, base, nparams + 1, 2));
    fixLine(fs, line);
    fs->freereg = base + 1;
}

void prefixExp(LexState* ls, ExpDesc* v) {
    switch (ls->t.token) {
        case '(': {
            int line = ls->linenumber;
            lexNext(ls);
            expr(ls, v);
            checkMatch(ls, ')', '(', line);
            dischargeVars(ls->fs, v);
            return;
        }
        case TK_NAME: singleVar(ls, v); return;
        default: syntaxError(ls, "unexpected symbol");
    }
}

void primaryExp(LexState* ls, ExpDesc* v) {
    FuncState* fs = ls->fs;
    prefixExp(ls, v);
    for (;;) {
        switch (ls->t.token) {
            case '.': field(ls, v); break;
            case '[': {
                ExpDesc key;
                exp2anyreg(fs, v);
                yindex(ls, &key);
                indexed(fs, v, &key);
                break;
            }
            case ':': {
                ExpDesc key;
                lexNext(ls);
                checkName(ls, &key);
                codeSelf(fs, v, &key);
                funcArgs(ls, v);
                break;
            }
            case '(':
            case TK_STRING:
            case '{':
                exp2nextreg(fs, v);
                funcArgs(ls, v);
                break;
            default: return;
        }
    }
}

void simpleExp(LexState* ls, ExpDesc* v) {
    switch (ls->t.token) {
        case TK_NUMBER:
            initExp(v, VKNUM, 0);
            v->nval = ls->t.seminfo.r;
            break;
        case TK_STRING: codeString(ls, v, ls->t.seminfo.ts); break;
        case TK_NIL: initExp(v, VNIL, 0); break;
        case TK_TRUE: initExp(v, VTRUE, 0); break;
        case TK_FALSE: initExp(v, VFALSE, 0); break;
        case TK_DOTS: {
            FuncState* fs = ls->fs;
            checkCondition(ls, fs->f->is_vararg != 0, "cannot use '...' outside a vararg function");
            fs->f->is_vararg &= lu_byte(~kVarargNeedsArg);
            initExp(v, VVARARG, codeABC(fs, OP_VARARG, 0, 1, 0));
            break;
        }
        case '{': constructor(ls, v); return;
        case TK_FUNCTION:
            lexNext(ls);
            body(ls, v, false, ls->linenumber);
            return;
        default: primaryExp(ls, v); return;
    }
    lexNext(ls);
}

UnOpr getUnOpr(int op) {
    switch (op) {
        case TK_NOT: return OPR_NOT;
        case '-': return OPR_MINUS;
        case '#': return OPR_LEN;
        default: return OPR_NOUNOPR;
    }
}

BinOpr getBinOpr(int op) {
    switch (op) {
        case '+': return OPR_ADD;
        case '-': return OPR_SUB;
        case '*': return OPR_MUL;
        case '/': return OPR_DIV;
        case '%': return OPR_MOD;
        case '^': return OPR_POW;
        case TK_CONCAT: return OPR_CONCAT;
        case TK_NE: return OPR_NE;
        case TK_EQ: return OPR_EQ;
        case '<': return OPR_LT;
        case TK_LE: return OPR_LE;
        case '>': return OPR_GT;
        case TK_GE: return OPR_GE;
        case TK_AND: return OPR_AND;
        case TK_OR: return OPR_OR;
        default: return OPR_NOBINOPR;
    }
}

const struct {
    lu_byte left, right;
} priority[] = {{6, 6}, {6, 6}, {7, 7}, {7, 7}, {7, 7}, {10, 9}, {5, 4}, {3, 3},
                {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, {2, 2}, {1, 1}};

BinOpr subExpr(LexState* ls, ExpDesc* v, unsigned limit) {
    enterLevel(ls);
    UnOpr uop = getUnOpr(ls->t.token);
    if (uop != OPR_NOUNOPR) {
        lexNext(ls);
        subExpr(ls, v, kUnaryPriority);
        prefix(ls->fs, uop, v);
    } else {
        simpleExp(ls, v);
    }
    BinOpr op = getBinOpr(ls->t.token);
    while (op != OPR_NOBINOPR && priority[op].left > limit) {
        ExpDesc v2;
        lexNext(ls);
        infix(ls->fs, op, v);
        BinOpr nextop = subExpr(ls, &v2, priority[op].right);
        posfix(ls->fs, op, v, &v2);
        op = nextop;
    }
    leaveLevel(ls);
    return op;
}

void expr(LexState* ls, ExpDesc* v) { subExpr(ls, v, 0); }

// ---- rules for statements -------------------------------------------------

bool blockFollow(int token) {
    switch (token) {
        case TK_ELSE:
        case TK_ELSEIF:
        case TK_END:
        case TK_UNTIL:
        case TK_EOS: return true;
        default: return false;
    }
}

void block(LexState* ls) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    enterBlock(fs, &bl, false);
    chunk(ls);
    leaveBlock(fs);
}

void checkConflict(LexState* ls, LHSAssign* lh, ExpDesc* v) {
    FuncState* fs = ls->fs;
    int extra = fs->freereg;
    bool conflict = false;
    for (; lh; lh = lh->prev) {
        if (lh->v.k == VINDEXED) {
            if (lh->v.s.info == v->s.info) {
                conflict = true;
                lh->v.s.info = extra;
            }
            if (lh->v.s.aux == v->s.info) {
                conflict = true;
                lh->v.s.aux = extra;
            }
        }
    }
    if (conflict) {
        codeABC(fs, OP_MOVE, fs->freereg, v->s.info, 0);
        reserveRegs(fs, 1);
    }
}

void assignment(LexState* ls, LHSAssign* lh, int nvars) {
    ExpDesc e;
    checkCondition(ls, VLOCAL <= lh->v.k && lh->v.k <= VINDEXED, "syntax error");
    if (testNext(ls, ',')) {
        LHSAssign nv;
        nv.prev = lh;
        primaryExp(ls, &nv.v);
        if (nv.v.k == VLOCAL) checkConflict(ls, lh, &nv.v);
        checkLimit(ls->fs, nvars, kMaxCCalls - ls->L->nCcalls, "variables in assignment");
        assignment(ls, &nv, nvars + 1);
    } else {
        checkNext(ls, '=');
        int nexps = expList1(ls, &e);
        if (nexps != nvars) {
            adjustAssign(ls, nvars, nexps, &e);
            if (nexps > nvars) ls->fs->freereg -= nexps - nvars;
        } else {
            setOneRet(ls->fs, &e);
            storeVar(ls->fs, &lh->v, &e);
            return;
        }
    }
    initExp(&e, VNONRELOC, ls->fs->freereg - 1);
    storeVar(ls->fs, &lh->v, &e);
}

int cond(LexState* ls) {
    ExpDesc v;
    expr(ls, &v);
    if (v.k == VNIL) v.k = VFALSE;
    goIfTrue(ls->fs, &v);
    return v.f;
}

// Finds the innermost loop block of the current function, noting whether a
// block passed on the way has a captured local.
BlockCnt* loopBlock(FuncState* fs, bool* upval, BlockCnt** inner) {
    BlockCnt* bl = fs->bl;
    BlockCnt* child = nullptr;
    *upval = false;
    while (bl && !bl->isloop) {
        *upval = *upval || bl->upval;
        child = bl;
        bl = bl->previous;
    }
    if (inner) *inner = child;
    return bl;
}

void breakStat(LexState* ls) {
    FuncState* fs = ls->fs;
    bool upval;
    BlockCnt* bl = loopBlock(fs, &upval, nullptr);
    if (!bl) syntaxError(ls, "no loop to break");
    if (upval) codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    concatJumps(fs, &bl->breaklist, jump(fs));
}

void continueStat(LexState* ls) {
    FuncState* fs = ls->fs;
    bool upval;
    BlockCnt* bl = fs->bl;
    BlockCnt* child = nullptr;
    BlockCnt* grandchild = nullptr;
    upval = false;
    while (bl && !bl->isloop) {
        upval = upval || bl->upval;
        grandchild = child;
        child = bl;
        bl = bl->previous;
    }
    if (!bl) syntaxError(ls, "no loop to continue");
    // Locals of the loop's scope block active here; repeat loops clear the
    // ones declared after this point before the until condition reads them.
    int active = grandchild ? grandchild->nactvar : fs->nactvar;
    if (active < bl->continueVars) bl->continueVars = active;
    if (upval) codeABC(fs, OP_CLOSE, bl->nactvar, 0, 0);
    concatJumps(fs, &bl->continuelist, jump(fs));
}

void whileStat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    lexNext(ls);
    int whileinit = getLabel(fs);
    int condexit = cond(ls);
    enterBlock(fs, &bl, true);
    checkNext(ls, TK_DO);
    block(ls);
    patchList(fs, jump(fs), whileinit);
    patchList(fs, bl.continuelist, whileinit);
    checkMatch(ls, TK_END, TK_WHILE, line);
    leaveBlock(fs);
    patchToHere(fs, condexit);
}

void repeatStat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    int repeatInit = getLabel(fs);
    BlockCnt bl1, bl2;
    enterBlock(fs, &bl1, true);
    enterBlock(fs, &bl2, false);
    lexNext(ls);
    chunk(ls);
    if (bl1.continuelist != NO_JUMP) {
        // continue lands on a pad that clears the body locals it skipped
        int from = bl1.continueVars < fs->nactvar ? bl1.continueVars : fs->nactvar;
        if (from < fs->nactvar) {
            int over = jump(fs);
            patchToHere(fs, bl1.continuelist);
            getLabel(fs);
            codeABC(fs, OP_LOADNIL, from, fs->nactvar - 1, 0);
            patchToHere(fs, over);
        } else {
            patchToHere(fs, bl1.continuelist);
        }
        bl1.continuelist = NO_JUMP;
    }
    checkMatch(ls, TK_UNTIL, TK_REPEAT, line);
    int condexit = cond(ls);
    if (!bl2.upval) {
        leaveBlock(fs);
        patchList(ls->fs, condexit, repeatInit);
    } else {
        breakStat(ls);
        patchToHere(ls->fs, condexit);
        leaveBlock(fs);
        patchList(ls->fs, jump(fs), repeatInit);
    }
    leaveBlock(fs);
}

int exp1(LexState* ls) {
    ExpDesc e;
    expr(ls, &e);
    int k = e.k;
    exp2nextreg(ls->fs, &e);
    return k;
}

void forBody(LexState* ls, int base, int line, int nvars, bool isnum) {
    BlockCnt bl;
    FuncState* fs = ls->fs;
    adjustLocalVars(ls, 3);
    checkNext(ls, TK_DO);
    int prep = isnum ? codeAsBx(fs, OP_FORPREP, base, NO_JUMP) : jump(fs);
    enterBlock(fs, &bl, false);
    adjustLocalVars(ls, nvars);
    reserveRegs(fs, nvars);
    block(ls);
    leaveBlock(fs);
    patchToHere(fs, prep);
    patchToHere(fs, fs->bl->continuelist);  // the loop block
    fs->bl->continuelist = NO_JUMP;
    int endfor = isnum ? codeAsBx(fs, OP_FORLOOP, base, NO_JUMP) : codeABC(fs, OP_TFORLOOP, base, 0, nvars);
    fixLine(fs, line);
    patchList(fs, isnum ? endfor : jump(fs), prep + 1);
}

void forNum(LexState* ls, TString* varname, int line) {
    FuncState* fs = ls->fs;
    int base = fs->freereg;
    newLocalVarLiteral(ls, "(for index)", 0);
    newLocalVarLiteral(ls, "(for limit)", 1);
    newLocalVarLiteral(ls, "(for step)", 2);
    newLocalVar(ls, varname, 3);
    checkNext(ls, '=');
    exp1(ls);
    checkNext(ls, ',');
    exp1(ls);
    if (testNext(ls, ',')) {
        exp1(ls);
    } else {
        codeABx(fs, OP_LOADK, fs->freereg, numberK(fs, 1));
        reserveRegs(fs, 1);
    }
    forBody(ls, base, line, 1, true);
}

void forList(LexState* ls, TString* indexname) {
    FuncState* fs = ls->fs;
    ExpDesc e;
    int nvars = 0;
    int base = fs->freereg;
    newLocalVarLiteral(ls, "(for generator)", nvars++);
    newLocalVarLiteral(ls, "(for state)", nvars++);
    newLocalVarLiteral(ls, "(for control)", nvars++);
    newLocalVar(ls, indexname, nvars++);
    while (testNext(ls, ',')) newLocalVar(ls, strCheckName(ls), nvars++);
    checkNext(ls, TK_IN);
    int line = ls->linenumber;
    adjustAssign(ls, 3, expList1(ls, &e), &e);
    checkStack(fs, 3);
    forBody(ls, base, line, nvars - 3, false);
}

void forStat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    BlockCnt bl;
    enterBlock(fs, &bl, true);
    lexNext(ls);
    TString* varname = strCheckName(ls);
    switch (ls->t.token) {
        case '=': forNum(ls, varname, line); break;
        case ',':
        case TK_IN: forList(ls, varname); break;
        default: syntaxError(ls, "'=' or 'in' expected");
    }
    checkMatch(ls, TK_END, TK_FOR, line);
    leaveBlock(fs);
}

int testThenBlock(LexState* ls) {
    lexNext(ls);
    int condexit = cond(ls);
    checkNext(ls, TK_THEN);
    block(ls);
    return condexit;
}

void ifStat(LexState* ls, int line) {
    FuncState* fs = ls->fs;
    int escapelist = NO_JUMP;
    int flist = testThenBlock(ls);
    while (ls->t.token == TK_ELSEIF) {
        concatJumps(fs, &escapelist, jump(fs));
        patchToHere(fs, flist);
        flist = testThenBlock(ls);
    }
    if (ls->t.token == TK_ELSE) {
        concatJumps(fs, &escapelist, jump(fs));
        patchToHere(fs, flist);
        lexNext(ls);
        block(ls);
    } else {
        concatJumps(fs, &escapelist, flist);
    }
    patchToHere(fs, escapelist);
    checkMatch(ls, TK_END, TK_IF, line);
}

void localFunc(LexState* ls) {
    ExpDesc v, b;
    FuncState* fs = ls->fs;
    newLocalVar(ls, strCheckName(ls), 0);
    initExp(&v, VLOCAL, fs->freereg);
    reserveRegs(fs, 1);
    adjustLocalVars(ls, 1);
    body(ls, &b, false, ls->linenumber);
    storeVar(fs, &v, &b);
    getLocVar(fs, fs->nactvar - 1).startpc = fs->pc;
}

void localStat(LexState* ls) {
    int nvars = 0;
    int nexps;
    ExpDesc e;
    do {
        newLocalVar(ls, strCheckName(ls), nvars++);
    } while (testNext(ls, ','));
    if (testNext(ls, '=')) {
        nexps = expList1(ls, &e);
    } else {
        e.k = VVOID;
        nexps = 0;
    }
    adjustAssign(ls, nvars, nexps, &e);
    adjustLocalVars(ls, nvars);
}

bool funcName(LexState* ls, ExpDesc* v) {
    bool needself = false;
    singleVar(ls, v);
    while (ls->t.token == '.') field(ls, v);
    if (ls->t.token == ':') {
        needself = true;
        field(ls, v);
    }
    return needself;
}

void funcStat(LexState* ls, int line) {
    ExpDesc v, b;
    lexNext(ls);
    bool needself = funcName(ls, &v);
    body(ls, &b, needself, line);
    storeVar(ls->fs, &v, &b);
    fixLine(ls->fs, line);
}

void exprStat(LexState* ls) {
    FuncState* fs = ls->fs;
    LHSAssign v;
    primaryExp(ls, &v.v);
    if (v.v.k == VCALL) {
        SETARG_C(getCode(fs, &v.v), 1);
    } else {
        v.prev = nullptr;
        assignment(ls, &v, 1);
    }
}

void retStat(LexState* ls) {
    FuncState* fs = ls->fs;
    ExpDesc e;
    int first, nret;
    lexNext(ls);
    if (blockFollow(ls->t.token) || ls->t.token == ';') {
        first = nret = 0;
    } else {
        nret = expList1(ls, &e);
        if (hasMultRet(e.k)) {
            setMultRet(fs, &e);
            if (e.k == VCALL && nret == 1) SET_OPCODE(getCode(fs, &e), OP_TAILCALL);
            first = fs->nactvar;
            nret = LUA_MULTRET;
        } else if (nret == 1) {
            first = exp2anyreg(fs, &e);
        } else {
            exp2nextreg(fs, &e);
            first = fs->nactvar;
        }
    }
    ret(fs, first, nret);
}

bool statement(LexState* ls) {
    int line = ls->linenumber;
    switch (ls->t.token) {
        case TK_IF: ifStat(ls, line); return false;
        case TK_WHILE: whileStat(ls, line); return false;
        case TK_DO:
            lexNext(ls);
            block(ls);
            checkMatch(ls, TK_END, TK_DO, line);
            return false;
        case TK_FOR: forStat(ls, line); return false;
        case TK_REPEAT: repeatStat(ls, line); return false;
        case TK_FUNCTION: funcStat(ls, line); return false;
        case TK_LOCAL:
            lexNext(ls);
            if (testNext(ls, TK_FUNCTION)) localFunc(ls);
            else localStat(ls);
            return false;
        case TK_RETURN: retStat(ls); return true;
        case TK_BREAK:
            lexNext(ls);
            breakStat(ls);
            return true;
        case TK_CONTINUE:
            lexNext(ls);
            continueStat(ls);
            return true;
        default: exprStat(ls); return false;
    }
}

void chunk(LexState* ls) {
    bool islast = false;
    enterLevel(ls);
    while (!islast && !blockFollow(ls->t.token)) {
        islast = statement(ls);
        testNext(ls, ';');
        ls->fs->freereg = ls->fs->nactvar;
    }
    leaveLevel(ls);
}

}  // namespace

Proto* parse(lua_State* L, ZIO* z, Buffer* buff, const char* name) {
    LexState lexstate;
    FuncState funcstate;
    lexstate.buff = buff;
    lexSetInput(L, &lexstate, z, strNew(L, name));
    openFunc(&lexstate, &funcstate);
    funcstate.f->is_vararg = kVarargIsVararg;
    lexNext(&lexstate);
    chunk(&lexstate);
    check(&lexstate, TK_EOS);
    closeFunc(&lexstate);
    return funcstate.f;
}

}  // namespace sm
