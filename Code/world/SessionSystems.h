#pragma once
// SessionSystems: the systems a session supplies to what runs in it (its
// graphics, input, overlays and sound). The world's Context hands them to the
// world's objects and the client hands them to its view components
// (ClientHost); both declare them here, so a system added to the list reaches
// both. Each answer is a plain pointer that is not kept, null when the system
// is absent.
class GraphicsSys;
class InputMgr;
class OverlayMgr;
class SoundSys;

class SessionSystems {
public:
    virtual GraphicsSys* GetGraphicsSys() const = 0;
    virtual InputMgr* GetInputMgr() const = 0;
    virtual OverlayMgr* GetOverlayMgr() const = 0;
    virtual SoundSys* GetSoundSys() const = 0;

protected:
    ~SessionSystems() = default;
};
