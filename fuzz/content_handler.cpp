// Feeds arbitrary responses to the download content handler: the first
// bytes choose the handler's state and the headers, the rest is the body.
// Checks that identifier lists hold only non-negative numbers, that a
// package file name accepted is one plain component, and that the state
// only moves 0 -> 1 -> 2 (or stays).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/ContentHandler.h"
#include "net/HttpPoster.h"

namespace {

class Response : public HttpResponse {
public:
    std::string body;
    std::string type, disposition;
    bool hasType = false, hasDisposition = false;
    uint32 GetBodyLength() const override { return uint32(body.size()); }
    const uint8* GetBody() const override { return reinterpret_cast<const uint8*>(body.data()); }
    bool GetHeader(const char* name, String& out) const override {
        if (std::strcmp(name, "Content-Type") == 0 && hasType) {
            out.Assign(type.data(), uint32(type.size()));
            return true;
        }
        if (std::strcmp(name, "Content-Disposition") == 0 && hasDisposition) {
            out.Assign(disposition.data(), uint32(disposition.size()));
            return true;
        }
        return false;
    }
};

struct Requester : HttpPoster {
    void RequestContentPackages(const Array<uint32>& ids, HttpResponseHandler*) override {
        for (uint32 id : ids)
            if (id > 2147483647u) __builtin_trap();
    }
};

struct Sink : NullPackageStore {
    void WritePackage(const String& name, const uint8*, uint32) override {
        if (name.IsEmpty()) __builtin_trap();
        for (uint32 i = 0; i < name.Length(); ++i)
            if (name[i] == '/' || name[i] == '\\' || name[i] == ':' || uint8(name[i]) < 0x20) __builtin_trap();
    }
    bool IsReady() const override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > 65536) return 0;
    const uint8_t flags = data[0];
    const size_t split = data[1] % (size - 2 + 1);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);

    Response response;
    response.hasType = flags & 1;
    response.hasDisposition = flags & 2;
    response.type = (flags & 4) ? "application/npkg" : rest.substr(0, split / 2);
    response.disposition = (flags & 8) ? "attachment; filename=" + rest.substr(0, split) : rest.substr(0, split);
    response.body = rest.substr(split);

    Array<int32> ids;
    ParseContentIds(ids, response.body.data(), int32(response.body.size()));
    for (int32 id : ids)
        if (id < 0) __builtin_trap();

    String name;
    if (IsPackageResponse(response, name)) {
        if (name.IsEmpty()) __builtin_trap();
        for (uint32 i = 0; i < name.Length(); ++i)
            if (name[i] == '/' || name[i] == '\\' || name[i] == ':') __builtin_trap();
    }

    SmartPtr<Requester> requester = NewObject<Requester>(HttpPoster::GetTypeDesc());
    SmartPtr<Sink> sink = NewObject<Sink>(nullptr);
    SmartPtr<ContentHandler> handler = NewObject<ContentHandler>(ContentHandler::GetTypeDesc());
    handler->SetPosters(WeakPtr<HttpPoster>(requester), WeakPtr<NullPackageStore>(sink));
    // Start in any state a handler reaches by itself (receiving a package,
    // state 2, is only reached through an accepted package response).
    const int32 start = (flags >> 5) & 3;
    handler->mState = start == 2 ? 1 : start;
    for (int i = 0; i < 3; ++i) {
        const int32 before = handler->GetState();
        handler->OnResponse(response);
        const int32 after = handler->GetState();
        if (after < before || after > before + 1 || (before == 3 && after != 3)) __builtin_trap();
    }
    return 0;
}
