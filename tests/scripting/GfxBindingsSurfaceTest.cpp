// The classes of "gfx" as scripts see them: names, parents, prototype members
// in registration order (generated half first, then the hand-written one),
// statics, and the classes recorded for the native types.
#include <gtest/gtest.h>

#include "GfxScriptSupport.h"
#include "scripting/jswrapper/v8/Class.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/Program.h"
#include "render/gfx/RenderBuffer.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"

namespace kestrel::test {
namespace {

using GfxSurface = GfxScriptTest;

// Script helpers that turn a class into one comparable string. membersOf keeps creation order, so
// it also tests the order of registration, and it looks at names only, so accessors such as
// _format are listed without being run. staticsOf sorts its names, so order is not tested there,
// and its function filter drops built-in properties such as length and name.
const char* const kMembersOf =
    "function membersOf(c) { return Object.getOwnPropertyNames(c.prototype)"
    "  .filter(function (n) { return n !== 'constructor'; }).join(','); }"
    "function staticsOf(c) { return Object.getOwnPropertyNames(c)"
    "  .filter(function (n) { return typeof c[n] === 'function'; }).sort().join(','); }";

// Checks the prototype chain one link at a time: the prototype of each class must be linked
// directly to that of its parent. A null parent stands for a class whose prototype sits right on
// Object.prototype.
TEST_F(GfxSurface, ClassesHaveTheirParents) {
    const struct {
        const char* name;
        const char* parent;
    } classes[] = {{"GraphicsHandle", nullptr}, {"RenderTarget", "GraphicsHandle"}, {"RenderBuffer", "RenderTarget"},
                   {"VertexBuffer", "GraphicsHandle"}, {"Device", nullptr}, {"Texture", "RenderTarget"},
                   {"Program", "GraphicsHandle"}, {"Texture2D", "Texture"}, {"IndexBuffer", "GraphicsHandle"},
                   {"FrameBuffer", "GraphicsHandle"}, {"VertexFormatNative", nullptr}};
    for (const auto& c : classes) {
        // For Texture2D this gives "gfx.Texture.prototype", for Device plain "Object.prototype".
        const std::string parent = c.parent ? std::string("gfx.") + c.parent + ".prototype" : "Object.prototype";
        EXPECT_EQ(text(std::string("typeof gfx.") + c.name), "function") << c.name;
        EXPECT_TRUE(run(std::string("Object.getPrototypeOf(gfx.") + c.name + ".prototype) === " + parent).toBoolean())
            << c.name;
    }
    // An exact list, so a class added to gfx fails here until it is named. Sorting makes the order
    // of registration irrelevant for this check.
    EXPECT_EQ(text("Object.keys(gfx).sort().join(',')"),
              "Device,FrameBuffer,GraphicsHandle,IndexBuffer,Program,RenderBuffer,RenderTarget,Texture,Texture2D,"
              "VertexBuffer,VertexFormatNative");
}

// Lists own members only: VertexBuffer has no getHandle in its row because it inherits it from
// GraphicsHandle. An empty string means the prototype adds nothing besides its constructor.
TEST_F(GfxSurface, PrototypesCarryTheirMembersInOrder) {
    run(kMembersOf);
    // The order within a row is part of the expectation, so moving a registration breaks the test
    // even when the set of members stays the same.
    const struct {
        const char* name;
        const char* members;
    } classes[] = {
        {"GraphicsHandle", "getHandle"},
        {"RenderTarget", ""},
        {"RenderBuffer", "init,update"},
        {"VertexBuffer", "getUsage,setCount,destroy,setUsage,getCount,getBytes,init,update,_format,_usage,_bytes,"
                         "_numVertices,self"},
        {"Device", "setBlendFuncSep,enableBlend,setPrimitiveType,setBlendEqSep,setIndexBuffer,setProgram,"
                   "setFrameBuffer,setStencilFunc,setBlendColor,setScissor,setVertexBuffer,enableDepthWrite,"
                   "getCapacity,setStencilOpBack,setViewport,draw,setDepthFunc,enableDepthTest,resetDrawCalls,"
                   "getDrawCalls,setBlendEquation,setStencilFuncFront,setStencilOpFront,setStencilFuncBack,"
                   "setBlendFunc,setCullMode,setStencilOp,enableStencilTest,clear,setUniform"},
        {"Texture", "getWidth,setAlphaAtlas,getHeight,isAlphaAtlas,getTarget"},
        {"Program", "getID,init,link"},
        {"Texture2D", "updateImage,init,updateSubImageNative,updateNative"},
        {"IndexBuffer", "getUsage,setFormat,setCount,destroy,setUsage,getCount,setBytesPerIndex,getBytes,init,update,"
                        "_format,_usage,_bytesPerIndex,_bytes,_numIndices,self"},
        {"FrameBuffer", "getHeight,getWidth,destroy,init"},
        {"VertexFormatNative", ""},
    };
    for (const auto& c : classes)
        EXPECT_EQ(text(std::string("membersOf(gfx.") + c.name + ")"), c.members) << c.name;
    // Statics live on the constructor and so never show up in the rows above.
    EXPECT_EQ(text("staticsOf(gfx.Device)"), "destroy,getInstance");
    EXPECT_EQ(text("staticsOf(gfx.RenderBuffer)"), "create");
}

// With a null instance the lookup can go by the static type alone, which shows that each native
// type has its class recorded under it.
TEST_F(GfxSurface, NativeTypesMapToTheirClasses) {
    using namespace kestrel::renderer;
    EXPECT_EQ(findScriptClass<DeviceGraphics>(nullptr), bound_kestrel_renderer_DeviceGraphics_class);
    EXPECT_EQ(findScriptClass<VertexBuffer>(nullptr), bound_kestrel_renderer_VertexBuffer_class);
    EXPECT_EQ(findScriptClass<IndexBuffer>(nullptr), bound_kestrel_renderer_IndexBuffer_class);
    EXPECT_EQ(findScriptClass<FrameBuffer>(nullptr), bound_kestrel_renderer_FrameBuffer_class);
    EXPECT_EQ(findScriptClass<Texture2D>(nullptr), bound_kestrel_renderer_Texture2D_class);
    EXPECT_EQ(findScriptClass<RenderBuffer>(nullptr), bound_kestrel_renderer_RenderBuffer_class);
    EXPECT_EQ(findScriptClass<Program>(nullptr), bound_kestrel_renderer_Program_class);
    // VertexFormat is compared with the class held by kit::Bound, where the types above are
    // compared with a bound_ global.
    EXPECT_EQ(findScriptClass<VertexFormat>(nullptr), kit::Bound<VertexFormat>::scriptClass);
    EXPECT_NE(bound_kestrel_renderer_Texture_proto, nullptr);
    // The prototype global and the class are two ways to the same prototype and must agree.
    EXPECT_EQ(bound_kestrel_renderer_GraphicsHandle_proto, bound_kestrel_renderer_GraphicsHandle_class->getProto());
}

// Covers the two halves of construction: a native is attached to the new object, and a `_ctor`
// found on the prototype is run with the arguments of `new`.
TEST_F(GfxSurface, ConstructorsMakeTheirNativesAndCallCtor) {
    // The device objects make GL names as they are constructed.
    GFX_NEEDS_GL();
    // Also records whether `this` is already an instance when _ctor runs; with arguments 1 and 2
    // the joined result is "1,2,true".
    run("gfx.IndexBuffer.prototype._ctor = function (a, b) { this.got = [a, b, this instanceof gfx.IndexBuffer]; };");
    EXPECT_EQ(text("var ib = new gfx.IndexBuffer(1, 2); ib.got.join(',')"), "1,2,true");
    EXPECT_NE(nativeOf<kestrel::renderer::IndexBuffer>("ib"), nullptr);
    // Asking for the common base kestrel::Ref lets one loop cover classes with different native
    // types.
    for (const char* name : {"GraphicsHandle", "RenderBuffer", "VertexBuffer", "Program", "Texture2D", "FrameBuffer"})
        EXPECT_NE(nativeOf<kestrel::Ref>(std::string("new gfx.") + name + "()"), nullptr) << name;
    // A vertex buffer that was never initialised counts zero vertices.
    EXPECT_EQ(number("new gfx.VertexBuffer().getCount()"), 0);
}

} // namespace
} // namespace kestrel::test
