#pragma once
// Turns native callbacks of the spine classes (animation listeners, cache
// listeners, the data manager's destroy callback) into calls of one script
// function, with the owning script object as this. A function handed to a
// setter is tied to that object, so it lives as long as the owner.
#include <string>

#include "scripting/auto/SpineConversions.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/kit/Call.h"

namespace spine {
class TrackEntry;
class Event;
}

namespace kestrel::spinebinding {

// Failures of the script function are left to the engine's own report.
struct ListenerBridge {
    se::Value owner;
    se::Value function;

    void invoke(const se::ValueList& args) const {
        if (!function.isObject()) return;
        se::ScopedHandleScope scope;
        se::Object* self = owner.isObject() ? owner.toObject() : nullptr;
        function.toObject()->call(args, self);
    }
    void operator()(spine::TrackEntry* entry) const {
        se::ValueList args(1);
        spineObjectToScript(entry, &args[0]);
        invoke(args);
    }
    void operator()(spine::TrackEntry* entry, spine::Event* event) const {
        se::ValueList args(2);
        spineObjectToScript(entry, &args[0]);
        spineObjectToScript(event, &args[1]);
        invoke(args);
    }
    void operator()(const std::string& text) const {
        se::ValueList args(1);
        args[0].setString(text);
        invoke(args);
    }
    void operator()(int32_t number) const {
        se::ValueList args(1);
        args[0].setInt32(number);
        invoke(args);
    }
};

// An empty bridge (no function) for anything but a script function; a
// function is tied to the call's this object.
inline ListenerBridge makeBridge(kit::Call& call, const se::Value& value) {
    ListenerBridge bridge;
    if (!value.isObject() || !value.toObject()->isFunction()) return bridge;
    se::Object* self = call.thisObject();
    if (self) {
        bridge.owner.setObject(self);
        self->registerNativeRef(value.toObject());
    }
    bridge.function = value;
    return bridge;
}

// The native listener of a bridge: empty when the bridge has no function,
// which switches the event off.
template <typename Listener>
Listener toListener(const ListenerBridge& bridge) {
    if (!bridge.function.isObject()) return Listener();
    return Listener(bridge);
}

// A converter for a setter of one listener argument on a native Self.
template <typename Self, typename Listener, void (Self::*Setter)(Listener)>
bool setListener(kit::Call& call) {
    auto* self = static_cast<Self*>(call.nativeThisObject());
    if (!self) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    (self->*Setter)(toListener<std::decay_t<Listener>>(makeBridge(call, call.args()[0])));
    return true;
}

} // namespace kestrel::spinebinding
