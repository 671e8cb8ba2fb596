#pragma once
// The script module's registration: its classes go to the type list.
struct TypeList;

void AddScriptTypes(TypeList& list);
