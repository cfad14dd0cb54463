#pragma once
// What the application needs of the script side, which the shell does not
// know: the game hands an implementation to the application's constructor
// (game/GameHooks.h). Each hook runs on the main thread at one fixed point of
// the application's life, named with it.
#include <cstdint>
#include <string>

#include "app/InputEvents.h"

namespace kestrel {

// The drawable size in pixels: the window's size times the view's scale factor.
struct ViewSize {
    float width = 0.0f;
    float height = 0.0f;
};

class ApplicationHooks {
public:
    virtual ~ApplicationHooks() = default;

    // Start of the application's constructor, before its window opens (which
    // takes the longest of the start-up): work that needs no window and is safe
    // on another thread may start here, to be done by applicationCreated.
    virtual void windowOpening() = 0;
    // End of the application's constructor, its window open: the script side
    // gets ready. No script runs before the first launch.
    virtual void applicationCreated() = 0;
    // Start of the application's destructor, its window still open. What runs
    // beside the scripts (a sound engine, say) ends here first, then the script side.
    virtual void applicationEnding() = 0;

    // A launch pass (the first pass and the first after every restart), after
    // the posted work and timers were dropped: the previous script world ends,
    // before the release pool is drained.
    virtual void endScriptWorld() = 0;
    // The same pass after the drain, just before finishLaunching: the script
    // side gets ready for the start, including the step that tells the
    // scripts their canvas size (Application::updateCanvasSize) as they start.
    virtual void prepareLaunch() = 0;

    // Every frame, after the timers and the posted work, before presenting.
    virtual void frameTick() = 0;

    // What the window reports, handed on as it comes.
    virtual void keyboardInput(const KeyboardEvent& event) = 0;
    virtual void mouseInput(const MouseEvent& event) = 0;
    virtual void viewResized(int32_t width, int32_t height) = 0;

    // Tells the scripts the size of their canvas: the view size divided by the
    // whole-number scale factor.
    virtual void showCanvasSize(ViewSize size, float scaleFactor) = 0;

    // The text-input box's notifications: "input" with the text after every
    // change, "complete" with the text when the box is done.
    virtual void textInput(const std::string& event, const std::string& text) = 0;
};

// The hooks of an application without scripts: each one does nothing.
class HooksWithoutScripts : public ApplicationHooks {
public:
    void windowOpening() override {}
    void applicationCreated() override {}
    void applicationEnding() override {}
    void endScriptWorld() override {}
    void prepareLaunch() override {}
    void frameTick() override {}
    void keyboardInput(const KeyboardEvent&) override {}
    void mouseInput(const MouseEvent&) override {}
    void viewResized(int32_t, int32_t) override {}
    void showCanvasSize(ViewSize, float) override {}
    void textInput(const std::string&, const std::string&) override {}
};

} // namespace kestrel
