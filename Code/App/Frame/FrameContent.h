#pragma once
// The frame's downloadable-content services: the HTTP poster with its
// package store, the content handler and the downloadable-content manager,
// brought up in Init (after the online services) and released in Shutdown
// (before the session closes). The frame updates the poster every frame;
// at shutdown it gets up to two seconds of updates to finish its queue (the
// last level visit's upload). Patch manifests in "/Cache.DLC/PCPatchManifests/" are mounted at
// start-up when that folder exists.
#include "Base/SmartPtr.h"
#include "net/HttpPoster.h"

class Framework;
class Object;

struct FrameContent {
    static constexpr double kShutdownPostSeconds = 2.0;

    SmartPtr<HttpPoster> mPoster;
    SmartPtr<NullPackageStore> mPackageStore;
    SmartPtr<Object> mContentHandler;

    // The poster and store from the factory, the content handler, the
    // manager with its frame, then the patch manifests.
    void Start(Framework& frame, const char* buildDescription);
    // Once per frame.
    void Update(float dt);
    // The poster's last transfers, the manager, then the handler and the poster.
    void Stop();
};
