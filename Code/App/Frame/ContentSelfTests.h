#pragma once
// The project's test content for the engine's test runner ("-test"): every
// material of the test package "/Materials/" loads (cooked from its text and
// its shaders' sources into the content cache when its entry is missing).
struct TypeList;

// Appends the content tests to list.Tests (they live for the process).
void AddContentSelfTests(TypeList& list);
