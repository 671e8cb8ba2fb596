#pragma once
// The editor-support and tools classes.
struct TypeList;

void AddToolsTypes(TypeList& list);
