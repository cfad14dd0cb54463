#pragma once
// The hand-written half of the "renderer" script namespace: the stage
// registry (Config and the namespace's stage functions), camera and light
// links to script nodes, screen and world conversions, view directions and
// effect initialisation, identity and properties. Runs right after the
// generated renderer registration, whose prototypes it extends.
namespace se {
class Object;
}

bool registerRendererManualBindings(se::Object* global);
