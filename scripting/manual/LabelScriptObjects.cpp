/*
 * Keeps script objects alive on behalf of a native label renderer and passes its property reads
 * and size changes on to script. The two blocks are rooted and counted, the component only
 * counted, and the destructor gives each back the way it was taken. The renderer's own script
 * object is looked up afresh for every read.
 */
#include "scripting/manual/LabelScriptObjects.h"

#include <memory>

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Value.h"

namespace {

// `rooted` must match how the object was taken, or roots and unroots stop balancing.
void release(se::Object*& held, bool rooted) {
    if (!held) return;
    if (rooted) held->unroot();
    held->decRef();
    held = nullptr;
}

void holdRooted(se::Object*& slot, se::Object* object) {
    // The new object is taken before the old one is released, so passing the block already held
    // cannot free it in between.
    if (object) {
        object->root();
        object->incRef();
    }
    release(slot, true);
    slot = object;
}

} // namespace

LabelScriptObjects::~LabelScriptObjects() {
    release(configBlock, true);
    release(layoutBlock, true);
    release(component, false);
}

LabelScriptObjects* LabelScriptObjects::of(kestrel::LabelRenderer* renderer) {
    // The cast also gives null for a script side of another type, which is then replaced.
    if (auto* held = dynamic_cast<LabelScriptObjects*>(renderer->getScriptSide())) return held;
    auto made = std::make_unique<LabelScriptObjects>(renderer);
    LabelScriptObjects* objects = made.get();
    renderer->setScriptSide(std::move(made));
    return objects;
}

void LabelScriptObjects::holdBlocks(se::Object* config, se::Object* layout) {
    holdRooted(configBlock, config);
    holdRooted(layoutBlock, layout);
}

void LabelScriptObjects::setComponent(se::Object* newComponent) {
    if (newComponent == component) return;
    if (newComponent) newComponent->incRef();
    release(component, false);
    component = newComponent;
}

std::string LabelScriptObjects::readProperty(const char* name) {
    se::Object* self = se::Object::findObjectByNativePointer(owner);
    if (!self) return {};
    se::Value value;
    self->getProperty(name, &value);
    // The lookup's counted reference is given up here, once the value has been read.
    self->decRef();
    if (value.isNullOrUndefined()) return {};
    return value.toDisplayString();
}

void LabelScriptObjects::setNodeContentSize(float width, float height) {
    if (!component) return;
    se::Value node;
    if (!component->getProperty("node", &node) || !node.isObject()) return;
    se::Value setContentSize;
    if (!node.toObject()->getProperty("setContentSize", &setContentSize) || !setContentSize.isObject() ||
        !setContentSize.toObject()->isFunction())
        return;
    setContentSize.toObject()->call({se::Value(width), se::Value(height)}, node.toObject());
}
