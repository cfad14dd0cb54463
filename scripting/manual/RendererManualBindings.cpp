/*
 * Gives script the renderer calls that need more than a plain conversion of arguments and results.
 * A binding typically resolves its native object, checks the argument count, converts the
 * arguments and only then calls the renderer, returning false at the first step that fails.
 * Vectors travel through an object that the script passes in, which also becomes the result. The
 * member tables near the end tie script names to these functions, and registration writes them
 * onto prototypes that must already exist. Window resizes go the opposite way, from native code
 * through the wrapper map to the renderers.
 */
#include "scripting/manual/RendererManualBindings.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/math/Vec3.h"
#include "render/scene/Camera.h"
#include "render/scene/Effect.h"
#include "render/scene/ForwardRenderer.h"
#include "render/scene/Light.h"
#include "render/scene/Scene.h"
#include "render/scene/Technique.h"
#include "render/scene/View.h"
#include "render/tree/NodeProxy.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/NativeObjectConversions.h"
#include "scripting/manual/RendererRecords.h"

namespace r = kestrel::renderer;

namespace {

// "<binding> : <text>" as a precondition line of the call.
void reportNamed(kit::Call& call, const char* text) {
    const std::string line = call.binding.name.text() + " : " + text;
    call.reportPrecondition(line.c_str());
}

// ---- Stages ---------------------------------------------------------------

bool js_renderer_Config_addStage(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    std::string name;
    seval_to_std_string(call.args()[0], &name);
    r::Config::addStage(name);
    return true;
}

bool js_renderer_getStageIDs(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    std::vector<std::string> names;
    if (!seval_to_std_vector_string(call.args()[0], &names)) {
        call.reportPrecondition("Convert arg0 failed!");
        return false;
    }
    // Set as unsigned, so a result with the top bit set stays positive in script: 0x80000000
    // arrives as 2147483648. The single-stage lookup sets a signed number instead, which can carry
    // a negative result.
    call.rval().setUint32(r::Config::getStageIDs(names));
    return true;
}

bool js_renderer_getStageID(kit::Call& call) {
    if (!call.hasArgumentCount(1)) return false;
    std::string name;
    seval_to_std_string(call.args()[0], &name);
    call.rval().setInt32(r::Config::getStageID(name));
    return true;
}

// ---- Node links -------------------------------------------------------------

// The node proxy that a script node carries in its `_proxy`; null unlinks.
bool readNodeProxy(kit::Call& call, r::NodeProxy** proxy) {
    if (!call.hasArgumentCount(1)) return false;
    const se::Value& node = call.args()[0];
    se::Value proxyValue;
    if (!node.isObject()) {
        reportNamed(call, "Invalid Node");
        return false;
    }
    if (!node.toObject()->getProperty("_proxy", &proxyValue)) {
        reportNamed(call, "Cannot find node proxy form Node");
        return false;
    }
    if (!kit::Ptr<r::NodeProxy>::fromScript(proxyValue, proxy)) {
        reportNamed(call, "Invalid Node Proxy");
        return false;
    }
    return true;
}

// Shared body of the camera and light setters. The test stops at a missing native object before
// any argument is read, so a wrong receiver gives one report and not two. The argument count is
// checked inside readNodeProxy. A null proxy is no failure here and is passed on to the holder.
template <typename Holder>
bool setNode(kit::Call& call) {
    auto* self = call.nativeThisOrReport<Holder>();
    r::NodeProxy* proxy = nullptr;
    if (!self || !readNodeProxy(call, &proxy)) return false;
    self->setNode(proxy);
    return true;
}

bool js_renderer_Camera_setNode(kit::Call& call) { return setNode<r::Camera>(call); }
bool js_renderer_Light_setNode(kit::Call& call) { return setNode<r::Light>(call); }

// Walks from the native proxy to its script wrapper and reads the wrapper's _owner, the reverse of
// the _proxy lookup in readNodeProxy. A camera without a proxy is an error, but a proxy whose
// _owner is null or undefined is a normal state and gives null.
bool js_renderer_Camera_getNode(kit::Call& call) {
    auto* camera = call.nativeThisOrReport<r::Camera>();
    if (!camera) return false;
    r::NodeProxy* proxy = camera->getNode();
    se::Value proxyValue;
    if (!proxy || !object_ptr_to_seval(proxy, &proxyValue) || !proxyValue.isObject()) {
        reportNamed(call, "Camera has no node proxy");
        return false;
    }
    se::Value owner;
    if (!proxyValue.toObject()->getProperty("_owner", &owner) || owner.isNullOrUndefined()) {
        call.rval().setNull();
        return true;
    }
    // What is left here is a value that is neither empty nor an object, such as a number, and that
    // cannot be a node.
    if (!owner.isObject()) {
        reportNamed(call, "Invalid node of the node proxy");
        return false;
    }
    call.rval() = owner;
    return true;
}

// ---- Points -------------------------------------------------------------------

// Writes x, y and z into the caller's object and makes it the result.
void returnPoint(kit::Call& call, se::Object* out, const kestrel::Vec3& point) {
    out->setProperty("x", se::Value(point.x));
    out->setProperty("y", se::Value(point.y));
    out->setProperty("z", se::Value(point.z));
    call.rval().setObject(out);
}

// The script supplies the destination, so it can reuse one object over many calls. The first
// argument is read without a count check, so callers must have checked the count before.
se::Object* outputObject(kit::Call& call) {
    const se::Value& out = call.args()[0];
    if (out.isObject()) return out.toObject();
    call.reportPrecondition("Convert arg0 failed!");
    return nullptr;
}

using CameraConversion = void (r::Camera::*)(kestrel::Vec3&, const kestrel::Vec3&, int32_t, int32_t);

// One body for both directions, with the camera method fixed at compile time. Script passes the
// output object, the point, the width and the height, in that order. The output object is written
// only after all four have converted, so a failed call leaves it as it was.
template <CameraConversion Convert>
bool convertPoint(kit::Call& call) {
    auto* camera = call.nativeThisOrReport<r::Camera>();
    if (!camera || !call.hasArgumentCount(4)) return false;
    const se::ValueList& args = call.args();
    se::Object* out = outputObject(call);
    if (!out) return false;
    kestrel::Vec3 point;
    int32_t width = 0;
    int32_t height = 0;
    if (!seval_to_Vec3(args[1], &point)) {
        call.reportPrecondition("Convert arg1 failed!");
        return false;
    }
    if (!seval_to_int32(args[2], &width)) {
        call.reportPrecondition("Convert arg2 failed!");
        return false;
    }
    if (!seval_to_int32(args[3], &height)) {
        call.reportPrecondition("Convert arg3 failed!");
        return false;
    }
    // The input point already sits in its own native vector, so script may pass the same object as
    // output and as point without the writes disturbing the input.
    kestrel::Vec3 result;
    (camera->*Convert)(result, point, width, height);
    returnPoint(call, out, result);
    return true;
}

bool js_renderer_Camera_screenToWorld(kit::Call& call) { return convertPoint<&r::Camera::screenToWorld>(call); }
bool js_renderer_Camera_worldToScreen(kit::Call& call) { return convertPoint<&r::Camera::worldToScreen>(call); }

// Same scheme as convertPoint for getters without input: the getter fills a native vector through
// its reference parameter, and returnPoint copies that into the script's object.
template <void (r::View::*Get)(kestrel::Vec3&) const>
bool viewVector(kit::Call& call) {
    auto* view = call.nativeThisOrReport<r::View>();
    if (!view || !call.hasArgumentCount(1)) return false;
    se::Object* out = outputObject(call);
    if (!out) return false;
    kestrel::Vec3 result;
    (view->*Get)(result);
    returnPoint(call, out, result);
    return true;
}

bool js_renderer_View_getForward(kit::Call& call) { return viewVector<&r::View::getForward>(call); }
bool js_renderer_View_getPosition(kit::Call& call) { return viewVector<&r::View::getPosition>(call); }

bool js_renderer_Light_extractView(kit::Call& call) {
    auto* light = call.nativeThisOrReport<r::Light>();
    if (!light || !call.hasArgumentCount(2)) return false;
    r::View* view = nullptr;
    // The conversion can succeed and still give a null pointer. The view is dereferenced below, so
    // null has to be refused here, unlike in readNodeProxy, where it has a meaning.
    if (!kit::Ptr<r::View>::fromScript(call.args()[0], &view) || !view) {
        call.reportPrecondition("Convert arg0 failed!");
        return false;
    }
    std::vector<std::string> stages;
    if (!seval_to_std_vector_string(call.args()[1], &stages)) {
        call.reportPrecondition("Convert arg1 failed!");
        return false;
    }
    light->extractView(*view, stages);
    return true;
}

// ---- Effects ------------------------------------------------------------------

bool js_renderer_Effect_init(kit::Call& call) {
    auto* effect = call.nativeThisOrReport<r::Effect>();
    if (!effect) return false;
    std::vector<r::Technique*> techniques;
    // A call without arguments counts as a failed conversion, and the order of the two tests keeps
    // the first argument from being read when there is none.
    const bool converted = !call.args().empty() && seval_to_EffectAsset(call.args()[0], &techniques);
    if (converted) effect->init(techniques);
    // Gives back the references that the conversion left in the vector, on both paths. A failed
    // conversion can leave a partial list: if the third of three elements fails, the first two are
    // still here to release. This must come after init, which needs the techniques alive.
    for (r::Technique* technique : techniques) technique->dropReference();
    if (!converted) reportNamed(call, "Error processing arguments");
    return converted;
}

// A stable, opaque identity of a native effect: its full address mixed with
// a key drawn once per process. Distinct live effects never share one (the
// mix is one-to-one and keeps every address bit), and script learns no
// address from it.
double effectIdentity(const r::Effect* effect) {
    // A static local is initialised on first use and then kept, so an effect gives the same number
    // on each call. Two draws fill the upper and lower 32 bits, and the mask keeps the low 52.
    static const uint64_t key = [] {
        std::random_device device;
        return ((uint64_t(device()) << 32) | device()) & ((uint64_t(1) << 52) - 1);
    }();
    // XOR with one fixed key can be undone, so different addresses give different results: with
    // the key 0x0FF0, 0x1000 becomes 0x1FF0 and 0x1010 becomes 0x1FE0.
    const auto address = uint64_t(reinterpret_cast<uintptr_t>(effect));
    // User-space addresses use 47 bits, so the result stays exact in a double.
    return double((address ^ key) & ((uint64_t(1) << 53) - 1));
}

bool js_renderer_Effect_self(kit::Call& call) {
    auto* effect = call.nativeThisOrReport<r::Effect>();
    if (!effect) return false;
    call.rval().setNumber(effectIdentity(effect));
    return true;
}

bool js_renderer_EffectBase_setProperty(kit::Call& call) {
    auto* effect = call.nativeThisOrReport<r::EffectBase>();
    if (!effect || !call.hasArgumentCount(4)) return false;
    const se::ValueList& args = call.args();
    std::string name;
    seval_to_std_string(args[0], &name);
    // The initial -1 does not serve as a default, because a failed conversion returns below. A
    // negative index can therefore only come from the script itself.
    int32_t passIndex = -1;
    if (!seval_to_int32(args[2], &passIndex)) {
        reportNamed(call, "passIdx Error");
        return false;
    }
    bool directly = false;
    seval_to_boolean(args[3], &directly);
    // The raw script value is handed over, because the record conversion picks its form (number,
    // memory or textures) from the value itself.
    if (!seval_to_Effect_setProperty(name, args[1], effect, passIndex, directly)) {
        reportNamed(call, "Error processing arguments");
        return false;
    }
    return true;
}

// ---- Member lists -------------------------------------------------------------

constexpr auto configClass = kit::boundClass<r::Config>(
    "Config", "js_renderer_Config_", KIT_HAND_WRITTEN_STATIC("addStage", js_renderer_Config_addStage));

// The function addStage is reachable both here and as a static of Config. Both names run the same
// native function, so they feed the same registry.
constexpr auto namespaceFunctions = kit::members(
    "", KIT_HAND_WRITTEN("addStage", js_renderer_Config_addStage),
    KIT_HAND_WRITTEN("stageIDs", js_renderer_getStageIDs), KIT_HAND_WRITTEN("stageID", js_renderer_getStageID));

constexpr auto effectMembers = kit::members<r::Effect>(
    "", KIT_HAND_WRITTEN("self", js_renderer_Effect_self), KIT_HAND_WRITTEN("init", js_renderer_Effect_init));

constexpr auto lightMembers = kit::members<r::Light>(
    "", KIT_HAND_WRITTEN("extractView", js_renderer_Light_extractView),
    KIT_HAND_WRITTEN("setNode", js_renderer_Light_setNode));

constexpr auto viewMembers = kit::members<r::View>(
    "", KIT_HAND_WRITTEN("getForward", js_renderer_View_getForward),
    KIT_HAND_WRITTEN("getPosition", js_renderer_View_getPosition));

constexpr auto cameraMembers = kit::members<r::Camera>(
    "", KIT_HAND_WRITTEN("setNode", js_renderer_Camera_setNode), KIT_HAND_WRITTEN("getNode", js_renderer_Camera_getNode),
    KIT_HAND_WRITTEN("screenToWorld", js_renderer_Camera_screenToWorld),
    KIT_HAND_WRITTEN("worldToScreen", js_renderer_Camera_worldToScreen));

constexpr auto effectBaseMembers = kit::members<r::EffectBase>(
    "", KIT_HAND_WRITTEN("setProperty", js_renderer_EffectBase_setProperty));

// Adds a member table to the prototype of T. A class without a prototype is skipped without a
// report, so running this too early would quietly leave its hand-written methods out.
template <const auto& List, typename T>
void defineOnPrototype() {
    if (se::Object* proto = kit::Bound<T>::proto) kit::defineMembers<List>(proto);
}

} // namespace

bool registerRendererManualBindings(se::Object* global) {
    kit::registerModule(global, "renderer", {kit::registerClass<configClass>});
    defineOnPrototype<effectMembers, r::Effect>();
    defineOnPrototype<lightMembers, r::Light>();
    defineOnPrototype<viewMembers, r::View>();
    // Fetched after registerModule has run for the same name. The result is used as an object
    // without a test, so the namespace must exist by now.
    const se::Value renderer = kit::namespaceObject(global, "renderer");
    kit::defineMembers<namespaceFunctions>(renderer.toObject());
    defineOnPrototype<cameraMembers, r::Camera>();
    defineOnPrototype<effectBaseMembers, r::EffectBase>();
    // Drops an exception that the steps above may have left pending, so that it does not surface
    // in a later, unrelated script call.
    se::ScriptEngine::getInstance()->clearException();
    return true;
}

void resizeForwardRenderers(int32_t width, int32_t height) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // A resize can arrive while the engine or the wrapper map is not there. There are no wrappers
    // to visit then, so doing nothing is enough.
    if (!engine->isValid() || !se::NativePtrToSeObjectMap::exists()) return;
    // The call comes from native code and not from a script call, so it opens its own scope for
    // the handles used in the loop.
    se::ScopedHandleScope scope;
    for (const auto& [native, object] : se::NativePtrToSeObjectMap::get()) {
        r::ForwardRenderer* renderer = nullptr;
        // The class check keeps other natives (and plain wrappers) out.
        if (kit::Ptr<r::ForwardRenderer>::fromScript(se::Value(object, false), &renderer) && renderer) {
            renderer->setWindowSize(width, height);
        }
    }
}
