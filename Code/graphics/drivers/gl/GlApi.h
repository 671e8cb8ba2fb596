#pragma once
// The EGL and OpenGL ES 2 entry points, taken at run time from
// "libEGL.so.1" and "libGLESv2.so.2" so that a program without them (a
// server) still starts; only the GL driver's Init needs them. One table for
// the process: the libraries stay loaded once opened.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "Base/Types.h"

// clang-format off
#define NS_GL_EGL_FUNCTIONS(X)                                                                     \
    X(PFNEGLGETERRORPROC, eglGetError)                                                             \
    X(PFNEGLGETDISPLAYPROC, eglGetDisplay)                                                         \
    X(PFNEGLINITIALIZEPROC, eglInitialize)                                                         \
    X(PFNEGLTERMINATEPROC, eglTerminate)                                                           \
    X(PFNEGLBINDAPIPROC, eglBindAPI)                                                               \
    X(PFNEGLCHOOSECONFIGPROC, eglChooseConfig)                                                     \
    X(PFNEGLCREATEPBUFFERSURFACEPROC, eglCreatePbufferSurface)                                     \
    X(PFNEGLCREATEWINDOWSURFACEPROC, eglCreateWindowSurface)                                       \
    X(PFNEGLDESTROYSURFACEPROC, eglDestroySurface)                                                 \
    X(PFNEGLCREATECONTEXTPROC, eglCreateContext)                                                   \
    X(PFNEGLDESTROYCONTEXTPROC, eglDestroyContext)                                                 \
    X(PFNEGLMAKECURRENTPROC, eglMakeCurrent)                                                       \
    X(PFNEGLSWAPBUFFERSPROC, eglSwapBuffers)                                                       \
    X(PFNEGLSWAPINTERVALPROC, eglSwapInterval)                                                     \
    X(PFNEGLQUERYSTRINGPROC, eglQueryString)                                                       \
    X(PFNEGLGETPROCADDRESSPROC, eglGetProcAddress)

#define NS_GL_ES2_FUNCTIONS(X)                                                                     \
    X(PFNGLGETSTRINGPROC, glGetString)                                                             \
    X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                                         \
    X(PFNGLGETERRORPROC, glGetError)                                                               \
    X(PFNGLCLEARCOLORPROC, glClearColor)                                                           \
    X(PFNGLCLEARDEPTHFPROC, glClearDepthf)                                                         \
    X(PFNGLCLEARSTENCILPROC, glClearStencil)                                                       \
    X(PFNGLCLEARPROC, glClear)                                                                     \
    X(PFNGLCOLORMASKPROC, glColorMask)                                                             \
    X(PFNGLVIEWPORTPROC, glViewport)                                                               \
    X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                         \
    X(PFNGLREADPIXELSPROC, glReadPixels)                                                           \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                 \
    X(PFNGLENABLEPROC, glEnable)                                                                   \
    X(PFNGLDISABLEPROC, glDisable)                                                                 \
    X(PFNGLSCISSORPROC, glScissor)                                                                 \
    X(PFNGLFINISHPROC, glFinish)                                                                   \
    X(PFNGLFLUSHPROC, glFlush)                                                                     \
    X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate)                                         \
    X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)                                             \
    X(PFNGLSTENCILMASKPROC, glStencilMask)                                                         \
    X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                             \
    X(PFNGLDEPTHMASKPROC, glDepthMask)                                                             \
    X(PFNGLDEPTHRANGEFPROC, glDepthRangef)                                                         \
    X(PFNGLCULLFACEPROC, glCullFace)                                                               \
    X(PFNGLFRONTFACEPROC, glFrontFace)                                                             \
    X(PFNGLPOLYGONOFFSETPROC, glPolygonOffset)                                                     \
    X(PFNGLGETBOOLEANVPROC, glGetBooleanv)                                                         \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                           \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                     \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                           \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                           \
    X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                     \
    X(PFNGLGETBUFFERPARAMETERIVPROC, glGetBufferParameteriv)                                       \
    X(PFNGLGENTEXTURESPROC, glGenTextures)                                                         \
    X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                   \
    X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                         \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                     \
    X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                           \
    X(PFNGLCOMPRESSEDTEXIMAGE2DPROC, glCompressedTexImage2D)                                       \
    X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                     \
    X(PFNGLTEXPARAMETERFPROC, glTexParameterf)                                                     \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                           \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)
// clang-format on

struct GlApi {
#define NS_GL_DECLARE_POINTER(type, name) type name = nullptr;
    NS_GL_EGL_FUNCTIONS(NS_GL_DECLARE_POINTER)
    NS_GL_ES2_FUNCTIONS(NS_GL_DECLARE_POINTER)
#undef NS_GL_DECLARE_POINTER
    // EGL 1.5's eglGetPlatformDisplay or the extension's form; null when
    // neither exists (then only eglGetDisplay is used).
    PFNEGLGETPLATFORMDISPLAYEXTPROC eglGetPlatformDisplayEXT = nullptr;

    // Entry points of the extensions found by the driver's Init (null when
    // the extension is missing; their users test them).
    PFNGLMAPBUFFEROESPROC glMapBufferOES = nullptr;
    PFNGLUNMAPBUFFEROESPROC glUnmapBufferOES = nullptr;
    PFNGLGENQUERIESEXTPROC glGenQueriesEXT = nullptr;
    PFNGLDELETEQUERIESEXTPROC glDeleteQueriesEXT = nullptr;
    PFNGLBEGINQUERYEXTPROC glBeginQueryEXT = nullptr;
    PFNGLENDQUERYEXTPROC glEndQueryEXT = nullptr;
    PFNGLGETQUERYIVEXTPROC glGetQueryivEXT = nullptr;
    PFNGLGETQUERYOBJECTUIVEXTPROC glGetQueryObjectuivEXT = nullptr;
    PFNGLBINDVERTEXARRAYOESPROC glBindVertexArrayOES = nullptr;
    PFNGLDELETEVERTEXARRAYSOESPROC glDeleteVertexArraysOES = nullptr;
    PFNGLGENVERTEXARRAYSOESPROC glGenVertexArraysOES = nullptr;
    bool mHasVertexArrayObjects = false;
    bool mHasAnisotropicFiltering = false;
    bool mHasPvrtc = false;
    // GL_EXT_texture_compression_s3tc: DXT levels go up compressed; without
    // it they are decompressed on upload.
    bool mHasS3tc = false;

    bool mLoaded = false;
};

// The process's table.
GlApi& GetGlApi();

// Opens both libraries (once) and takes every entry point listed above.
// False, with the missing library or entry point logged, when either library
// or any entry point is missing; the table is then left empty.
bool LoadGlApi();
