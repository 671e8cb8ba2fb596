#pragma once
// Registration of the font classes: TTF, TextRenderer (abstract) and
// NullTextRenderer.
struct TypeList;

void AddFontTypes(TypeList& list);
