#pragma once
// ContentHandler: receives content downloads over HTTP. The first response
// is a list of content identifiers (decimal numbers separated by white
// space), handed to the requester; then a package response (content type
// "application/npkg", disposition "attachment; filename=<name>") whose body
// goes to the package sink in chunks, once the sink is ready.
//
// States: 0 waiting for the identifier list, 1 waiting for a package,
// 2 receiving a package, 3 finished (every response is simply accepted).
//
// The file name comes from the peer and the sink writes a file of that name:
// a name that is empty, ".", "..", or holds "/", "\", ":" or a control
// character is refused like a response without the package headers.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class HttpResponse;
class HttpPoster;

class ContentHandler : public Object {
    NS_DECLARE_CLASS(ContentHandler, Object)
public:
    ContentHandler();
    ~ContentHandler() override;

    void SetPosters(const WeakPtr<HttpPoster>& requester, const WeakPtr<HttpPoster>& packageSink);
    // True when this response is finished with.
    virtual bool HandleResponse(const HttpResponse& response);
    // The request failed or was cancelled: state 3.
    virtual void OnRequestFailed();
    virtual void OnCancelled();

    int32 GetState() const { return mState; }
    const String& GetFileName() const { return mFileName; }

    WeakPtr<HttpPoster> mRequester;
    WeakPtr<HttpPoster> mPackageSink;
    int32 mState = 0;
    String mFileName;
};

// The two headers of a package response; the file name follows the prefix
// "attachment; filename=" unquoted. False for anything else, including an
// unsafe file name and a negative body length.
bool IsPackageResponse(const HttpResponse& response, String& fileName);
// Decimal identifiers separated by white space; any other character, or a
// number beyond 2147483647, empties the list.
void ParseContentIds(Array<int32>& out, const char* text, int32 length);
