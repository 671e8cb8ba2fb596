#pragma once
// The HTTP poster: the program's one client of the statistics web server.
// It sends statistics uploads, level-view uploads, player-name validations
// and bug filings as HTTP/1.1 POSTs and fetches content lists and packages
// with GETs. Every request becomes an HttpTransfer in a queue; the
// per-frame Update works the front transfer only.
//
// The server is configuration: HttpPosterFactory's properties ("mServer",
// "mServerPort"). Its host is resolved once per poster, on the first
// request; an empty or unresolvable host is never connected to (its
// transfers end by time-out, their handlers get OnTimeout).
//
// Statistics uploads are also kept, when ("GameStats", "SavePostsToFile") is
// on, as files "/GameStats/<UTC file time>" holding the exact request bytes;
// each is written under a temporary name and then renamed, so a kept post is
// never half-written.
//
// NullPackageStore is where downloaded packages would go: it takes nothing
// and is always ready.
#include <deque>
#include <memory>
#include <vector>

#include "Base/Array.h"
#include "Base/Math/Vector.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "net/HttpTransfer.h"
#include "net/NetAddress.h"
#include "types/Object.h"
#include "types/Setting.h"
#include "types/TypeDecl.h"

// Section "GameStats".
extern IntSetting gGameStatsSocketTimeoutMilliseconds;  // 10000
extern BoolSetting gGameStatsUseXlspOnXbox;             // false (read by nothing)
extern BoolSetting gGameStatsSavePostsToFile;           // true
extern BoolSetting gGameStatsHttpPostStats;             // true

constexpr const char* kHttpDefaultBoundary = "K528DtyrNkfmmIOHU";
constexpr const char* kGameStatsFolder = "/GameStats/";
// Milliseconds a name validation may take.
constexpr int32 kHttpValidateTimeoutMs = 20000;
// A transfer other than a package download ends after this many times its
// time-out, whatever moves.
constexpr float kHttpWallLimitFactor = 4.0f;

// Whether transfers may run, and how the server's host becomes an address.
class HttpConnectionProvider {
public:
    virtual ~HttpConnectionProvider() = default;
    virtual void Update(float dt) = 0;
    virtual bool IsReady() const = 0;
    // Fills the address from the host text and sets the port; false (the
    // address left all-zero) when the host does not resolve.
    virtual bool ResolveAddress(const String& host, uint16 port, NetAddress& out);
};

class PlainConnectionProvider : public HttpConnectionProvider {
public:
    void Update(float) override {}
    bool IsReady() const override { return true; }
};

struct AuthTicket;

// Transfers wait for a Steam session ticket: while none is held (or it has no
// handle yet) a new one is asked for every 0.5 s of updates, as long as the
// Steam service runs. The ticket still held is cancelled when the provider
// goes.
class SteamTicketConnectionProvider : public HttpConnectionProvider {
public:
    SteamTicketConnectionProvider() = default;
    ~SteamTicketConnectionProvider() override;
    void Update(float dt) override;
    bool IsReady() const override;
    // The held ticket's bytes; null while not ready.
    std::shared_ptr<const std::vector<uint8>> GetTicketData() const;

private:
    std::weak_ptr<AuthTicket> mTicket;
    float mWaited = 0.0f;
};

class HttpPoster : public Object {
    NS_DECLARE_CLASS(HttpPoster, Object)
public:
    HttpPoster();
    ~HttpPoster() override;

    void Setup(const String& host, uint16 port, const String& userAgent, int32 timeoutMs,
               std::unique_ptr<HttpConnectionProvider> provider, bool savePostsToFile);

    // Statistics uploads ("/stats/upload/"); no handler.
    virtual void PostCompressedStats(const std::shared_ptr<const std::vector<uint8>>& bytes);
    virtual void PostStats(const std::shared_ptr<const String>& text);
    // Reads the image file whole; false (nothing queued) when it cannot.
    virtual bool UploadLevelView(const String& levelName, const String& imagePath, const Vector3& minimum,
                                 const Vector3& maximum);
    // Content list and packages; nothing when the provider is not ready.
    virtual void RequestContentList(const Array<uint32>& ids, HttpResponseHandler* handler);
    virtual void RequestContentPackages(const Array<uint32>& ids, HttpResponseHandler* handler);
    // keepAlive: held by the transfer until it ends (the handler's object).
    virtual void ValidatePlayerName(const String& mac, const String& playerName, HttpResponseHandler* handler,
                                    const SmartPtr<Object>& keepAlive = SmartPtr<Object>());
    virtual void SetBoundary(const String& boundary) { mBoundary = boundary; }
    virtual void ResolveBug(const std::shared_ptr<const String>& text, HttpResponseHandler* handler);
    virtual void SubmitBug(const std::shared_ptr<const String>& text, HttpResponseHandler* handler);
    // Null path: "/jira/rpc/xmlrpc".
    virtual void PostXmlRpc(const std::shared_ptr<const String>& text, HttpResponseHandler* handler,
                            const char* path);
    virtual bool IsReady() const;
    virtual void Update(float dt);

    uint32 GetPendingCount() const { return uint32(mPending.size()); }
    const HttpTransfer* GetPending(uint32 index) const { return mPending[index].get(); }
    const NetAddress& GetServerAddress() const { return mAddress; }
    const String& GetUserAgent() const { return mUserAgent; }
    // The engine path of the last statistics upload kept on disk (empty when
    // none was kept).
    const String& GetLastSavedPost() const { return mLastSavedPost; }

private:
    struct Field {
        const char* name;
        String value;
    };

    const NetAddress& ResolveServer();
    std::shared_ptr<String> MakePostHeader(const char* path, const char* userAgentPrefix, const String& contentType,
                                           const char* extraHeader, uint64 bodyLength) const;
    // Header (with the opening delimiter), the fields' text and the part.
    void QueueMultipart(const char* path, const char* userAgentPrefix, const std::vector<Field>& fields,
                        const std::shared_ptr<const FormFilePart>& part, HttpResponseHandler* handler,
                        int32 timeoutMs, uint32 receiveSize);
    void Queue(const std::shared_ptr<const String>& header, const std::shared_ptr<const String>& fields,
               const std::shared_ptr<const FormFilePart>& part, HttpResponseHandler* handler, int32 timeoutMs,
               uint32 receiveSize, uint32 maxResponse, bool wallLimited);
    void PostStatsPart(const std::shared_ptr<const FormFilePart>& part);
    void SavePost(const FormFilePart& part);
    void PostBugs(const char* path, const std::shared_ptr<const String>& text, HttpResponseHandler* handler);

    String mHost;
    uint16 mPort = 80;
    String mUserAgent;
    int32 mTimeoutMs = 10000;
    std::unique_ptr<HttpConnectionProvider> mProvider;
    bool mSavePostsToFile = true;
    std::deque<std::unique_ptr<HttpTransfer>> mPending;
    String mBoundary;
    bool mResolved = false;
    NetAddress mAddress;
    String mLastSavedPost;
};

// Where downloaded packages go: nowhere. BeginPackage (the length of the
// package that follows), IsReady and WritePackage (a file of the package).
class NullPackageStore : public Object {
public:
    ~NullPackageStore() override = default;
    virtual void BeginPackage(uint32) {}
    virtual bool IsReady() const { return true; }
    virtual void WritePackage(const String&, const uint8*, uint32) {}
};

// Makes the poster from the configured server ("/NE/Types/Engine/HttpPosterFactory").
class HttpPosterFactory : public Object {
    NS_DECLARE_CLASS(HttpPosterFactory, Object)
public:
    HttpPosterFactory();
    void SerializeProperties(Archive& archive) override;

    SmartPtr<HttpPoster> CreatePoster(const char* userAgent);
    SmartPtr<NullPackageStore> CreateNullPackageStore();

    String mServer;
    uint16 mServerPort = 80;
    uint16 mXlspServerPort = 1002;
    int32 mSocketTimeoutMs = 10000;
};
