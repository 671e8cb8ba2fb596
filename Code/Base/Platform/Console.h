#pragma once
// The process's console: its controlling terminal, opened for writing.
#include "Base/Types.h"

namespace Platform {

// A handle of the controlling terminal; -1 when the process has none.
int32 OpenConsoleOutput();
void CloseConsoleOutput(int32 handle);
// Writes all of text (retrying short writes); false on an error.
bool WriteConsoleOutput(int32 handle, const char* text, size_t length);
// Sets the terminal's window title; characters below 0x20 and 0x7F are left out.
void SetConsoleOutputTitle(int32 handle, const char* title);

}  // namespace Platform
