#include "net/NameValidationRequest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/LocalHttpServer.h"
#include "../support/SettingScope.h"
#include "Base/Random.h"
#include "net/GameStatsSink.h"
#include "net/HttpPoster.h"
#include "net/PlayerProfileMgr.h"

namespace {

constexpr const char* kValidationKey = "Nv5Key123";

// The plain text of a field: deciphered, up to the first zero byte.
std::string DecipherField(const String& hex) {
    std::vector<uint8> bytes;
    for (uint32 i = 0; i + 1 < hex.Length(); i += 2)
        bytes.push_back(uint8(std::stoi(std::string(hex.CStr() + i, 2), nullptr, 16)));
    EXPECT_TRUE(ByteCipher(String(kValidationKey)).Decipher(bytes));
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

// The answer a server that read the challenge gives: the enciphered decimal
// product, as hexadecimal text.
std::string ServerAnswer(uint32 product) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", product);
    return NameValidationRequest::EncipherToHex(ByteCipher(String(kValidationKey)), String(text)).CStr();
}

struct ValidationVerdicts {
    std::vector<bool> verdicts;
    NameValidationRequest::Callback Callback() {
        return [this](bool ok) { verdicts.push_back(ok); };
    }
};

HttpResponse ResponseWithBody(const std::string& body) {
    HttpResponse response;
    const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    response.Feed(reinterpret_cast<const uint8*>(text.data()), uint32(text.size()));
    EXPECT_TRUE(response.Parse());
    return response;
}

TEST(NameValidation, FieldsCarryTheAddressAndTheChallengeEnciphered) {
    const uint8 address[6] = {0, 26, 43, 60, 77, 94};
    const String mac = FormatHardwareAddress(address);
    EXPECT_STREQ(mac.CStr(), "00:1A:2B:3C:4D:5E");
    SeedRandom(7);
    NameValidationRequest request(mac, String("ann"), nullptr, String(kValidationKey));
    const std::string plain = DecipherField(request.GetMacField());
    ASSERT_EQ(plain.size(), 17u + 12u) << plain;
    EXPECT_EQ(plain.substr(0, 17), "00:1A:2B:3C:4D:5E");
    for (size_t at : {size_t(17), size_t(23)}) {
        EXPECT_EQ(plain.substr(at, 2), "0x");
        for (size_t i = at + 2; i < at + 6; ++i) EXPECT_TRUE(std::isdigit(plain[i]) || (plain[i] >= 'A' && plain[i] <= 'F')) << plain;
    }
    const uint32 r1 = uint32(std::stoul(plain.substr(19, 4), nullptr, 16));
    const uint32 r2 = uint32(std::stoul(plain.substr(25, 4), nullptr, 16));
    EXPECT_EQ(request.GetExpectedAnswer(), r1 * r2);
    EXPECT_EQ(DecipherField(request.GetPlayerNameField()), "ann");
    for (uint32 i = 0; i < request.GetMacField().Length(); ++i)
        EXPECT_TRUE(std::isdigit(request.GetMacField()[i]) || (request.GetMacField()[i] >= 'A' && request.GetMacField()[i] <= 'F'));
}

TEST(NameValidation, OnlyTheProvedProductIsAccepted) {
    struct Case {
        const char* name;
        int bodyKind;  // 0 right answer, 1 wrong product, 2 31 digits, 3 33 digits, 4 not hexadecimal
        bool verdict;
    };
    const Case cases[] = {{"right product", 0, true},     {"wrong product", 1, false}, {"31 digits", 2, false},
                          {"33 digits", 3, false},        {"not hexadecimal", 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ValidationVerdicts seen;
        NameValidationRequest request(String("00:1A:2B:3C:4D:5E"), String("ann"), seen.Callback(),
                                      String(kValidationKey));
        std::string body = ServerAnswer(request.GetExpectedAnswer());
        if (c.bodyKind == 1) body = ServerAnswer(request.GetExpectedAnswer() + 1);
        if (c.bodyKind == 2) body.pop_back();
        if (c.bodyKind == 3) body += "0";
        if (c.bodyKind == 4) body[5] = 'G';
        HttpResponse response = ResponseWithBody(body);
        EXPECT_TRUE(request.OnResponse(response)) << "the transfer ends";
        EXPECT_EQ(seen.verdicts, std::vector<bool>{c.verdict});
        request.OnTimeout();  // one report only
        EXPECT_EQ(seen.verdicts.size(), 1u);
    }
    // A product of 0 is written "0".
    EXPECT_EQ(ServerAnswer(0).size(), 32u);
}

TEST(NameValidation, FailureTimeoutAndRefusalAnswerFalse) {
    for (int which = 0; which < 3; ++which) {
        ValidationVerdicts seen;
        NameValidationRequest request(String("m"), String("n"), seen.Callback(), String(kValidationKey));
        if (which == 0) request.OnFailure();
        if (which == 1) request.OnTimeout();
        if (which == 2) request.Refuse();
        EXPECT_EQ(seen.verdicts, std::vector<bool>{false}) << which;
    }
}

TEST(NameValidation, LocalServerWithTheKeyAcceptsTheName) {
    LocalHttpServer server;
    SmartPtr<HttpPoster> poster = NewObject<HttpPoster>(HttpPoster::GetTypeDesc());
    poster->Setup(String("127.0.0.1"), server.Port(), String("Retail Linux x86-64"), 10000,
                  std::make_unique<PlainConnectionProvider>(), false);
    SmartPtr<GameStatsSink> sink = CreateGameStatsSink(true, WeakPtr<HttpPoster>(poster));
    ValidationVerdicts seen;
    SmartPtr<NameValidationRequest> request = NewObject<NameValidationRequest>(
        nullptr, String("00:1A:2B:3C:4D:5E"), String("ann"), seen.Callback(), String(kValidationKey));
    const std::string answer = ServerAnswer(request->GetExpectedAnswer());
    server.SetReply("HTTP/1.1 200 OK\r\nContent-Length: 32\r\n\r\n" + answer);
    sink->ValidatePlayerName(*request);
    request.Reset();  // the transfer keeps it alive until it ends
    ASSERT_EQ(poster->GetPendingCount(), 1u);
    for (int i = 0; i < 20000 && poster->GetPendingCount() != 0; ++i) {
        poster->Update(0.0001f);
        server.Pump();
        ::usleep(100);
    }
    EXPECT_EQ(seen.verdicts, std::vector<bool>{true});
    ASSERT_EQ(server.Requests().size(), 1u);
    const std::string& sent = server.Requests()[0];
    EXPECT_EQ(sent.rfind("POST /stats/validate/ HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(sent.find("name=\"mac\"\r\n\r\n"), std::string::npos);
    EXPECT_NE(sent.find("name=\"playerName\"\r\n\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("ann"), std::string::npos) << "the name travels enciphered only";
}

TEST(NameValidation, WithoutAKeyNothingIsSent) {
    SmartPtr<HttpPoster> poster = NewObject<HttpPoster>(HttpPoster::GetTypeDesc());
    SmartPtr<GameStatsSink> sink = CreateGameStatsSink(true, WeakPtr<HttpPoster>(poster));
    for (const char* key : {"", "short", "Nv5Key1234", "Nv5 Key12"}) {
        SettingScope<StringSetting, String> setting(gGameStatsValidationKey, String(key));
        ValidationVerdicts seen;
        SmartPtr<NameValidationRequest> request =
            NewObject<NameValidationRequest>(nullptr, String("m"), String("ann"), seen.Callback());
        sink->ValidatePlayerName(*request);
        EXPECT_EQ(seen.verdicts, std::vector<bool>{false}) << key;
        EXPECT_EQ(poster->GetPendingCount(), 0u) << key;
    }
}

TEST(NameValidation, ProfileManagerWithoutASinkOrProfileAnswersAtOnce) {
    PlayerProfileMgrWindows profiles;
    const uint8 address[6] = {0, 26, 43, 60, 77, 94};
    static std::vector<uint32> codes;
    codes.clear();
    auto record = [](void*, uint32 code) { codes.push_back(code); };
    profiles.ValidatePlayerName(address, record, nullptr);
    SmartPtr<GameStatsSink> sink = CreateGameStatsSink(true, WeakPtr<HttpPoster>());
    profiles.SetContext(WeakPtr<Object>(), WeakPtr<GameStatsSink>(sink));
    profiles.ValidatePlayerName(address, record, nullptr);  // nobody signed in
    EXPECT_EQ(codes, (std::vector<uint32>{0, 0}));
    EXPECT_EQ(profiles.GetValidationRequest(), nullptr);
}

}  // namespace
