#pragma once
// The world framework's own test for the engine's test runner ("-test"): a
// server world made, ticked and ended, leaving nothing behind.
struct TypeList;

// Appends the world's tests to list.Tests (they live for the process).
void AddWorldSelfTests(TypeList& list);
