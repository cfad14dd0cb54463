#pragma once
// Carries native events into script: the per-frame "gameTick", keyboard, mouse
// and resize input and pause/resume (functions of the script object "jsb"),
// plus native listeners of named custom events. Engine thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "app/InputEvents.h"
#include "scripting/manual/CustomEvent.h"

namespace se {
class Object;
class Value;
}

namespace kestrel {

class ScriptEventDispatcher {
public:
    using Listener = std::function<void(const CustomEvent&)>;

    static constexpr const char* EVENT_ON_PAUSE = "event_on_pause";
    static constexpr const char* EVENT_ON_RESUME = "event_on_resume";

    // Adds destroy() as a before-clean-up hook of the script engine.
    static void init();
    // Releases the reused event objects and forgets the cached "gameTick".
    static void destroy();

    static void dispatchTick();
    static void dispatchKeyboard(const KeyboardEvent& event);
    static void dispatchMouse(const MouseEvent& event);
    static void dispatchResize(int32_t width, int32_t height);
    static void dispatchPause();
    static void dispatchResume();

    // Returns the new listener's id (never 0).
    static uint32_t addCustomListener(const std::string& eventName, const Listener& listener);
    static void removeCustomListener(const std::string& eventName, uint32_t listenerId);
    static void removeCustomListeners(const std::string& eventName);
    static void dispatchCustom(const CustomEvent& event);

    // Calls the function `name` of "jsb" without arguments, when it exists.
    static void callJsbFunction(const std::string& name);
};

} // namespace kestrel
