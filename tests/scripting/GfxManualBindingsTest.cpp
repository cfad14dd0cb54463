// The irregular gfx members seen from script: vertex formats from attribute
// descriptions, clear options, uniforms by name, buffers filled from typed
// arrays and read back from GL, the field accessors, frame-buffer
// attachments, the sub-image block, and the checks on object arguments.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GfxScriptSupport.h"
#include "render/gfx/FrameBuffer.h"
#include "render/gfx/IndexBuffer.h"
#include "render/gfx/NameHash.h"
#include "render/gfx/Texture2D.h"
#include "render/gfx/VertexBuffer.h"
#include "render/gfx/VertexFormat.h"

namespace kestrel::test {
namespace {

using namespace kestrel::renderer;
using GfxManual = GfxScriptTest;

// Offsets follow from the order of the attributes: two components of type 5126 take 8 bytes, so
// a_color starts at 8, and its four one-byte components bring the total to 12. The entries 7 and
// null are not objects; they are skipped without an error and take up no space.
TEST_F(GfxManual, VertexFormatFromAttributeDescriptions) {
    auto* format = nativeOf<VertexFormat>(
        "new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2}, 7, null,"
        " {name: 'a_color', type: 5121, num: 4, normalize: true}])");
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->getNames(), (std::vector<std::string>{"a_position", "a_color"}));
    const VertexFormat::Element* position = format->getElement(hashName("a_position"));
    const VertexFormat::Element* color = format->getElement(hashName("a_color"));
    // Stops the test here if a lookup by name hash failed, since the lines below dereference both
    // elements.
    ASSERT_TRUE(position && color);
    EXPECT_EQ(position->offset, 0u);
    EXPECT_FALSE(position->normalize);
    EXPECT_EQ(color->offset, 8u);
    EXPECT_TRUE(color->normalize);
    EXPECT_EQ(format->getBytes(), 12u);

    // An empty list is valid and makes a real format of zero bytes, unlike the refused calls in
    // the next tests, which leave the object without a native.
    auto* empty = nativeOf<VertexFormat>("new gfx.VertexFormatNative([])");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getBytes(), 0u);
    EXPECT_TRUE(empty->getNames().empty());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// A refused construction still gives script an object, only without a native behind it, and its
// _ctor still runs.
TEST_F(GfxManual, VertexFormatRefusesWrongCountAndNamelessAttributes) {
    run("gfx.VertexFormatNative.prototype._ctor = function () { this.ctorRan = true; };");
    EXPECT_EQ(nativeOf<VertexFormat>("var two = new gfx.VertexFormatNative([], []); two"), nullptr);
    EXPECT_TRUE(run("two.ctorRan").toBoolean());
    // The newline right after the 2 pins the form of the message that names no expected count.
    EXPECT_NE(log.errorText.find("wrong number of arguments: 2\n"), std::string::npos) << log.errorText;
    EXPECT_NE(log.errorText.find("Failed to invoke js_gfx_VertexFormat_constructor"), std::string::npos);
    log.clear();
    // A numeric name refuses the whole format, whereas a list entry that is no object at all is
    // merely skipped.
    EXPECT_EQ(nativeOf<VertexFormat>("new gfx.VertexFormatNative([{name: 3, type: 5126, num: 2}])"), nullptr);
    EXPECT_NE(log.errorText.find("js_gfx_VertexFormat_constructor : Error processing arguments"), std::string::npos);
}

// An attribute has 1 to 4 components: any other count (0, a wrapped -1, a
// count whose byte size would wrap the stride) makes no format.
TEST_F(GfxManual, VertexFormatRefusesComponentCountsOutsideOneToFour) {
    // 1073741824 components of 4 bytes make 2^32 bytes, which wraps to 0 in 32 bits, and
    // 4294967295 is what -1 becomes as an unsigned 32-bit number.
    for (const char* num : {"0", "5", "-1", "1073741824", "4294967295"}) {
        SCOPED_TRACE(num);
        log.clear();
        // The first attribute is valid, which shows that one bad attribute refuses the whole
        // format and is not just left out.
        EXPECT_EQ(nativeOf<VertexFormat>(std::string("new gfx.VertexFormatNative([{name: 'a_position', type: 5126,"
                                                     " num: 2}, {name: 'a_uv', type: 5126, num: ") +
                                         num + "}])"),
                  nullptr);
        EXPECT_NE(log.errorText.find("VertexFormatNative: attribute \"a_uv\" has "), std::string::npos)
            << log.errorText;
        EXPECT_NE(log.errorText.find("Failed to invoke js_gfx_VertexFormat_constructor"), std::string::npos);
    }
    // The upper limit itself is accepted. The log is emptied first so that the final check sees
    // only this construction.
    log.clear();
    auto* four = nativeOf<VertexFormat>("new gfx.VertexFormatNative([{name: 'a_color', type: 5121, num: 4}])");
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->getBytes(), 4u);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// Reads the pixel at (0, 0) of the bound draw framebuffer.
std::vector<int> pixelAtOrigin() {
    // Starts at zero, so a read that GL rejects yields alpha 0 and cannot match the expected
    // colours, which all have alpha 255.
    uint8_t rgba[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

// Paints a known colour, then checks after each clear whether the pixel changed. The default clear
// colour shows up as opaque black, so the green and red set beforehand tell "not cleared" from
// "cleared with the default".
TEST_F(GfxManual, ClearTakesItsOptions) {
    GFX_NEEDS_GL();
    run("var device = gfx.Device.getInstance();");
    run("device.clear({color: [0, 1, 0, 1]});");
    EXPECT_EQ(pixelAtOrigin(), (std::vector<int>{0, 255, 0, 255}));
    run("device.clear({});");  // flags 0: nothing is cleared
    EXPECT_EQ(pixelAtOrigin(), (std::vector<int>{0, 255, 0, 255}));
    // Neither value is usable, yet the keys are accepted without an error, as the empty log below
    // confirms.
    run("device.clear({depth: 'far', stencil: null});");  // depth and stencil only
    EXPECT_EQ(pixelAtOrigin(), (std::vector<int>{0, 255, 0, 255}));
    run("device.clear({color: [1, 0, 0]});");  // a short array keeps the default colour, silently
    EXPECT_EQ(pixelAtOrigin(), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    // Red goes in first so that the black read back can come only from the second call: a colour
    // that is no array is logged, but the clear still happens with the default.
    run("device.clear({color: [1, 0, 0, 1]}); device.clear({color: 5});");
    EXPECT_EQ(pixelAtOrigin(), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_NE(log.errorText.find("Invalid clear color flag!"), std::string::npos) << log.errorText;
    log.clear();
    run("device.clear(5);");
    EXPECT_NE(log.errorText.find("js_gfx_DeviceGraphics_clear : Error processing arguments"), std::string::npos);
    run("device.clear();");
    EXPECT_NE(log.errorText.find("wrong number of arguments: 0, was expecting 1"), std::string::npos);
}

// The kind of the script value decides what is stored: a number becomes a 4-byte float, a boolean
// a 4-byte integer, a Float32Array its 16 bytes. A string stores nothing and logs nothing.
TEST_F(GfxManual, SetUniformByNameAndKind) {
    GFX_NEEDS_GL();
    run("var device = gfx.Device.getInstance();"
        "device.setUniform('cc_time', 0.5); device.setUniform('u_flag', true);"
        "device.setUniform('u_colour', new Float32Array([1, 2, 3, 4])); device.setUniform('u_text', 'x');");
    DeviceGraphics* device = DeviceGraphics::existingInstance();
    ASSERT_NE(device, nullptr);
    const DeviceGraphics::Uniform* time = device->getUniform(hashName("cc_time"));
    ASSERT_NE(time, nullptr);
    ASSERT_EQ(time->value.size(), 4u);
    float f = 0;
    // The value is kept as raw bytes, so it is copied out; reading it through a cast pointer would
    // break alignment and aliasing rules.
    std::memcpy(&f, time->value.data(), 4);
    EXPECT_EQ(f, 0.5f);
    const DeviceGraphics::Uniform* flag = device->getUniform(hashName("u_flag"));
    ASSERT_NE(flag, nullptr);
    int32_t i = 0;
    ASSERT_EQ(flag->value.size(), 4u);
    std::memcpy(&i, flag->value.data(), 4);
    EXPECT_EQ(i, 1);
    EXPECT_TRUE(flag->isInteger);
    const DeviceGraphics::Uniform* colour = device->getUniform(hashName("u_colour"));
    ASSERT_NE(colour, nullptr);
    float values[4] = {};
    ASSERT_EQ(colour->value.size(), 16u);
    std::memcpy(values, colour->value.data(), 16);
    EXPECT_EQ(values[3], 4.0f);
    EXPECT_EQ(device->getUniform(hashName("u_text")), nullptr);
    EXPECT_EQ(hashName(""), 2166136261u);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

// Reads a buffer's content back from GL, so the tests see what was uploaded and not what the
// wrapper remembers. `length` must not exceed the size of the buffer, or GL refuses the read and
// the zeros remain. The target is left with nothing bound.
std::vector<uint8_t> bufferBytes(GLenum target, GLuint handle, size_t length) {
    std::vector<uint8_t> bytes(length);
    glBindBuffer(target, handle);
    glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(length), bytes.data());
    glBindBuffer(target, 0);
    return bytes;
}

TEST_F(GfxManual, BuffersInitAndUpdateFromTypedArrays) {
    GFX_NEEDS_GL();
    // The first argument of update is an offset in bytes. Offset 4 is the second float, so 1, 2,
    // 3, 4 becomes 1, 9, 3, 4; offset 2 is the second 16-bit index, so 0, 1, 2 becomes 0, 7, 2.
    run("var device = gfx.Device.getInstance();"
        "var format = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2}]);"
        "var vb = new gfx.VertexBuffer(); vb.init(device, format, 35044, new Float32Array([1, 2, 3, 4]), 2);"
        "vb.update(4, new Float32Array([9]));"
        "var ib = new gfx.IndexBuffer(); ib.init(device, 5123, 35044, new Uint16Array([0, 1, 2]), 3);"
        "ib.update(2, new Uint16Array([7]));");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    auto* vb = nativeOf<VertexBuffer>("vb");
    auto* ib = nativeOf<IndexBuffer>("ib");
    ASSERT_TRUE(vb && ib);
    // Two vertices of 8 bytes each.
    EXPECT_EQ(number("vb._bytes"), 16);
    EXPECT_EQ(number("vb._numVertices"), 2);
    const float expected[] = {1, 9, 3, 4};
    std::vector<uint8_t> vertexBytes = bufferBytes(GL_ARRAY_BUFFER, vb->getHandle(), 16);
    EXPECT_EQ(std::memcmp(vertexBytes.data(), expected, 16), 0);
    const uint16_t indices[] = {0, 7, 2};
    std::vector<uint8_t> indexBytes = bufferBytes(GL_ELEMENT_ARRAY_BUFFER, ib->getHandle(), 6);
    EXPECT_EQ(std::memcmp(indexBytes.data(), indices, 6), 0);
    EXPECT_EQ(number("ib._bytesPerIndex"), 2);
    EXPECT_EQ(number("ib._numIndices"), 3);

    // The data-fetch callback reads the script object's current `_data`.
    size_t length = 0;
    run("vb._data = new Uint8Array([5, 6, 7]);");
    const void* fetched = vb->getDataFetch()(length);
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(static_cast<const uint8_t*>(fetched)[2], 7);
    // An object that is no typed array gives null and leaves the length alone; the 99 set
    // beforehand would show a write.
    run("vb._data = {};");
    length = 99;
    EXPECT_EQ(vb->getDataFetch()(length), nullptr);
    EXPECT_EQ(length, 99u);
}

// All cases share one vertex buffer, so each also proves that the refused calls before it left
// nothing behind: its GL handle must still be 0 after every one.
TEST_F(GfxManual, UpdateAndInitRefuseWhatTheyCannotUse) {
    GFX_NEEDS_GL();
    run("var device = gfx.Device.getInstance(); var vb = new gfx.VertexBuffer();"
        "var format = new gfx.VertexFormatNative([{name: 'a_position', type: 5126, num: 2}]);");
    // A plain array and a number fail at different checks: the array passes as an object and is
    // then refused for not being typed. An index buffer in the device's place shows that having a
    // native is not enough, as its class must fit too.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"vb.update(0, [1, 2])", "arg1 isn't a typed array!"},
        {"vb.update(0, 3)", "arg1 isn't an object!"},
        {"vb.update('x', new Uint8Array(4))", "Convert arg0 offset failed!"},
        {"vb.update(0)", "wrong number of arguments: 1, was expecting 2"},
        // Not a vertex format, a data object that is not a typed array, data without a device.
        {"vb.init(device, {}, 35044, null, 0)", "js_gfx_VertexBuffer_init : Error processing arguments"},
        {"vb.init(device, format, 35044, [1, 2], 1)", "js_gfx_VertexBuffer_init : Error processing arguments"},
        {"vb.init(null, format, 35044, new Float32Array(2), 1)",
         "js_gfx_VertexBuffer_init : Error processing arguments"},
        {"vb.init(new gfx.IndexBuffer(), format, 35044, new Float32Array(2), 1)",
         "js_gfx_VertexBuffer_init : Error processing arguments"},
        {"vb.init(device, format, 35044, null)", "wrong number of arguments: 4, was expecting 5"},
    };
    for (const auto& c : cases) {
        // Cleared for each case, so a message left by an earlier call cannot satisfy this one.
        log.clear();
        run(c.call);
        EXPECT_NE(log.errorText.find(c.message), std::string::npos) << c.call << "\n" << log.errorText;
        EXPECT_EQ(nativeOf<VertexBuffer>("vb")->getHandle(), 0u) << c.call;
    }
}

// A field accessor converts what it can and otherwise keeps the old value: 'wide' leaves 5125 in
// place, while true is stored as 1.
TEST_F(GfxManual, AccessorsConvertOrKeepTheField) {
    run("var ib = new gfx.IndexBuffer(); ib._format = 5125;");
    EXPECT_EQ(number("ib._format"), 5125);
    run("ib._format = 'wide';");
    EXPECT_EQ(number("ib._format"), 5125);
    EXPECT_NE(log.errorText.find("Convert arg0 offset failed!"), std::string::npos) << log.errorText;
    EXPECT_NE(log.errorText.find("Failed to invoke js_gfx_IndexBuffer_prop_setFormat"), std::string::npos);
    run("ib._format = true;");
    EXPECT_EQ(number("ib._format"), 1);
    // The setter method and the accessors write the same native fields, which the C++ getters then
    // confirm.
    run("ib.setFormat(5125); ib._bytesPerIndex = 4; ib._usage = 35048; ib._numIndices = 6;");
    auto* ib = nativeOf<IndexBuffer>("ib");
    EXPECT_EQ(ib->getFormat(), 5125u);
    EXPECT_EQ(ib->getBytesPerIndex(), 4u);
    EXPECT_EQ(ib->getUsage(), 35048u);
    EXPECT_EQ(ib->getCount(), 6u);
    // Six indices of 4 bytes are set, but the byte size is a field of its own and is not worked
    // out from them.
    EXPECT_EQ(number("ib._bytes"), 0);

    // This accessor expects a wrapper object that carries the native format in _nativeObj, whereas
    // init takes the format itself.
    run("var vb = new gfx.VertexBuffer();"
        "var format = new gfx.VertexFormatNative([{name: 'a_uv', type: 5126, num: 2}]);"
        "vb._format = {_nativeObj: format}; vb._numVertices = 3;");
    auto* vb = nativeOf<VertexBuffer>("vb");
    EXPECT_EQ(vb->getFormat(), nativeOf<VertexFormat>("format"));
    EXPECT_EQ(vb->getCount(), 3u);
    log.clear();
    // Tries a wrapper around the wrong class and then a value that is no object; both must leave
    // the earlier format set.
    run("vb._format = {_nativeObj: new gfx.IndexBuffer()}; vb._format = 4;");
    EXPECT_EQ(vb->getFormat(), nativeOf<VertexFormat>("format"));
    EXPECT_NE(log.errorText.find("js_gfx_VertexBuffer_prop_setFormat : Error processing arguments"),
              std::string::npos);
}

// The address travels as a script number, a double, which is exact for integers up to 2^53, so
// converting it back gives the same pointer. The arguments passed to b.self are ignored.
TEST_F(GfxManual, SelfIsTheWholeAddress) {
    run("var a = new gfx.VertexBuffer(), b = new gfx.IndexBuffer();");
    EXPECT_EQ(number("a.self()"), number("a.self()"));
    EXPECT_EQ(static_cast<uintptr_t>(number("a.self()")), reinterpret_cast<uintptr_t>(nativeOf<VertexBuffer>("a")));
    EXPECT_EQ(static_cast<uintptr_t>(number("b.self(1, 2)")), reinterpret_cast<uintptr_t>(nativeOf<IndexBuffer>("b")));
}

// An unusable attachment does not make init fail. In `colors` it keeps its place as a null, so the
// attachments after it would not shift; as a stencil it becomes null.
TEST_F(GfxManual, FrameBufferInitSetsItsAttachments) {
    GFX_NEEDS_GL();
    run("var device = gfx.Device.getInstance(); var tex = new gfx.Texture2D();"
        "tex.init(device, {width: 8, height: 8, glFormat: 0x1908});"
        "var depth = gfx.RenderBuffer.create(device, 0x81A5, 8, 8);"
        "var fb = new gfx.FrameBuffer();");
    EXPECT_TRUE(run("fb.init(device, 8, 8, {colors: [tex, 7], depth: depth, stencil: 3})").toBoolean());
    auto* fb = nativeOf<FrameBuffer>("fb");
    ASSERT_EQ(fb->getColorBuffers().size(), 2u);
    EXPECT_EQ(fb->getColorBuffers()[0], nativeOf<Texture2D>("tex"));
    EXPECT_EQ(fb->getColorBuffers()[1], nullptr);
    EXPECT_EQ(fb->getDepthBuffer(), nativeOf<RenderTarget>("depth"));
    EXPECT_EQ(fb->getStencilBuffer(), nullptr);
    EXPECT_EQ(number("fb.getWidth()"), 8);

    log.clear();
    // Missing options do stop init: the width stays 0 and does not become the requested 4.
    run("var other = new gfx.FrameBuffer(); other.init(device, 4, 4, null);");
    EXPECT_NE(log.errorText.find("options argument isn't an object!"), std::string::npos) << log.errorText;
    EXPECT_EQ(number("other.getWidth()"), 0);
}

// A block is a header of eight 32-bit words followed by the pixel bytes at offset 32. Words 0 to 3
// hold x, y, width and height, and word 7 the announced number of pixel bytes, so one RGBA pixel
// makes a block of 36 bytes. The helper takes the announced number apart from the pixels so that a
// test can make the two disagree.
TEST_F(GfxManual, SubImageBlockIsCheckedAndUploaded) {
    GFX_NEEDS_GL();
    run("var device = gfx.Device.getInstance(); var tex = new gfx.Texture2D();"
        "tex.init(device, {width: 2, height: 2, glFormat: 0x1908, images: [new Uint8Array(16)]});"
        "function block(x, y, w, h, pixels, announced) {"
        "  var b = new Uint8Array(32 + pixels.length); var h32 = new Uint32Array(b.buffer, 0, 8);"
        "  h32[0] = x; h32[1] = y; h32[2] = w; h32[3] = h; h32[7] = announced; b.set(pixels, 32); return b; }"
        "tex.updateSubImageNative(block(1, 1, 1, 1, [10, 20, 30, 40], 4));");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    auto* tex = nativeOf<Texture2D>("tex");
    std::vector<uint8_t> pixels(16);
    glBindTexture(GL_TEXTURE_2D, tex->getHandle());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // In a 2 by 2 RGBA image the pixel at (1, 1) is the fourth, so it occupies bytes 12 to 15.
    // Byte 0 must still hold the zero from init.
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + 12, pixels.end()), (std::vector<uint8_t>{10, 20, 30, 40}));
    EXPECT_EQ(pixels[0], 0);

    // Refused in turn: 400 bytes announced with only 4 present, an array shorter than the 32-byte
    // header, and an object that is no typed array.
    const char* refused[] = {"tex.updateSubImageNative(block(0, 0, 1, 1, [1, 2, 3, 4], 400))",
                             "tex.updateSubImageNative(new Uint8Array(16))",
                             "tex.updateSubImageNative({})"};
    for (const char* call : refused) {
        log.clear();
        run(call);
        EXPECT_NE(log.errorText.find("Failed to invoke js_gfx_Texture2D_updateSubImage"), std::string::npos) << call;
    }
    // Reads through the binding made before the loop, so tex has to be still bound. Had the first
    // refused block been uploaded, byte 0 would now be 1.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    EXPECT_EQ(pixels[0], 0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// Checks the argument counts, argument classes and receiver of device members, then the calls that
// must pass without a word in the log.
TEST_F(GfxManual, DeviceMembersCheckCountsAndClasses) {
    GFX_NEEDS_GL();
    EXPECT_TRUE(run("var device = gfx.Device.getInstance(); device === gfx.Device.getInstance()").toBoolean());
    // A plain object and a native of another class are refused alike as an index buffer. The last
    // case calls draw on a receiver that has no native.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"device.setBlendColor(1, 2, 3)", "wrong number of arguments: 3\n"},
        {"device.setVertexBuffer(0)", "wrong number of arguments: 1, was expecting 3"},
        {"device.setIndexBuffer({})", "js_gfx_DeviceGraphics_setIndexBuffer : Error processing arguments"},
        {"device.setIndexBuffer(new gfx.VertexBuffer())",
         "js_gfx_DeviceGraphics_setIndexBuffer : Error processing arguments"},
        {"device.getCapacity(1)", "wrong number of arguments: 1, was expecting 0"},
        {"gfx.Device.prototype.draw.call({}, 0, 3)", "js_gfx_DeviceGraphics_draw : Invalid Native Object"},
    };
    for (const auto& c : cases) {
        log.clear();
        run(c.call);
        EXPECT_NE(log.errorText.find(c.message), std::string::npos) << c.call << "\n" << log.errorText;
    }
    log.clear();
    // null is a valid index buffer here, unlike the {} refused above, and setVertexBuffer accepts
    // two arguments although its message for one asks for three.
    run("device.setBlendColor(0x11223344); var ib = new gfx.IndexBuffer(); device.setIndexBuffer(ib);"
        "device.setIndexBuffer(null); device.setVertexBuffer(0, new gfx.VertexBuffer());");
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    // A single packed number reaches the pending state unchanged.
    EXPECT_EQ(DeviceGraphics::existingInstance()->getPendingState().blendColor, 0x11223344u);
    // getCapacity belongs to the instance and not to the class, and it returns undefined when
    // called correctly.
    EXPECT_TRUE(run("gfx.Device.getCapacity === undefined && device.getCapacity() === undefined").toBoolean());
    // Each create makes a new object, even for equal arguments, while getInstance above gives the
    // same one twice.
    EXPECT_FALSE(run("gfx.RenderBuffer.create(device, 0x81A5, 4, 4) === gfx.RenderBuffer.create(device, 0x81A5, 4, 4)")
                     .toBoolean());
}

} // namespace
} // namespace kestrel::test
