#pragma once
// Registration of the font classes: TTF, TextRenderer (abstract) and
// NullTextRenderer.
class TypeList;

void AddFontTypes(TypeList& list);
