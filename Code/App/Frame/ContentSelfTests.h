#pragma once
// The project's test content for the engine's test runner ("-test"): every
// material of the test package "/Materials/" loads (cooked from its text and
// its shaders' sources into the content cache when its entry is missing),
// the test textures of every source kind load, and the test font
// "/Fonts/Menu" cooks its glyph texture and answers glyph and kerning
// queries.
struct TypeList;

// Appends the content tests to list.Tests (they live for the process).
void AddContentSelfTests(TypeList& list);
