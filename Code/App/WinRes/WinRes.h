#pragma once
// The WinRes module: window placements, window classes, fonts, colours and
// image resources as registered engine classes ("/NE/Types/WinRes/").
//
// The module's row in the registration table (App/Modules, "App_WinRes")
// registers the resources module first and then calls AddWinResTypes.
struct TypeList;

// Appends the module's eleven type descriptors in registration order:
// WinAnimSequence, WinBitmap, WinClass, WinColor, WinColorSet, WinCursor,
// WinFont, WinIcon, WinIconEx, WinImageList, WinRect. No script bindings,
// no script-module opener.
void AddWinResTypes(TypeList& list);
