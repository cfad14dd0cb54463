#pragma once
// The script side of the middleware typed arrays: the allocator that makes
// the real script typed arrays behind IOTypedArray and the typed-array pool,
// and the chain of script-engine hooks that empties the pool when a script
// world ends and opens it again when the next one starts.
#include "render/SharedMemory.h"

namespace se {
class Object;
}

// Installs the allocator and starts the pool's hook chain; later calls (one
// per script-engine start) change nothing.
void installMiddlewareTypedArrays();

// The script typed array behind a view the allocator made, or null.
se::Object* middlewareTypedArrayObject(const kestrel::renderer::SharedMemory& view);
