#pragma once
// EditorLink: the editor's client-side or server-side object as a world holds
// it while a level is edited. The world only asks whether editing is on.
#include "types/Object.h"

class EditorLink : public Object {
public:
    ~EditorLink() override = default;
    virtual bool IsInEditMode() const = 0;
};
