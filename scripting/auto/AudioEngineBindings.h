#pragma once
// The audio engine in the script namespace "jsb": the class "AudioEngine",
// whose static functions drive the audio front end, and "AudioProfile", whose
// objects are audio profiles made by script or handed out by the engine.
// Built into the game library, which links the audio engine.

namespace se {
class Object;
}

// The module register: finds or makes "jsb" on the global object and installs
// "AudioProfile", then "AudioEngine". Always true.
bool registerAudioEngineBindings(se::Object* global);
