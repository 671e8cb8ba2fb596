#pragma once
// EditorLink: the editor's client-side or server-side object as a world holds
// it while a level is edited. The world asks whether editing is on, and the
// level loading takes the editor's object lists and port connections.
#include "types/Object.h"

template <class T>
class Array;
struct ObjectRecord;

class EditorLink : public Object {
public:
    ~EditorLink() override = default;
    virtual bool IsInEditMode() const = 0;
    // The editor's object lists (0 first, 1 second); null: none.
    virtual const Array<ObjectRecord>* GetObjectList(int32 which) const { return nullptr; }
    // Views refresh after a load registered its objects.
    virtual void Refresh() {}
};
