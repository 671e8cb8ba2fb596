#pragma once
// The Base module's own tests for the engine's test runner ("-test"): quick
// checks that the runtime the program stands on works on this machine
// (digests, strings, symbols, the allocator, number formatting).
#include "Base/Types.h"

struct TypeList;
class Test;

// Appends the Base module's tests to list.Tests (they live for the process).
void AddBaseSelfTests(TypeList& list);

// The tests in the order AddBaseSelfTests appends them.
uint32 GetBaseSelfTestCount();
Test* GetBaseSelfTest(uint32 index);
