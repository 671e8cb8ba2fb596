#pragma once
// Registration of the font classes: TTF, CharacterCodesCache, Font,
// SyntheticFont, TextRenderer (abstract) and NullTextRenderer.
struct TypeList;

void AddFontTypes(TypeList& list);
