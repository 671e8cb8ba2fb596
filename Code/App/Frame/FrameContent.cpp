#include "App/Frame/FrameContent.h"

#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Timer.h"
#include "net/ContentHandler.h"
#include "net/HttpPoster.h"
#include "resources/DownloadableContent.h"
#include "resources/Manifest.h"
#include "tools/cook/ContentCookers.h"
#include "types/ObjectType.h"
#include "types/ObjectTypeRegistry.h"
#include "world/WorldHeaps.h"

void FrameContent::Start(Framework& frame, const char* buildDescription) {
    // The manifests' view of the registry, the resource manager and the
    // dependency database.
    static ManifestEnvironmentImpl sManifestEnvironment;
    ManifestEnvironmentSeam::Install(&sManifestEnvironment);
    // Entries of images and shader texts are converted by the tools.
    SourceCookerSeam::Install(&GetContentCookers());

    // The poster and the package store from the factory (with its
    // configured server).
    SmartPtr<Object> factory =
        ObjectTypeRegistry::Get().CreateInstance(String("/NE/Types/Engine/HttpPosterFactory"), &gHeapFramework);
    if (auto* maker = ObjectCast<HttpPosterFactory>(factory.Get())) {
        mPoster = maker->CreatePoster(buildDescription);
        mPackageStore = maker->CreateNullPackageStore();
    }

    // The content handler and the manager that keeps it.
    SmartPtr<ContentHandler> handler = NewObject<ContentHandler>(ContentHandler::GetTypeDesc());
    handler->SetPosters(WeakPtr<HttpPoster>(mPoster), WeakPtr<NullPackageStore>(mPackageStore));
    mContentHandler = handler;
    CreateDownloadableContentMgr(WeakPtr<Object>(mContentHandler));
    if (DownloadableContentMgr* manager = GetDownloadableContentMgr()) manager->SetFramework(&frame);

    // Patch manifests shipped beside the installation.
    if (Exists(MakeSystemPath(String(kPatchManifestsFolder)))) {
        DownloadableContent manifests;
        manifests.mName = kPatchManifestsName;
        manifests.mPath = kPatchManifestsFolder;
        MountDownloadableContent(manifests);
    }
}

void FrameContent::Update(float dt) {
    if (mPoster) mPoster->Update(dt);
}

void FrameContent::Stop() {
    // What is still queued (the last visit's statistics) gets a short while.
    if (mPoster && mPoster->GetPendingCount() != 0) {
        Stopwatch waited;
        waited.Start();
        double last = 0.0;
        while (mPoster->GetPendingCount() != 0 && waited.GetSeconds() < kShutdownPostSeconds) {
            Platform::SleepMs(10);
            const double now = waited.GetSeconds();
            mPoster->Update(float(now - last));
            last = now;
        }
        if (mPoster->GetPendingCount() != 0)
            gLogSys.Print(kLogWarning, "HTTP poster: %u request(s) left unsent at shutdown", mPoster->GetPendingCount());
    }
    DestroyDownloadableContentMgr();
    mContentHandler = SmartPtr<Object>();
    mPackageStore = SmartPtr<NullPackageStore>();
    mPoster = SmartPtr<HttpPoster>();
    SourceCookerSeam::Install(nullptr);
    ManifestEnvironmentSeam::Install(nullptr);
}
