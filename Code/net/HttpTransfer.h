#pragma once
// The HTTP transport: one request of the poster carried over a non-blocking
// TCP socket, driven one step per frame by the poster's update.
//
// An HttpTransfer connects, sends its chunks of bytes (not copied: the
// transfer keeps the texts and parts they point into), receives into an
// HttpResponse until the response is complete or the server closes the
// stream, then ends with exactly one call of its handler: OnResponse (called
// once per update until it answers true), OnFailure (the stream ended but
// the response does not parse) or OnTimeout.
//
// Time: the remaining time counts down only in updates in which no byte
// moved, so a slow but steady server is not cut off; beside it a transfer
// may carry a wall limit (the sum of every update's time) so that a server
// trickling a byte per frame cannot hold the poster's queue for ever.
//
// A response is complete when its header block ("\r\n\r\n") has arrived with
// a Content-Length and that many body bytes followed; it is valid when the
// body is exactly Content-Length bytes. Header names are matched at the
// start of a header line, whatever their case. A response that outgrows the
// transfer's limit ends the transfer (OnFailure) and is not kept.
#include <memory>
#include <vector>

#include "Base/String.h"
#include "Base/Types.h"
#include "net/NetAddress.h"
#include "net/Sockets.h"
#include "types/Object.h"

// Most bytes a response may hold: every request but package downloads, and
// package downloads.
constexpr uint32 kHttpMaxResponseBytes = 1024u * 1024u;
constexpr uint32 kHttpMaxPackageBytes = 64u * 1024u * 1024u;

class HttpResponse {
public:
    explicit HttpResponse(uint32 maxBytes = kHttpMaxResponseBytes) : mMaxBytes(maxBytes) {}
    virtual ~HttpResponse() = default;

    // Appends the bytes; true when the response is complete (or has outgrown
    // its limit: then it will not parse).
    virtual bool Feed(const uint8* data, uint32 length);
    // True when the response has a header block and a Content-Length equal to
    // the body's length; sets the body.
    virtual bool Parse();
    // Null until Parse succeeded.
    virtual const uint8* GetBody() const { return mBodyValid ? mData.data() + mBodyStart : nullptr; }
    virtual uint32 GetBodyLength() const { return mBodyValid ? mBodyLength : 0; }
    // The value of a header as an unsigned 32-bit decimal number; false when
    // the header is missing, not a number or beyond 4294967295. Looked up in
    // the header block once Parse found one.
    virtual bool GetHeaderUInt(const char* name, uint32& value) const;
    // The value of a header (after the colon and its blanks, up to the line's
    // end); false when missing.
    virtual bool GetHeader(const char* name, String& value) const;
    virtual const uint8* GetData() const { return mData.data(); }
    virtual uint32 GetSize() const { return uint32(mData.size()); }

    bool HasOverflowed() const { return mOverflowed; }
    uint32 GetMaxBytes() const { return mMaxBytes; }

private:
    // The header lines' span [begin, end) in the received bytes, after the
    // status line; false without a complete header block.
    bool FindHeaderBlock(uint32& begin, uint32& end) const;
    // The value's span of the named header line.
    bool FindHeader(const char* name, uint32& valueBegin, uint32& valueEnd) const;

    std::vector<uint8> mData;
    uint32 mMaxBytes;
    bool mOverflowed = false;
    uint32 mBodyStart = 0;
    uint32 mBodyLength = 0;
    bool mBodyValid = false;
    bool mContentLengthKnown = false;
    uint32 mContentLength = 0;
};

// The requester's side of a transfer. A handler must outlive its transfer
// until one of the three calls has been made.
class HttpResponseHandler {
public:
    virtual ~HttpResponseHandler() = default;
    // True ends the transfer; false asks again on the next update.
    virtual bool OnResponse(HttpResponse& response) = 0;
    virtual void OnFailure() = 0;
    virtual void OnTimeout() = 0;
};

// One part of a request body: an optional part header, the payload (bytes
// or text, kept alive by the part) and, in a multipart body, the delimiter
// after it.
class FormFilePart {
public:
    // withHeader false: the payload comes first (a plain body).
    FormFilePart(const String& name, const String& fileName, const String& contentType,
                 std::shared_ptr<const std::vector<uint8>> bytes, const String& boundary, bool last, bool withHeader);
    FormFilePart(const String& name, const String& fileName, const String& contentType,
                 std::shared_ptr<const String> text, const String& boundary, bool last, bool withHeader);

    const String& GetHeader() const { return mHeader; }
    const uint8* GetPayload() const { return mPayload; }
    uint32 GetPayloadLength() const { return mPayloadLength; }
    const String& GetTrailer() const { return mTrailer; }
    // Header, payload and trailer.
    uint32 GetLength() const { return mHeader.Length() + mPayloadLength + mTrailer.Length(); }
    // The bytes a transfer sends for the part, in order.
    void AppendTo(std::vector<uint8>& out) const;

private:
    void Build(const String& name, const String& fileName, const String& contentType, const String& boundary,
               bool last, bool withHeader);

    std::shared_ptr<const std::vector<uint8>> mBytes;
    std::shared_ptr<const String> mText;
    const uint8* mPayload = nullptr;
    uint32 mPayloadLength = 0;
    String mHeader;
    String mTrailer;
};

class HttpTransfer {
public:
    enum State : int32 { kSending = 0, kReceiving = 1, kHandingOver = 2, kDone = 3 };

    // timeoutSeconds: idle time allowed; wallLimitSeconds: total time allowed
    // (0: none); receiveSize: the most one receive takes; maxResponseBytes:
    // the most the response may hold.
    HttpTransfer(const NetAddress& address, float timeoutSeconds, HttpResponseHandler* handler, uint32 receiveSize,
                 uint32 maxResponseBytes = kHttpMaxResponseBytes, float wallLimitSeconds = 0.0f);
    virtual ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Keeps the text and sends its bytes (nothing for an empty text).
    void AddBuffer(const std::shared_ptr<const String>& text);
    // Keeps the part and sends its non-empty chunks.
    void AddPart(const std::shared_ptr<const FormFilePart>& part);

    // Kept until the transfer goes (its handler, when that is an object).
    void SetKeepAlive(const SmartPtr<Object>& object) { mKeepAlive = object; }

    void Update(float dt);
    bool IsDone() const { return mState == kDone; }
    State GetState() const { return mState; }
    float GetRemainingTime() const { return mRemaining; }
    const HttpResponse& GetResponse() const { return mResponse; }
    // Every byte the transfer sends, in order (for saved posts and tests).
    void AppendRequestBytes(std::vector<uint8>& out) const;

private:
    struct SendChunk {
        const uint8* data;
        uint32 length;
        uint32 sent;
    };

    void AddChunk(const uint8* data, uint32 length);
    bool Send(bool& progress);
    bool Receive(bool& progress);
    void CloseSocket();
    void End();

    NetAddress mAddress;
    float mRemaining;
    float mWallLeft;
    bool mWallLimited;
    HttpResponseHandler* mHandler;
    HttpResponse mResponse;
    State mState = kSending;
    SocketHandle mSocket = kInvalidSocket;
    std::vector<uint8> mReceiveBuffer;
    std::vector<SendChunk> mChunks;
    std::vector<std::shared_ptr<const String>> mBuffers;
    std::vector<std::shared_ptr<const FormFilePart>> mParts;
    size_t mCurrentChunk = 0;
    SmartPtr<Object> mKeepAlive;
};
