#include "graphics/resources/fonts/FontTypes.h"

#include "graphics/resources/fonts/CharacterCodesCache.h"
#include "graphics/resources/fonts/Font.h"
#include "graphics/resources/fonts/TTF.h"
#include "graphics/resources/fonts/TextRenderer.h"
#include "types/TypeList.h"

void AddFontTypes(TypeList& list) {
    list.AddType(TTF::GetTypeDesc());
    list.AddType(CharacterCodesCache::GetTypeDesc());
    list.AddType(Font::GetTypeDesc());
    list.AddType(SyntheticFont::GetTypeDesc());
    list.AddType(TextRenderer::GetTypeDesc());
    list.AddType(NullTextRenderer::GetTypeDesc());
}
