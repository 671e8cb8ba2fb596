#pragma once
// The texture resource and its kinds (textures/Texture.h, textures/TextureTypes.h).
#include "graphics/resources/textures/TextureTypes.h"
