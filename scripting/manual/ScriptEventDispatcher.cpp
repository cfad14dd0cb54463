/*
 * Turns native tick, input and pause/resume events into calls of script functions, and keeps
 * native listeners for named custom events. An input dispatch checks the engine, opens a handle
 * scope, fills a reused event object and calls the handler of that name on the script object
 * "jsb"; the tick calls a cached global instead. Custom events never enter the engine here: they
 * walk a linked list per event name, oldest listener first. The rooted objects and the cached tick
 * must be given back before the engine cleans up, which init() arranges by hooking destroy().
 * Custom listeners are left alone by destroy().
 */
#include "scripting/manual/ScriptEventDispatcher.h"

#include "scripting/jswrapper/v8/EngineClock.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/manual/JsbObject.h"

namespace kestrel {
namespace {

// One link of an event's list. The list owns its nodes, so whoever unlinks one also deletes it.
struct ListenerNode {
    ScriptEventDispatcher::Listener listener;
    uint32_t listenerId;
    ListenerNode* next;
};

// A name has an entry just while it has listeners; removing the last one erases it.
std::unordered_map<std::string, ListenerNode*> listeners;
uint32_t listenerIdCounter = 0;
// While undefined, the next tick looks the function up. Once it is filled, script that assigns a
// new "gameTick" is not noticed until destroy() resets it.
se::Value cachedGameTick;
int64_t lastTickTime = 0;
se::Object* mouseEventObject = nullptr;
se::Object* keyboardEventObject = nullptr;
se::Object* resizeEventObject = nullptr;

bool engineValid() { return se::ScriptEngine::getInstance()->isValid(); }

// The reused event object of one kind, made and rooted on first use.
se::Object* eventObject(se::Object*& slot) {
    // The slot is a reference to one of the file's pointers, so the new object is stored there and
    // reused by later events. It then carries two holds, the creation reference and the root.
    if (!slot) {
        slot = se::Object::createPlainObject();
        slot->root();
    }
    return slot;
}

// Gives back both holds taken by eventObject(). Nulling the slot lets a later dispatch make a
// fresh object, for instance after an engine restart.
void releaseEventObject(se::Object*& slot) {
    if (!slot) return;
    slot->unroot();
    slot->decRef();
    slot = nullptr;
}

// The "jsb" handler of the given name when it is an object.
bool findJsbHandler(const char* name, se::Value* handler) {
    return jsbObject && jsbObject->getProperty(name, handler) && handler->isObject();
}

void callWithEvent(const se::Value& handler, se::Object* event) {
    handler.toObject()->call(se::ValueList{se::Value(event, false)}, nullptr);
}

const char* mouseHandlerName(MouseEvent::Type type) {
    switch (type) {
    case MouseEvent::Type::DOWN:
        return "onMouseDown";
    case MouseEvent::Type::UP:
        return "onMouseUp";
    case MouseEvent::Type::MOVE:
        return "onMouseMove";
    case MouseEvent::Type::WHEEL:
        return "onMouseWheel";
    }
    return "";
}

void deleteList(ListenerNode* node) {
    while (node) {
        // The link must be read before its node is deleted.
        ListenerNode* next = node->next;
        delete node;
        node = next;
    }
}

} // namespace

void ScriptEventDispatcher::init() { se::ScriptEngine::getInstance()->addBeforeCleanupHook(&destroy); }

void ScriptEventDispatcher::destroy() {
    releaseEventObject(mouseEventObject);
    releaseEventObject(keyboardEventObject);
    releaseEventObject(resizeEventObject);
    cachedGameTick.setUndefined();
}

void ScriptEventDispatcher::dispatchTick() {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) return;
    // Dispatches start from native code, where no script call has opened a handle scope for the
    // local handles made below.
    se::ScopedHandleScope scope;
    if (cachedGameTick.isUndefined()) engine->getGlobalObject()->getProperty("gameTick", &cachedGameTick);
    lastTickTime = se::engineClockNanoseconds();
    // The integer division drops the part below a microsecond: 16,667,890 ns since the start
    // become 16,667 µs, and script receives 16.667 ms.
    const int64_t microseconds = (lastTickTime - engine->getStartTime()) / 1000;
    const double milliseconds = static_cast<double>(microseconds) * 0.001;
    if (cachedGameTick.isObject()) cachedGameTick.toObject()->call(se::ValueList{se::Value(milliseconds)}, nullptr);
}

void ScriptEventDispatcher::dispatchKeyboard(const KeyboardEvent& event) {
    if (!engineValid()) return;
    se::ScopedHandleScope scope;
    se::Object* object = eventObject(keyboardEventObject);
    // A press and a repeat both reach "onKeyDown"; script tells them apart by the "repeat"
    // property set below.
    const char* name = event.action == KeyboardEvent::Action::RELEASE ? "onKeyUp" : "onKeyDown";
    se::Value handler;
    if (!findJsbHandler(name, &handler)) return;
    // The object is shared by successive key events, so every property is written each time.
    // Script that keeps the object sees its values change with the next key.
    object->setProperty("altKey", se::Value(event.altKeyActive));
    object->setProperty("ctrlKey", se::Value(event.ctrlKeyActive));
    object->setProperty("metaKey", se::Value(event.metaKeyActive));
    object->setProperty("shiftKey", se::Value(event.shiftKeyActive));
    object->setProperty("repeat", se::Value(event.action == KeyboardEvent::Action::REPEAT));
    object->setProperty("keyCode", se::Value(event.key));
    callWithEvent(handler, object);
}

void ScriptEventDispatcher::dispatchMouse(const MouseEvent& event) {
    if (!engineValid()) return;
    se::ScopedHandleScope scope;
    se::Object* object = eventObject(mouseEventObject);
    switch (event.type) {
    case MouseEvent::Type::DOWN:
    case MouseEvent::Type::UP:
        object->setProperty("button", se::Value(event.button));
        [[fallthrough]];
    case MouseEvent::Type::MOVE:
        object->setProperty("x", se::Value(event.x));
        object->setProperty("y", se::Value(event.y));
        break;
    case MouseEvent::Type::WHEEL:
        // For a wheel event the x and y fields carry the scroll distances, not a position, hence
        // the different property names.
        object->setProperty("wheelDeltaX", se::Value(event.x));
        object->setProperty("wheelDeltaY", se::Value(event.y));
        break;
    }
    se::Value handler;
    if (findJsbHandler(mouseHandlerName(event.type), &handler)) callWithEvent(handler, object);
}

void ScriptEventDispatcher::dispatchResize(int32_t width, int32_t height) {
    if (!engineValid()) return;
    se::ScopedHandleScope scope;
    se::Value handler;
    // The handler is checked before the object is requested, so nothing is created while script
    // does not listen for resizing.
    if (!findJsbHandler("onResize", &handler) || !handler.toObject()->isFunction()) return;
    se::Object* object = eventObject(resizeEventObject);
    object->setProperty("width", se::Value(width));
    object->setProperty("height", se::Value(height));
    callWithEvent(handler, object);
}

void ScriptEventDispatcher::dispatchPause() {
    // Native listeners hear of the pause before script does, and they hear of it even when the
    // engine is not valid, since only the script call checks that.
    dispatchCustom(CustomEvent(EVENT_ON_PAUSE));
    callJsbFunction("onPause");
}

void ScriptEventDispatcher::dispatchResume() {
    dispatchCustom(CustomEvent(EVENT_ON_RESUME));
    callJsbFunction("onResume");
}

void ScriptEventDispatcher::callJsbFunction(const std::string& name) {
    if (!engineValid()) return;
    se::ScopedHandleScope scope;
    se::Value function;
    if (findJsbHandler(name.c_str(), &function) && function.toObject()->isFunction()) {
        function.toObject()->call(se::EmptyValueList, nullptr);
    }
}

uint32_t ScriptEventDispatcher::addCustomListener(const std::string& eventName, const Listener& listener) {
    ++listenerIdCounter;
    const uint32_t id = listenerIdCounter == 0 ? 1 : listenerIdCounter;
    auto* node = new ListenerNode{listener, id, nullptr};
    ListenerNode*& head = listeners[eventName];
    // Walking the address of each link, not the node, makes an empty list the same case as a
    // longer one: the new node is written into the first null link, which may be the head.
    ListenerNode** tail = &head;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return id;
}

void ScriptEventDispatcher::removeCustomListener(const std::string& eventName, uint32_t listenerId) {
    if (eventName.empty() || listenerId == 0) return;
    auto found = listeners.find(eventName);
    if (found == listeners.end()) return;
    // The link's address is followed here too, so unlinking the first node updates the map's head
    // without a special case.
    for (ListenerNode** link = &found->second; *link; link = &(*link)->next) {
        ListenerNode* node = *link;
        if (node->listenerId != listenerId) continue;
        *link = node->next;
        delete node;
        if (!found->second) listeners.erase(found);
        return;
    }
}

void ScriptEventDispatcher::removeCustomListeners(const std::string& eventName) {
    auto found = listeners.find(eventName);
    if (found == listeners.end()) return;
    deleteList(found->second);
    listeners.erase(found);
}

void ScriptEventDispatcher::dispatchCustom(const CustomEvent& event) {
    auto found = listeners.find(event.name);
    if (found == listeners.end()) return;
    ListenerNode* node = found->second;
    while (node) {
        // Taken before the call, so a node appended while the last listener runs waits for the
        // next dispatch.
        ListenerNode* next = node->next;
        node->listener(event);
        node = next;
    }
}

} // namespace kestrel
