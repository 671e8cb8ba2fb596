#pragma once
// The GL side of a texture resource: one GL texture name holding the cooked
// levels of a Texture (one chain, or six for a cube map), and its sampler
// state. Runs on the render thread with the driver's context current.
#include "Base/Array.h"
#include "Base/Types.h"
#include "graphics/drivers/gl/GlApi.h"

class Texture;
struct TextureLevel;

// Binds a texture on unit 7 (kept for resource work) for the scope and puts
// back what was bound there before.
class GlScopedTextureBind {
public:
    GlScopedTextureBind(GLenum target, GLuint name);
    ~GlScopedTextureBind();
    GlScopedTextureBind(const GlScopedTextureBind&) = delete;
    GlScopedTextureBind& operator=(const GlScopedTextureBind&) = delete;

private:
    GLenum mTarget;
    GLint mPrevious = 0;
};

// Why a texture's levels were not uploaded (kGlUploadDone when they were).
enum GlUploadResult : int32 {
    kGlUploadDone = 0,
    kGlUploadNoFormat,     // a format code GL has no form for (4-9, 13, unknown)
    kGlUploadVolume,       // GL ES 2 has no volume textures
    kGlUploadBadLevels,    // level sizes or byte counts unlike GL's
    kGlUploadNoContext,    // the GL entry points are not loaded
    kGlUploadTooLarge,     // even the smallest level is above GL's largest side
};

// Checks cooked levels against what GL reads: levels smallest first, face
// after face, each chain halving down from width x height in the texture's
// format with exactly GL's byte count. No GL context needed.
GlUploadResult CheckGlTextureLevels(int32 code, uint32 faces, uint32 width, uint32 height,
                                    const Array<TextureLevel>& levels);

// Render targets ---------------------------------------------------------------

// The GL storage of a render target type: one-channel float, 16-bit depth
// for the shadow and depth types, RGBA8 for the rest. TT_VSDCT (a view into
// another target) and unknown types answer false.
struct GlTextureFormat;
bool MapGlTargetFormat(int32 targetType, GlTextureFormat& out);

// A render target's size: its explicit size, or the back buffer's for
// TS_SCREEN_SPACE; a negative shift halves both sides per step while a side
// is above 64 and both are at least 5; then each side is kept within 8 and
// 2048 (1024 for shadow maps), and within the back buffer for all but the
// shadow types.
void ChooseGlRenderTargetSize(int32 targetType, int32 sizeRule, uint32 width, uint32 height, int32 sizeShift,
                              uint32 backWidth, uint32 backHeight, uint32& outWidth, uint32& outHeight);

class GlTexture {
public:
    GlTexture() = default;
    ~GlTexture() { Release(); }
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;

    // Uploads the levels (as ReadTextureLevels gives them) of the texture into
    // a GL texture of its own, then applies the texture's sampler state.
    // Levels with a side above GL_MAX_TEXTURE_SIZE are left out (the next
    // level becomes level 0). A refusal is logged with the texture's name and
    // leaves no GL texture.
    GlUploadResult Upload(const Texture& texture, const Array<TextureLevel>& levels);
    // Filter and wrap from the texture's settings and the stored bias.
    void ApplySamplerState(const Texture& texture);
    // GL has no bias; a fractional one turns bilinear filters trilinear.
    void SetLodBias(const Texture& texture, float bias);
    // Deletes the GL texture (safe to call twice).
    void Release();
    // A side limit below the context's GL_MAX_TEXTURE_SIZE (0: the context's),
    // for trying a smaller device.
    static void SetSideLimit(uint32 side);

    GLuint GetName() const { return mName; }
    GLenum GetTarget() const { return mTarget; }
    uint32 GetLevelCount() const { return mLevelCount; }
    uint32 GetMemorySize() const { return mMemorySize; }
    float GetLodBias() const { return mLodBias; }

private:
    GLuint mName = 0;
    GLenum mTarget = GL_TEXTURE_2D;
    uint32 mLevelCount = 0;
    uint32 mMemorySize = 0;
    float mLodBias = 0.0f;
};
