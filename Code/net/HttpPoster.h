#pragma once
// The least of the HTTP posting the program uses: the response a handler is
// given, the posters that send requests and receive downloaded packages, and
// the factory that makes them. The posters here send nothing: no request
// leaves the process until the online services are built.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

// One response as a handler sees it.
class HttpResponse {
public:
    virtual ~HttpResponse() = default;
    virtual int32 GetBodyLength() const = 0;
    virtual const char* GetBodyData() const = 0;
    // False when the response has no such header.
    virtual bool GetHeader(const String& name, String& out) const = 0;
};

// A poster: asks for content by identifier and receives downloaded packages.
class HttpPoster : public Object {
    NS_DECLARE_CLASS(HttpPoster, Object)
public:
    // Asks for the listed content; responses go to handler.
    virtual void RequestContent(const Array<int32>& ids, const WeakPtr<Object>& handler);
    // The package sink: a package of length bytes begins, then its file.
    virtual void BeginPackage(int32 length);
    virtual bool IsReady() const;
    virtual void WritePackage(const String& fileName, const char* data, int32 length);
};

// Makes the program's two posters: statistics and content.
class HttpPosterFactory : public Object {
    NS_DECLARE_CLASS(HttpPosterFactory, Object)
public:
    virtual void MakePosters(const String& buildDescription, SmartPtr<HttpPoster>& statsPoster,
                             SmartPtr<HttpPoster>& contentPoster);
};
