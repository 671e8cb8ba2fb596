#include "net/ContentHandler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/HttpPoster.h"

namespace {

class FakeResponse : public HttpResponse {
public:
    std::string body;
    std::map<std::string, std::string> headers;

    uint32 GetBodyLength() const override { return uint32(body.size()); }
    const uint8* GetBody() const override { return reinterpret_cast<const uint8*>(body.data()); }
    bool GetHeader(const char* name, String& out) const override {
        auto it = headers.find(name);
        if (it == headers.end()) return false;
        out = it->second.c_str();
        return true;
    }
};

FakeResponse PackageResponse(const std::string& disposition, const std::string& body = "PK",
                     const std::string& type = "application/npkg") {
    FakeResponse r;
    r.body = body;
    r.headers["Content-Type"] = type;
    r.headers["Content-Disposition"] = disposition;
    return r;
}

// Records what the handler asks of the poster.
struct RecordingPoster : HttpPoster {
    std::vector<int32> requested;
    HttpResponseHandler* handler = nullptr;
    void RequestContentPackages(const Array<uint32>& ids, HttpResponseHandler* h) override {
        requested.assign(ids.begin(), ids.end());
        handler = h;
    }
};

// Records what the handler gives the package store.
struct RecordingStore : NullPackageStore {
    std::vector<int32> begun;
    std::vector<std::string> written;
    bool ready = true;
    void BeginPackage(uint32 length) override { begun.push_back(int32(length)); }
    bool IsReady() const override { return ready; }
    void WritePackage(const String& name, const uint8* data, uint32 length) override {
        written.push_back(std::string(name.CStr()) + ":" + std::string(reinterpret_cast<const char*>(data), length));
    }
};

std::vector<int32> Ids(const std::string& text) {
    Array<int32> ids;
    ParseContentIds(ids, text.data(), int32(text.size()));
    return std::vector<int32>(ids.begin(), ids.end());
}

TEST(ContentIds, CleanListsOfNumbersOnly) {
    struct Case {
        const char* text;
        std::vector<int32> ids;
    };
    const Case cases[] = {
        {"12 34\n56", {12, 34, 56}},
        {"  7\t\r\n", {7}},
        {"12,34", {}},
        {"99999999999", {}},
        {"2147483647", {2147483647}},
        {"2147483648", {}},
        {"5 -6", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Ids(c.text), c.ids) << c.text;
}

TEST(PackageResponse, HeadersAndFileNameAreChecked) {
    struct Case {
        FakeResponse response;
        const char* name;  // null: rejected
    };
    FakeResponse noType = PackageResponse("attachment; filename=Pack1.npkg");
    noType.headers.erase("Content-Type");
    const Case cases[] = {
        {PackageResponse("attachment; filename=Pack1.npkg"), "Pack1.npkg"},
        {PackageResponse("attachment;filename=Pack1.npkg"), nullptr},
        {PackageResponse("attachment; filename="), nullptr},
        {PackageResponse("attachment; filename=Pack1.npkg", "PK", "Application/npkg"), nullptr},
        {noType, nullptr},
        {PackageResponse("attachment; filename=../NE.cfg"), nullptr},
        {PackageResponse("attachment; filename=Configs/NE.cfg"), nullptr},
        {PackageResponse("attachment; filename=..\\NE.cfg"), nullptr},
        {PackageResponse("attachment; filename=C:x"), nullptr},
        {PackageResponse("attachment; filename=.."), nullptr},
        {PackageResponse(std::string("attachment; filename=a\nb")), nullptr},
        // Nothing is unquoted: the quotes are part of the (harmless) name.
        {PackageResponse("attachment; filename=\"P.npkg\""), "\"P.npkg\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.response.headers.count("Content-Disposition") ? c.response.headers.at("Content-Disposition")
                                                                     : "no disposition");
        String name;
        EXPECT_EQ(IsPackageResponse(c.response, name), c.name != nullptr);
        if (c.name) EXPECT_STREQ(name.CStr(), c.name);
    }
}

class ContentHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        requester = NewObject<RecordingPoster>(HttpPoster::GetTypeDesc());
        sink = NewObject<RecordingStore>(nullptr);
        handler = NewObject<ContentHandler>(ContentHandler::GetTypeDesc());
        handler->SetPosters(WeakPtr<HttpPoster>(requester), WeakPtr<NullPackageStore>(sink));
    }
    bool Handle(FakeResponse r) { return handler->OnResponse(r); }

    SmartPtr<RecordingPoster> requester;
    SmartPtr<RecordingStore> sink;
    SmartPtr<ContentHandler> handler;
};

TEST_F(ContentHandlerTest, ListThenPackageThenChunks) {
    FakeResponse bad;
    bad.body = "12,34";
    EXPECT_TRUE(Handle(bad));
    EXPECT_EQ(handler->GetState(), 0);
    EXPECT_TRUE(requester->requested.empty());

    FakeResponse list;
    list.body = "12 34\n56";
    EXPECT_TRUE(Handle(list));
    EXPECT_EQ(handler->GetState(), 1);
    EXPECT_EQ(requester->requested, (std::vector<int32>{12, 34, 56}));
    EXPECT_EQ(requester->handler, handler.Get()) << "the packages come back to the handler";

    // Without the package headers: accepted and ignored.
    EXPECT_TRUE(Handle(list));
    EXPECT_EQ(handler->GetState(), 1);
    EXPECT_TRUE(Handle(PackageResponse("attachment; filename=../NE.cfg")));
    EXPECT_EQ(handler->GetState(), 1);

    EXPECT_FALSE(Handle(PackageResponse("attachment; filename=Pack1.npkg", "0123456789")));
    EXPECT_EQ(handler->GetState(), 2);
    EXPECT_EQ(sink->begun, (std::vector<int32>{10}));

    // Chunks wait for the sink.
    FakeResponse chunk;
    chunk.body = "01234";
    sink->ready = false;
    EXPECT_FALSE(Handle(chunk));
    sink->ready = true;
    EXPECT_TRUE(Handle(chunk));
    EXPECT_EQ(sink->written, (std::vector<std::string>{"Pack1.npkg:01234"}));
    EXPECT_EQ(handler->GetState(), 2);
}

TEST_F(ContentHandlerTest, FailureOrTimeoutAcceptsEverythingAfterwards) {
    for (int which = 0; which < 2; ++which) {
        SetUp();
        if (which == 0) handler->OnFailure();
        else handler->OnTimeout();
        EXPECT_EQ(handler->GetState(), 3);
        FakeResponse list;
        list.body = "1 2";
        EXPECT_TRUE(Handle(list));
        EXPECT_TRUE(Handle(PackageResponse("attachment; filename=Pack1.npkg")));
        EXPECT_TRUE(requester->requested.empty());
        EXPECT_TRUE(sink->begun.empty());
    }
}

}  // namespace
