#pragma once
// EditorClient: the in-game level editor as the client sees it: whether it
// is in edit mode, its own frame draw, its camera, the view it edits in and
// the commands forwarded to it. The editor itself lives with the tools; a
// client without one holds none.
#include "Base/Math/Vector.h"
#include "Base/Types.h"

class Camera;

class EditorClient {
public:
    virtual ~EditorClient() = default;
    virtual bool IsInEditMode() const = 0;
    // Draws the editor's frame; its result is the frame's.
    virtual bool Draw(float dt) = 0;
    // The editor camera's position and angles (pitch, yaw, roll, degrees);
    // false when it has no camera.
    virtual bool GetCameraPlacement(Vector& position, Vector& angles) const = 0;
    // The editor's camera entity; null when it has none.
    virtual Camera* GetCamera() const = 0;
    // The view the editor works in.
    virtual void SetView(const void* viewId) = 0;
    // Runs the command the tool menus hold as current.
    virtual void ForwardCommand() = 0;
};
