#pragma once
// The frame's downloadable-content services: the HTTP posters, the content
// handler and the downloadable-content manager, brought up in Init (after
// the online services) and released in Shutdown (before the session
// closes). Patch manifests in "/Cache.DLC/PCPatchManifests/" are mounted at
// start-up when that folder exists.
#include "Base/SmartPtr.h"

class Framework;
class Object;

struct FrameContent {
    SmartPtr<Object> mStatsPoster;
    SmartPtr<Object> mContentPoster;
    SmartPtr<Object> mContentHandler;

    // Posters from the factory, the content handler, the manager with its
    // frame, then the patch manifests.
    void Start(Framework& frame, const char* buildDescription);
    // The manager, then the handler and the posters.
    void Stop();
};
