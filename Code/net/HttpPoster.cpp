#include "net/HttpPoster.h"

NS_IMPLEMENT_CLASS(HttpPoster, Object, "/NE/Types/Engine/")
NS_IMPLEMENT_CLASS(HttpPosterFactory, Object, "/NE/Types/Engine/")

void HttpPoster::RequestContent(const Array<int32>&, const WeakPtr<Object>&) {}
void HttpPoster::BeginPackage(int32) {}
bool HttpPoster::IsReady() const { return false; }
void HttpPoster::WritePackage(const String&, const char*, int32) {}

void HttpPosterFactory::MakePosters(const String&, SmartPtr<HttpPoster>& statsPoster,
                                    SmartPtr<HttpPoster>& contentPoster) {
    statsPoster = NewObject<HttpPoster>(HttpPoster::GetTypeDesc());
    contentPoster = NewObject<HttpPoster>(HttpPoster::GetTypeDesc());
}
