#pragma once
// The hand-written functions of the script namespace "spine" through which the
// skeleton components load skeleton data once per asset and share it, plus the
// runtime free hook that detaches script objects from freed runtime objects.
namespace se {
class Object;
}

bool registerSpineManualBindings(se::Object* global);
