#pragma once
// OverlayMgr: the Flash overlays (menus, message boxes, the loading screen)
// as a client drives them. Overlays are known by a non-zero id. Message-box
// kinds: 0 OK, 1 OK and Cancel, 3 OK and Cancel without button texts; the
// answer callback receives the button (4: accepted). NullOverlayMgr shows
// nothing: it opens no box (id 0), adds no views and answers a loading
// screen's opening at once with no movie.
#include <functional>
#include <vector>

#include "Base/SmartPtr.h"
#include "Base/String.h"
#include "Base/Types.h"

class GraphicsSys;
class InputMgr;
class Object;
struct SceneView;

using OverlayAnswer = std::function<void(int32 answer)>;
// Called once when an overlay has opened, with its movie (null when it could
// not open).
using OverlayOpened = std::function<void(const SmartPtr<Object>& movie)>;
// The client's input callback handed to the overlays.
using OverlayInputFilter = std::function<void(const struct InputEvent& event)>;

class OverlayMgr {
public:
    virtual ~OverlayMgr() = default;
    // The systems the overlays play through.
    virtual void SetSystems(InputMgr* input, const OverlayInputFilter& filter, Object* sound,
                            GraphicsSys* graphics) = 0;
    // A full-screen movie covers the world.
    virtual bool IsFullScreenMovieShown() const = 0;
    // Appends the overlays' own views to a frame's views.
    virtual void AddViews(std::vector<SceneView>& views) = 0;
    // Opens a message box with a translated text; 0 when none opened.
    virtual int32 ShowMessageBox(const String& text, int32 kind, const OverlayAnswer& answer) = 0;
    virtual void CloseOverlay(int32 id) = 0;
    // Calls a script function of an overlay with one text argument.
    virtual void CallFunction(int32 id, const char* function, const String& argument) = 0;
    // The controller the overlays listen to (-1: any).
    virtual int32 GetController() const = 0;
    virtual void SetController(int32 controller) = 0;
    // The loading screen's volume factor; false while it reports none.
    virtual bool GetVolumeFactor(float& factor) const = 0;
    // Opens the loading screen; opened is called once it is up.
    virtual void OpenLoadingScreen(const OverlayOpened& opened) = 0;
    // A loading screen is open or being opened.
    virtual bool IsLoadingScreenOpen() const = 0;
};

class NullOverlayMgr : public OverlayMgr {
public:
    void SetSystems(InputMgr*, const OverlayInputFilter&, Object*, GraphicsSys*) override {}
    bool IsFullScreenMovieShown() const override { return false; }
    void AddViews(std::vector<SceneView>&) override {}
    int32 ShowMessageBox(const String&, int32, const OverlayAnswer&) override { return 0; }
    void CloseOverlay(int32) override {}
    void CallFunction(int32, const char*, const String&) override {}
    int32 GetController() const override { return -1; }
    void SetController(int32) override {}
    bool GetVolumeFactor(float&) const override { return false; }
    // Nothing to show: the caller hears at once that nothing opened.
    void OpenLoadingScreen(const OverlayOpened& opened) override {
        if (opened) opened(SmartPtr<Object>());
    }
    bool IsLoadingScreenOpen() const override { return false; }
};
