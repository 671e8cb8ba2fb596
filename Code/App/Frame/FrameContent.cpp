#include "App/Frame/FrameContent.h"

#include "Base/Log.h"
#include "Base/Platform/FileSystem.h"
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

    // Posters from the factory.
    SmartPtr<Object> factory;
    if (ObjectType* type = ObjectTypeRegistry::Get().FindType(String("/NE/Types/Engine/HttpPosterFactory")))
        type->Create(factory, &gHeapFramework);
    SmartPtr<HttpPoster> stats;
    SmartPtr<HttpPoster> content;
    if (auto* maker = ObjectCast<HttpPosterFactory>(factory.Get()))
        maker->MakePosters(String(buildDescription ? buildDescription : ""), stats, content);
    mStatsPoster = stats;
    mContentPoster = content;

    // The content handler and the manager that keeps it.
    SmartPtr<ContentHandler> handler = NewObject<ContentHandler>(ContentHandler::GetTypeDesc());
    handler->SetPosters(WeakPtr<HttpPoster>(content), WeakPtr<HttpPoster>(stats));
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

void FrameContent::Stop() {
    DestroyDownloadableContentMgr();
    mContentHandler = SmartPtr<Object>();
    mContentPoster = SmartPtr<Object>();
    mStatsPoster = SmartPtr<Object>();
    SourceCookerSeam::Install(nullptr);
    ManifestEnvironmentSeam::Install(nullptr);
}
