#pragma once
// NameValidationRequest: asks the statistics server whether a player name
// may be used online. The two form fields ("mac" and "playerName") travel
// enciphered with the validation key shared with the server, as upper-case
// hexadecimal text; the mac field carries a random challenge (two numbers
// "0x%04X" after the hardware address), and an answer counts only when it
// proves the server read it: 32 hexadecimal digits enciphering the decimal
// product of the two numbers.
//
// The request is the transfer's handler and reports its verdict exactly once
// to its callback: OnResponse with the verdict, false on failure, time-out or
// refusal (no usable key: ("GameStats", "ValidationKey") must be 9 letters or
// digits). The key is configuration and is never written to the log.
#include <functional>

#include "Base/String.h"
#include "Base/Types.h"
#include "net/HttpTransfer.h"
#include "resources/ByteCipher.h"
#include "types/Object.h"
#include "types/Setting.h"

extern StringSetting gGameStatsValidationKey;  // ("GameStats", "ValidationKey"), empty

// "00:1A:2B:3C:4D:5E": six two-digit upper-case hexadecimal numbers.
String FormatHardwareAddress(const uint8 address[6]);

class NameValidationRequest : public Object, public HttpResponseHandler {
public:
    using Callback = std::function<void(bool)>;
    static constexpr uint32 kKeyLength = 9;
    static constexpr uint32 kAnswerDigits = 32;

    // mac: the formatted hardware address; the key defaults to the setting.
    NameValidationRequest(const String& mac, const String& playerName, Callback callback);
    NameValidationRequest(const String& mac, const String& playerName, Callback callback, const String& key);
    ~NameValidationRequest() override;

    bool OnResponse(HttpResponse& response) override;
    void OnFailure() override { Report(false); }
    void OnTimeout() override { Report(false); }
    // Nothing was sent: the callback gets false.
    void Refuse() { Report(false); }
    // A newer request took over: this one reports to nobody.
    void DetachCallback() { mCallback = nullptr; }

    // False without a usable key.
    bool CanBeSent() const { return mKeyUsable; }
    const String& GetMacField() const { return mMacField; }
    const String& GetPlayerNameField() const { return mPlayerNameField; }
    uint32 GetExpectedAnswer() const { return mExpected; }
    bool HasReported() const { return mReported; }

    static bool IsUsableKey(const String& key);
    // The upper-case hexadecimal text of the enciphered bytes of text.
    static String EncipherToHex(const ByteCipher& cipher, const String& text);

private:
    void Report(bool verdict);

    ByteCipher mCipher;
    bool mKeyUsable;
    String mMacField;
    String mPlayerNameField;
    Callback mCallback;
    uint32 mExpected = 0;
    bool mReported = false;
};
