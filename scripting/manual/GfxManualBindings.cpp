/*
 * Gives script direct access to the renderer's graphics objects. VertexFormatNative is built here
 * as a whole class, with constructor and finalizer, while the device, buffer and frame buffer
 * classes get additional members on prototypes that must exist before registerGfxManualBindings
 * runs. The functions convert script values, refuse those that native code could not handle and
 * pass typed array memory on as pointer and byte length. Each buffer also receives a callback that
 * finds its script data again later, so native code can read the current contents without holding
 * the script object.
 */
#include "scripting/manual/GfxManualBindings.h"

#include <cstdint>
#include <string>
#include <vector>

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"
#include "scripting/auto/GfxBindings.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/TextureConversions.h"
#include "scripting/manual/HandAccessor.h"

using kestrel::renderer::DeviceGraphics;
using kestrel::renderer::FrameBuffer;
using kestrel::renderer::IndexBuffer;
using kestrel::renderer::RenderTarget;
using kestrel::renderer::Texture2D;
using kestrel::renderer::VertexBuffer;
using kestrel::renderer::VertexFormat;
using kestrel::scripting::readOnly;
using kestrel::scripting::readWrite;

KIT_BOUND_NAMES(kestrel_renderer_VertexFormat, VertexFormat);

namespace {

// ---- VertexFormatNative -------------------------------------------------

constexpr kit::Binding vertexFormatConstructor{kit::Name("js_gfx_VertexFormat_constructor"), KIT_SITE};

// Reads one attribute description; false when its name is not a string.
bool readAttribute(se::Object* description, VertexFormat::Info* info) {
    // Only the name is required. Without a number or normalize key the Info keeps its own
    // defaults, whereas a missing type is stored as 0, because the type is assigned from a local
    // that starts at 0.
    se::Value name, type, num, normalize;
    if (!description->getProperty("name", &name) || !name.isString()) return false;
    info->name = name.toString();
    uint16_t typeCode = 0;
    if (description->getProperty("type", &type)) seval_to_uint16(type, &typeCode);
    info->type = typeCode;
    if (description->getProperty("num", &num)) seval_to_uint32(num, &info->num);
    if (description->getProperty("normalize", &normalize)) seval_to_boolean(normalize, &info->normalize);
    return true;
}

// Builds the native format from an array of attribute descriptions. An argument that is not an
// array is accepted and gives a format without attributes; a wrong argument count is an error.
bool makeVertexFormat(kit::Call& call) {
    const se::ValueList& args = call.args();
    if (args.size() != 1) {
        call.reportNoOverload();
        return false;
    }
    std::vector<VertexFormat::Info> infos;
    se::Object* list = args[0].isObject() ? args[0].toObject() : nullptr;
    uint32_t length = 0;
    if (list && list->isArray() && list->getArrayLength(&length)) {
        se::Value element;
        for (uint32_t i = 0; i < length; ++i) {
            // Entries that are not objects are skipped without an error, so [a, null, b] gives two
            // attributes. An object without a string name, in contrast, fails the whole
            // construction.
            if (!list->getArrayElement(i, &element) || !element.isObject()) continue;
            VertexFormat::Info info;
            if (!readAttribute(element.toObject(), &info)) {
                call.reportArgumentError();
                return false;
            }
            // An attribute has 1 to 4 components of at most 4 bytes, so no
            // element's size or the stride they add up to can wrap.
            if (info.num < 1 || info.num > 4) {
                const std::string text = "VertexFormatNative: attribute \"" + info.name + "\" has " +
                                         std::to_string(info.num) + " components, not 1 to 4";
                call.reportPrecondition(text.c_str());
                return false;
            }
            infos.push_back(std::move(info));
        }
    }
    // Reading the descriptions may have run script through property getters, so whether the object
    // can still take a native is asked again, right before one is made.
    if (!kestrel::scripting::mayStillBind(call)) return false;
    auto* format = new (std::nothrow) VertexFormat(infos);
    if (!format) return false;
    // From here on the script object carries the native, and the finalizer set by the entry
    // function takes care of it when the object is collected.
    call.thisObject()->setPrivateData(format);
    return true;
}

// The raw V8 entry for "new VertexFormatNative(...)". It wraps the new script object, lets
// makeVertexFormat attach the native and then runs the script-side initializer.
void vertexFormatConstructorEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    v8::HandleScope scope(info.GetIsolate());
    // Asked before anything is wrapped, so a refused call leaves no wrapper behind.
    if (!kit::mayBindNewNative(info, kit::Bound<VertexFormat>::scriptClass, vertexFormatConstructor)) return;
    se::ValueList args;
    args.reserve(10);
    se::internal::fromV8Args(info, &args);
    se::Object* object = se::Object::wrapV8Object(kit::Bound<VertexFormat>::scriptClass, info.This());
    if (!object) return;
    // Set before the native exists, so that an object which does get one already has its
    // finalizer.
    object->setFinalizeCallback(&kit::finalizerEntry<VertexFormat>);
    bool bound = false;
    {
        kit::Call call(kit::Call::Constructing{}, vertexFormatConstructor, object, &args);
        bound = makeVertexFormat(call);
        if (!bound) kit::reportFailedInvoke(vertexFormatConstructor.site, vertexFormatConstructor.name);
    }
    // Runs whether or not a native was bound, with the same arguments that the constructor
    // received.
    kit::detail::callScriptInitializer(object, args);
    // Only an object without a native gives its reference back here; a bound one keeps it.
    if (!bound) object->decRef();
}

// ---- Device ---------------------------------------------------------------

bool js_gfx_DeviceGraphics_clear(kit::Call& call) {
    // Clears the targets named by the keys of the options object. A key that is found sets its
    // flag even if its value is unusable, in which case the default is used: {depth: "x"} clears
    // depth to 1.
    auto* device = call.nativeThisOrReport<DeviceGraphics>();
    if (!device || !call.hasArgumentCount(1)) return false;
    if (!call.args()[0].isObject()) {
        call.reportArgumentError();
        return false;
    }
    se::Object* options = call.args()[0].toObject();
    // Defaults are opaque black, depth 1 and stencil 0. They are passed along even for targets
    // without a flag.
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    double depth = 1.0;
    int32_t stencil = 0;
    uint8_t flags = 0;
    se::Value value;
    if (options->getProperty("color", &value)) {
        flags |= DeviceGraphics::ClearColor;
        uint32_t length = 0;
        if (value.isObject() && value.toObject()->isArray()) {
            // An array of another length keeps the default, so [1, 0, 0] clears to opaque black.
            // In an array of four, a component that is not a number keeps its own default.
            if (value.toObject()->getArrayLength(&length) && length == 4) {
                se::Value component;
                for (uint32_t i = 0; i < 4; ++i)
                    if (value.toObject()->getArrayElement(i, &component) && component.isNumber())
                        color[i] = component.toFloat();
            }
        } else {
            // A color that is not an array is reported, yet the call goes on and clears to the
            // default color, since the flag is already set.
            call.reportAt("Invalid clear color flag!");
        }
    }
    if (options->getProperty("depth", &value)) {
        flags |= DeviceGraphics::ClearDepth;
        if (value.isNumber()) depth = value.toNumber();
    }
    if (options->getProperty("stencil", &value)) {
        flags |= DeviceGraphics::ClearStencil;
        if (value.isNumber()) stencil = value.toInt32();
    }
    device->clear(flags, color, depth, stencil);
    return true;
}

// Picks the device call by the value's script type. A typed array passes its raw bytes, a number
// is sent as a float and a boolean as the integer 1 or 0. Other values, such as a plain array or
// null, set nothing, and the call still succeeds.
bool js_gfx_DeviceGraphics_setUniform(kit::Call& call) {
    auto* device = call.nativeThisOrReport<DeviceGraphics>();
    if (!device || !call.hasArgumentCount(2)) return false;
    std::string name;
    seval_to_std_string(call.args()[0], &name);
    // The device identifies uniforms by the hash of their name, so the text is not needed beyond
    // this line.
    const uint32_t hash = kestrel::renderer::hashName(name);
    const se::Value& value = call.args()[1];
    const void* data = nullptr;
    size_t bytes = 0;
    if (typedArrayBytes(value, &data, &bytes))
        device->setUniform(hash, data, bytes, false, 1);
    else if (value.isNumber())
        device->setUniformFloat(hash, value.toFloat());
    else if (value.isBoolean())
        device->setUniformInt(hash, value.toBoolean() ? 1 : 0);
    return true;
}

// ---- VertexBuffer and IndexBuffer ---------------------------------------

// The buffer's current `_data` typed array, looked up through its script
// object at each call: an object that has been collected gives no data.
template <typename Buffer>
typename Buffer::DataFetch scriptDataFetch(Buffer* buffer) {
    // The closure holds the bare buffer address and no script reference, so it does not keep the
    // script object alive. It is stored on that same buffer by the init functions.
    return [buffer](size_t& length) -> const void* {
        auto found = se::NativePtrToSeObjectMap::find(buffer);
        if (found == se::NativePtrToSeObjectMap::end()) return nullptr;
        se::ScopedHandleScope scope;  // native callers (the batcher) hold none
        se::Value data;
        const void* bytes = nullptr;
        size_t byteLength = 0;
        if (!found->second->getProperty("_data", &data) || !typedArrayBytes(data, &bytes, &byteLength))
            return nullptr;
        // The length is written only on success; after a null result the caller's variable is
        // unchanged. The pointer leads into the typed array's own memory and is good only while
        // that array and its storage stay in place.
        length = byteLength;
        return bytes;
    };
}

// The arguments both init functions share: device, usage, data, count. A
// data object that is not a typed array, or data without a device to upload
// it through, is refused.
struct BufferInit {
    DeviceGraphics* device = nullptr;
    uint16_t usage = 0;
    // Points into script memory; null when script passed no data object.
    const void* data = nullptr;
    size_t bytes = 0;
    uint32_t count = 0;
};

// Reads arguments 0, 2, 3 and 4. Argument 1 is the format, which means something different for
// each buffer type and is left to the caller, who must also have checked that there are five
// arguments.
bool readBufferInit(kit::Call& call, BufferInit* init) {
    const se::ValueList& args = call.args();
    // The conversion's result is not tested here: a missing device is acceptable as long as there
    // is no data, which is decided below.
    kit::Ptr<DeviceGraphics>::fromScript(args[0], &init->device);
    seval_to_uint16(args[2], &init->usage);
    // A value that is not an object, such as null or undefined, means that no initial data is
    // given, and data stays null with 0 bytes.
    if (args[3].isObject() && !typedArrayBytes(args[3], &init->data, &init->bytes)) {
        call.reportArgumentError();
        return false;
    }
    if (!init->device && init->data) {
        call.reportArgumentError();
        return false;
    }
    seval_to_uint32(args[4], &init->count);
    return true;
}

// The format argument must be a VertexFormatNative object; unlike the device it may not be
// missing. It is checked before the shared arguments are read.
bool js_gfx_VertexBuffer_init(kit::Call& call) {
    auto* buffer = call.nativeThisOrReport<VertexBuffer>();
    if (!buffer || !call.hasArgumentCount(5)) return false;
    VertexFormat* format = nullptr;
    BufferInit init;
    if (!kit::Ptr<VertexFormat>::fromScript(call.args()[1], &format) || !format) {
        call.reportArgumentError();
        return false;
    }
    if (!readBufferInit(call, &init)) return false;
    buffer->init(init.device, format, init.usage, init.data, init.bytes, init.count);
    // Init uploads only what it was given; this callback lets the buffer fetch the contents of
    // "_data" later, whatever array script has put there by then.
    buffer->setDataFetch(scriptDataFetch(buffer));
    return true;
}

// The format is a plain number here, where a vertex buffer takes an object.
bool js_gfx_IndexBuffer_init(kit::Call& call) {
    auto* buffer = call.nativeThisOrReport<IndexBuffer>();
    if (!buffer || !call.hasArgumentCount(5)) return false;
    uint16_t format = 0;
    seval_to_uint16(call.args()[1], &format);
    BufferInit init;
    if (!readBufferInit(call, &init)) return false;
    buffer->init(init.device, format, init.usage, init.data, init.bytes, init.count);
    buffer->setDataFetch(scriptDataFetch(buffer));
    return true;
}

// Shared by both buffer types. The checks run from the offset to the data, each with its own
// message, and the buffer is touched only after all of them pass.
template <typename Buffer>
bool updateBuffer(kit::Call& call) {
    auto* buffer = call.nativeThisOrReport<Buffer>();
    if (!buffer || !call.hasArgumentCount(2)) return false;
    uint32_t offset = 0;
    if (!seval_to_uint32(call.args()[0], &offset)) {
        call.reportPrecondition("Convert arg0 offset failed!");
        return false;
    }
    const se::Value& data = call.args()[1];
    if (!data.isObject()) {
        call.reportPrecondition("arg1 isn't an object!");
        return false;
    }
    if (!data.toObject()->isTypedArray()) {
        call.reportPrecondition("arg1 isn't a typed array!");
        return false;
    }
    const void* bytes = nullptr;
    size_t length = 0;
    if (!typedArrayBytes(data, &bytes, &length)) {
        call.reportPrecondition("get typed array data failed!");
        return false;
    }
    // The length is in bytes, not elements: a Float32Array of 6 numbers passes 24.
    buffer->update(offset, bytes, length);
    return true;
}

bool js_gfx_VertexBuffer_update(kit::Call& call) { return updateBuffer<VertexBuffer>(call); }
bool js_gfx_IndexBuffer_update(kit::Call& call) { return updateBuffer<IndexBuffer>(call); }

// The buffer's identity for script: its whole address as a number (exact in
// a double for every user-space address), never cut to 32 bits.
template <typename Buffer>
bool bufferIdentity(kit::Call& call) {
    auto* buffer = call.nativeThisOrReport<Buffer>();
    if (!buffer) return false;
    // A double holds integers exactly up to 2 to the power of 53, while a typical user-space
    // address needs 47 bits.
    call.rval().setNumber(static_cast<double>(reinterpret_cast<uintptr_t>(buffer)));
    return true;
}

bool js_gfx_VertexBuffer_self(kit::Call& call) { return bufferIdentity<VertexBuffer>(call); }
bool js_gfx_IndexBuffer_self(kit::Call& call) { return bufferIdentity<IndexBuffer>(call); }

// Field accessors: a getter hands the field out as a number; a setter
// converts with its kind and leaves the field alone when that fails.
template <typename T, auto Getter>
bool fieldGetter(kit::Call& call) {
    // The getter is a template argument, so each property below becomes a function of its own with
    // nothing to look up. The result is widened or cast to 32 bits unsigned.
    T* self = call.nativeThisOrReport<T>();
    if (!self) return false;
    call.rval().setUint32(static_cast<uint32_t>(std::invoke(Getter, self)));
    return true;
}

// Convert turns the assigned script value into the Value type, and Setter stores it. std::invoke
// accepts both a member function and a free function that takes the object first, and the bindings
// below use both kinds.
template <typename T, typename Value, auto Convert, auto Setter>
bool fieldSetter(kit::Call& call) {
    T* self = call.nativeThisOrReport<T>();
    if (!self) return false;
    Value value{};
    if (!Convert(call.args()[0], &value)) {
        call.reportPrecondition("Convert arg0 offset failed!");
        return false;
    }
    std::invoke(Setter, self, value);
    return true;
}

// `_format` of a vertex buffer takes a script vertex format: the object held
// in the assigned object's `_nativeObj`.
bool js_gfx_VertexBuffer_prop_setFormat(kit::Call& call) {
    auto* buffer = call.nativeThisOrReport<VertexBuffer>();
    if (!buffer) return false;
    const se::Value& assigned = call.args()[0];
    se::Value nativeObject;
    VertexFormat* format = nullptr;
    // The tests stop at the first failure, so the property is read only from a real object. A
    // missing "_nativeObj", one of another class and a null native all end in the same argument
    // error, and the buffer keeps its format.
    if (!assigned.isObject() || !assigned.toObject()->getProperty("_nativeObj", &nativeObject) ||
        !kit::Ptr<VertexFormat>::fromScript(nativeObject, &format) || !format) {
        call.reportArgumentError();
        return false;
    }
    buffer->setFormat(format);
    return true;
}

// A set-only property reads as Undefined.
bool js_gfx_VertexBuffer_prop_getFormat(kit::Call&) { return true; }

// These three take the uint16_t that script values are converted to and hand it to the buffer,
// which gives fieldSetter one exact parameter type to work with.
void setVertexUsage(VertexBuffer* buffer, uint16_t usage) { buffer->setUsage(usage); }
void setIndexUsage(IndexBuffer* buffer, uint16_t usage) { buffer->setUsage(usage); }
void setIndexFormat(IndexBuffer* buffer, uint16_t format) { buffer->setFormat(format); }

// Expands to three arguments: the function's name as text, the call site and its address. Writing
// the name once keeps the reported name and the function from drifting apart.
#define GFX_NAMED(name) #name, KIT_SITE, &name

bool js_gfx_VertexBuffer_prop_getUsage(kit::Call& c) { return fieldGetter<VertexBuffer, &VertexBuffer::getUsage>(c); }
bool js_gfx_VertexBuffer_prop_setUsage(kit::Call& c) {
    return fieldSetter<VertexBuffer, uint16_t, seval_to_uint16, &setVertexUsage>(c);
}
bool js_gfx_VertexBuffer_prop_getBytes(kit::Call& c) { return fieldGetter<VertexBuffer, &VertexBuffer::getBytes>(c); }
bool js_gfx_VertexBuffer_prop_getNumVertices(kit::Call& c) {
    return fieldGetter<VertexBuffer, &VertexBuffer::getCount>(c);
}
bool js_gfx_VertexBuffer_prop_setNumVertices(kit::Call& c) {
    // No wrapper is needed here, as the count setter is passed directly as a member function.
    return fieldSetter<VertexBuffer, uint32_t, seval_to_uint32, &VertexBuffer::setCount>(c);
}
bool js_gfx_IndexBuffer_prop_getFormat(kit::Call& c) { return fieldGetter<IndexBuffer, &IndexBuffer::getFormat>(c); }
bool js_gfx_IndexBuffer_prop_setFormat(kit::Call& c) {
    return fieldSetter<IndexBuffer, uint16_t, seval_to_uint16, &setIndexFormat>(c);
}
bool js_gfx_IndexBuffer_prop_getUsage(kit::Call& c) { return fieldGetter<IndexBuffer, &IndexBuffer::getUsage>(c); }
bool js_gfx_IndexBuffer_prop_setUsage(kit::Call& c) {
    return fieldSetter<IndexBuffer, uint16_t, seval_to_uint16, &setIndexUsage>(c);
}
bool js_gfx_IndexBuffer_prop_getBytesPerIndex(kit::Call& c) {
    return fieldGetter<IndexBuffer, &IndexBuffer::getBytesPerIndex>(c);
}
bool js_gfx_IndexBuffer_prop_setBytesPerIndex(kit::Call& c) {
    return fieldSetter<IndexBuffer, uint32_t, seval_to_uint32, &IndexBuffer::setBytesPerIndex>(c);
}
bool js_gfx_IndexBuffer_prop_getBytes(kit::Call& c) { return fieldGetter<IndexBuffer, &IndexBuffer::getBytes>(c); }
bool js_gfx_IndexBuffer_prop_getNumIndices(kit::Call& c) { return fieldGetter<IndexBuffer, &IndexBuffer::getCount>(c); }
bool js_gfx_IndexBuffer_prop_setNumIndices(kit::Call& c) {
    return fieldSetter<IndexBuffer, uint32_t, seval_to_uint32, &IndexBuffer::setCount>(c);
}

// ---- FrameBuffer ----------------------------------------------------------

// An attachment key: set only when present and an object; a value of the
// wrong class gives a null attachment.
template <typename Setter>
void readAttachment(FrameBuffer* frameBuffer, se::Object* options, const char* key, Setter setter) {
    se::Value value;
    // A missing key leaves the attachment as it was, and so does an explicit null, because null is
    // not an object.
    if (!options->getProperty(key, &value) || !value.isObject()) return;
    RenderTarget* target = nullptr;
    // The result is ignored on purpose: when the class does not match, target is still null, and
    // that null is what gets attached.
    kit::Ptr<RenderTarget>::fromScript(value, &target);
    (frameBuffer->*setter)(target);
}

// Initializes the frame buffer and then attaches the targets named in the options object. Device
// and size must convert; the attachments are optional.
bool js_gfx_FrameBuffer_init(kit::Call& call) {
    auto* frameBuffer = call.nativeThisOrReport<FrameBuffer>();
    if (!frameBuffer || !call.hasArgumentCount(4)) return false;
    const se::ValueList& args = call.args();
    DeviceGraphics* device = nullptr;
    uint16_t width = 0, height = 0;
    bool ok = kit::Ptr<DeviceGraphics>::fromScript(args[0], &device);
    // The conversion stands to the left of "&& ok", so it runs even after an earlier failure; one
    // combined error is then reported.
    ok = seval_to_uint16(args[1], &width) && ok;
    ok = seval_to_uint16(args[2], &height) && ok;
    if (!ok) {
        call.reportArgumentError();
        return false;
    }
    if (!args[3].isObject()) {
        call.reportPrecondition("options argument isn't an object!");
        return false;
    }
    se::Object* options = args[3].toObject();
    // Script receives the native init result as its return value. A false result does not end the
    // function: the attachments below are set all the same.
    call.rval().setBoolean(frameBuffer->init(device, width, height));
    se::Value colors;
    uint32_t length = 0;
    // A missing, empty or non-array "colors" leaves the color buffers untouched instead of
    // clearing them.
    if (options->getProperty("colors", &colors) && colors.isObject() && colors.toObject()->isArray() &&
        colors.toObject()->getArrayLength(&length) && length > 0) {
        // Starts with null in every slot, so an element that is not a texture keeps its place: [a,
        // "x", b] becomes a, null, b, and b stays the third color buffer.
        std::vector<Texture2D*> textures(length, nullptr);
        se::Value element;
        for (uint32_t i = 0; i < length; ++i)
            if (colors.toObject()->getArrayElement(i, &element))
                kit::Ptr<Texture2D>::fromScript(element, &textures[i]);
        frameBuffer->setColorBuffers(textures);
    }
    readAttachment(frameBuffer, options, "depth", &FrameBuffer::setDepthBuffer);
    readAttachment(frameBuffer, options, "stencil", &FrameBuffer::setStencilBuffer);
    readAttachment(frameBuffer, options, "depthStencil", &FrameBuffer::setDepthStencilBuffer);
    return true;
}

// ---- Member lists, in registration order ---------------------------------

constexpr auto deviceMembers = kit::members<DeviceGraphics>(
    "", KIT_HAND_WRITTEN("clear", js_gfx_DeviceGraphics_clear),
    KIT_HAND_WRITTEN("setUniform", js_gfx_DeviceGraphics_setUniform));

// "_format" is effectively write-only, since its getter leaves the result unset. "_bytes" has no
// setter here, so the byte size is reported to script but not assigned by it.
constexpr auto vertexBufferMembers = kit::members<VertexBuffer>(
    "", KIT_HAND_WRITTEN("init", js_gfx_VertexBuffer_init), KIT_HAND_WRITTEN("update", js_gfx_VertexBuffer_update),
    readWrite("_format", GFX_NAMED(js_gfx_VertexBuffer_prop_getFormat), GFX_NAMED(js_gfx_VertexBuffer_prop_setFormat)),
    readWrite("_usage", GFX_NAMED(js_gfx_VertexBuffer_prop_getUsage), GFX_NAMED(js_gfx_VertexBuffer_prop_setUsage)),
    readOnly("_bytes", GFX_NAMED(js_gfx_VertexBuffer_prop_getBytes)),
    readWrite("_numVertices", GFX_NAMED(js_gfx_VertexBuffer_prop_getNumVertices),
              GFX_NAMED(js_gfx_VertexBuffer_prop_setNumVertices)),
    KIT_HAND_WRITTEN("self", js_gfx_VertexBuffer_self));

// Here "_format" can be read back, because an index format is a number and not an object.
constexpr auto indexBufferMembers = kit::members<IndexBuffer>(
    "", KIT_HAND_WRITTEN("init", js_gfx_IndexBuffer_init), KIT_HAND_WRITTEN("update", js_gfx_IndexBuffer_update),
    readWrite("_format", GFX_NAMED(js_gfx_IndexBuffer_prop_getFormat), GFX_NAMED(js_gfx_IndexBuffer_prop_setFormat)),
    readWrite("_usage", GFX_NAMED(js_gfx_IndexBuffer_prop_getUsage), GFX_NAMED(js_gfx_IndexBuffer_prop_setUsage)),
    readWrite("_bytesPerIndex", GFX_NAMED(js_gfx_IndexBuffer_prop_getBytesPerIndex),
              GFX_NAMED(js_gfx_IndexBuffer_prop_setBytesPerIndex)),
    readOnly("_bytes", GFX_NAMED(js_gfx_IndexBuffer_prop_getBytes)),
    readWrite("_numIndices", GFX_NAMED(js_gfx_IndexBuffer_prop_getNumIndices),
              GFX_NAMED(js_gfx_IndexBuffer_prop_setNumIndices)),
    KIT_HAND_WRITTEN("self", js_gfx_IndexBuffer_self));

constexpr auto frameBufferMembers =
    kit::members<FrameBuffer>("", KIT_HAND_WRITTEN("init", js_gfx_FrameBuffer_init));

template <typename T, const auto& List>
void extendPrototype() {
    // The prototype is null when the class was not registered; its members are then left out
    // without an error.
    if (se::Object* proto = kit::Bound<T>::proto) kit::defineMembers<List>(proto);
}

} // namespace

// Installs the vertex format class first and then extends the existing prototypes. The result is
// true even if the class could not be installed.
bool registerGfxManualBindings(se::Object* global) {
    const se::Value gfx = kit::namespaceObject(global, "gfx");
    kit::ClassDescription description;
    description.scriptName = "VertexFormatNative";
    description.constructor = &vertexFormatConstructorEntry;
    description.finalizer = &kit::finalizerEntry<VertexFormat>;
    se::ScriptClass* cls = kit::installClass(gfx.toObject(), description);
    // The native type is tied to its script class only if installation succeeded. The two Bound
    // fields below are assigned in both cases, so after a failure they are null and hold no stale
    // class.
    if (cls) registerScriptClass<VertexFormat>(cls);
    kit::Bound<VertexFormat>::scriptClass = cls;
    kit::Bound<VertexFormat>::proto = cls ? cls->getProto() : nullptr;
    // Clears an exception left by the installation, so that the prototypes are extended with none
    // pending.
    se::ScriptEngine::getInstance()->clearException();
    extendPrototype<DeviceGraphics, deviceMembers>();
    extendPrototype<VertexBuffer, vertexBufferMembers>();
    extendPrototype<IndexBuffer, indexBufferMembers>();
    extendPrototype<FrameBuffer, frameBufferMembers>();
    return true;
}
