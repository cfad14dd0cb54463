#pragma once
// The engine's handle of the script object "jsb"; the global-functions
// registration sets it at every launch and releases it at clean-up. Null
// outside a script world.
namespace se {
class Object;
}

extern se::Object* jsbObject;
