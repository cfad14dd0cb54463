#pragma once
// se::ScriptClass: one script-visible class backed by a native type: name,
// the object receiving the constructor, an optional parent prototype, the
// prototype and static members, and the finalizer of collected instances.
#include <string>
#include <vector>

#include <v8.h>

namespace se {

class Object;

class ScriptClass {
public:
    using FinalizeFunction = void (*)(void* nativeObject);

    // Null when the class cannot be made (its name is refused by V8).
    static ScriptClass* create(const std::string& name, Object* parent, Object* parentProto,
                               v8::FunctionCallback ctor);

    bool defineFunction(const char* name, v8::FunctionCallback callback);
    bool defineProperty(const char* name, v8::AccessorNameGetterCallback getter,
                        v8::AccessorNameSetterCallback setter);
    bool defineStaticFunction(const char* name, v8::FunctionCallback callback);
    bool defineStaticProperty(const char* name, v8::AccessorNameGetterCallback getter,
                              v8::AccessorNameSetterCallback setter);
    bool defineFinalizeFunction(FinalizeFunction function);
    FinalizeFunction getFinalizeFunction() const { return finalizeFunction; }
    void setCreateProto(bool create) { createProto = create; }

    // Installs the constructor on the parent object; false at the first step V8 refuses.
    bool install();
    Object* getProto() const { return proto; }
    const std::string& getName() const { return name; }

    // An instance holds its native in internal field 0 and, when newInstance
    // made it, its class's address in field 1 (unset for an object that
    // script's own `new` made).
    static constexpr int kInternalFieldCount = 2;
    static constexpr int kClassMarkField = 1;

    // A new instance from the class's instance template, marked with the
    // class; empty when V8 refuses.
    static v8::Local<v8::Object> newInstance(ScriptClass* cls);
    // The class mark of an object, null when it has no such field: compare it
    // with classes' addresses, never follow it (an unset field holds no
    // address). Two reads of the object and no handle, which a fast entry can
    // afford; an object newInstance made has its native field set too (null
    // until it is bound), so its field 0 may be read straight.
    static const void* classMarkOf(v8::Local<v8::Object> object) {
        if (object->InternalFieldCount() != kInternalFieldCount) return nullptr;
        return object->GetAlignedPointerFromInternalField(kClassMarkField);
    }
    // True when V8 made the object from this class's instance template or
    // from that of a class that inherits it: one check against the template,
    // which makes no handle of its own beyond the template's.
    bool hasInstance(v8::Local<v8::Object> object) const {
        return !functionTemplate.IsEmpty() && functionTemplate.Get(classIsolate)->HasInstance(object);
    }

    static const std::vector<ScriptClass*>& getAllClasses() { return allClasses; }
    static void setIsolate(v8::Isolate* isolate);
    // Releases every class's script objects and templates, and queues their
    // deletion as an after-clean-up hook of the engine.
    static void cleanup();

private:
    ScriptClass() = default;
    ~ScriptClass();
    ScriptClass(const ScriptClass&) = delete;
    ScriptClass& operator=(const ScriptClass&) = delete;

    bool init(const std::string& className, Object* parentObject, Object* parentPrototype,
              v8::FunctionCallback constructor);
    void destroy();
    static void deleteAllClasses();

    std::string name;
    Object* parent = nullptr;
    Object* parentProto = nullptr;
    Object* proto = nullptr;
    v8::FunctionCallback ctor = nullptr;
    v8::Persistent<v8::FunctionTemplate> functionTemplate;
    FinalizeFunction finalizeFunction = nullptr;
    bool createProto = true;

    static std::vector<ScriptClass*> allClasses;
    static inline v8::Isolate* classIsolate = nullptr;
};

} // namespace se
