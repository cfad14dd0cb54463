#include "scripting/manual/CanvasManualBindings.h"

#include "scripting/auto/CanvasBindings.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "text/CanvasRenderingContext2D.h"

namespace {

using Context = kestrel::CanvasRenderingContext2D;

// An accessor property over a native getter and setter. Getter and setter
// report from the same site under their own names.
template <typename Kind, auto Getter, auto Setter>
struct Property {
    using ValueKind = Kind;
    static constexpr auto get = Getter;
    static constexpr auto set = Setter;
    const char* scriptName;
    const char* getterName;
    const char* setterName;
    kit::Site site;
};

#define CANVAS_PROPERTY(property, Kind)                                                              \
    constexpr auto property##Property = Property<Kind, &Context::get_##property, &Context::set_##property>{ \
        #property, "js_cls_get_" #property, "js_cls_set_" #property, KIT_SITE}

CANVAS_PROPERTY(_width, kit::Float);
CANVAS_PROPERTY(_height, kit::Float);
CANVAS_PROPERTY(lineWidth, kit::Float);
CANVAS_PROPERTY(lineJoin, kit::String);
CANVAS_PROPERTY(lineCap, kit::String);
CANVAS_PROPERTY(font, kit::String);
CANVAS_PROPERTY(textAlign, kit::String);
CANVAS_PROPERTY(textBaseline, kit::String);
CANVAS_PROPERTY(fillStyle, kit::String);
CANVAS_PROPERTY(strokeStyle, kit::String);
CANVAS_PROPERTY(globalCompositeOperation, kit::String);

template <const auto& Spec>
void propertyGetter(v8::Local<v8::Name>, const v8::PropertyCallbackInfo<v8::Value>& info) {
    using Description = std::decay_t<decltype(Spec)>;
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    se::CallContext context(se::internal::getPrivatePointer(isolate, info.This()));
    auto* canvas = static_cast<Context*>(context.nativeThisObject());
    if (!canvas) {
        kit::reportInvalidNative(Spec.site, Spec.getterName);
        kit::reportFailedInvoke(Spec.site, Spec.getterName);
        return;
    }
    Description::ValueKind::toScript((canvas->*Description::get)(), &context.rval());
    se::internal::setV8ReturnValue(context.rval(), info);
}

template <const auto& Spec>
bool convertPropertySetter(se::CallContext& context) {
    using Description = std::decay_t<decltype(Spec)>;
    auto* canvas = static_cast<Context*>(context.nativeThisObject());
    if (!canvas) {
        kit::reportInvalidNative(Spec.site, Spec.setterName);
        return false;
    }
    typename Description::ValueKind::Native value{};
    if (!Description::ValueKind::fromScript(context.args()[0], &value)) {
        kit::reportArgumentError(Spec.site, Spec.setterName);
        return false;
    }
    (canvas->*Description::set)(value);
    return true;
}

template <const auto& Spec>
void propertySetter(v8::Local<v8::Name>, v8::Local<v8::Value> jsValue, const v8::PropertyCallbackInfo<void>& info) {
    ++bindingInvocationCount;
    v8::Isolate* isolate = info.GetIsolate();
    v8::HandleScope scope(isolate);
    se::ValueList args(1);
    se::internal::fromV8Value(isolate, jsValue, &args[0]);
    se::CallContext context(se::internal::getPrivatePointer(isolate, info.This()), &args);
    if (!convertPropertySetter<Spec>(context)) kit::reportFailedInvoke(Spec.site, Spec.setterName);
}

// What the canvas reports after drawing: the whole buffer as a new
// Uint8Array (null when empty), handed to the script function with the
// canvas as this. Neither object is rooted here: the function is attached to
// the canvas object, and the canvas is only referred to.
class BufferUpdatedClosure {
public:
    BufferUpdatedClosure(se::Object* canvas, se::Object* function)
        : canvasValue(canvas, false), functionValue(function, false) {}

    void operator()(const kestrel::Data& buffer) const {
        // Local copies: the function may install another callback on this
        // canvas, which destroys this closure while it runs.
        const se::Value canvas = canvasValue;
        const se::Value function = functionValue;
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->clearException();
        v8::HandleScope scope(v8::Isolate::GetCurrent());
        se::ValueList args(1);
        Data_to_seval(buffer, &args[0]);
        se::Value ignored;
        if (!function.toObject()->call(args, canvas.toObject(), &ignored)) engine->clearException();
    }

private:
    se::Value canvasValue;
    se::Value functionValue;
};

constexpr kit::Site callbackSite = KIT_SITE;
constexpr const char* callbackConverterName = "js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback";

bool js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback(se::CallContext& context) {
    auto* canvas = static_cast<Context*>(context.nativeThisObject());
    if (!canvas) {
        kit::reportInvalidNative(callbackSite, callbackConverterName);
        return false;
    }
    const se::ValueList& args = context.args();
    if (args.size() != 1) {
        kit::reportArgumentCount(callbackSite, args.size(), 1);
        return false;
    }
    se::Object* function = args[0].toObject();
    se::Object* canvasObject = context.thisObject();
    if (function && function->isFunction() && canvasObject) {
        canvasObject->registerNativeRef(function);
        canvas->setCanvasBufferUpdatedCallback(BufferUpdatedClosure(canvasObject, function));
    } else {
        canvas->setCanvasBufferUpdatedCallback(nullptr);
    }
    return true;
}

void setCanvasBufferUpdatedCallbackEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    if (!se::invokeNativeFunction(info, &js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback))
        kit::reportFailedInvoke(callbackSite, callbackConverterName);
}

KIT_METHOD(js_CanvasRenderingContext2D_setPremultiply, Context,
           kit::form<kit::Void(kit::Bool)>(&Context::setPremultiply));

// Defines the properties on the prototype, in the given order.
template <const auto&... Specs>
void defineProperties(se::Object* proto) {
    (proto->defineProperty(Specs.scriptName, &propertyGetter<Specs>, &propertySetter<Specs>), ...);
}

} // namespace

bool registerCanvasManualMembers(se::Object* /*global*/) {
    se::Object* proto = bound_kestrel_CanvasRenderingContext2D_proto;
    if (proto) {
        defineProperties<_widthProperty, _heightProperty, lineWidthProperty, lineJoinProperty, lineCapProperty,
                         fontProperty, textAlignProperty, textBaselineProperty, fillStyleProperty,
                         strokeStyleProperty, globalCompositeOperationProperty>(proto);
        proto->defineFunction("_setCanvasBufferUpdatedCallback", &setCanvasBufferUpdatedCallbackEntry);
        proto->defineFunction("_setPremultiply", &kit::entry<js_CanvasRenderingContext2D_setPremultiply>);
    }
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
