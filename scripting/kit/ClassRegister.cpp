/*
 * Turns class descriptions into installed script classes and supplies the namespace objects that
 * hold them. registerModule finds or makes the namespace and hands it to each class register, and
 * a described class then reaches installClass. setExtendProperty looks the class up by name in its
 * namespace, so it can only succeed once the class is installed there.
 */
#include "scripting/kit/ClassRegister.h"

#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/kit/Lineage.h"

bool setExtendProperty(const char* namespaceName, const char* className) {
    se::ScopedHandleScope scope;
    se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
    se::Value space, cc, ccClass, extend, target;
    // Each lookup needs the object found by the one before, and nothing is written until all have
    // succeeded, so a failed lookup leaves the class as it was.
    if (!global || !global->getProperty(namespaceName, &space) || !space.isObject()) return false;
    if (!global->getProperty("cc", &cc) || !cc.isObject()) return false;
    if (!cc.toObject()->getProperty("Class", &ccClass) || !ccClass.isObject()) return false;
    if (!ccClass.toObject()->getProperty("extend", &extend) || !extend.isObject() ||
        !extend.toObject()->isFunction())
        return false;
    if (!space.toObject()->getProperty(className, &target) || !target.isObject()) return false;
    return target.toObject()->setProperty("extend", extend);
}

namespace kit {

se::ScriptClass* installClass(se::Object* namespaceObject, const ClassDescription& description) {
    se::ScriptClass* cls = se::ScriptClass::create(description.scriptName, namespaceObject, description.parentProto,
                                                   description.constructor);
    if (!cls) {
        se::logError("E/jswrapper (%d): Can not create script class %s\n", __LINE__, description.scriptName);
        return nullptr;
    }
    for (const FunctionEntry& function : description.functions) cls->defineFunction(function.name, function.callback);
    for (const AccessorEntry& accessor : description.accessors)
        cls->defineProperty(accessor.name, accessor.getter, accessor.setter);
    for (const FunctionEntry& function : description.staticFunctions)
        cls->defineStaticFunction(function.name, function.callback);
    if (description.finalizer) cls->defineFinalizeFunction(description.finalizer);
    cls->install();
    // A class without a parent is recorded too, with null as its parent.
    recordParentClass(cls, description.parentProto ? description.parentProto->getClass() : nullptr);
    return cls;
}

se::Value namespaceObject(se::Object* global, const char* name) {
    se::Value value;
    // Only an object is reused: if the global name holds a number, say 5, it is replaced by a new
    // plain object.
    if (global->getProperty(name, &value) && value.isObject()) return value;
    se::RootedHandle created(se::Object::createPlainObject());
    // The value takes its own reference and root, so the new object stays alive after the local
    // handle is gone.
    value.setObject(created.get(), true);
    global->setProperty(name, value);
    return value;
}

bool registerModule(se::Object* global, const char* namespaceName, std::initializer_list<ClassRegister> classes) {
    const se::Value target = namespaceObject(global, namespaceName);
    // List order matters: an inheriting class reads its parent's prototype when its register runs,
    // and finds null if the parent comes later. The results are ignored, so a register returning
    // false does not stop the rest.
    for (ClassRegister registerOne : classes) registerOne(target.toObject());
    return true;
}

} // namespace kit
