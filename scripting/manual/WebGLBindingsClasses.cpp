#include "scripting/manual/WebGLBindingsClasses.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Lineage.h"

namespace kestrel::webglbindings {
namespace {

using renderer::WebGLObject;

se::ScriptClass* objectClass = nullptr;
se::ScriptClass* activeInfoClass = nullptr;
std::array<se::ScriptClass*, 6> wrapperClasses{};

std::unordered_map<GLuint, se::Value>& shaderObjects() {
    static std::unordered_map<GLuint, se::Value> objects;
    return objects;
}

// Releases the wrapper now while the engine cleans up, else at the end of the
// frame through the release pool.
template <WebGLObject::Type T>
void finalizeWrapper(void* native) {
    if (!native) return;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->setCollectingGarbage(true);
    auto* wrapper = static_cast<WebGLObject*>(native);
    if constexpr (T == WebGLObject::Type::Shader) forgetShaderObject(wrapper->id);
    if (engine->isInCleanup())
        wrapper->dropReference();
    else
        wrapper->dropLater();
    engine->setCollectingGarbage(false);
}

struct WrapperClass {
    WebGLObject::Type type;
    se::ScriptClass::FinalizeFunction finalizer;
};

// In the order the classes are installed.
constexpr std::array<WrapperClass, 6> kWrapperClasses = {{
    {WebGLObject::Type::Texture, &finalizeWrapper<WebGLObject::Type::Texture>},
    {WebGLObject::Type::Program, &finalizeWrapper<WebGLObject::Type::Program>},
    {WebGLObject::Type::Buffer, &finalizeWrapper<WebGLObject::Type::Buffer>},
    {WebGLObject::Type::Renderbuffer, &finalizeWrapper<WebGLObject::Type::Renderbuffer>},
    {WebGLObject::Type::Framebuffer, &finalizeWrapper<WebGLObject::Type::Framebuffer>},
    {WebGLObject::Type::Shader, &finalizeWrapper<WebGLObject::Type::Shader>},
}};

se::ScriptClass* installClass(se::Object* global, const char* name, se::Object* parentProto,
                              se::ScriptClass::FinalizeFunction finalizer) {
    kit::ClassDescription description;
    description.scriptName = name;
    description.parentProto = parentProto;
    description.finalizer = finalizer;
    return kit::installClass(global, description);
}

} // namespace

void registerWebGLClasses(se::Object* global) {
    objectClass = installClass(global, "WebGLObject", nullptr, nullptr);
    se::Object* parentProto = objectClass ? objectClass->getProto() : nullptr;
    for (const WrapperClass& each : kWrapperClasses) {
        wrapperClasses[static_cast<size_t>(each.type)] =
            installClass(global, renderer::webglClassName(each.type), parentProto, each.finalizer);
    }
    activeInfoClass = installClass(global, "WebGLActiveInfo", nullptr, nullptr);
    se::ScriptEngine::getInstance()->clearException();
}

WebGLObject* wrapperOf(se::Object* object) {
    if (!object || !objectClass || !kit::isInstanceOf(object, objectClass)) return nullptr;
    return static_cast<WebGLObject*>(object->getPrivateData());
}

bool fastWrapperOf(v8::Local<v8::Value> value, renderer::WebGLObject** out) {
    *out = nullptr;
    // As in the general conversion, a value that becomes undefined as a
    // se::Value (a symbol, a BigInt) counts as undefined.
    if (!value->IsObject()) return !(value->IsNumber() || value->IsString() || value->IsBoolean());
    if (se::DetachedNativePtrs::any()) return false;
    // Every wrapper is made by its class's newInstance (wrapperToScript), so
    // its class mark names one of the wrapper classes; anything else, a
    // wrapper that script made with `new` among them, goes the general way.
    v8::Local<v8::Object> object = value.As<v8::Object>();
    const void* mark = se::ScriptClass::classMarkOf(object);
    if (!mark || std::find(wrapperClasses.begin(), wrapperClasses.end(), mark) == wrapperClasses.end()) return false;
    *out = static_cast<WebGLObject*>(object->GetAlignedPointerFromInternalField(0));
    return *out != nullptr;
}

bool wrapperToScript(WebGLObject* wrapper, se::Value* out) {
    se::ScriptClass* cls = wrapperClasses[static_cast<size_t>(wrapper->type)];
    se::Object* object = cls ? se::Object::createObjectWithClass(cls) : nullptr;
    if (!object) {
        wrapper->dropReference();
        out->setNull();
        return false;
    }
    out->setObject(object, true);
    object->setProperty("_id", se::Value(wrapper->id));
    // The creation reference of the script object now belongs to the
    // native-pointer map entry, the wrapper's to the script object.
    object->setPrivateData(wrapper);
    return true;
}

se::Object* createActiveInfoObject() {
    return activeInfoClass ? se::Object::createObjectWithClass(activeInfoClass) : nullptr;
}

void rememberShaderObject(GLuint shader, const se::Value& object) {
    shaderObjects().emplace(shader, object);
}

void forgetShaderObject(GLuint shader) {
    shaderObjects().erase(shader);
}

const se::Value* findShaderObject(GLuint shader) {
    auto found = shaderObjects().find(shader);
    return found == shaderObjects().end() ? nullptr : &found->second;
}

void forgetAllShaderObjects() {
    shaderObjects().clear();
}

} // namespace kestrel::webglbindings
