#pragma once
// A script function handed to a binding as a native callback: the kind
// kit::ScriptFunction<Params...> turns a function value into a
// std::function<void(Params...)> that calls it on the main thread with the
// arguments as script values. Any other value gives an empty callback, and
// the conversion never fails.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Value.h"

namespace kit {

namespace detail {

inline se::Value callbackArgument(bool value) { return se::Value(value); }
inline se::Value callbackArgument(int32_t value) { return se::Value(value); }
inline se::Value callbackArgument(uint32_t value) { return se::Value(value); }
inline se::Value callbackArgument(double value) { return se::Value(value); }
inline se::Value callbackArgument(const std::string& value) { return se::Value(value); }

// Holds the function rooted for as long as the callback (and every copy of
// it) lives; the last copy to go unroots it, so a callback that was called
// and then dropped releases its function.
struct HeldFunction {
    explicit HeldFunction(se::Object* function) : function(function, true) {}
    se::Value function;
};

} // namespace detail

template <typename... Params>
struct ScriptFunction {
    using Native = std::function<void(Params...)>;

    static bool fromScript(const se::Value& value, Native* out) {
        *out = nullptr;
        if (!value.isObject() || !value.toObject()->isFunction()) return true;
        auto held = std::make_shared<detail::HeldFunction>(value.toObject());
        *out = [held](Params... params) {
            se::ScriptEngine* engine = se::ScriptEngine::getInstance();
            // A function of a script world that has ended is not called.
            if (!engine->isValid() || !held->function.isObject()) return;
            engine->clearException();
            se::ScopedHandleScope scope;
            const se::ValueList args{detail::callbackArgument(params)...};
            held->function.toObject()->call(args, nullptr);
        };
        return true;
    }
    static Native& pass(Native& value) { return value; }
};

} // namespace kit
