/*
 * Backs the middleware's typed arrays with script ones and keeps the typed-array pool in step with
 * the script world. The allocator returns views whose keeper owns the script array, so native code
 * can hold the memory without knowing about script objects. Two hooks take turns, each registering
 * the other, to tell the pool about every clean-up and the start that follows it.
 */
#include "scripting/manual/MiddlewareTypedArrays.h"

#include <memory>

#include "middleware/TypedArray.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

using kestrel::middleware::TypedArrayPool;
using kestrel::middleware::TypedArrayType;
using kestrel::renderer::SharedMemory;

namespace {

// Each view roots its array and holds one reference until its last copy goes.
class ScriptTypedArrayAllocator : public kestrel::middleware::TypedArrayAllocator {
public:
    SharedMemory createArray(TypedArrayType type, uint32_t byteLength) override {
        if (!se::ScriptEngine::getInstance()->isValid()) {
            se::logError("E/jswrapper (%d): middleware typed array of %u bytes asked for outside a script world\n",
                         __LINE__, byteLength);
            return {};
        }
        // Native renderers ask for arrays outside any script call.
        se::ScopedHandleScope scope;
        // The cast carries the number over unchanged, so both enums must give the same type the
        // same value.
        se::Object* array =
            se::Object::createTypedArray(static_cast<se::Object::TypedArrayType>(type), nullptr, byteLength);
        uint8_t* data = nullptr;
        size_t length = 0;
        if (!array || !array->getTypedArrayData(&data, &length)) {
            if (array) array->decRef();
            return {};
        }
        array->root();
        SharedMemory view;
        view.data = data;
        view.length = length;
        view.owner = array;
        // The keeper takes over the reference that came with creation, so there is no incRef to
        // match its decRef; only the root was added.
        view.keeper = std::shared_ptr<void>(array, [](void* held) {
            auto* rooted = static_cast<se::Object*>(held);
            rooted->unroot();
            rooted->decRef();
        });
        return view;
    }
};

// The engine runs each hook list once, so every hook registers the next one.
void onAfterScriptInit();

void onAfterScriptCleanup() {
    TypedArrayPool::getInstance()->onAfterScriptCleanup();
    se::ScriptEngine::getInstance()->addAfterInitHook(onAfterScriptInit);
}

void onAfterScriptInit() {
    TypedArrayPool::getInstance()->onAfterScriptInit();
    se::ScriptEngine::getInstance()->addAfterCleanupHook(onAfterScriptCleanup);
}

} // namespace

void installMiddlewareTypedArrays() {
    static ScriptTypedArrayAllocator allocator;
    static bool chainStarted = false;
    // Set on every call, whereas a second pass through the lines below would register the clean-up
    // hook twice.
    kestrel::middleware::setTypedArrayAllocator(&allocator);
    if (chainStarted) return;
    chainStarted = true;
    TypedArrayPool::getInstance();
    // The chain begins with clean-up, so the pool's first onAfterScriptInit call from it comes
    // with the second script world.
    se::ScriptEngine::getInstance()->addAfterCleanupHook(onAfterScriptCleanup);
}

se::Object* middlewareTypedArrayObject(const SharedMemory& view) {
    // The cast cannot check its pointer: a view with a keeper is taken to come from the allocator
    // above.
    if (view.empty() || !view.keeper) return nullptr;
    return static_cast<se::Object*>(const_cast<void*>(view.owner));
}
