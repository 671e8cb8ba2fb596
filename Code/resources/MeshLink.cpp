#include "resources/MeshLink.h"

#include <cstring>

namespace {
NullMeshLink gNullMeshLink;
MeshLink* gMeshLink = nullptr;
}  // namespace

MeshLink::~MeshLink() = default;

bool MeshLink::GetMeshName(const String& value, ScopedPath& out) const {
    const char* text = value.CStr();
    uint32 length = value.Length();
    // A quoted value is the path inside the quotes.
    if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
        ++text;
        length -= 2;
    }
    if (length == 0 || (length == 4 && std::strncmp(text, "None", 4) == 0)) return false;
    out = ScopedPath(text, length, Symbol("/"));
    return !out.mName.IsEmpty();
}

MeshLink& GetMeshLink() { return gMeshLink ? *gMeshLink : gNullMeshLink; }

void SetMeshLink(MeshLink* link) { gMeshLink = link; }
