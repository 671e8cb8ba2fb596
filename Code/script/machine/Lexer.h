// Tokens and the lexer state shared by the scanner and the parser.
#pragma once

#include "script/machine/Machine.h"

namespace sm {

enum Reserved {
    TK_AND = 257, TK_BREAK, TK_CONTINUE, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE, TK_FOR,
    TK_FUNCTION, TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN,
    TK_TRUE, TK_UNTIL, TK_WHILE,
    TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_NUMBER, TK_NAME, TK_STRING, TK_EOS
};
constexpr int kFirstReserved = 257;
constexpr int kNumReserved = TK_WHILE - kFirstReserved + 1;

struct SemInfo {
    lua_Number r;
    TString* ts;
};

struct Token {
    int token;
    SemInfo seminfo;
};

struct FuncState;

struct LexState {
    int current;
    int linenumber;
    int lastline;
    Token t;
    Token lookahead;
    FuncState* fs;
    lua_State* L;
    ZIO* z;
    Buffer* buff;
    TString* source;
};

void lexSetInput(lua_State* L, LexState* ls, ZIO* z, TString* source);
void lexNext(LexState* ls);
void lexLookahead(LexState* ls);
[[noreturn]] void lexError(LexState* ls, const char* msg, int token);
[[noreturn]] void syntaxError(LexState* ls, const char* msg);
const char* token2str(LexState* ls, int token);

}  // namespace sm
