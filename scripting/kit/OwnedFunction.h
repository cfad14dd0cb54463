#pragma once
// A script function that a native keeps as its callback, tied to the script
// object of the native that holds it (registerNativeRef), so that it lives as
// long as that object does. It is called back on the engine thread with the
// owner's object as this; natives hold it inside their std::function callbacks.
#include <optional>

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Value.h"
#include "scripting/kit/Call.h"

namespace kit {

class OwnedFunction {
public:
    // Whether the function is also rooted for as long as the callback lives,
    // or kept only through its owner's object.
    enum class Hold { ThroughOwner, Rooted };

    // The argument as a function tied to the call's this object; nothing
    // (and nothing tied) when it is not a function or the call has no this.
    static std::optional<OwnedFunction> fromArgument(Call& call, const se::Value& argument, Hold hold);

    // Calls the function, with the owner's object as this while that object
    // lives. A function or script world that has gone calls nothing; a
    // throwing function is logged and its exception cleared.
    void call(const se::ValueList& args) const;

private:
    OwnedFunction(se::Object* owner, se::Object* function, Hold hold);

    // The owner is held without a root: it owns the native that holds this.
    se::Value ownerValue;
    se::Value functionValue;
};

} // namespace kit
