#include "scripting/manual/CanvasManualBindings.h"

#include <memory>

#include "scripting/auto/CanvasBindings.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "text/CanvasRenderingContext2D.h"

namespace {

using Context = kestrel::CanvasRenderingContext2D;

// The memory behind the views handed to script: the canvas's own buffer, held
// until V8 lets go of the last view, so a canvas freed or resized meanwhile
// leaves no view dangling.
void releaseSharedBuffer(void* /*data*/, size_t /*length*/, void* owner) {
    delete static_cast<std::shared_ptr<const kestrel::Data>*>(owner);
}

std::shared_ptr<v8::BackingStore> storeOver(const std::shared_ptr<const kestrel::Data>& buffer) {
    auto* owner = new std::shared_ptr<const kestrel::Data>(buffer);
    return v8::ArrayBuffer::NewBackingStore(buffer->bytes(), size_t(buffer->length()), releaseSharedBuffer, owner);
}

// What the canvas reports after drawing: the whole buffer as a new Uint8Array
// (null when empty), handed to the script function with the canvas as this.
// The array views the canvas's pixels in place, no copy per report; each report
// is a new array over them. The canvas and the function are not rooted here:
// the function is attached to the canvas object, and the canvas is only
// referred to.
class BufferUpdatedClosure {
public:
    BufferUpdatedClosure(Context* native, se::Object* canvas, se::Object* function)
        : nativeCanvas(native), canvasValue(canvas, false), functionValue(function, false) {}

    void operator()(const kestrel::Data& buffer) const {
        // Local copies: the function may install another callback on this
        // canvas, which destroys this closure while it runs.
        const se::Value canvas = canvasValue;
        const se::Value function = functionValue;
        se::ScriptEngine* engine = se::ScriptEngine::getInstance();
        engine->clearException();
        v8::HandleScope scope(v8::Isolate::GetCurrent());
        se::ValueList args(1);
        if (!viewPixels(buffer, &args[0])) Data_to_seval(buffer, &args[0]);
        se::Value ignored;
        if (!function.toObject()->call(args, canvas.toObject(), &ignored)) engine->clearException();
    }

private:
    // A view over the canvas's own buffer; false when the buffer reported is
    // not the canvas's (then it is copied as any Data is). The ArrayBuffer over
    // the buffer is made once per buffer and kept (rooted) by this closure:
    // a new ArrayBuffer per report would count the whole buffer as new outside
    // memory each time and set off full collections every few reports. It
    // holds the buffer, so its address cannot be reused by a later one while
    // it is kept here. Each report is still a new Uint8Array over it.
    bool viewPixels(const kestrel::Data& buffer, se::Value* out) const {
        if (buffer.isEmpty()) return false;
        std::shared_ptr<const kestrel::Data> shared = nativeCanvas->sharePixelBuffer();
        if (shared.get() != &buffer) return false;
        v8::Isolate* isolate = v8::Isolate::GetCurrent();
        if (!memoryValue.isObject() || memoryOwner != shared.get()) {
            se::Object* memory = se::Object::wrapV8Object(nullptr, v8::ArrayBuffer::New(isolate, storeOver(shared)));
            if (!memory) return false;
            memoryValue.setObject(memory, true);
            memory->decRef();
            memoryOwner = shared.get();
        }
        v8::Local<v8::ArrayBuffer> memory = memoryValue.toObject()->getV8Object().As<v8::ArrayBuffer>();
        se::Object* view =
            se::Object::wrapV8Object(nullptr, v8::Uint8Array::New(memory, 0, size_t(buffer.length())));
        if (!view) return false;
        out->setObject(view, true);
        view->decRef();
        return true;
    }

    Context* nativeCanvas;
    se::Value canvasValue;
    se::Value functionValue;
    mutable se::Value memoryValue;
    mutable const kestrel::Data* memoryOwner = nullptr;
};

bool js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback(kit::Call& call) {
    auto* canvas = static_cast<Context*>(call.nativeThisObject());
    if (!canvas) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    se::Object* function = call.args()[0].toObject();
    se::Object* canvasObject = call.thisObject();
    if (function && function->isFunction() && canvasObject) {
        canvasObject->registerNativeRef(function);
        canvas->setCanvasBufferUpdatedCallback(BufferUpdatedClosure(canvas, canvasObject, function));
    } else {
        canvas->setCanvasBufferUpdatedCallback(nullptr);
    }
    return true;
}

// The accessor properties, then the two functions, in their order on the prototype.
constexpr auto canvasManualMembers = kit::members<Context>(
    "js_cls_",
    kit::property<kit::Float>("_width", &Context::get__width, &Context::set__width),
    kit::property<kit::Float>("_height", &Context::get__height, &Context::set__height),
    kit::property<kit::Float>("lineWidth", &Context::get_lineWidth, &Context::set_lineWidth),
    kit::property<kit::String>("lineJoin", &Context::get_lineJoin, &Context::set_lineJoin),
    kit::property<kit::String>("lineCap", &Context::get_lineCap, &Context::set_lineCap),
    kit::property<kit::String>("font", &Context::get_font, &Context::set_font),
    kit::property<kit::String>("textAlign", &Context::get_textAlign, &Context::set_textAlign),
    kit::property<kit::String>("textBaseline", &Context::get_textBaseline, &Context::set_textBaseline),
    kit::property<kit::String>("fillStyle", &Context::get_fillStyle, &Context::set_fillStyle),
    kit::property<kit::String>("strokeStyle", &Context::get_strokeStyle, &Context::set_strokeStyle),
    kit::property<kit::String>("globalCompositeOperation", &Context::get_globalCompositeOperation,
                               &Context::set_globalCompositeOperation),
    KIT_HAND_WRITTEN("_setCanvasBufferUpdatedCallback", js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback),
    kit::function(kit::named("_setPremultiply", "js_CanvasRenderingContext2D_setPremultiply"),
                  kit::form<kit::Void(kit::Bool)>(&Context::setPremultiply)));

} // namespace

bool registerCanvasManualMembers(se::Object* /*global*/) {
    if (se::Object* proto = bound_kestrel_CanvasRenderingContext2D_proto) kit::defineMembers<canvasManualMembers>(proto);
    se::ScriptEngine::getInstance()->clearException();
    return true;
}
