/*
 * Turns a script argument into a callback that native code can keep. fromArgument checks the
 * argument and ties the function to the calling object before building the value; call later runs
 * it from copies and drops its result.
 */
#include "scripting/kit/OwnedFunction.h"

#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace kit {

OwnedFunction::OwnedFunction(se::Object* owner, se::Object* function, Hold hold)
    : ownerValue(owner, false), functionValue(function, hold == Hold::Rooted) {}

std::optional<OwnedFunction> OwnedFunction::fromArgument(Call& call, const se::Value& argument, Hold hold) {
    se::Object* owner = call.thisObject();
    if (!owner || !argument.isObject() || !argument.toObject()->isFunction()) return std::nullopt;
    owner->registerNativeRef(argument.toObject());
    return OwnedFunction(owner, argument.toObject(), hold);
}

void OwnedFunction::call(const se::ValueList& args) const {
    // Local copies: the function may replace the callback that holds this,
    // which destroys this while it runs.
    const se::Value owner = ownerValue;
    const se::Value function = functionValue;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The engine test comes first, so no handle is looked at once the engine is no longer valid.
    if (!engine->isValid() || function.toObject()->getHandleWrap().isEmpty()) return;
    engine->clearException();
    se::ScopedHandleScope scope;
    // An owner whose handle is gone does not stop the call; the function then gets a null this
    // object.
    se::Object* self = owner.toObject()->getHandleWrap().isEmpty() ? nullptr : owner.toObject();
    se::Value ignored;
    if (!function.toObject()->call(args, self, &ignored)) engine->clearException();
}

} // namespace kit
