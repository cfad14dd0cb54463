#include "scripting/kit/NativeObjectDetach.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/CleanupTask.h"
#include "scripting/kit/Lineage.h"

namespace {

// A deferred release: the object, holding one extra reference, and the freed
// native it still carries.
struct PendingRelease {
    se::Object* object;
    void* native;
};

// Deferred releases of the current script run, keyed so a task finds out
// whether it was settled.
std::unordered_map<uint64_t, PendingRelease>& pendingReleases() {
    static std::unordered_map<uint64_t, PendingRelease> pending;
    return pending;
}
uint64_t nextReleaseId = 0;
bool settleHookAdded = false;

// Unbinds the object and drops the reference its map entry held.
void releaseNow(se::Object* object) {
    se::ScopedHandleScope scope;
    object->clearPrivateData(false);
    object->unroot();
    object->decRef();
}

void finishRelease(const PendingRelease& release) {
    releaseNow(release.object);
    release.object->decRef();
    se::DetachedNativePtrs::remove(release.native);
}

// Runs before the engine's clean-up finalizes and disposes the script world:
// every release still waiting is done while its object and the isolate live.
void settlePendingReleases() {
    settleHookAdded = false;
    std::unordered_map<uint64_t, PendingRelease> pending;
    pending.swap(pendingReleases());
    for (const auto& [id, release] : pending) finishRelease(release);
}

// Until then the object still carries the freed native: calls through it are
// refused (the binding kit checks its receivers against the detached natives).
void releaseAtFrameEnd(se::Object* object, void* native) {
    object->incRef();
    const uint64_t id = ++nextReleaseId;
    pendingReleases().emplace(id, PendingRelease{object, native});
    se::DetachedNativePtrs::add(native);
    if (!settleHookAdded) {
        se::ScriptEngine::getInstance()->addBeforeCleanupHook(settlePendingReleases);
        settleHookAdded = true;
    }
    CleanupTask::scheduleAtFrameEnd([id] {
        auto found = pendingReleases().find(id);
        if (found == pendingReleases().end()) return; // settled by a clean-up
        const PendingRelease waiting = found->second;
        pendingReleases().erase(found);
        finishRelease(waiting);
    });
}

} // namespace

void detachScriptObject(void* native) {
    if (!se::NativePtrToSeObjectMap::exists()) return;
    auto found = se::NativePtrToSeObjectMap::find(native);
    if (found == se::NativePtrToSeObjectMap::end()) return;
    se::Object* object = found->second;
    se::NativePtrToSeObjectMap::erase(found);

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    if (!engine->isValid()) return;
    // The object whose own finalizer freed the native: the collection already
    // took its handle, and the finalizing code drops the entry's reference.
    if (object->getHandleWrap().isEmpty()) return;
    // A finalizer run by the engine's clean-up is outside any collection: the
    // object goes at once, as every other bound object of the run does.
    if (engine->isCollectingGarbage() && !engine->isInCleanup()) {
        releaseAtFrameEnd(object, native);
        return;
    }
    releaseNow(object);
}

se::Object* mappedObjectOfClass(void* native, const se::ScriptClass* expected) {
    if (!se::NativePtrToSeObjectMap::exists()) return nullptr;
    auto found = se::NativePtrToSeObjectMap::find(native);
    if (found == se::NativePtrToSeObjectMap::end()) return nullptr;
    se::Object* object = found->second;
    if (!expected || object->getClass() == expected || kit::isInstanceOf(object, expected)) return object;
    const se::ScriptClass* stale = object->getClass();
    se::logError("E/jswrapper: the object map named a script object of class %s for %p, a native of class %s: "
                 "a freed native's object left in the map; it is dropped and the native gets its own\n",
                 stale ? stale->getName().c_str() : "(none)", native, expected->getName().c_str());
    detachScriptObjectAndEmbedded(native);
    return nullptr;
}

namespace {
std::unordered_map<void*, std::vector<void*>>& embeddedByOwner() {
    static std::unordered_map<void*, std::vector<void*>> records;
    return records;
}
} // namespace

void recordEmbeddedScriptObject(void* owner, void* embedded) {
    if (!owner || !embedded || owner == embedded) return;
    std::vector<void*>& list = embeddedByOwner()[owner];
    for (void* known : list)
        if (known == embedded) return;
    list.push_back(embedded);
}

void detachScriptObjectAndEmbedded(void* owner) {
    auto found = embeddedByOwner().find(owner);
    if (found != embeddedByOwner().end()) {
        const std::vector<void*> embedded = std::move(found->second);
        embeddedByOwner().erase(found);
        for (void* inner : embedded) detachScriptObject(inner);
    }
    detachScriptObject(owner);
}

void clearEmbeddedScriptObjectRecords() { embeddedByOwner().clear(); }

int pendingScriptObjectReleases() { return static_cast<int>(pendingReleases().size()); }
