#pragma once
// ContentHandler: receives content downloads over HTTP, as the handler of
// the poster's content transfers. The first response is a list of content
// identifiers (decimal numbers separated by white space), whose packages it
// asks of the requester (the poster); then a package response (content type
// "application/npkg", disposition "attachment; filename=<name>") whose body
// goes to the package sink in chunks, once the sink is ready.
//
// States: 0 waiting for the identifier list, 1 waiting for a package,
// 2 receiving a package, 3 finished (every response is simply accepted).
// A failed or timed-out transfer finishes it.
//
// The file name comes from the peer and the sink writes a file of that name:
// a name that is empty, ".", "..", or holds "/", "\", ":" or a control
// character is refused like a response without the package headers.
#include "Base/Array.h"
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "net/HttpTransfer.h"
#include "types/Object.h"
#include "types/TypeDecl.h"

class HttpPoster;
class NullPackageStore;

class ContentHandler : public Object, public HttpResponseHandler {
    NS_DECLARE_CLASS(ContentHandler, Object)
public:
    ContentHandler();
    ~ContentHandler() override;

    void SetPosters(const WeakPtr<HttpPoster>& requester, const WeakPtr<NullPackageStore>& packageSink);
    // True when this response is finished with.
    bool OnResponse(HttpResponse& response) override;
    // The transfer failed or ran out of time: state 3.
    void OnFailure() override;
    void OnTimeout() override;

    int32 GetState() const { return mState; }
    const String& GetFileName() const { return mFileName; }

    WeakPtr<HttpPoster> mRequester;
    WeakPtr<NullPackageStore> mPackageSink;
    int32 mState = 0;
    String mFileName;
};

// The two headers of a package response; the file name follows the prefix
// "attachment; filename=" unquoted. False for anything else, including an
// unsafe file name.
bool IsPackageResponse(const HttpResponse& response, String& fileName);
// Decimal identifiers separated by white space; any other character, or a
// number beyond 2147483647, empties the list.
void ParseContentIds(Array<int32>& out, const char* text, int32 length);
