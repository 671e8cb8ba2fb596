#include "graphics/drivers/gl/GlApi.h"

#include <dlfcn.h>

#include "Base/Log.h"

LogChannel gLogGlDriver("GlDriver");

namespace {

void* gGlEglLibrary = nullptr;
void* gGlEs2Library = nullptr;

void* OpenGlLibrary(const char* name) {
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        gLogGlDriver.Begin(kLogError) << "Cannot open " << name << ": " << (reason ? reason : "unknown reason") << "\n";
    }
    return library;
}

template <class T>
bool TakeGlSymbol(void* library, const char* name, T& out) {
    out = reinterpret_cast<T>(dlsym(library, name));
    if (out) return true;
    gLogGlDriver.Begin(kLogError) << "Missing entry point " << name << "\n";
    return false;
}

}  // namespace

GlApi& GetGlApi() {
    static GlApi sApi;
    return sApi;
}

bool LoadGlApi() {
    GlApi& api = GetGlApi();
    if (api.mLoaded) return true;
    if (!gGlEglLibrary) gGlEglLibrary = OpenGlLibrary("libEGL.so.1");
    if (!gGlEglLibrary) return false;
    if (!gGlEs2Library) gGlEs2Library = OpenGlLibrary("libGLESv2.so.2");
    if (!gGlEs2Library) return false;
    bool ok = true;
#define NS_GL_TAKE_EGL(type, name) ok = TakeGlSymbol(gGlEglLibrary, #name, api.name) && ok;
#define NS_GL_TAKE_ES2(type, name) ok = TakeGlSymbol(gGlEs2Library, #name, api.name) && ok;
    NS_GL_EGL_FUNCTIONS(NS_GL_TAKE_EGL)
    NS_GL_ES2_FUNCTIONS(NS_GL_TAKE_ES2)
#undef NS_GL_TAKE_EGL
#undef NS_GL_TAKE_ES2
    if (!ok) {
        api = GlApi();
        return false;
    }
    api.eglGetPlatformDisplayEXT =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(dlsym(gGlEglLibrary, "eglGetPlatformDisplay"));
    if (!api.eglGetPlatformDisplayEXT)
        api.eglGetPlatformDisplayEXT =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(api.eglGetProcAddress("eglGetPlatformDisplayEXT"));
    api.mLoaded = true;
    return true;
}
