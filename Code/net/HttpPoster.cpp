#include "net/HttpPoster.h"

#include <cstdio>

#include "Base/Log.h"
#include "Base/Platform/Clock.h"
#include "Base/Platform/FileSystem.h"
#include "Base/Platform/ChildProcess.h"
#include "net/ChangeMask.h"
#include "net/steam/SteamService.h"
#include "types/Serializers.h"

NS_IMPLEMENT_CLASS(HttpPoster, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(HttpPosterFactory, Object, "/NE/Types/Engine/")

IntSetting gGameStatsSocketTimeoutMilliseconds("GameStats", "SocketTimeoutMilliseconds", 0, 10000);
BoolSetting gGameStatsUseXlspOnXbox("GameStats", "UseXlspOnXbox", 0, false);
BoolSetting gGameStatsSavePostsToFile("GameStats", "SavePostsToFile", 0, true);
BoolSetting gGameStatsHttpPostStats("GameStats", "HttpPostStats", 0, true);

namespace {

constexpr uint32 kReceiveSmall = 512;
constexpr uint32 kReceiveList = 1024;
constexpr uint32 kReceivePackage = 16384;

String FormatFloat(float value) {
    char text[64];
    std::snprintf(text, sizeof(text), "%g", double(value));
    return String(text);
}

// The file name of a path: after its last "/" or "\".
String FileNameOf(const String& path) {
    int32 cut = -1;
    for (uint32 i = 0; i < path.Length(); ++i)
        if (path[i] == '/' || path[i] == '\\') cut = int32(i);
    return path.Substr(uint32(cut + 1), path.Length() - uint32(cut + 1));
}

}  // namespace

bool HttpConnectionProvider::ResolveAddress(const String& host, uint16 port, NetAddress& out) {
    out.Clear();
    bool resolved = false;
    if (!host.IsEmpty()) {
        // Only the host: a port written in the text gives way to the given one.
        String name(host);
        const int32 colon = name.FindLastChar(':');
        if (colon >= 0) name = name.Substr(0, uint32(colon));
        resolved = out.Parse(name.CStr()) && !out.IsZero();
        if (!resolved) out.Clear();
    }
    out.mPort = port;
    return resolved;
}

// ---------------------------------------------------------------------------
// HttpPoster

HttpPoster::HttpPoster() : mProvider(new PlainConnectionProvider), mBoundary(kHttpDefaultBoundary) {}
HttpPoster::~HttpPoster() = default;

void HttpPoster::Setup(const String& host, uint16 port, const String& userAgent, int32 timeoutMs,
                       std::unique_ptr<HttpConnectionProvider> provider, bool savePostsToFile) {
    mHost = host;
    mPort = port;
    mUserAgent = userAgent;
    mTimeoutMs = timeoutMs;
    if (provider) mProvider = std::move(provider);
    mSavePostsToFile = savePostsToFile;
    mResolved = false;
    mAddress.Clear();
}

bool HttpPoster::IsReady() const { return mProvider && mProvider->IsReady(); }

const NetAddress& HttpPoster::ResolveServer() {
    if (!mResolved) {
        mResolved = true;
        if (mHost.IsEmpty()) {
            gLogNet.Print(kLogWarning, "HTTP poster: no statistics server configured; requests will time out");
        } else if (!mProvider->ResolveAddress(mHost, mPort, mAddress)) {
            gLogNet.Print(kLogWarning, "HTTP poster: %s does not resolve; requests will time out", mHost.CStr());
        }
    }
    return mAddress;
}

std::shared_ptr<String> HttpPoster::MakePostHeader(const char* path, const char* userAgentPrefix,
                                                   const String& contentType, const char* extraHeader,
                                                   uint64 bodyLength) const {
    StringStream header;
    header << "POST " << path << " HTTP/1.1\r\nHost: " << mHost << "\r\nConnection: close\r\nUser-Agent: "
           << userAgentPrefix << mUserAgent << "\r\nContent-Type: " << contentType << "\r\n";
    if (extraHeader) header << extraHeader;
    header << "Content-Length: " << (unsigned long long)bodyLength << "\r\n\r\n";
    return std::make_shared<String>(header);
}

void HttpPoster::Queue(const std::shared_ptr<const String>& header, const std::shared_ptr<const String>& fields,
                       const std::shared_ptr<const FormFilePart>& part, HttpResponseHandler* handler,
                       int32 timeoutMs, uint32 receiveSize, uint32 maxResponse, bool wallLimited) {
    const float timeout = float(timeoutMs) * 0.001f;
    auto transfer = std::make_unique<HttpTransfer>(ResolveServer(), timeout, handler, receiveSize, maxResponse,
                                                   wallLimited ? timeout * kHttpWallLimitFactor : 0.0f);
    transfer->AddBuffer(header);
    if (fields) transfer->AddBuffer(fields);
    if (part) transfer->AddPart(part);
    mPending.push_back(std::move(transfer));
}

void HttpPoster::QueueMultipart(const char* path, const char* userAgentPrefix, const std::vector<Field>& fields,
                                const std::shared_ptr<const FormFilePart>& part, HttpResponseHandler* handler,
                                int32 timeoutMs, uint32 receiveSize) {
    std::shared_ptr<String> fieldText;
    if (!fields.empty()) {
        StringStream text;
        for (size_t i = 0; i < fields.size(); ++i) {
            const bool last = !part && i + 1 == fields.size();
            text << "Content-Disposition: form-data; name=\"" << fields[i].name << "\"\r\n\r\n" << fields[i].value
                 << "\r\n--" << mBoundary << (last ? "--\r\n" : "\r\n");
        }
        fieldText = std::make_shared<String>(text);
    }
    const uint64 body = uint64(mBoundary.Length()) + 4 + (fieldText ? fieldText->Length() : 0) +
                        (part ? part->GetLength() : 0);
    std::shared_ptr<String> header =
        MakePostHeader(path, userAgentPrefix, String("multipart/form-data; boundary=") + mBoundary, nullptr, body);
    *header += "--";
    *header += mBoundary;
    *header += "\r\n";
    Queue(header, fieldText, part, handler, timeoutMs, receiveSize, kHttpMaxResponseBytes, true);
}

void HttpPoster::PostStatsPart(const std::shared_ptr<const FormFilePart>& part) {
    if (IsReady()) QueueMultipart("/stats/upload/", "", {}, part, nullptr, mTimeoutMs, kReceiveSmall);
    if (mSavePostsToFile) SavePost(*part);
}

void HttpPoster::PostCompressedStats(const std::shared_ptr<const std::vector<uint8>>& bytes) {
    PostStatsPart(std::make_shared<FormFilePart>(String("stats"), String("GameStats"), String("application/lzf"),
                                                 bytes, mBoundary, true, true));
}

void HttpPoster::PostStats(const std::shared_ptr<const String>& text) {
    PostStatsPart(std::make_shared<FormFilePart>(String("stats"), String("GameStats"), String(), text, mBoundary,
                                                 true, true));
}

void HttpPoster::SavePost(const FormFilePart& part) {
    const uint64 body = uint64(mBoundary.Length()) + 4 + part.GetLength();
    std::shared_ptr<String> header = MakePostHeader("/stats/upload/", "",
                                                    String("multipart/form-data; boundary=") + mBoundary, nullptr, body);
    std::vector<uint8> bytes(header->CStr(), header->CStr() + header->Length());
    const String opening = String("--") + mBoundary + "\r\n";
    bytes.insert(bytes.end(), opening.CStr(), opening.CStr() + opening.Length());
    part.AppendTo(bytes);

    // A new name for every post: the UTC time, made unique when two posts
    // fall on the same tick.
    uint64 stamp = Platform::GetSystemTimeAsFileTime();
    String enginePath;
    String path;
    for (int32 attempt = 0; attempt < 1000; ++attempt, ++stamp) {
        enginePath = String(kGameStatsFolder) + (unsigned long long)stamp;
        path = MakeSystemPath(enginePath);
        if (path.IsEmpty() || !Exists(path)) break;
    }
    if (path.IsEmpty()) return;
    CreateDirectoryPath(path);
    const String temporary = path + ".tmp";
    FileHandle file = OpenFile(temporary, 1);
    if (!file) {
        gLogNet.Print(kLogWarning, "HTTP poster: could not keep the statistics post %s", enginePath.CStr());
        return;
    }
    const bool written = WriteFileExact(file, bytes.data(), bytes.size());
    CloseHandleAndClear(file);
    if (!written || !RenameFile(temporary, path)) {
        DeleteFileForced(temporary);
        gLogNet.Print(kLogWarning, "HTTP poster: could not keep the statistics post %s", enginePath.CStr());
        return;
    }
    mLastSavedPost = enginePath;
}

bool HttpPoster::UploadLevelView(const String& levelName, const String& imagePath, const Vector3& minimum,
                                 const Vector3& maximum) {
    FileHandle file = OpenFile(imagePath, 0);
    if (!file) return false;
    const uint64 size = GetFileSizeByHandle(file);
    auto bytes = std::make_shared<std::vector<uint8>>(size_t(size));
    const bool read = size < 0xFFFFFFFFull && ReadFileExact(file, bytes->data(), size);
    CloseHandleAndClear(file);
    if (!read) return false;
    const std::vector<Field> fields = {
        {"min_x", FormatFloat(minimum.x)}, {"min_y", FormatFloat(minimum.y)}, {"min_z", FormatFloat(minimum.z)},
        {"max_x", FormatFloat(maximum.x)}, {"max_y", FormatFloat(maximum.y)}, {"max_z", FormatFloat(maximum.z)},
        {"level", levelName}};
    auto part = std::make_shared<FormFilePart>(String("image"), FileNameOf(imagePath), String("image/png"),
                                               std::shared_ptr<const std::vector<uint8>>(bytes), mBoundary, true,
                                               true);
    QueueMultipart("/stats/uploadLevelView/", "Novaspire Editor ", fields, part, nullptr, mTimeoutMs,
                   kReceiveSmall);
    return true;
}

void HttpPoster::RequestContentList(const Array<uint32>& ids, HttpResponseHandler* handler) {
    if (!IsReady()) return;
    StringStream request;
    request << "GET /stats/content/";
    for (uint32 id : ids) request << "_" << id;
    request << "_/ HTTP/1.1\r\n\r\n";
    Queue(std::make_shared<String>(request), nullptr, nullptr, handler, mTimeoutMs, kReceiveList,
          kHttpMaxResponseBytes, true);
}

void HttpPoster::RequestContentPackages(const Array<uint32>& ids, HttpResponseHandler* handler) {
    if (!IsReady()) return;
    for (uint32 id : ids) {
        StringStream request;
        request << "GET /stats/content/package/" << id << "/ HTTP/1.1\r\n\r\n";
        // A package may take long: only idle time ends it.
        Queue(std::make_shared<String>(request), nullptr, nullptr, handler, mTimeoutMs, kReceivePackage,
              kHttpMaxPackageBytes, false);
    }
}

void HttpPoster::ValidatePlayerName(const String& mac, const String& playerName, HttpResponseHandler* handler,
                                    const SmartPtr<Object>& keepAlive) {
    QueueMultipart("/stats/validate/", "", {{"mac", mac}, {"playerName", playerName}}, nullptr, handler,
                   kHttpValidateTimeoutMs, kReceiveSmall);
    mPending.back()->SetKeepAlive(keepAlive);
}

void HttpPoster::PostBugs(const char* path, const std::shared_ptr<const String>& text, HttpResponseHandler* handler) {
    if (!IsReady()) return;
    auto part = std::make_shared<FormFilePart>(String("bugs"), String("GameBugs"), String(), text, mBoundary, true,
                                               true);
    QueueMultipart(path, "", {}, part, handler, mTimeoutMs, kReceiveSmall);
}

void HttpPoster::ResolveBug(const std::shared_ptr<const String>& text, HttpResponseHandler* handler) {
    PostBugs("/cgi-bin/resolve.pl", text, handler);
}

void HttpPoster::SubmitBug(const std::shared_ptr<const String>& text, HttpResponseHandler* handler) {
    PostBugs("/cgi-bin/submit.pl", text, handler);
}

void HttpPoster::PostXmlRpc(const std::shared_ptr<const String>& text, HttpResponseHandler* handler,
                            const char* path) {
    if (!IsReady()) return;
    auto part = std::make_shared<FormFilePart>(String("bugs"), String("GameBugs"), String(), text, String(), true,
                                               false);
    std::shared_ptr<String> header =
        MakePostHeader(path ? path : "/jira/rpc/xmlrpc", "", String("text/xml"),
                       "Accept: text/xml\r\nCache-Control: no-cache\r\n", part->GetLength());
    Queue(header, nullptr, part, handler, mTimeoutMs, kReceiveSmall, kHttpMaxResponseBytes, true);
}

void HttpPoster::Update(float dt) {
    mProvider->Update(dt);
    if (mPending.empty() || !mProvider->IsReady()) return;
    mPending.front()->Update(dt);
    if (mPending.front()->IsDone()) mPending.pop_front();
}

// ---------------------------------------------------------------------------
// HttpPosterFactory

HttpPosterFactory::HttpPosterFactory() : mSocketTimeoutMs(gGameStatsSocketTimeoutMilliseconds.Get()) {}

void HttpPosterFactory::SerializeProperties(Archive& ar) {
    Object::SerializeProperties(ar);
    NS_PROPERTY(ar, mServer, "Web server for HTTP transactions");
    NS_PROPERTY(ar, mServerPort, "Port for HTTP transactions");
    NS_PROPERTY(ar, mXlspServerPort, "Port for XLSP HTTP transactions");
}

SmartPtr<HttpPoster> HttpPosterFactory::CreatePoster(const char* userAgent) {
    SmartPtr<HttpPoster> poster = NewObject<HttpPoster>(HttpPoster::GetTypeDesc());
    // Under Steam the server wants a session ticket before anything moves.
    std::unique_ptr<HttpConnectionProvider> provider;
    if (SteamService::IsRunning())
        provider = std::make_unique<SteamTicketConnectionProvider>();
    else
        provider = std::make_unique<PlainConnectionProvider>();
    poster->Setup(mServer, mServerPort, String(userAgent ? userAgent : ""), mSocketTimeoutMs, std::move(provider),
                  gGameStatsSavePostsToFile.Get());
    return poster;
}

// ---- SteamTicketConnectionProvider ----

namespace {
constexpr float kTicketRetrySeconds = 0.5f;
}

SteamTicketConnectionProvider::~SteamTicketConnectionProvider() {
    AuthTicketPtr ticket = mTicket.lock();
    if (!ticket || !SteamService::IsRunning()) return;
    if (SteamService* steam = SteamService::Get()) steam->ReleaseAuthTicket(ticket);
}

bool SteamTicketConnectionProvider::IsReady() const {
    const AuthTicketPtr ticket = mTicket.lock();
    return ticket && ticket->handle != 0;
}

std::shared_ptr<const std::vector<uint8>> SteamTicketConnectionProvider::GetTicketData() const {
    if (!IsReady()) return nullptr;
    return mTicket.lock()->bytes;
}

void SteamTicketConnectionProvider::Update(float dt) {
    mWaited += dt;
    if (IsReady()) {
        mWaited = 0.0f;
        return;
    }
    if (mWaited <= kTicketRetrySeconds || !SteamService::IsRunning()) return;
    if (SteamService* steam = SteamService::Get()) mTicket = steam->AcquireAuthTicket();
    mWaited = 0.0f;
}

SmartPtr<NullPackageStore> HttpPosterFactory::CreateNullPackageStore() {
    return SmartPtr<NullPackageStore>(NewObject<NullPackageStore>(nullptr));
}
