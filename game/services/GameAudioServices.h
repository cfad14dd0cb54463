#pragma once
// The end of the game's own sound services at the program's shut-down: the
// voice-message engine stops recording and playing, the voice chat's engine
// goes, the system voice, the game-audio engine and the speech player let the
// shared OpenAL output go, and espeak-ng is ended, so that every OpenAL device
// the program opened is closed and no thread of these services is left when
// the exit handlers run.
namespace kestrel {

// After the script engine is gone (its finalizers may still hold voices).
void endGameAudioServices();

} // namespace kestrel
