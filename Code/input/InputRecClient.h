#pragma once
// InputRecClient: what the input recorder's tool-menu commands ask of the
// client the menus share (kSharedObjectClient): its input manager and the
// on-screen message that reports a change of the recorder's mode. The
// session's Client implements it.
#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"
#include "input/InputMgr.h"

class InputRecClient {
public:
    virtual ~InputRecClient() = default;
    // The client's input manager (null: none).
    virtual SmartPtr<InputMgr> GetRecorderInputMgr() const = 0;
    // Appends an on-screen message of the given kind.
    virtual void AddMessage(const String& text, int32 kind) = 0;
    // Makes the message display refresh when it is up.
    virtual void RefreshMessages() = 0;
};
