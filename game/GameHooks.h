#pragma once
// The game's script side of the application (app/ApplicationHooks.h): the
// script engine and its event dispatcher, the canvas size told at every start
// of the scripts, and the text-input box's notifications to jsb.onTextInput.
#include <string>
#include <thread>

#include "app/ApplicationHooks.h"

namespace kestrel {

class GameHooks final : public ApplicationHooks {
public:
    ~GameHooks() override;
    // The script engine's process-wide set-up (V8's platform and its
    // initialisation, no isolate yet) runs on a thread of its own while the
    // window opens; applicationCreated waits for it.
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

    std::thread engineSetUp;
};

// The script that tells the scripts the canvas size: the view size divided by
// the whole-number scale factor, which counts as 1 when it is below 1.
std::string canvasSizeScript(ViewSize size, float scaleFactor);

} // namespace kestrel
