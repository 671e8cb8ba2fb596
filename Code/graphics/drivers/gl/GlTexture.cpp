#include "graphics/drivers/gl/GlTexture.h"

#include <squish.h>

#include <algorithm>
#include <vector>

#include "Base/Log.h"
#include "graphics/drivers/gl/GlFormats.h"
#include "graphics/resources/textures/Texture.h"
#include "graphics/resources/textures/TextureTypes.h"

extern LogChannel gLogGlDriver;

namespace {

constexpr GLenum kGlTextureWorkUnit = GL_TEXTURE7;
uint32 gGlTextureSideLimit = 0;

uint32 GlTextureFaceCount(const Texture& texture) {
    return dynamic_cast<const CubeMap*>(&texture) ? 6u : 1u;
}

uint32 GlHalveSide(uint32 side) { return side > 1 ? side / 2 : 1; }

// DXT blocks as RGBA8 for a context without S3TC; code 0 has no alpha.
void DecompressGlDxtLevel(int32 code, const TextureLevel& level, std::vector<uint8>& rgba) {
    rgba.assign(size_t(level.width) * level.height * 4, 0);
    const int flags = code == 2 ? squish::kDxt3 : code == 3 ? squish::kDxt5 : squish::kDxt1;
    squish::DecompressImage(rgba.data(), int(level.width), int(level.height), level.data, flags);
    if (code == 0)
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
}

}  // namespace

GlScopedTextureBind::GlScopedTextureBind(GLenum target, GLuint name) : mTarget(target) {
    GlApi& gl = GetGlApi();
    gl.glActiveTexture(kGlTextureWorkUnit);
    gl.glGetIntegerv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D, &mPrevious);
    gl.glBindTexture(target, name);
}

GlScopedTextureBind::~GlScopedTextureBind() {
    GlApi& gl = GetGlApi();
    gl.glActiveTexture(kGlTextureWorkUnit);
    gl.glBindTexture(mTarget, GLuint(mPrevious));
}

GlUploadResult CheckGlTextureLevels(int32 code, uint32 faces, uint32 width, uint32 height,
                                    const Array<TextureLevel>& levels) {
    GlTextureFormat format;
    if (!MapGlTextureFormat(code, format)) return kGlUploadNoFormat;
    if (faces == 0 || levels.Size() == 0 || levels.Size() % faces != 0) return kGlUploadBadLevels;
    const uint32 perFace = uint32(levels.Size()) / faces;
    if (perFace > 13) return kGlUploadBadLevels;
    for (uint32 face = 0; face < faces; ++face) {
        uint32 w = width, h = height;
        // Largest first: the chain is stored smallest first.
        for (uint32 mip = 0; mip < perFace; ++mip) {
            const TextureLevel& level = levels[face * perFace + (perFace - 1 - mip)];
            if (level.face != face || level.width != w || level.height != h || !level.data) return kGlUploadBadLevels;
            const uint64 bytes = GlTextureLevelBytes(code, int32(w > 0x7fffffffu ? 0 : w), int32(h > 0x7fffffffu ? 0 : h));
            if (bytes == 0 || bytes != level.size) return kGlUploadBadLevels;
            w = GlHalveSide(w);
            h = GlHalveSide(h);
        }
    }
    return kGlUploadDone;
}

GlUploadResult GlTexture::Upload(const Texture& texture, const Array<TextureLevel>& levels) {
    Release();
    const int32 code = texture.mFormat;
    GlUploadResult result = kGlUploadDone;
    const uint32 faces = GlTextureFaceCount(texture);
    if (dynamic_cast<const VolumeTexture*>(&texture))
        result = kGlUploadVolume;
    else if (!GetGlApi().mLoaded)
        result = kGlUploadNoContext;
    else {
        const uint32 perFace = faces ? uint32(levels.Size()) / faces : 0;
        // The largest level stored: the top size halved for the levels not loaded.
        uint32 width = texture.mWidth, height = texture.mHeight;
        const uint32 stored = GetCookedLevelCount(texture);
        for (uint32 i = perFace; i < stored; ++i) {
            width = GlHalveSide(width);
            height = GlHalveSide(height);
        }
        result = CheckGlTextureLevels(code, faces, width, height, levels);
    }
    // The largest levels GL cannot hold are left out.
    uint32 dropped = 0;
    if (result == kGlUploadDone) {
        GLint maxSide = 0;
        GetGlApi().glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
        uint32 limit = maxSide > 0 ? uint32(maxSide) : 1u;
        if (gGlTextureSideLimit != 0 && gGlTextureSideLimit < limit) limit = gGlTextureSideLimit;
        const uint32 perFace = uint32(levels.Size()) / faces;
        // levels[perFace - 1] is the largest level of the first face.
        for (uint32 mip = 0; mip < perFace; ++mip) {
            const TextureLevel& level = levels[perFace - 1 - mip];
            if (level.width <= limit && level.height <= limit) break;
            ++dropped;
        }
        if (dropped == perFace) result = kGlUploadTooLarge;
    }
    if (result != kGlUploadDone) {
        static const char* const kReasons[] = {"", "its format code has no GL form", "GL ES 2 has no volume textures",
                                               "its levels do not match GL's sizes", "no GL context",
                                               "it is larger than GL's largest texture"};
        gLogGlDriver.Begin(kLogError) << "Texture \"" << texture.GetFullName() << "\" (format " << code
                                      << ") not uploaded: " << kReasons[result] << "\n";
        return result;
    }

    GlApi& gl = GetGlApi();
    GlTextureFormat format;
    MapGlTextureFormat(code, format);
    const bool decompress = format.IsCompressed() && code <= 3 && !gl.mHasS3tc;
    mTarget = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
    const uint32 perFace = uint32(levels.Size()) / faces;
    mLevelCount = perFace - dropped;
    mMemorySize = 0;
    gl.glGenTextures(1, &mName);
    {
        GlScopedTextureBind bind(mTarget, mName);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        std::vector<uint8> rgba;
        for (uint32 i = 0; i < levels.Size(); ++i) {
            const TextureLevel& level = levels[i];
            const uint32 chainMip = perFace - 1 - i % perFace;
            if (chainMip < dropped) continue;
            const GLint mip = GLint(chainMip - dropped);
            const GLenum faceTarget = faces == 6 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + level.face) : GL_TEXTURE_2D;
            const GLsizei w = GLsizei(level.width), h = GLsizei(level.height);
            if (decompress) {
                DecompressGlDxtLevel(code, level, rgba);
                gl.glTexImage2D(faceTarget, mip, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            } else if (format.IsCompressed()) {
                gl.glCompressedTexImage2D(faceTarget, mip, format.mFormat, w, h, 0, GLsizei(level.size), level.data);
            } else {
                gl.glTexImage2D(faceTarget, mip, GLint(format.mInternalFormat), w, h, 0, format.mFormat, format.mType,
                                level.data);
            }
            mMemorySize += level.size;
        }
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    ApplySamplerState(texture);
    return kGlUploadDone;
}

void GlTexture::ApplySamplerState(const Texture& texture) {
    if (mName == 0) return;
    GlApi& gl = GetGlApi();
    // A single level cannot be sampled with a mipmap filter (GL would treat
    // the texture as incomplete).
    const bool mipmapped = texture.mEnableMips && mLevelCount > 1;
    const GlSamplerState state = ChooseGlSamplerState(texture.mFilter, texture.mClamp, mipmapped, mLodBias);
    GlScopedTextureBind bind(mTarget, mName);
    gl.glTexParameteri(mTarget, GL_TEXTURE_WRAP_S, GLint(state.mWrap));
    gl.glTexParameteri(mTarget, GL_TEXTURE_WRAP_T, GLint(state.mWrap));
    gl.glTexParameteri(mTarget, GL_TEXTURE_MIN_FILTER, GLint(state.mMinFilter));
    gl.glTexParameteri(mTarget, GL_TEXTURE_MAG_FILTER, GLint(state.mMagFilter));
    if (gl.mHasAnisotropicFiltering) gl.glTexParameterf(mTarget, GL_TEXTURE_MAX_ANISOTROPY_EXT, state.mAnisotropy);
}

void GlTexture::SetLodBias(const Texture& texture, float bias) {
    mLodBias = bias;
    ApplySamplerState(texture);
}

bool MapGlTargetFormat(int32 targetType, GlTextureFormat& out) {
    switch (targetType) {
    case TT_SINGLE_FLOATING_POINT: out = {GL_LUMINANCE, GL_LUMINANCE, GL_FLOAT, 32}; return true;
    case TT_SHADOW_MAP:
    case TT_OMNI_SHADOW_MAP:
    case TT_DEPTH: out = {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 16}; return true;
    case TT_DEFAULT:
    case TT_FRAME:
    case TT_FLOATING_POINT:
    case TT_HDR:
    case TT_GBUFFER:
    case TT_CPARTICLE_BUFFER:
    case TT_AUX_LO:
    case TT_AUX_HI:
    case TT_AUX_HALF: out = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32}; return true;
    default: out = {}; return false;
    }
}

void ChooseGlRenderTargetSize(int32 targetType, int32 sizeRule, uint32 width, uint32 height, int32 sizeShift,
                              uint32 backWidth, uint32 backHeight, uint32& outWidth, uint32& outHeight) {
    if (sizeRule == TS_SCREEN_SPACE) {
        width = backWidth;
        height = backHeight;
    }
    for (int32 step = sizeShift; step < 0; ++step) {
        if (!((width > 64 || height > 64) && width >= 5 && height >= 5)) break;
        width /= 2;
        height /= 2;
    }
    const bool shadow = targetType == TT_SHADOW_MAP || targetType == TT_OMNI_SHADOW_MAP;
    uint32 maxWidth = shadow ? 1024u : 2048u, maxHeight = maxWidth;
    if (!shadow) {
        maxWidth = std::min(maxWidth, backWidth);
        maxHeight = std::min(maxHeight, backHeight);
    }
    outWidth = std::clamp(width, 8u, std::max(8u, maxWidth));
    outHeight = std::clamp(height, 8u, std::max(8u, maxHeight));
}

void GlTexture::SetSideLimit(uint32 side) { gGlTextureSideLimit = side; }

void GlTexture::Release() {
    if (mName != 0 && GetGlApi().mLoaded) GetGlApi().glDeleteTextures(1, &mName);
    mName = 0;
    mLevelCount = 0;
    mMemorySize = 0;
}
