#include "graphics/drivers/gl/GlOcclusionQuery.h"

#include "graphics/drivers/gl/GlApi.h"

void GlOcclusionQuery::Create() {
    GlApi& gl = GetGlApi();
    if (!gl.glGenQueriesEXT || mQueryName != kNoName) return;
    GLuint name = 0;
    gl.glGenQueriesEXT(1, &name);
    mQueryName = name;
}

void GlOcclusionQuery::Delete() {
    GlApi& gl = GetGlApi();
    if (mQueryName == kNoName) return;
    if (gl.glDeleteQueriesEXT) {
        const GLuint name = mQueryName;
        gl.glDeleteQueriesEXT(1, &name);
    }
    mQueryName = kNoName;
    mActive = false;
}

void GlOcclusionQuery::Begin() {
    GlApi& gl = GetGlApi();
    if (mQueryName == kNoName || !gl.glBeginQueryEXT) return;
    mActive = true;
    mRan = true;
    gl.glBeginQueryEXT(GL_ANY_SAMPLES_PASSED_EXT, mQueryName);
}

void GlOcclusionQuery::End() {
    GlApi& gl = GetGlApi();
    if (mQueryName == kNoName || !gl.glEndQueryEXT) return;
    gl.glEndQueryEXT(GL_ANY_SAMPLES_PASSED_EXT);
}

bool GlOcclusionQuery::IsPending() {
    if (!mActive) return false;
    GLuint available = 0;
    GetGlApi().glGetQueryObjectuivEXT(mQueryName, GL_QUERY_RESULT_AVAILABLE_EXT, &available);
    mActive = available == 0;
    return mActive;
}

int32 GlOcclusionQuery::GetResult() {
    if (IsPending()) return -1;
    // A query that never ran has no result: nothing passed.
    if (!mRan || mQueryName == kNoName) return 0;
    GLuint passed = 0;
    GetGlApi().glGetQueryObjectuivEXT(mQueryName, GL_QUERY_RESULT_EXT, &passed);
    return passed ? 1 : 0;
}
