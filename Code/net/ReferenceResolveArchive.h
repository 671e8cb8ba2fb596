#pragma once
// ReferenceResolveArchive: the reference-resolving pass the networking and
// editor code run over received or edited objects: a NameResolveArchive
// (types/NameResolveArchive.h) holding its own copy of the resolver; the
// caller sets mScope before the pass.
#include "types/NameResolveArchive.h"

class ReferenceResolveArchive : public NameResolveArchive {
public:
    explicit ReferenceResolveArchive(const NameResolver& resolver) : NameResolveArchive(resolver) {}
};
