/*
 * Describes the graphics natives as compile-time tables and registers them under "gfx" in one
 * call. Each kit::boundClass table pairs script names with native members, and its form<...>
 * entries name the kinds that convert arguments and results. A table names its parent with
 * kit::inherits, which fixes the order of the register list at the end. Small free functions stand
 * in where a native member is wrapped to give the table one plain signature. Only getInstance is
 * written out by hand, because it also has to root the object it returns.
 */
#include "scripting/auto/GfxBindings.h"

#include <cstdint>

#include "render/gfx/DeviceGraphics.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/GraphicsHandle.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/Program.h"
#include "render/gfx/RenderBuffer.h"
#include "render/gfx/Texture.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "scripting/kit/Kit.h"
#include "scripting/kit/TextureConversions.h"

using kestrel::renderer::DeviceGraphics;
using kestrel::renderer::FrameBuffer;
using kestrel::renderer::GraphicsHandle;
using kestrel::renderer::IndexBuffer;
using kestrel::renderer::Program;
using kestrel::renderer::RenderBuffer;
using kestrel::renderer::RenderTarget;
using kestrel::renderer::Texture;
using kestrel::renderer::Texture2D;
using kestrel::renderer::VertexBuffer;

// These definitions sit outside the unnamed namespace because the header declares the same names
// for other files, among them the hand-written half that extends the prototypes. A class added
// here needs its KIT_DECLARE_BOUND_NAMES line there as well.
KIT_BOUND_NAMES(kestrel_renderer_GraphicsHandle, GraphicsHandle);
KIT_BOUND_NAMES(kestrel_renderer_RenderTarget, RenderTarget);
KIT_BOUND_NAMES(kestrel_renderer_RenderBuffer, RenderBuffer);
KIT_BOUND_NAMES(kestrel_renderer_VertexBuffer, VertexBuffer);
KIT_BOUND_NAMES(kestrel_renderer_DeviceGraphics, DeviceGraphics);
KIT_BOUND_NAMES(kestrel_renderer_Texture, Texture);
KIT_BOUND_NAMES(kestrel_renderer_Program, Program);
KIT_BOUND_NAMES(kestrel_renderer_Texture2D, Texture2D);
KIT_BOUND_NAMES(kestrel_renderer_IndexBuffer, IndexBuffer);
KIT_BOUND_NAMES(kestrel_renderer_FrameBuffer, FrameBuffer);

namespace {

using kit::Bool;
using kit::form;
using kit::function;
using kit::Int;
using kit::named;
using kit::Ptr;
using kit::staticFunction;
using kit::Uint;
using kit::Void;
using Uint16 = kit::ConvertedKind<uint16_t, seval_to_uint16, nullptr>;
using Uint8 = kit::ConvertedKind<uint8_t, seval_to_uint8, nullptr>;
// A 16-bit field handed to script as a signed number.
using Int16 = kit::ConvertedKind<int16_t, nullptr, int16_to_seval>;
using Device = DeviceGraphics;
using StencilFunc = Void(Int, Int, Uint);
using StencilOp = Void(Int, Int, Int, Uint);
using Rectangle = Void(Int, Int, Int, Int);

// The device takes its blend color as four bytes here and as one number in the next wrapper. Two
// separately named functions give each form<...> entry a single exact signature to bind.
void setBlendColorBytes(Device* device, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    device->setBlendColor(r, g, b, a);
}
// The packed number goes through unchanged, so the order of the channels inside it is whatever the
// device expects.
void setBlendColorPacked(Device* device, uint32_t rgba) { device->setBlendColor(rgba); }
// A default argument is not part of a function pointer's type, so start is a plain third parameter
// here and the table supplies its 0 through withDefaults. A script call with stream 1 and a buffer
// therefore arrives with start 0.
void setVertexBuffer(Device* device, int32_t stream, VertexBuffer* buffer, int32_t start) {
    device->setVertexBuffer(stream, buffer, start);
}
void setFrameBuffer(Device* device, FrameBuffer* frameBuffer) { device->setFrameBuffer(frameBuffer); }
void draw(Device* device, uint32_t base, int32_t count) { device->draw(base, count); }
// The cast fixes the result as a 32-bit unsigned number, which is what the table's Uint kind hands
// to script, whatever type the device counts in.
uint32_t getDrawCalls(Device* device) { return static_cast<uint32_t>(device->getDrawCalls()); }
// The capacity record stays native: script gets Undefined.
void getCapacity(Device*) {}

// Device.getInstance: the one Device object of the current device, kept
// rooted so that it is never collected (Device has no finalizer).
bool js_gfx_DeviceGraphics_getInstance(kit::Call& call) {
    // The count is checked before the device is asked for, so a call with stray arguments fails
    // without reaching Device::getInstance.
    if (!call.hasArgumentCount(0)) return false;
    // Conversion can succeed and still leave something other than an object in rval. The toObject
    // call below needs an object, so both conditions are tested and share one error.
    if (!Ptr<Device>::toScript(Device::getInstance(), &call.rval()) || !call.rval().isObject()) {
        call.reportArgumentError();
        return false;
    }
    se::Object* object = call.rval().toObject();
    // Repeated calls hand back the same script object, so the guard keeps it from being rooted
    // again each time script asks for the device.
    if (!object->isRooted()) object->root();
    return true;
}

// This is the root of the class tree: the buffers, programs, frame buffers and render targets all
// descend from it. Their tables leave out getHandle because they inherit it from here.
constexpr auto graphicsHandleClass = kit::boundClass<GraphicsHandle>(
    "GraphicsHandle", "js_gfx_GraphicsHandle_",
    kit::constructor<>(),
    function("getHandle", form<Uint()>(&GraphicsHandle::getHandle)));

// There is no constructor entry, so this table gives script no way to make a bare render target;
// the class serves as the parent of RenderBuffer and Texture.
constexpr auto renderTargetClass = kit::boundClass<RenderTarget>(
    "RenderTarget", "js_gfx_RenderTarget_",
    kit::inherits<GraphicsHandle>(),
    kit::finalizer());

// Script can construct a render buffer and then call init, or call the static create with the same
// four arguments. The last two travel as uint16_t, so no value above 65535 can reach the native.
constexpr auto renderBufferClass = kit::boundClass<RenderBuffer>(
    "RenderBuffer", "js_gfx_RenderBuffer_",
    kit::inherits<RenderTarget>(),
    kit::constructor<>(),
    function("init", form<Bool(Ptr<Device>, Int, Uint16, Uint16)>(&RenderBuffer::init)),
    function("update", form<Bool(Uint16, Uint16)>(&RenderBuffer::update)),
    staticFunction("create", form<kit::Created<RenderBuffer>(Ptr<Device>, Int, Uint16, Uint16)>(&RenderBuffer::create)));

// Usage goes in through a signed kind and comes out through an unsigned one. Check each entry
// against its own native signature before changing a kind; the getter and setter are not a matched
// pair.
constexpr auto vertexBufferClass = kit::boundClass<VertexBuffer>(
    "VertexBuffer", "js_gfx_VertexBuffer_",
    kit::inherits<GraphicsHandle>(),
    kit::constructor<>(),
    function("getUsage", form<Uint()>(&VertexBuffer::getUsage)),
    function("setCount", form<Void(Uint)>(&VertexBuffer::setCount)),
    function("destroy", form<Void()>(&VertexBuffer::destroy)),
    function("setUsage", form<Void(Int)>(&VertexBuffer::setUsage)),
    function("getCount", form<Uint()>(&VertexBuffer::getCount)),
    function("getBytes", form<Uint()>(&VertexBuffer::getBytes)));

// With no constructor entry, getInstance is this table's way for script to obtain the device.
// Where named() appears, the script name is shorter than the native one: setBlendFuncSep runs
// setBlendFuncSeparate. The setBlendColor entry lists two forms that differ in argument count, so
// setBlendColor(255, 0, 0, 255) uses the byte wrapper and a call with one number uses the packed
// wrapper.
constexpr auto deviceClass = kit::boundClass<Device>(
    "Device", "js_gfx_DeviceGraphics_",
    function(named("setBlendFuncSep", "js_gfx_DeviceGraphics_setBlendFuncSeparate"),
             form<Void(Int, Int, Int, Int)>(&Device::setBlendFuncSeparate)),
    function("enableBlend", form<Void()>(&Device::enableBlend)),
    function("setPrimitiveType", form<Void(Int)>(&Device::setPrimitiveType)),
    function(named("setBlendEqSep", "js_gfx_DeviceGraphics_setBlendEquationSeparate"),
             form<Void(Int, Int)>(&Device::setBlendEquationSeparate)),
    function("setIndexBuffer", form<Void(Ptr<IndexBuffer>)>(&Device::setIndexBuffer)),
    function("setProgram", form<Void(Ptr<Program>)>(&Device::setProgram)),
    function("setFrameBuffer", form<Void(Ptr<FrameBuffer>)>(&setFrameBuffer)),
    function("setStencilFunc", form<StencilFunc>(&Device::setStencilFunc)),
    function("setBlendColor", form<Void(Uint8, Uint8, Uint8, Uint8)>(&setBlendColorBytes),
             form<Void(Uint)>(&setBlendColorPacked)),
    function("setScissor", form<Rectangle>(&Device::setScissor)),
    function("setVertexBuffer", form<Void(Int, Ptr<VertexBuffer>, Int)>(&setVertexBuffer).withDefaults(0)),
    function("enableDepthWrite", form<Void()>(&Device::enableDepthWrite)),
    function("getCapacity", form<Void()>(&getCapacity)),
    function("setStencilOpBack", form<StencilOp>(&Device::setStencilOpBack)),
    function("setViewport", form<Rectangle>(&Device::setViewport)),
    function("draw", form<Void(kit::Size32, Int)>(&draw)),
    function("setDepthFunc", form<Void(Int)>(&Device::setDepthFunc)),
    function("enableDepthTest", form<Void()>(&Device::enableDepthTest)),
    function("resetDrawCalls", form<Void()>(&Device::resetDrawCalls)),
    function("getDrawCalls", form<Uint()>(&getDrawCalls)),
    function("setBlendEquation", form<Void(Int)>(&Device::setBlendEquation)),
    function("setStencilFuncFront", form<StencilFunc>(&Device::setStencilFuncFront)),
    function("setStencilOpFront", form<StencilOp>(&Device::setStencilOpFront)),
    function("setStencilFuncBack", form<StencilFunc>(&Device::setStencilFuncBack)),
    function("setBlendFunc", form<Void(Int, Int)>(&Device::setBlendFunc)),
    function("setCullMode", form<Void(Int)>(&Device::setCullMode)),
    function("setStencilOp", form<StencilOp>(&Device::setStencilOp)),
    function("enableStencilTest", form<Void()>(&Device::enableStencilTest)),
    staticFunction("destroy", form<Void()>(&Device::destroy)),
    KIT_HAND_WRITTEN_STATIC("getInstance", js_gfx_DeviceGraphics_getInstance));

// Texture sits between RenderTarget and Texture2D, so these getters also serve every Texture2D
// object. Width and height leave as int16_t, whose largest value is 32767.
constexpr auto textureClass = kit::boundClass<Texture>(
    "Texture", "js_gfx_Texture_",
    kit::inherits<RenderTarget>(),
    kit::finalizer(),
    function("getWidth", form<Int16()>(&Texture::getWidth)),
    function("setAlphaAtlas", form<Void(Bool)>(&Texture::setAlphaAtlas)),
    function("getHeight", form<Int16()>(&Texture::getHeight)),
    function("isAlphaAtlas", form<Bool()>(&Texture::isAlphaAtlas)),
    function("getTarget", form<Uint()>(&Texture::getTarget)));

// The init entry returns a Bool that script can test, while link is Void and gives script no
// success flag.
constexpr auto programClass = kit::boundClass<Program>(
    "Program", "js_gfx_Program_",
    kit::inherits<GraphicsHandle>(),
    kit::constructor<>(),
    function("getID", form<Uint()>(&Program::getID)),
    function("init", form<Bool(Ptr<Device>, kit::String, kit::String)>(&Program::init)),
    function("link", form<Void()>(&Program::link)));

// Two names carry a "Native" suffix: script sees updateNative and updateSubImageNative, so a call
// to plain "update" is not served by this table. The full TextureOptions record is read by both
// init and updateNative, so a change to that conversion affects creation and later updates alike.
constexpr auto texture2DClass = kit::boundClass<Texture2D>(
    "Texture2D", "js_gfx_Texture2D_",
    kit::inherits<Texture>(),
    kit::constructor<>(),
    function("updateImage", form<Void(kit::TextureImageOption)>(&Texture2D::updateImage)),
    function("init", form<Bool(Ptr<Device>, kit::TextureOptions)>(&Texture2D::init)),
    function(named("updateSubImageNative", "js_gfx_Texture2D_updateSubImage"),
             form<Void(kit::TextureSubImageOption)>(&Texture2D::updateSubImage)),
    function(named("updateNative", "js_gfx_Texture2D_update"), form<Void(kit::TextureOptions)>(&Texture2D::update)));

// The count, usage and byte entries match those of VertexBuffer. The setters setFormat and
// setBytesPerIndex are extra and have no getters in this table, so script cannot read either value
// back through it.
constexpr auto indexBufferClass = kit::boundClass<IndexBuffer>(
    "IndexBuffer", "js_gfx_IndexBuffer_",
    kit::inherits<GraphicsHandle>(),
    kit::constructor<>(),
    function("getUsage", form<Uint()>(&IndexBuffer::getUsage)),
    function("setFormat", form<Void(Int)>(&IndexBuffer::setFormat)),
    function("setCount", form<Void(Uint)>(&IndexBuffer::setCount)),
    function("destroy", form<Void()>(&IndexBuffer::destroy)),
    function("setUsage", form<Void(Int)>(&IndexBuffer::setUsage)),
    function("getCount", form<Uint()>(&IndexBuffer::getCount)),
    function("setBytesPerIndex", form<Void(Uint)>(&IndexBuffer::setBytesPerIndex)),
    function("getBytes", form<Uint()>(&IndexBuffer::getBytes)));

// Width and height use the unsigned Uint kind here, unlike the Int16 of Texture. The table has no
// init entry, so construction alone passes no device or size to the native.
constexpr auto frameBufferClass = kit::boundClass<FrameBuffer>(
    "FrameBuffer", "js_gfx_FrameBuffer_",
    kit::inherits<GraphicsHandle>(),
    kit::constructor<>(),
    function("getHeight", form<Uint()>(&FrameBuffer::getHeight)),
    function("getWidth", form<Uint()>(&FrameBuffer::getWidth)),
    function("destroy", form<Void()>(&FrameBuffer::destroy)));

} // namespace

bool registerGfxBindings(se::Object* global) {
    // A class must come after the parent it inherits from: GraphicsHandle first, RenderTarget
    // before RenderBuffer and Texture, and Texture before Texture2D. Classes without such a link,
    // such as Device, can stand anywhere in the list.
    return kit::registerModule(
        global, "gfx",
        {kit::registerClass<graphicsHandleClass>, kit::registerClass<renderTargetClass>,
         kit::registerClass<renderBufferClass>, kit::registerClass<vertexBufferClass>, kit::registerClass<deviceClass>,
         kit::registerClass<textureClass>, kit::registerClass<programClass>, kit::registerClass<texture2DClass>,
         kit::registerClass<indexBufferClass>, kit::registerClass<frameBufferClass>});
}
