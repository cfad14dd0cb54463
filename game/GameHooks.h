#pragma once
// The game's script side of the application (app/ApplicationHooks.h): the
// script engine and its event dispatcher, the canvas size told at every start
// of the scripts, and the text-input box's notifications to jsb.onTextInput.
#include <functional>
#include <string>

#include "app/ApplicationHooks.h"
#include "core/Thread.h"

namespace kestrel {

class GameHooks final : public ApplicationHooks {
public:
    // `engineSettings` gives the engine what it needs before a start (its
    // settings and the modules' register callbacks); with it, the first start
    // is prepared on the set-up thread and the launch takes it over.
    explicit GameHooks(std::function<void()> engineSettings = nullptr);
    ~GameHooks() override;
    // The script engine's set-up (V8's platform, the isolate and its context,
    // and with engine settings the first start's classes) runs on a thread of
    // its own while the window opens; applicationCreated waits for it.
    void windowOpening() override;
    void applicationCreated() override;
    void applicationEnding() override;
    void endScriptWorld() override;
    void prepareLaunch() override;
    void frameTick() override;
    void keyboardInput(const KeyboardEvent& event) override;
    void mouseInput(const MouseEvent& event) override;
    void viewResized(int32_t width, int32_t height) override;
    void showCanvasSize(ViewSize size, float scaleFactor) override;
    void textInput(const std::string& event, const std::string& text) override;

private:
    void finishEngineSetUp();

    std::function<void()> engineSettings;
    kestrel::Thread engineSetUp;
};

// The script that tells the scripts the canvas size: the view size divided by
// the whole-number scale factor, which counts as 1 when it is below 1.
std::string canvasSizeScript(ViewSize size, float scaleFactor);

} // namespace kestrel
