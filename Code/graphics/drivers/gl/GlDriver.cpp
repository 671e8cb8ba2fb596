#include "graphics/drivers/gl/GlDriver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "Base/Log.h"
#include "graphics/resources/images/Bitmap.h"

extern LogChannel gLogGlDriver;

namespace {

// True when the space-separated extension list holds name exactly.
bool GlHasExtension(std::string_view extensions, std::string_view name) {
    size_t start = 0;
    while (start < extensions.size()) {
        size_t end = extensions.find(' ', start);
        if (end == std::string_view::npos) end = extensions.size();
        if (extensions.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

template <class T>
void FetchGlExtensionEntry(const char* name, T& out) {
    out = reinterpret_cast<T>(GetGlApi().eglGetProcAddress(name));
}

}  // namespace

bool ChooseGlVSync(int32 mode, float frameSeconds, float frameInterval, bool videoPlaying, bool current) {
    switch (mode) {
    case 0: {
        if (videoPlaying) return true;
        const float t = frameSeconds, i = frameInterval;
        const float scale = std::max({std::fabs(t), std::fabs(i), 1.0f});
        return t <= i || std::fabs(t - i) <= 0.000001f * scale;
    }
    case 1: return true;
    case 2: return false;
    default: return current;
    }
}

bool GlDriver::Init(const DisplaySettings& settings) {
    if (mWindow.HasDisplay()) Shutdown();
    if (!LoadGlApi()) {
        gLogGlDriver.Begin(kLogError) << "Menu/OGLES2Missing: the OpenGL ES 2 libraries cannot be loaded\n";
        return false;
    }
    if (!mWindow.StartEgl(settings)) return false;
    if (!QueryGlCapabilities()) {
        mWindow.ReleaseEgl();
        return false;
    }
    GlApi& gl = GetGlApi();
    gl.glViewport(0, 0, mWindow.GetSurfaceWidth(), mWindow.GetSurfaceHeight());
    mVSyncEnabled = true;
    mWindow.SetSwapInterval(true);
    return true;
}

bool GlDriver::QueryGlCapabilities() {
    GlApi& gl = GetGlApi();
    const char* extensionText = reinterpret_cast<const char*>(gl.glGetString(GL_EXTENSIONS));
    if (!extensionText) {
        gLogGlDriver.Begin(kLogError) << "The GL context has no extension list\n";
        return false;
    }
    GLint attributes = 0;
    gl.glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &attributes);
    if (attributes < 16) {
        gLogGlDriver.Begin(kLogError) << "The GL context has " << int32(attributes) << " vertex attributes, 16 needed\n";
        return false;
    }
    const std::string_view extensions(extensionText);
    if (GlHasExtension(extensions, "GL_OES_mapbuffer")) {
        FetchGlExtensionEntry("glMapBufferOES", gl.glMapBufferOES);
        FetchGlExtensionEntry("glUnmapBufferOES", gl.glUnmapBufferOES);
    }
    if (GlHasExtension(extensions, "GL_EXT_occlusion_query_boolean")) {
        FetchGlExtensionEntry("glGenQueriesEXT", gl.glGenQueriesEXT);
        FetchGlExtensionEntry("glDeleteQueriesEXT", gl.glDeleteQueriesEXT);
        FetchGlExtensionEntry("glBeginQueryEXT", gl.glBeginQueryEXT);
        FetchGlExtensionEntry("glEndQueryEXT", gl.glEndQueryEXT);
        FetchGlExtensionEntry("glGetQueryivEXT", gl.glGetQueryivEXT);
        FetchGlExtensionEntry("glGetQueryObjectuivEXT", gl.glGetQueryObjectuivEXT);
    }
    gl.mHasAnisotropicFiltering = GlHasExtension(extensions, "GL_EXT_texture_filter_anisotropic");
    gl.mHasPvrtc = GlHasExtension(extensions, "GL_IMG_texture_compression_pvrtc");
    if (!gl.mHasPvrtc && !GlHasExtension(extensions, "GL_EXT_texture_compression_s3tc")) {
        gLogGlDriver.Begin(kLogError) << "The GL context has no S3TC texture compression\n";
        return false;
    }
    if (GlHasExtension(extensions, "GL_OES_vertex_array_object")) {
        FetchGlExtensionEntry("glBindVertexArrayOES", gl.glBindVertexArrayOES);
        FetchGlExtensionEntry("glDeleteVertexArraysOES", gl.glDeleteVertexArraysOES);
        FetchGlExtensionEntry("glGenVertexArraysOES", gl.glGenVertexArraysOES);
        gl.mHasVertexArrayObjects =
            gl.glBindVertexArrayOES && gl.glDeleteVertexArraysOES && gl.glGenVertexArraysOES;
    }
    return true;
}

void GlDriver::Shutdown() { mWindow.ReleaseEgl(); }

int32 GlDriver::BeginFrame(float seconds) {
    mFrameDeltaSeconds = seconds;
    if (!mTimePaused) {
        mShaderTime += seconds;
        while (mShaderTime >= 1000.0f) mShaderTime -= 1000.0f;
    }
    return GetDeviceStatus();
}

void GlDriver::Present() {
    if (!mWindow.HasDisplay()) return;
    const bool on = ChooseGlVSync(mVSyncMode, mFrameDeltaSeconds, GetFrameInterval(), false, mVSyncEnabled);
    if (on != mVSyncEnabled) {
        mWindow.SetSwapInterval(on);
        mVSyncEnabled = on;
    }
    GetGlApi().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    mWindow.SwapBuffers();
}

void GlDriver::Clear(int32 flags, uint32 colour) {
    if (!mWindow.HasDisplay() || flags == 0) return;
    GlApi& gl = GetGlApi();
    GLbitfield mask = 0;
    if (flags & kGlClearColor) {
        const float blue = float(colour & 0xFF) / 255.0f;
        const float green = float((colour >> 8) & 0xFF) / 255.0f;
        const float red = float((colour >> 16) & 0xFF) / 255.0f;
        const float alpha = float((colour >> 24) & 0xFF) / 255.0f;
        gl.glClearColor(red, green, blue, alpha);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & kGlClearDepth) {
        gl.glClearDepthf(1.0f);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & kGlClearStencil) {
        gl.glClearStencil(0);
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    if (mask) gl.glClear(mask);
}

void GlDriver::ReadBackBuffer(Bitmap& image) {
    if (!mWindow.HasDisplay()) {
        image.Clear();
        return;
    }
    const int32 width = mWindow.GetSurfaceWidth();
    const int32 height = mWindow.GetSurfaceHeight();
    image.AllocateForWriting(0, width, height);
    GlApi& gl = GetGlApi();
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    uint32* pixels = image.mPixels8.begin();
    gl.glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // GL's rows run bottom to top: swap them, then turn R, G, B, A bytes into
    // B, G, R, A.
    for (int32 row = 0; row < height / 2; ++row)
        std::swap_ranges(pixels + size_t(row) * width, pixels + size_t(row + 1) * width,
                         pixels + size_t(height - 1 - row) * width);
    for (uint32 i = 0, n = uint32(width) * uint32(height); i < n; ++i) {
        uint8 bytes[4];
        std::memcpy(bytes, &pixels[i], 4);
        pixels[i] = PackBgra(bytes[2], bytes[1], bytes[0], bytes[3]);
    }
}

float GlDriver::GetAspectRatio() const {
    const int32 width = mWindow.GetSurfaceWidth(), height = mWindow.GetSurfaceHeight();
    if (width <= 0 || height <= 0) return 16.0f / 9.0f;
    return float(width) / float(height);
}
