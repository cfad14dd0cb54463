/*
 * Builds a script class as a V8 function template and publishes its constructor on a parent
 * object. The calls have an order: create makes the template, the define functions add members to
 * it, and install instantiates it, after which V8 expects the template to stay unchanged. The
 * classes share one static list and one isolate, which setIsolate must supply before create. At
 * shutdown cleanup drops the V8 handles and object references, and a later hook deletes the class
 * records.
 */
#include "scripting/jswrapper/v8/Class.h"

#include <algorithm>

#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace se {

std::vector<ScriptClass*> ScriptClass::allClasses;

namespace {

// Used when create gets a null ctor, so that `new` in script yields an instance without running
// native code.
void emptyConstructor(const v8::FunctionCallbackInfo<v8::Value>&) {}

} // namespace

ScriptClass* ScriptClass::create(const std::string& name, Object* parent, Object* parentProto,
                                 v8::FunctionCallback ctor) {
    auto* cls = new ScriptClass();
    allClasses.push_back(cls);
    if (!cls->init(name, parent, parentProto, ctor)) {
        // The list must lose the entry before the delete, or a later cleanup would call destroy on
        // freed memory.
        allClasses.erase(std::find(allClasses.begin(), allClasses.end(), cls));
        delete cls;
        return nullptr;
    }
    return cls;
}

bool ScriptClass::init(const std::string& className, Object* parentObject, Object* parentPrototype,
                       v8::FunctionCallback constructor) {
    name = className;
    parent = parentObject;
    if (parent) parent->incRef();
    parentProto = parentPrototype;
    if (parentProto) parentProto->incRef();
    ctor = constructor;

    v8::Local<v8::FunctionTemplate> tmpl =
        v8::FunctionTemplate::New(classIsolate, ctor ? ctor : emptyConstructor);
    functionTemplate.Reset(classIsolate, tmpl);
    v8::Local<v8::String> jsName;
    if (!internal::makeString(classIsolate, name.c_str()).ToLocal(&jsName)) return false;
    tmpl->SetClassName(jsName);
    tmpl->InstanceTemplate()->SetInternalFieldCount(kInternalFieldCount);
    return true;
}

// A v8::Persistent does not release its handle on destruction by default, hence the explicit
// Reset; after destroy it does nothing.
ScriptClass::~ScriptClass() { functionTemplate.Reset(); }

bool ScriptClass::defineFunction(const char* memberName, v8::FunctionCallback callback) {
    v8::Local<v8::String> key;
    if (!internal::makeString(classIsolate, memberName).ToLocal(&key)) return false;
    v8::Local<v8::FunctionTemplate> tmpl = functionTemplate.Get(classIsolate);
    // The prototype template makes instances share the function, while defineStaticFunction sets
    // it on the function template itself and so on the constructor.
    tmpl->PrototypeTemplate()->Set(key, v8::FunctionTemplate::New(classIsolate, callback));
    return true;
}

bool ScriptClass::defineProperty(const char* memberName, v8::AccessorNameGetterCallback getter,
                                 v8::AccessorNameSetterCallback setter) {
    v8::Local<v8::String> key;
    if (!internal::makeString(classIsolate, memberName).ToLocal(&key)) return false;
    functionTemplate.Get(classIsolate)->PrototypeTemplate()->SetAccessor(key, getter, setter);
    return true;
}

bool ScriptClass::defineStaticFunction(const char* memberName, v8::FunctionCallback callback) {
    v8::Local<v8::String> key;
    if (!internal::makeString(classIsolate, memberName).ToLocal(&key)) return false;
    functionTemplate.Get(classIsolate)->Set(key, v8::FunctionTemplate::New(classIsolate, callback));
    return true;
}

bool ScriptClass::defineStaticProperty(const char* memberName, v8::AccessorNameGetterCallback getter,
                                       v8::AccessorNameSetterCallback setter) {
    v8::Local<v8::String> key;
    if (!internal::makeString(classIsolate, memberName).ToLocal(&key)) return false;
    functionTemplate.Get(classIsolate)->SetNativeDataProperty(key, getter, setter);
    return true;
}

bool ScriptClass::defineFinalizeFunction(FinalizeFunction function) {
    finalizeFunction = function;
    return true;
}

bool ScriptClass::install() {
    v8::Local<v8::FunctionTemplate> tmpl = functionTemplate.Get(classIsolate);
    if (parentProto && parentProto->getClass()) {
        // Inherit must precede GetFunction, which fixes the prototype chain. The parent's template
        // is reached through the class of its prototype object.
        tmpl->Inherit(parentProto->getClass()->functionTemplate.Get(classIsolate));
    }
    v8::Local<v8::Context> context = classIsolate->GetCurrentContext();
    v8::Local<v8::Function> constructor;
    v8::Local<v8::String> jsName;
    v8::Local<v8::Object> target = parent ? parent->getV8Object() : v8::Local<v8::Object>();
    // A class created with a null parent fails here, as nothing can receive the constructor.
    if (target.IsEmpty() || !tmpl->GetFunction(context).ToLocal(&constructor) ||
        !internal::makeString(classIsolate, name.c_str()).ToLocal(&jsName) ||
        target->Set(context, jsName, constructor).IsNothing()) {
        return false;
    }
    v8::Local<v8::Value> prototype;
    if (!constructor->Get(context, v8::String::NewFromUtf8Literal(classIsolate, "prototype")).ToLocal(&prototype) ||
        !prototype->IsObject()) {
        return false;
    }
    // With createProto off, getProto stays null, so a class given that as its parentProto inherits
    // nothing.
    if (!createProto) return true;
    proto = Object::wrapV8Object(this, prototype.As<v8::Object>());
    proto->root();
    return true;
}

v8::Local<v8::Object> ScriptClass::newInstance(ScriptClass* cls) {
    v8::Local<v8::Object> instance;
    v8::Local<v8::FunctionTemplate> tmpl = cls->functionTemplate.Get(classIsolate);
    if (!tmpl->InstanceTemplate()->NewInstance(classIsolate->GetCurrentContext()).ToLocal(&instance)) return {};
    instance->SetAlignedPointerInInternalField(0, nullptr);
    instance->SetAlignedPointerInInternalField(kClassMarkField, cls);
    return instance;
}

void ScriptClass::destroy() {
    for (Object** held : {&parent, &proto, &parentProto}) {
        if (*held) {
            // Only the prototype was rooted, by install; the other two were just referenced in
            // init.
            if (held == &proto) (*held)->unroot();
            (*held)->decRef();
            *held = nullptr;
        }
    }
    functionTemplate.Reset();
}

void ScriptClass::setIsolate(v8::Isolate* isolate) { classIsolate = isolate; }

void ScriptClass::cleanup() {
    // The records themselves survive until the hook runs, so pointers to them stay valid
    // meanwhile, with empty templates for which hasInstance returns false.
    for (ScriptClass* cls : allClasses) cls->destroy();
    ScriptEngine::getInstance()->addAfterCleanupHook(&ScriptClass::deleteAllClasses);
}

void ScriptClass::deleteAllClasses() {
    for (ScriptClass* cls : allClasses) delete cls;
    allClasses.clear();
}

} // namespace se
