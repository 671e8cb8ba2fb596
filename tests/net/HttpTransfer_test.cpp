#include "net/HttpTransfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "../support/LocalHttpServer.h"

namespace {

NetAddress LoopbackAt(uint16 port) {
    NetAddress address;
    address.mAddress[0] = 127;
    address.mAddress[3] = 1;
    address.mPort = port;
    return address;
}

std::unique_ptr<HttpTransfer> MakeGetTransfer(uint16 port, HttpResponseHandler* handler, float timeout = 10.0f,
                                              float wallLimit = 40.0f) {
    auto transfer = std::make_unique<HttpTransfer>(LoopbackAt(port), timeout, handler, 512, kHttpMaxResponseBytes,
                                                   wallLimit);
    transfer->AddBuffer(std::make_shared<String>("GET /stats/content/_1_/ HTTP/1.1\r\n\r\n"));
    return transfer;
}

// Runs the transfer against the server with tiny time steps until it is done.
void RunTransferToEnd(HttpTransfer& transfer, LocalHttpServer& server) {
    for (int i = 0; i < 5000 && !transfer.IsDone(); ++i) {
        transfer.Update(0.0001f);
        server.Pump();
        ::usleep(200);
    }
}

TEST(HttpTransfer, OutcomesOfServerAnswers) {
    struct Case {
        const char* name;
        const char* reply;
        int responses, failures;
        const char* body;
    };
    const Case cases[] = {
        {"200 with length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", 1, 0, "ok"},
        {"no length: ends at close", "HTTP/1.1 200 OK\r\nServer: t\r\n\r\nok", 0, 1, ""},
        {"empty header block", "HTTP/1.1 200 OK\r\n\r\nok", 0, 1, ""},
        {"404 with length", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 1, 0, "not found"},
        {"lower-case header name", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok", 1, 0, "ok"},
        {"length beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\n", 0, 1, ""},
        {"name inside another header", "HTTP/1.1 200 OK\r\nX-Content-Length: 2\r\n\r\nok", 0, 1, ""},
        {"more than announced", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nok", 0, 1, ""},
        {"closed without a byte", "", 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server;
        ASSERT_NE(server.Port(), 0);
        server.SetReply(c.reply);
        RecordingResponseHandler handler;
        auto transfer = MakeGetTransfer(server.Port(), &handler);
        RunTransferToEnd(*transfer, server);
        ASSERT_TRUE(transfer->IsDone());
        EXPECT_EQ(handler.Calls(), 1);
        EXPECT_EQ(handler.responses, c.responses);
        EXPECT_EQ(handler.failures, c.failures);
        EXPECT_EQ(handler.body, c.body);
        ASSERT_EQ(server.Requests().size(), 1u);
        EXPECT_EQ(server.Requests()[0], "GET /stats/content/_1_/ HTTP/1.1\r\n\r\n");
    }
}

TEST(HttpTransfer, SilentServerTimesOutAfterItsIdleTime) {
    LocalHttpServer server;
    server.SetReply("", LocalHttpServer::Mode::kSilent);
    RecordingResponseHandler handler;
    auto transfer = MakeGetTransfer(server.Port(), &handler);
    // Updates in which bytes move do not count: send the request first.
    for (int i = 0; i < 5000 && server.Requests().empty(); ++i) {
        transfer->Update(0.0f);
        server.Pump();
        ::usleep(200);
    }
    ASSERT_EQ(server.Requests().size(), 1u);
    for (int second = 1; second <= 10; ++second) {
        transfer->Update(1.0f);
        server.Pump();
        ASSERT_FALSE(transfer->IsDone()) << "ended after " << second << " s of silence";
    }
    transfer->Update(0.5f);
    EXPECT_TRUE(transfer->IsDone());
    EXPECT_EQ(handler.timeouts, 1);
    EXPECT_EQ(handler.Calls(), 1);
    // Done means done: further updates call nothing.
    transfer->Update(100.0f);
    EXPECT_EQ(handler.Calls(), 1);
}

TEST(HttpTransfer, TricklingServerMeetsTheWallLimit) {
    LocalHttpServer server;
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'x');
    server.SetReply(reply, LocalHttpServer::Mode::kTrickle);
    RecordingResponseHandler handler;
    // Idle time 1 s, never used up while a byte arrives each update; the
    // whole transfer may take 4 s.
    auto transfer = MakeGetTransfer(server.Port(), &handler, 1.0f, 4.0f);
    int updates = 0;
    for (; updates < 1000 && !transfer->IsDone(); ++updates) {
        transfer->Update(0.1f);
        server.Pump();
        ::usleep(300);
    }
    EXPECT_TRUE(transfer->IsDone());
    EXPECT_EQ(handler.timeouts, 1);
    EXPECT_EQ(handler.Calls(), 1);
    EXPECT_LE(updates, 41);
}

TEST(HttpTransfer, AllZeroAddressNeverConnectsAndTimesOut) {
    RecordingResponseHandler handler;
    NetAddress nowhere;
    nowhere.mPort = 80;
    HttpTransfer transfer(nowhere, 2.0f, &handler, 512);
    transfer.AddBuffer(std::make_shared<String>("GET / HTTP/1.1\r\n\r\n"));
    transfer.Update(1.0f);
    transfer.Update(1.0f);
    EXPECT_FALSE(transfer.IsDone());
    transfer.Update(0.5f);
    EXPECT_TRUE(transfer.IsDone());
    EXPECT_EQ(handler.timeouts, 1);
}

TEST(HttpTransfer, WithoutAHandlerTheTransferJustEnds) {
    LocalHttpServer server;
    server.SetReply("HTTP/1.1 500 Oops\r\n\r\n");
    auto transfer = MakeGetTransfer(server.Port(), nullptr);
    RunTransferToEnd(*transfer, server);
    EXPECT_TRUE(transfer->IsDone());
}

// ---- the response alone ----

TEST(HttpResponseParsing, CompleteOnlyOnceTheAnnouncedBodyArrived) {
    const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    HttpResponse response;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool complete = response.Feed(reinterpret_cast<const uint8*>(text.data() + i), 1);
        EXPECT_EQ(complete, i + 1 == text.size()) << "after " << i + 1 << " bytes";
    }
    ASSERT_TRUE(response.Parse());
    EXPECT_EQ(response.GetBodyLength(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(response.GetBody()), 2), "ok");
    EXPECT_EQ(response.GetSize(), uint32(text.size()));
}

TEST(HttpResponseParsing, HeaderNamesMatchAtALineStartInAnyCase) {
    const std::string text =
        "HTTP/1.1 200 OK\r\nX-Content-Type: wrong\r\ncontent-TYPE:  application/npkg\r\nContent-Length: 0\r\n"
        "Count: 12 \r\nBad: 12x\r\nEmpty:\r\n\r\n";
    HttpResponse response;
    EXPECT_TRUE(response.Feed(reinterpret_cast<const uint8*>(text.data()), uint32(text.size())));
    ASSERT_TRUE(response.Parse());
    String value;
    ASSERT_TRUE(response.GetHeader("Content-Type", value));
    EXPECT_STREQ(value.CStr(), "application/npkg");
    ASSERT_TRUE(response.GetHeader("Empty", value));
    EXPECT_STREQ(value.CStr(), "");
    EXPECT_FALSE(response.GetHeader("Type", value));
    uint32 number = 0;
    EXPECT_TRUE(response.GetHeaderUInt("Count", number));
    EXPECT_EQ(number, 12u);
    EXPECT_FALSE(response.GetHeaderUInt("Bad", number));
    EXPECT_FALSE(response.GetHeaderUInt("Empty", number));
    // The status line is not a header.
    EXPECT_FALSE(response.GetHeader("HTTP/1.1 200 OK", value));
}

TEST(HttpResponseParsing, ResponseBeyondItsLimitIsRefused) {
    HttpResponse response(64);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n";
    EXPECT_FALSE(response.Feed(reinterpret_cast<const uint8*>(head.data()), uint32(head.size())));
    const std::string body(100, 'b');
    EXPECT_TRUE(response.Feed(reinterpret_cast<const uint8*>(body.data()), uint32(body.size())));
    EXPECT_TRUE(response.HasOverflowed());
    EXPECT_FALSE(response.Parse());
    EXPECT_EQ(response.GetBody(), nullptr);
    EXPECT_EQ(response.GetSize(), 0u);
}

}  // namespace
