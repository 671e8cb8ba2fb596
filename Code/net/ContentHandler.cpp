#include "net/ContentHandler.h"

#include <cstring>

#include "Base/Log.h"
#include "net/ChangeMask.h"
#include "net/HttpPoster.h"

NS_IMPLEMENT_CLASS(ContentHandler, Object, "/NE/Types/Engine/")

namespace {

constexpr const char kPackageType[] = "application/npkg";
constexpr const char kDispositionPrefix[] = "attachment; filename=";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A file name the sink may create: one plain component.
bool IsSafeFileName(const char* name, uint32 length) {
    if (length == 0) return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
    for (uint32 i = 0; i < length; ++i) {
        const uint8 c = uint8(name[i]);
        if (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

ContentHandler::ContentHandler() = default;
ContentHandler::~ContentHandler() = default;

void ContentHandler::SetPosters(const WeakPtr<HttpPoster>& requester, const WeakPtr<NullPackageStore>& packageSink) {
    mRequester = requester;
    mPackageSink = packageSink;
}

bool ContentHandler::OnResponse(HttpResponse& response) {
    switch (mState) {
        case 0: {
            Array<int32> ids;
            const uint32 length = response.GetBodyLength();
            if (length > 0 && response.GetBody())
                ParseContentIds(ids, reinterpret_cast<const char*>(response.GetBody()), int32(length));
            if (!ids.IsEmpty()) {
                Array<uint32> packages;
                for (int32 id : ids) packages.PushBack(uint32(id));
                if (HttpPoster* requester = mRequester.Get()) requester->RequestContentPackages(packages, this);
                mState = 1;
            }
            return true;
        }
        case 1: {
            String name;
            if (!IsPackageResponse(response, name)) return true;
            mFileName = name;
            if (NullPackageStore* sink = mPackageSink.Get()) sink->BeginPackage(response.GetBodyLength());
            mState = 2;
            return false;
        }
        case 2: {
            NullPackageStore* sink = mPackageSink.Get();
            if (!sink || !sink->IsReady()) return false;
            sink->WritePackage(mFileName, response.GetBody(), response.GetBodyLength());
            return true;
        }
        default:
            return true;
    }
}

void ContentHandler::OnFailure() { mState = 3; }
void ContentHandler::OnTimeout() { mState = 3; }

bool IsPackageResponse(const HttpResponse& response, String& fileName) {
    String type;
    String disposition;
    if (!response.GetHeader("Content-Type", type)) return false;
    if (!response.GetHeader("Content-Disposition", disposition)) return false;
    if (!type.EqualsCStr(kPackageType)) return false;
    const uint32 prefix = uint32(sizeof(kDispositionPrefix) - 1);
    if (disposition.Length() <= prefix || std::strncmp(disposition.CStr(), kDispositionPrefix, prefix) != 0)
        return false;
    const char* name = disposition.CStr() + prefix;
    const uint32 length = disposition.Length() - prefix;
    if (!IsSafeFileName(name, length)) {
        gLogNet.Print(kLogError, "Content package refused: unsafe file name");
        return false;
    }
    fileName.Assign(name, length);
    return true;
}

void ParseContentIds(Array<int32>& out, const char* text, int32 length) {
    out.Clear();
    if (!text || length <= 0) return;
    int32 i = 0;
    while (i < length) {
        if (IsSpace(text[i])) {
            ++i;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') {
            out.Clear();
            return;
        }
        int64 value = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i] - '0');
            if (value > 2147483647) {
                out.Clear();
                return;
            }
            ++i;
        }
        out.PushBack(int32(value));
    }
}
