#pragma once
// Downloadable content: extra content (patch manifests, add-on packs) that
// reaches the game as folders of content-cache files under "/Cache.DLC/".
// Mounting such a folder makes its cache files readable, merges the named
// types and packages of its partial type database into the registry and
// adds its string tables to the localisation.
//
// DownloadableContentMgr ("/NE/Types/Engine/DownloadableContentMgr") keeps the
// content it knows and the names of packages that failed; the program reaches
// the one global manager through GetDownloadableContentMgr. Its platform
// variants are "/NE/Types/Engine/DownloadableContentMgrWindows" and
// "/NE/Types/Engine/DownloadableContentMgrSteam" (the one the factory makes,
// over the online services' stand-in).
#include "Base/Array.h"
#include "Base/Callback.h"
#include "Base/Seam.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class Framework;
class ObjectType;
class Package;

// The root of downloadable content and the patch manifests mounted at start.
constexpr const char* kDlcRoot = "/Cache.DLC/";
constexpr const char* kPatchManifestsName = "PCPatchManifests";
constexpr const char* kPatchManifestsFolder = "/Cache.DLC/PCPatchManifests/";

// One piece of content.
struct DownloadableContent {
    int32 mId = 0;       // 0 for content found on disk
    String mTitle;       // given by the platform variant
    String mName;        // prefix of its cache entries and string tables
    String mPath;        // the folder holding its cache files
    int32 mValue = 0;    // given by the platform variant
    bool mMounted = false;
    HeapArray<Package*, BaseHeap> mMountedPackages;
    HeapArray<ObjectType*, BaseHeap> mMountedTypes;
};

// What the content code needs of the localisation: string tables of a
// content package, one translated key, and whether the current language is
// the reference language. The null one has no tables and no texts.
class ContentLocalization {
public:
    virtual ~ContentLocalization() = default;
    virtual void AddContentTables(const String& name) = 0;
    virtual bool Translate(const String& key, String& out) = 0;
    virtual bool IsReferenceLanguage() = 0;
};

class NullContentLocalization : public ContentLocalization {
public:
    void AddContentTables(const String&) override {}
    bool Translate(const String&, String& out) override {
        out.Clear();
        return false;
    }
    bool IsReferenceLanguage() override { return true; }
};

using ContentLocalizationSeam = Seam<ContentLocalization, NullContentLocalization>;

// The callback a content query answers through: given the result.
using DlcResultCallback = SmartCallback<void, int32>;

class DownloadableContentMgr : public Object {
    NS_DECLARE_CLASS(DownloadableContentMgr, Object)
public:
    DownloadableContentMgr();
    ~DownloadableContentMgr() override;

    virtual void SetContentHandler(const WeakPtr<Object>& handler);  // 23
    virtual void SetUserIndex(int32 user);                           // 24 nothing
    virtual void EnumerateContent() = 0;                             // 25 the variants'
    virtual void Update() = 0;                                       // 26
    virtual void CancelRequests() = 0;                               // 27
    virtual void AddContent(const DownloadableContent& content);     // 28
    virtual void AddFailedPackage(const String& name);               // 29
    virtual bool IsDlcInstalled(int32 id) const;                     // 30
    virtual bool IsReady() const;                                    // 31 true
    virtual void ResetState();                                       // 32 nothing
    // Answers at once with 0 through the callback (which is emptied).
    virtual void QueryContent(DlcResultCallback& callback);          // 33

    void SetFramework(Framework* framework) { mFramework = framework; }
    Framework* GetFramework() const { return mFramework; }
    const HeapArray<DownloadableContent, BaseHeap>& GetContent() const { return mContent; }
    const HeapArray<String, BaseHeap>& GetFailedPackages() const { return mFailedPackages; }
    const WeakPtr<Object>& GetContentHandler() const { return mContentHandler; }

protected:
    HeapArray<DownloadableContent, BaseHeap> mContent;
    HeapArray<String, BaseHeap> mFailedPackages;
    WeakPtr<Object> mContentHandler;
    Framework* mFramework = nullptr;
    bool mVariantFlag = false;
};

// The manager of a plain installation: nothing to list.
class DownloadableContentMgrWindows : public DownloadableContentMgr {
    NS_DECLARE_CLASS(DownloadableContentMgrWindows, DownloadableContentMgr)
public:
    void EnumerateContent() override {}
    void Update() override {}
    void CancelRequests() override {}
};

// The manager of the online services (their stand-in lists nothing yet).
class DownloadableContentMgrSteam : public DownloadableContentMgr {
    NS_DECLARE_CLASS(DownloadableContentMgrSteam, DownloadableContentMgr)
public:
    void EnumerateContent() override {}
    void Update() override {}
    void CancelRequests() override {}
};

// The global manager (null before the factory runs or when it failed).
DownloadableContentMgr* GetDownloadableContentMgr();
// Replaces the global reference; an object that is not a manager is refused
// (the global becomes null).
void SetDownloadableContentMgr(const SmartPtr<Object>& manager);
// Releases the global reference (the last one destroys the manager).
void DestroyDownloadableContentMgr();
// Makes the online services' manager through the registry and installs it
// with the content handler; a failure leaves the null manager.
void CreateDownloadableContentMgr(const WeakPtr<Object>& contentHandler);

// Mounts a record: its folder becomes a cache location, its partial type
// database is merged, its string tables are added; mMounted is set. Refused
// (false, with a log line, nothing changed) for a name that is empty or holds
// a separator or "..", a folder outside "/Cache.DLC/" or holding "..", and a
// record mounted already.
bool MountDownloadableContent(DownloadableContent& content);
// The failed packages as one text: empty unless the current language is the
// reference language; otherwise sep, then each name followed by sep, where
// sep is the text of "Menu/Shared_CRLN".
void GetFailedDlcList(String& out);
// Takes the callable out of the holder (which is left empty) and, when it is
// still valid, calls it with result.
void FireDlcCallback(DlcResultCallback& holder, int32 result);
