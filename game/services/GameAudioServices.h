#pragma once
// The end of the game's own sound services at the program's shut-down: the
// voice-message engine stops recording and playing, the system voice, the
// game-audio engine and the speech player let the shared OpenAL output go,
// so that every OpenAL device the program opened is closed before it exits.
namespace kestrel {

// After the script engine is gone (its finalizers may still hold voices).
void endGameAudioServices();

} // namespace kestrel
