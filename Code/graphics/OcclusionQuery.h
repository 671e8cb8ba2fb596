#pragma once
// OcclusionQuery: whether anything drawn between Begin and End passed the
// depth test. The driver makes and owns the queries and hands out weak
// handles; a released query is handed out again once its result is in.
#include "Base/Types.h"

class OcclusionQuery {
public:
    virtual ~OcclusionQuery() = default;
    virtual void Begin() = 0;
    virtual void End() = 0;
    // -1 while the result is not in; else 1 when any sample passed, 0 when
    // none did (or the query never ran).
    virtual int32 GetResult() = 0;
    virtual void Create() = 0;
    // Never blocks: asks whether the result of the last Begin is in.
    virtual bool IsPending() = 0;
    virtual void Delete() = 0;
};
