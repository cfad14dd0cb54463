/*
 * Keeps held natives alive in two ways: a private array on the holder's script object keeps their
 * script objects reachable, and a count of pins per native postpones deletion. holdNatives updates
 * both whenever a slot changes. At finalization, deferDeletionWhileHeld parks the deleter of a
 * native that is still pinned, and the unpin that brings its count to zero runs it. A holder being
 * deleted goes through takeHeldBy, its own destructor and then release, in that order.
 */
#include "scripting/kit/HeldObjects.h"

#include <string>
#include <unordered_map>
#include <utility>

#include <v8.h>

#include "scripting/jswrapper/v8/Object.h"

namespace kit {
namespace {

// The pins of script-owned holders on the script-owned natives they keep,
// and the natives whose deletion waits for their last holder. Engine thread only.
struct Pins {
    std::unordered_map<void*, std::unordered_map<std::string, std::vector<void*>>> byHolder;
    std::unordered_map<void*, size_t> counts;
    std::unordered_map<void*, detail::NativeDeleter> deferred;
};

Pins& pins() {
    static Pins table;
    return table;
}

bool scriptOwns(void* native) {
    return se::ScriptOwnedNativePtrMap::exists() &&
           se::ScriptOwnedNativePtrMap::find(native) != se::ScriptOwnedNativePtrMap::end();
}

se::Object* scriptObjectOf(void* native) {
    if (!native || !se::NativePtrToSeObjectMap::exists()) return nullptr;
    auto found = se::NativePtrToSeObjectMap::find(native);
    return found == se::NativePtrToSeObjectMap::end() ? nullptr : found->second;
}

// Drops one pin. With a native pinned from two slots, the first call takes its count from 2 to 1
// and returns; the second reaches 0 and runs the deleter if one is waiting.
void unpin(void* native) {
    Pins& table = pins();
    auto count = table.counts.find(native);
    if (count == table.counts.end() || --count->second > 0) return;
    table.counts.erase(count);
    auto waiting = table.deferred.find(native);
    if (waiting == table.deferred.end()) return;
    // Copied and erased before the call, since the deleter can come back here through release and
    // change these same tables.
    const detail::NativeDeleter deleter = waiting->second;
    table.deferred.erase(waiting);
    deleter(native);
}

// The hidden property of the holder's script object that holds the slot's objects.
void setHeldProperty(se::Object* holder, const char* slot, const std::vector<void*>& held) {
    v8::Isolate* isolate = se::Object::getIsolate();
    if (!isolate) return;
    v8::HandleScope scope(isolate);
    v8::Local<v8::Object> object = holder->getV8Object();
    if (object.IsEmpty()) return;
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    const std::string name = std::string("kestrel:held:") + slot;
    v8::Local<v8::String> keyName;
    if (!v8::String::NewFromUtf8(isolate, name.c_str()).ToLocal(&keyName)) return;
    v8::Local<v8::Private> key = v8::Private::ForApi(isolate, keyName);
    v8::Local<v8::Array> array = v8::Array::New(isolate);
    uint32_t length = 0;
    for (void* native : held) {
        se::Object* script = scriptObjectOf(native);
        // A skipped native does not advance length, so the array has no gaps.
        if (!script || script->getV8Object().IsEmpty()) continue;
        static_cast<void>(array->Set(context, length++, script->getV8Object()).FromMaybe(false));
    }
    if (length == 0) {
        static_cast<void>(object->DeletePrivate(context, key).FromMaybe(false));
    } else {
        static_cast<void>(object->SetPrivate(context, key, array).FromMaybe(false));
    }
}

} // namespace

namespace detail {

void holdNatives(void* holder, const char* slot, const std::vector<void*>& held, NativeDeleter deleter) {
    if (se::Object* holderObject = scriptObjectOf(holder)) setHeldProperty(holderObject, slot, held);

    // Pin the new natives before the old ones go, so one kept in both stays.
    std::vector<void*> pinned;
    // Pins are taken only when script owns both sides; otherwise just the hidden property is
    // updated.
    if (deleter && scriptOwns(holder)) {
        for (void* native : held) {
            if (!scriptOwns(native)) continue;
            // Counted once per occurrence, so a native listed twice is also unpinned twice.
            ++pins().counts[native];
            pinned.push_back(native);
        }
    }
    auto holderPins = pins().byHolder.find(holder);
    std::vector<void*> old;
    if (holderPins != pins().byHolder.end()) {
        auto slotPins = holderPins->second.find(slot);
        if (slotPins != holderPins->second.end()) old.swap(slotPins->second);
    }
    if (!pinned.empty()) {
        pins().byHolder[holder][slot] = std::move(pinned);
    } else if (holderPins != pins().byHolder.end()) {
        holderPins->second.erase(slot);
        if (holderPins->second.empty()) pins().byHolder.erase(holderPins);
    }
    // Runs last, as deleters may re-enter the tables. Changing a slot from A, B to B, C takes B
    // from 1 to 2 and back to 1, while A falls to 0.
    for (void* native : old) unpin(native);
}

} // namespace detail

bool deferDeletionWhileHeld(void* native, detail::NativeDeleter deleter) {
    Pins& table = pins();
    if (table.counts.find(native) == table.counts.end()) return false;
    table.deferred[native] = deleter;
    return true;
}

// Leaves the counts as they are, so the natives stay pinned while the holder's destructor runs,
// until release drops them.
HeldPins takeHeldBy(void* holder) {
    HeldPins held;
    Pins& table = pins();
    auto found = table.byHolder.find(holder);
    if (found == table.byHolder.end()) return held;
    for (const auto& entry : found->second)
        held.natives.insert(held.natives.end(), entry.second.begin(), entry.second.end());
    table.byHolder.erase(found);
    return held;
}

void release(HeldPins held) {
    for (void* native : held.natives) unpin(native);
}

} // namespace kit
