// Instruction encoding of the register machine: 6-bit opcode, 8-bit A,
// 9-bit C and B (or 18-bit Bx / signed sBx).
#pragma once

#include "script/machine/Machine.h"

namespace sm {

enum OpCode {
    OP_MOVE, OP_LOADK, OP_LOADBOOL, OP_LOADNIL, OP_GETUPVAL, OP_GETGLOBAL, OP_GETTABLE,
    OP_SETGLOBAL, OP_SETUPVAL, OP_SETTABLE, OP_NEWTABLE, OP_SELF, OP_ADD, OP_SUB, OP_MUL,
    OP_DIV, OP_MOD, OP_POW, OP_UNM, OP_NOT, OP_LEN, OP_CONCAT, OP_JMP, OP_EQ, OP_LT, OP_LE,
    OP_TEST, OP_TESTSET, OP_CALL, OP_TAILCALL, OP_RETURN, OP_FORLOOP, OP_FORPREP,
    OP_TFORLOOP, OP_SETLIST, OP_CLOSE, OP_CLOSURE, OP_VARARG, NUM_OPCODES
};

enum OpMode { iABC, iABx, iAsBx };
enum OpArgMask { OpArgN, OpArgU, OpArgR, OpArgK };

constexpr int SIZE_C = 9, SIZE_B = 9, SIZE_Bx = 18, SIZE_A = 8, SIZE_OP = 6;
constexpr int POS_OP = 0, POS_A = 6, POS_C = 14, POS_B = 23, POS_Bx = 14;
constexpr int MAXARG_Bx = (1 << SIZE_Bx) - 1;
constexpr int MAXARG_sBx = MAXARG_Bx >> 1;
constexpr int MAXARG_A = (1 << SIZE_A) - 1;
constexpr int MAXARG_B = (1 << SIZE_B) - 1;
constexpr int MAXARG_C = (1 << SIZE_C) - 1;
constexpr int BITRK = 1 << (SIZE_B - 1);
constexpr int MAXINDEXRK = BITRK - 1;
constexpr int NO_REG = MAXARG_A;

inline OpCode GET_OPCODE(Instruction i) { return OpCode(i & 0x3F); }
inline int GETARG_A(Instruction i) { return int((i >> POS_A) & 0xFF); }
inline int GETARG_B(Instruction i) { return int((i >> POS_B) & 0x1FF); }
inline int GETARG_C(Instruction i) { return int((i >> POS_C) & 0x1FF); }
inline int GETARG_Bx(Instruction i) { return int((i >> POS_Bx) & 0x3FFFF); }
inline int GETARG_sBx(Instruction i) { return GETARG_Bx(i) - MAXARG_sBx; }
inline void SET_OPCODE(Instruction& i, int o) { i = (i & ~Instruction(0x3F)) | Instruction(o); }
inline void SETARG_A(Instruction& i, int v) { i = (i & ~(Instruction(0xFF) << POS_A)) | (Instruction(v & 0xFF) << POS_A); }
inline void SETARG_B(Instruction& i, int v) { i = (i & ~(Instruction(0x1FF) << POS_B)) | (Instruction(v & 0x1FF) << POS_B); }
inline void SETARG_C(Instruction& i, int v) { i = (i & ~(Instruction(0x1FF) << POS_C)) | (Instruction(v & 0x1FF) << POS_C); }
inline void SETARG_Bx(Instruction& i, int v) { i = (i & ~(Instruction(0x3FFFF) << POS_Bx)) | (Instruction(v & 0x3FFFF) << POS_Bx); }
inline void SETARG_sBx(Instruction& i, int v) { SETARG_Bx(i, v + MAXARG_sBx); }
inline Instruction CREATE_ABC(int o, int a, int b, int c) {
    return Instruction(o) | (Instruction(a) << POS_A) | (Instruction(b) << POS_B) | (Instruction(c) << POS_C);
}
inline Instruction CREATE_ABx(int o, int a, int bx) {
    return Instruction(o) | (Instruction(a) << POS_A) | (Instruction(bx) << POS_Bx);
}
inline bool ISK(int x) { return (x & BITRK) != 0; }
inline int INDEXK(int x) { return x & ~BITRK; }
inline int RKASK(int x) { return x | BITRK; }

// Per opcode: mode, whether it sets A, whether it is a test, and the B/C
// argument kinds.
struct OpInfo {
    OpMode mode;
    bool setsA;
    bool test;
    OpArgMask b, c;
};
extern const OpInfo opInfo[NUM_OPCODES];

}  // namespace sm
