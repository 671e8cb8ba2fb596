#include "net/NameValidationRequest.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Random.h"

StringSetting gGameStatsValidationKey("GameStats", "ValidationKey", 0, String());

namespace {

int32 HexValue(uint8 c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

String FormatHardwareAddress(const uint8 address[6]) {
    char text[32];
    std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return String(text);
}

bool NameValidationRequest::IsUsableKey(const String& key) {
    if (key.Length() != kKeyLength) return false;
    for (uint32 i = 0; i < key.Length(); ++i) {
        const char c = key[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

String NameValidationRequest::EncipherToHex(const ByteCipher& cipher, const String& text) {
    std::vector<uint8> bytes(text.CStr(), text.CStr() + text.Length());
    cipher.Encipher(bytes);
    String hex;
    hex.Reserve(uint32(bytes.size() * 2));
    static const char kDigits[] = "0123456789ABCDEF";
    for (uint8 b : bytes) {
        hex.AppendChar(kDigits[b >> 4]);
        hex.AppendChar(kDigits[b & 15]);
    }
    return hex;
}

NameValidationRequest::NameValidationRequest(const String& mac, const String& playerName, Callback callback)
    : NameValidationRequest(mac, playerName, std::move(callback), gGameStatsValidationKey.Get()) {}

NameValidationRequest::NameValidationRequest(const String& mac, const String& playerName, Callback callback,
                                             const String& key)
    : mCipher(key), mKeyUsable(IsUsableKey(key)), mCallback(std::move(callback)) {
    const uint32 r1 = RandomInt(65536);
    const uint32 r2 = RandomInt(65536);
    mExpected = r1 * r2;
    char challenge[32];
    std::snprintf(challenge, sizeof(challenge), "0x%04X0x%04X", r1, r2);
    mMacField = EncipherToHex(mCipher, mac + challenge);
    mPlayerNameField = EncipherToHex(mCipher, playerName);
}

NameValidationRequest::~NameValidationRequest() = default;

void NameValidationRequest::Report(bool verdict) {
    if (mReported) return;
    mReported = true;
    if (mCallback) mCallback(verdict);
}

bool NameValidationRequest::OnResponse(HttpResponse& response) {
    bool verdict = false;
    const uint8* body = response.GetBody();
    if (body && response.GetBodyLength() == kAnswerDigits) {
        std::vector<uint8> bytes(kAnswerDigits / 2);
        bool digits = true;
        for (uint32 i = 0; i < kAnswerDigits / 2 && digits; ++i) {
            const int32 high = HexValue(body[i * 2]);
            const int32 low = HexValue(body[i * 2 + 1]);
            digits = high >= 0 && low >= 0;
            bytes[i] = uint8(high * 16 + low);
        }
        if (digits && mCipher.Decipher(bytes)) {
            size_t length = 0;
            while (length < bytes.size() && bytes[length] != 0) ++length;
            char expected[16];
            std::snprintf(expected, sizeof(expected), "%u", mExpected);
            verdict = length == std::strlen(expected) && std::memcmp(bytes.data(), expected, length) == 0;
        }
    }
    Report(verdict);
    return true;
}
