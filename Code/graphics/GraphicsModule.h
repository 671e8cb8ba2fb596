#pragma once
// The graphics module's registered classes, and the graphics system's
// (graphics/render/GraphicsSysImpl.h), registered by a module of its own.
struct TypeList;

void AddGraphicsTypes(TypeList& list);
void AddGraphicsSysTypes(TypeList& list);
// The OpenGL ES 2 driver's classes (graphics/drivers/gl).
void AddGlDriverTypes(TypeList& list);
