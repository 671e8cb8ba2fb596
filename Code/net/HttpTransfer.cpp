#include "net/HttpTransfer.h"

#include <cstring>
#include <strings.h>

#include "Base/Log.h"
#include "net/ChangeMask.h"

namespace {

// The first occurrence of the bytes of what in [from, size) of data; size
// when there is none.
uint32 FindBytes(const std::vector<uint8>& data, uint32 from, const char* what) {
    const uint32 n = uint32(std::strlen(what));
    const uint32 size = uint32(data.size());
    if (size < n) return size;
    for (uint32 i = from; i + n <= size; ++i)
        if (std::memcmp(data.data() + i, what, n) == 0) return i;
    return size;
}

// The value of the header line named name in [begin, end): the start and end
// of the text after the colon and its blanks. Names match at a line start,
// whatever their case.
bool FindHeaderValue(const std::vector<uint8>& data, uint32 begin, uint32 end, const char* name, uint32& valueBegin,
                     uint32& valueEnd) {
    const uint32 nameLength = uint32(std::strlen(name));
    uint32 line = begin;
    while (line < end) {
        uint32 lineEnd = line;
        while (lineEnd + 1 < end && !(data[lineEnd] == '\r' && data[lineEnd + 1] == '\n')) ++lineEnd;
        if (lineEnd + 1 >= end) lineEnd = end;  // no "\r\n": the line runs to the block's end
        const uint32 lineLength = lineEnd - line;
        if (lineLength > nameLength && data[line + nameLength] == ':' &&
            ::strncasecmp(reinterpret_cast<const char*>(data.data() + line), name, nameLength) == 0) {
            uint32 value = line + nameLength + 1;
            while (value < lineEnd && (data[value] == ' ' || data[value] == '\t')) ++value;
            valueBegin = value;
            valueEnd = lineEnd;
            return true;
        }
        line = lineEnd + 2;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// HttpResponse

bool HttpResponse::FindHeaderBlock(uint32& begin, uint32& end) const {
    const uint32 size = uint32(mData.size());
    const uint32 firstLineEnd = FindBytes(mData, 0, "\r\n");
    if (firstLineEnd == size) return false;
    const uint32 blockEnd = FindBytes(mData, firstLineEnd, "\r\n\r\n");
    if (blockEnd == size) return false;
    begin = firstLineEnd + 2;
    end = blockEnd + 2;  // the last header line's "\r\n" belongs to the block
    if (end < begin) end = begin;
    return true;
}

bool HttpResponse::Feed(const uint8* data, uint32 length) {
    if (mOverflowed) return true;
    if (length > mMaxBytes - uint32(mData.size())) {
        gLogNet.Print(kLogError, "HTTP response longer than %u bytes refused", mMaxBytes);
        mOverflowed = true;
        mData.clear();
        mData.shrink_to_fit();
        return true;
    }
    mData.insert(mData.end(), data, data + length);
    uint32 begin = 0;
    uint32 end = 0;
    if (!FindHeaderBlock(begin, end)) return false;
    if (!mContentLengthKnown) {
        if (!GetHeaderUInt("Content-Length", mContentLength)) return false;
        mContentLengthKnown = true;
    }
    const uint32 bodyStart = end + 2;
    return uint64(mData.size()) - bodyStart >= mContentLength;
}

bool HttpResponse::Parse() {
    mBodyValid = false;
    mBodyStart = 0;
    mBodyLength = 0;
    if (mOverflowed) return false;
    uint32 begin = 0;
    uint32 end = 0;
    if (!FindHeaderBlock(begin, end)) return false;
    uint32 contentLength = 0;
    if (!GetHeaderUInt("Content-Length", contentLength)) return false;
    const uint32 bodyStart = end + 2;
    const uint32 bodyLength = uint32(mData.size()) - bodyStart;
    if (bodyLength != contentLength) return false;
    mBodyStart = bodyStart;
    mBodyLength = bodyLength;
    mBodyValid = true;
    return true;
}

bool HttpResponse::FindHeader(const char* name, uint32& valueBegin, uint32& valueEnd) const {
    uint32 begin = 0;
    uint32 end = 0;
    return name && FindHeaderBlock(begin, end) && FindHeaderValue(mData, begin, end, name, valueBegin, valueEnd);
}

bool HttpResponse::GetHeaderUInt(const char* name, uint32& value) const {
    uint32 valueBegin = 0;
    uint32 valueEnd = 0;
    if (!FindHeader(name, valueBegin, valueEnd)) return false;
    uint64 number = 0;
    uint32 i = valueBegin;
    for (; i < valueEnd && mData[i] >= '0' && mData[i] <= '9'; ++i) {
        number = number * 10 + (mData[i] - '0');
        if (number > 0xFFFFFFFFull) return false;
    }
    if (i == valueBegin) return false;
    for (; i < valueEnd; ++i)
        if (mData[i] != ' ' && mData[i] != '\t') return false;
    value = uint32(number);
    return true;
}

bool HttpResponse::GetHeader(const char* name, String& value) const {
    uint32 valueBegin = 0;
    uint32 valueEnd = 0;
    if (!FindHeader(name, valueBegin, valueEnd)) return false;
    value.Assign(reinterpret_cast<const char*>(mData.data() + valueBegin), valueEnd - valueBegin);
    return true;
}

// ---------------------------------------------------------------------------
// FormFilePart

FormFilePart::FormFilePart(const String& name, const String& fileName, const String& contentType,
                           std::shared_ptr<const std::vector<uint8>> bytes, const String& boundary, bool last,
                           bool withHeader)
    : mBytes(std::move(bytes)) {
    if (mBytes) {
        mPayload = mBytes->data();
        mPayloadLength = uint32(mBytes->size());
    }
    Build(name, fileName, contentType, boundary, last, withHeader);
}

FormFilePart::FormFilePart(const String& name, const String& fileName, const String& contentType,
                           std::shared_ptr<const String> text, const String& boundary, bool last, bool withHeader)
    : mText(std::move(text)) {
    if (mText) {
        mPayload = reinterpret_cast<const uint8*>(mText->CStr());
        mPayloadLength = mText->Length();
    }
    Build(name, fileName, contentType, boundary, last, withHeader);
}

void FormFilePart::Build(const String& name, const String& fileName, const String& contentType,
                         const String& boundary, bool last, bool withHeader) {
    if (withHeader) {
        StringStream header;
        header << "Content-Disposition: form-data; name=\"" << name << "\"; filename=\"" << fileName << "\"\r\n";
        if (!contentType.IsEmpty())
            header << "Content-Type: " << contentType << "\r\n\r\n";
        else
            header << "\r\n";
        mHeader = header;
    }
    if (!boundary.IsEmpty()) {
        StringStream trailer;
        trailer << "\r\n--" << boundary << (last ? "--\r\n" : "\r\n");
        mTrailer = trailer;
    }
}

void FormFilePart::AppendTo(std::vector<uint8>& out) const {
    out.insert(out.end(), mHeader.CStr(), mHeader.CStr() + mHeader.Length());
    if (mPayloadLength) out.insert(out.end(), mPayload, mPayload + mPayloadLength);
    out.insert(out.end(), mTrailer.CStr(), mTrailer.CStr() + mTrailer.Length());
}

// ---------------------------------------------------------------------------
// HttpTransfer

HttpTransfer::HttpTransfer(const NetAddress& address, float timeoutSeconds, HttpResponseHandler* handler,
                           uint32 receiveSize, uint32 maxResponseBytes, float wallLimitSeconds)
    : mAddress(address),
      mRemaining(timeoutSeconds),
      mWallLeft(wallLimitSeconds),
      mWallLimited(wallLimitSeconds > 0.0f),
      mHandler(handler),
      mResponse(maxResponseBytes),
      mReceiveBuffer(receiveSize ? receiveSize : 512) {}

HttpTransfer::~HttpTransfer() { CloseSocket(); }

void HttpTransfer::AddChunk(const uint8* data, uint32 length) {
    if (length) mChunks.push_back(SendChunk{data, length, 0});
}

void HttpTransfer::AddBuffer(const std::shared_ptr<const String>& text) {
    if (!text || text->IsEmpty()) return;
    mBuffers.push_back(text);
    AddChunk(reinterpret_cast<const uint8*>(text->CStr()), text->Length());
}

void HttpTransfer::AddPart(const std::shared_ptr<const FormFilePart>& part) {
    if (!part) return;
    const size_t before = mChunks.size();
    AddChunk(reinterpret_cast<const uint8*>(part->GetHeader().CStr()), part->GetHeader().Length());
    AddChunk(part->GetPayload(), part->GetPayloadLength());
    AddChunk(reinterpret_cast<const uint8*>(part->GetTrailer().CStr()), part->GetTrailer().Length());
    if (mChunks.size() != before) mParts.push_back(part);
}

void HttpTransfer::AppendRequestBytes(std::vector<uint8>& out) const {
    for (const SendChunk& chunk : mChunks) out.insert(out.end(), chunk.data, chunk.data + chunk.length);
}

void HttpTransfer::CloseSocket() {
    if (mSocket != kInvalidSocket) CloseSocketHandle(mSocket);
    mSocket = kInvalidSocket;
}

bool HttpTransfer::Send(bool& progress) {
    bool whole = true;
    while (mCurrentChunk < mChunks.size() && whole) {
        SendChunk& chunk = mChunks[mCurrentChunk];
        const uint32 offered = chunk.length - chunk.sent;
        const int32 sent = SendStream(mSocket, chunk.data + chunk.sent, offered);
        if (sent <= 0) break;
        progress = true;
        chunk.sent += uint32(sent);
        whole = uint32(sent) == offered;
        if (chunk.sent == chunk.length) ++mCurrentChunk;
    }
    return mCurrentChunk >= mChunks.size();
}

bool HttpTransfer::Receive(bool& progress) {
    const int32 got = ReceiveStream(mSocket, mReceiveBuffer.data(), uint32(mReceiveBuffer.size()));
    if (got < 0) return false;
    progress = true;
    if (got == 0) return true;
    return mResponse.Feed(mReceiveBuffer.data(), uint32(got));
}

void HttpTransfer::End() {
    mState = kDone;
    CloseSocket();
    if (mHandler) mHandler->OnTimeout();
}

void HttpTransfer::Update(float dt) {
    if (mState == kDone) return;
    bool progress = false;
    if (mState == kSending) {
        // The all-zero address is no server (on this system it would reach
        // this machine): such a transfer never connects and ends by time-out.
        if (mSocket == kInvalidSocket && !mAddress.IsZero() && mAddress.mPort != 0) {
            mSocket = OpenTcpSocket();
            if (mSocket != kInvalidSocket) {
                SocketAddressV4 to;
                mAddress.ToSockaddr(to);
                StartConnect(mSocket, to);  // in progress: the sends tell when it is up
                mCurrentChunk = 0;
            }
        }
        if (mSocket != kInvalidSocket && Send(progress)) mState = kReceiving;
    }
    if (mState == kReceiving && Receive(progress)) {
        CloseSocket();
        if (!mHandler) {
            mState = kDone;
        } else if (mResponse.Parse()) {
            mState = kHandingOver;
        } else {
            mState = kDone;
            mHandler->OnFailure();
            return;
        }
    }
    if (mState == kHandingOver && mHandler->OnResponse(mResponse)) {
        mState = kDone;
        return;
    }
    if (mState == kDone) return;
    if (mWallLimited) {
        mWallLeft -= dt;
        if (mWallLeft < 0.0f) {
            End();
            return;
        }
    }
    if (!progress) {
        mRemaining -= dt;
        if (mRemaining < 0.0f) End();
    }
}
