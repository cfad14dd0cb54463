#pragma once
// The class "ParticleSimulator" of the "middleware" script namespace: scripts
// make particle systems with new, write their emitter settings as
// properties, give them a node, an effect and texture coordinates, and get
// called back when the emission time runs out and when the system finished.
#include "scripting/kit/Bound.h"

namespace se {
class Object;
}

KIT_DECLARE_BOUND_NAMES(kestrel_ParticleSimulator);

// The module register: finds or makes "middleware" on the global object and
// registers "ParticleSimulator" in it. Always true.
bool registerParticleBindings(se::Object* global);
