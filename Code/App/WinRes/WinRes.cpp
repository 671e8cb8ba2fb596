#include "App/WinRes/WinRes.h"

#include "App/WinRes/WinGdi.h"
#include "App/WinRes/WinImage.h"
#include "App/WinRes/WinRect.h"
#include "types/TypeList.h"

void AddWinResTypes(TypeList& list) {
    list.AddType(WinAnimSequence::GetTypeDesc());
    list.AddType(WinBitmap::GetTypeDesc());
    list.AddType(WinClass::GetTypeDesc());
    list.AddType(WinColor::GetTypeDesc());
    list.AddType(WinColorSet::GetTypeDesc());
    list.AddType(WinCursor::GetTypeDesc());
    list.AddType(WinFont::GetTypeDesc());
    list.AddType(WinIcon::GetTypeDesc());
    list.AddType(WinIconEx::GetTypeDesc());
    list.AddType(WinImageList::GetTypeDesc());
    list.AddType(WinRect::GetTypeDesc());
}
