#pragma once
// The hand-written half of the "renderer" script namespace: the stage
// registry (Config and the namespace's stage functions), camera and light
// links to script nodes, screen and world conversions, view directions and
// effect initialisation, identity and properties. Runs right after the
// generated renderer registration, whose prototypes it extends.
#include <cstdint>

namespace se {
class Object;
}

bool registerRendererManualBindings(se::Object* global);

// Gives every forward renderer that a script object wraps the new window
// size, so that its cameras' views follow a resized window. Engine thread.
void resizeForwardRenderers(int32_t width, int32_t height);
