#pragma once
// The binding kit's detach of script objects: unbinding the script object of
// a runtime object that is being freed (the Spine free callback, the
// DragonBones recycle callback), and the class check by which every native's
// conversion refuses a freed native's object. Inside a garbage collection the
// script work waits for the end of the frame; a wait that outlives its script
// run is settled by that run's clean-up, so nothing touches a script object
// after the engine let it go. Engine thread only.

// Erases the native's map entry at once, so no later conversion of the address
// returns the old script object, and lets go of the script object: now, or at
// the end of the frame when called from a finalizer. Nothing when unbound.
void detachScriptObject(void* native);

// The script object mapped to `native` when it is of class `expected` or of
// one derived from it (any, when `expected` is null); null when none is. An
// entry of another class is stale: the object of a native freed while it
// stayed in the map, whose address now holds another native. Such an entry is
// logged, dropped as detachScriptObject drops one (the old object then
// reports a missing native) and null returned, so the caller makes the new
// native an object of its own.
namespace se {
class Object;
class ScriptClass;
}
se::Object* mappedObjectOfClass(void* native, const se::ScriptClass* expected);

// Records that `embedded`, a value inside `owner`'s memory that script reached
// on its own (a colour of an attachment, a matrix of a bone), has its script
// object let go of with the owner's: detachScriptObjectAndEmbedded(owner)
// detaches both.
void recordEmbeddedScriptObject(void* owner, void* embedded);
void detachScriptObjectAndEmbedded(void* owner);
// Forgets every record (script engine clean-up).
void clearEmbeddedScriptObjectRecords();

// Releases still waiting for the end of the frame (for tests).
int pendingScriptObjectReleases();
