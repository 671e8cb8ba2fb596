#pragma once
// A one-connection-at-a-time HTTP server on 127.0.0.1 for transport tests,
// pumped from the test's own loop (no thread): it accepts, collects the
// request (complete at its blank line plus Content-Length body bytes), then
// answers with the scripted reply and closes, or stays silent, or trickles
// the reply a byte per pump. Every request's bytes are kept.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net/HttpTransfer.h"

// A transfer handler that counts its calls and keeps the body it was given.
struct RecordingResponseHandler : HttpResponseHandler {
    int responses = 0;
    int failures = 0;
    int timeouts = 0;
    std::string body;
    bool OnResponse(HttpResponse& response) override {
        ++responses;
        body.assign(reinterpret_cast<const char*>(response.GetBody()), response.GetBodyLength());
        return true;
    }
    void OnFailure() override { ++failures; }
    void OnTimeout() override { ++timeouts; }
    int Calls() const { return responses + failures + timeouts; }
};

class LocalHttpServer {
public:
    enum class Mode { kReplyAndClose, kSilent, kTrickle, kReplyKeepOpen };

    LocalHttpServer() {
        mListen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        const int on = 1;
        ::setsockopt(mListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(mListen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(mListen, 8) != 0)
            return;
        socklen_t length = sizeof(address);
        ::getsockname(mListen, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~LocalHttpServer() {
        if (mPeer >= 0) ::close(mPeer);
        if (mListen >= 0) ::close(mListen);
    }
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    uint16_t Port() const { return mPort; }
    void SetReply(const std::string& reply, Mode mode = Mode::kReplyAndClose) {
        mReply = reply;
        mMode = mode;
    }
    // Every request received so far, each whole.
    const std::vector<std::string>& Requests() const { return mRequests; }
    bool IsConnected() const { return mPeer >= 0; }

    void Pump() {
        if (mPeer < 0) {
            mPeer = ::accept4(mListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (mPeer < 0) return;
            mCurrent.clear();
            mAnswered = false;
            mSentBytes = 0;
        }
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(mPeer, buffer, sizeof(buffer), 0);
            if (got <= 0) break;
            mCurrent.append(buffer, size_t(got));
        }
        if (!mAnswered && IsRequestComplete(mCurrent)) {
            mRequests.push_back(mCurrent);
            mAnswered = true;
        }
        if (!mAnswered) return;
        switch (mMode) {
            case Mode::kSilent: return;
            case Mode::kTrickle:
                if (mSentBytes < mReply.size()) {
                    if (::send(mPeer, mReply.data() + mSentBytes, 1, MSG_NOSIGNAL) == 1) ++mSentBytes;
                    return;
                }
                break;
            case Mode::kReplyKeepOpen:
                if (mSentBytes == 0 && !mReply.empty())
                    mSentBytes = size_t(::send(mPeer, mReply.data(), mReply.size(), MSG_NOSIGNAL));
                return;
            case Mode::kReplyAndClose:
                if (!mReply.empty()) ::send(mPeer, mReply.data(), mReply.size(), MSG_NOSIGNAL);
                break;
        }
        ::close(mPeer);
        mPeer = -1;
    }

    static bool IsRequestComplete(const std::string& request) {
        const size_t blank = request.find("\r\n\r\n");
        if (blank == std::string::npos) return false;
        size_t length = 0;
        size_t line = request.find("\r\n") + 2;
        while (line < blank + 2) {
            const size_t end = request.find("\r\n", line);
            if (::strncasecmp(request.c_str() + line, "Content-Length:", 15) == 0)
                length = size_t(std::strtoull(request.c_str() + line + 15, nullptr, 10));
            line = end + 2;
        }
        return request.size() - (blank + 4) >= length;
    }

private:
    int mListen = -1;
    int mPeer = -1;
    uint16_t mPort = 0;
    Mode mMode = Mode::kReplyAndClose;
    std::string mReply;
    std::string mCurrent;
    std::vector<std::string> mRequests;
    bool mAnswered = false;
    size_t mSentBytes = 0;
};
