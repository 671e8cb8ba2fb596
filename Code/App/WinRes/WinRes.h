#pragma once
// The WinRes module: window placements, window classes, fonts, colours and
// image resources as registered engine classes ("/NE/Types/WinRes/").
struct TypeList;

// Module registrar: runs once per process; registers the Base module first,
// then appends the module's eleven type descriptors.
void RegisterWinResModule(TypeList& list);
