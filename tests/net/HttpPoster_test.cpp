#include "net/HttpPoster.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../support/LocalHttpServer.h"
#include "../support/TempFolder.h"
#include "Base/Platform/FileSystem.h"
#include "Base/RunEnv.h"

namespace {

constexpr const char* kPosterAgent = "Retail Linux x86-64";

// A provider whose readiness the test sets.
struct SwitchedProvider : PlainConnectionProvider {
    bool* ready;
    explicit SwitchedProvider(bool* r) : ready(r) {}
    bool IsReady() const override { return *ready; }
};

class HttpPosterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.IsValid());
        SetRootDirForTesting(String(root.Path().c_str()));
        server.SetReply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        poster = NewObject<HttpPoster>(HttpPoster::GetTypeDesc());
        poster->Setup(String("127.0.0.1"), server.Port(), String(kPosterAgent), 10000,
                      std::make_unique<SwitchedProvider>(&ready), false);
    }

    // Works the queue until it is empty.
    void Drain() {
        for (int i = 0; i < 20000 && poster->GetPendingCount() != 0; ++i) {
            poster->Update(0.0001f);
            server.Pump();
            ::usleep(100);
        }
        ASSERT_EQ(poster->GetPendingCount(), 0u);
    }

    static std::string Body(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
    static std::string ContentLength(const std::string& request) {
        const size_t at = request.find("Content-Length: ");
        return request.substr(at + 16, request.find("\r\n", at) - at - 16);
    }

    TempFolder root;
    LocalHttpServer server;
    bool ready = true;
    SmartPtr<HttpPoster> poster;
};

TEST_F(HttpPosterTest, EmptyStatisticsUploadSendsHeaderPartAndTrailer) {
    poster->PostStats(std::make_shared<String>());
    Drain();
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string expected =
        "POST /stats/upload/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nUser-Agent: Retail Linux x86-64\r\n"
        "Content-Type: multipart/form-data; boundary=K528DtyrNkfmmIOHU\r\nContent-Length: 116\r\n\r\n"
        "--K528DtyrNkfmmIOHU\r\n"
        "Content-Disposition: form-data; name=\"stats\"; filename=\"GameStats\"\r\n\r\n"
        "\r\n--K528DtyrNkfmmIOHU--\r\n";
    EXPECT_EQ(server.Requests()[0], expected);
    EXPECT_EQ(Body(expected).size(), 116u);
}

TEST_F(HttpPosterTest, ContentListAndPackageRequestLines) {
    RecordingResponseHandler list;
    Array<uint32> ids;
    ids.PushBack(3);
    ids.PushBack(17);
    poster->RequestContentList(ids, &list);
    Drain();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0], "GET /stats/content/_3_17_/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(list.responses, 1);
    EXPECT_EQ(list.body, "ok");

    RecordingResponseHandler packages;
    poster->RequestContentPackages(ids, &packages);
    EXPECT_EQ(poster->GetPendingCount(), 2u);
    Drain();
    ASSERT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(server.Requests()[1], "GET /stats/content/package/3/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(server.Requests()[2], "GET /stats/content/package/17/ HTTP/1.1\r\n\r\n");
    EXPECT_EQ(packages.responses, 2);

    RecordingResponseHandler none;
    poster->RequestContentList(Array<uint32>(), &none);
    Drain();
    EXPECT_EQ(server.Requests().back(), "GET /stats/content/_/ HTTP/1.1\r\n\r\n");
}

TEST_F(HttpPosterTest, MultipartLengthsCountEveryBodyByte) {
    RecordingResponseHandler validation;
    poster->ValidatePlayerName(String("A1B2"), String("C3D4"), &validation);
    const std::string image = root.Path() + "shot.png";
    std::ofstream(image, std::ios::binary) << std::string("\x89PNG\r\n", 6);
    EXPECT_TRUE(poster->UploadLevelView(String("/Levels/Test/Smoke.level"), String(image.c_str()),
                                        Vector3(1.5f, -2.0f, 0.0f), Vector3(4.0f, 5.25f, 6.0f)));
    EXPECT_FALSE(poster->UploadLevelView(String("L"), String((root.Path() + "missing.png").c_str()), Vector3(),
                                         Vector3()));
    poster->PostXmlRpc(std::make_shared<String>("<call/>"), nullptr, nullptr);
    Drain();
    ASSERT_EQ(server.Requests().size(), 3u);
    for (const std::string& request : server.Requests())
        EXPECT_EQ(ContentLength(request), std::to_string(Body(request).size())) << request;
    EXPECT_EQ(validation.responses, 1);

    const std::string& validate = server.Requests()[0];
    EXPECT_EQ(validate.rfind("POST /stats/validate/ HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(Body(validate),
              "--K528DtyrNkfmmIOHU\r\nContent-Disposition: form-data; name=\"mac\"\r\n\r\nA1B2\r\n--K528DtyrNkfmmIOHU\r\n"
              "Content-Disposition: form-data; name=\"playerName\"\r\n\r\nC3D4\r\n--K528DtyrNkfmmIOHU--\r\n");

    const std::string& view = server.Requests()[1];
    EXPECT_NE(view.find("User-Agent: Novaspire Editor Retail Linux x86-64\r\n"), std::string::npos);
    EXPECT_NE(view.find("name=\"min_x\"\r\n\r\n1.5\r\n"), std::string::npos);
    EXPECT_NE(view.find("name=\"max_y\"\r\n\r\n5.25\r\n"), std::string::npos);
    EXPECT_NE(view.find("name=\"level\"\r\n\r\n/Levels/Test/Smoke.level\r\n"), std::string::npos);
    EXPECT_NE(view.find("name=\"image\"; filename=\"shot.png\"\r\nContent-Type: image/png\r\n\r\n\x89PNG"),
              std::string::npos);

    const std::string& rpc = server.Requests()[2];
    EXPECT_EQ(rpc.rfind("POST /jira/rpc/xmlrpc HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(rpc.find("Content-Type: text/xml\r\nAccept: text/xml\r\nCache-Control: no-cache\r\n"),
              std::string::npos);
    EXPECT_EQ(Body(rpc), "<call/>");
}

TEST_F(HttpPosterTest, NotReadyQueuesNothingButStatisticsAreStillKept) {
    poster->Setup(String("127.0.0.1"), server.Port(), String(kPosterAgent), 10000,
                  std::make_unique<SwitchedProvider>(&ready), true);
    ready = false;
    RecordingResponseHandler handler;
    Array<uint32> ids;
    ids.PushBack(1);
    poster->RequestContentList(ids, &handler);
    poster->RequestContentPackages(ids, &handler);
    poster->SubmitBug(std::make_shared<String>("bug"), &handler);
    poster->PostXmlRpc(std::make_shared<String>("x"), &handler, "/rpc");
    poster->PostStats(std::make_shared<String>("0 PLAYER 0,0,0 ann\n"));
    EXPECT_EQ(poster->GetPendingCount(), 0u);
    // Validation is queued anyway and waits for readiness.
    poster->ValidatePlayerName(String("m"), String("n"), &handler);
    EXPECT_EQ(poster->GetPendingCount(), 1u);
    poster->Update(100.0f);
    EXPECT_EQ(handler.timeouts, 0) << "a transfer waiting for readiness keeps its time";

    ASSERT_FALSE(poster->GetLastSavedPost().IsEmpty());
    const String saved = MakeSystemPath(poster->GetLastSavedPost());
    EXPECT_TRUE(Exists(saved));
    EXPECT_FALSE(Exists(saved + ".tmp"));
    std::ifstream file(saved.CStr(), std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    EXPECT_EQ(bytes.str().rfind("POST /stats/upload/ HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(Body(bytes.str()),
              "--K528DtyrNkfmmIOHU\r\nContent-Disposition: form-data; name=\"stats\"; filename=\"GameStats\"\r\n\r\n"
              "0 PLAYER 0,0,0 ann\n\r\n--K528DtyrNkfmmIOHU--\r\n");
    EXPECT_EQ(ContentLength(bytes.str()), std::to_string(Body(bytes.str()).size()));

    // Every post is kept under a name of its own.
    const String first = poster->GetLastSavedPost();
    poster->PostCompressedStats(std::make_shared<std::vector<uint8>>(3, uint8(7)));
    EXPECT_NE(poster->GetLastSavedPost(), first);
    EXPECT_TRUE(Exists(MakeSystemPath(first)));
}

TEST_F(HttpPosterTest, UnresolvedOrEmptyHostTimesOut) {
    for (const char* host : {"", "no-such-host.invalid"}) {
        SCOPED_TRACE(host);
        poster->Setup(String(host), 80, String(kPosterAgent), 1000, std::make_unique<PlainConnectionProvider>(),
                      false);
        RecordingResponseHandler handler;
        Array<uint32> ids;
        poster->RequestContentList(ids, &handler);
        EXPECT_TRUE(poster->GetServerAddress().IsZero());
        for (int i = 0; i < 3; ++i) poster->Update(0.5f);
        EXPECT_EQ(poster->GetPendingCount(), 0u);
        EXPECT_EQ(handler.timeouts, 1);
    }
}

}  // namespace
