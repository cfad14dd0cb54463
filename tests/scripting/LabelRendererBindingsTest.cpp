// jsb.LabelRenderer from script: its members, init's two shared blocks and
// their defaults, the field descriptions, the component it keeps, and a render
// driven through the blocks that calls the node's setContentSize afterwards.
#include <gtest/gtest.h>

#include <string>

#include "EngineFixture.h"
#include "scripting/auto/EngineBindings.h"
#include "scripting/auto/RendererBindings.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "scripting/manual/EngineManualBindings.h"
#include "text/LabelLayout.h"
#include "text/LabelLayoutInfo.h"
#include "text/LabelRenderer.h"

namespace kestrel::test {
namespace {

// Absolute path to a font on the machine. The two tests that lay out real text need the file to
// exist there, and they compare the reported width with the layout's own measurement, not with a
// fixed number.
const std::string labelFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class LabelRendererBindingsTest : public KitEngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        JSBTypeRegistry::init();
        {
            se::ScopedHandleScope scope;
            registerEngineBindings(global());
            registerEngineManualBindings(global());
            registerRendererBindings(global());
        }
        // cfg and lay build a fresh DataView on every call from whatever label holds at that
        // moment. They therefore follow the new blocks after a second init and a label that a test
        // reassigns. Before the first init the properties are undefined and the DataView
        // constructor would throw, so a test calls init before using them.
        run("var label = new jsb.LabelRenderer();"
            "function cfg() { return new DataView(label._cfg); }"
            "function lay() { return new DataView(label._layout); }");
        // Drops anything logged during setup, so that error text checked later comes from the test
        // itself.
        log.clear();
    }
    std::string runText(const std::string& text) { return run(text).toString(); }
    // Looks the global label up again on each call and returns the native object behind it. The
    // cast is unchecked, so label must hold a bound LabelRenderer at that time. The pointer is
    // borrowed: no reference is taken here, and a test that outlives the script object has to add
    // its own.
    LabelRenderer* nativeLabel() {
        se::ScopedHandleScope scope;
        se::Value value = eval("label");
        return static_cast<LabelRenderer*>(value.toObject()->getPrivateData());
    }
};

TEST_F(LabelRendererBindingsTest, ClassHasItsMembersAndNoParent) {
    run("function functionsOf(o) { return Object.getOwnPropertyNames(o).filter("
        "function (n) { return n !== 'constructor' && typeof o[n] === 'function'; }); }");
    // Only own function properties are listed, so inherited ones would not show, and sorting keeps
    // the check independent of registration order.
    EXPECT_EQ(runText("functionsOf(jsb.LabelRenderer.prototype).sort().join(',')"),
              "bindNodeProxy,ctor,getJsComponent,init,render,setEffect,setJsComponent");
    EXPECT_TRUE(run("Object.getPrototypeOf(jsb.LabelRenderer.prototype) === Object.prototype").toBoolean());
    EXPECT_TRUE(run("label instanceof jsb.LabelRenderer").toBoolean());
    ASSERT_NE(nativeLabel(), nullptr);
    // The initial reference belongs to the script object.
    EXPECT_EQ(nativeLabel()->referenceCount(), 1);
}

TEST_F(LabelRendererBindingsTest, InitMakesBothBlocksWithTheirDefaultsAndBindsThem) {
    EXPECT_TRUE(run("label._cfg === undefined").toBoolean());
    EXPECT_TRUE(run("label.init({}) === undefined").toBoolean());
    // The first block is three 4-byte fields, 3 * 4 = 12 bytes: the flags at 0, then two floats at
    // 4 and 8.
    EXPECT_EQ(runText("[label._cfg.byteLength, label._layout.byteLength].join()"), "12,60");
    // The final true in each getter selects little-endian order. The flags start at -1, which as
    // an int32 has every bit set.
    EXPECT_EQ(runText("var c = cfg(); [c.getInt32(0, true), c.getFloat32(4, true), c.getFloat32(8, true)].join()"),
              "-1,20,0");
    // Bytes 20 and 24 hold the two anchors, 36 is the shadow blur just before shadowColor at 40,
    // and 56 and 57 are single-byte fields.
    EXPECT_EQ(runText("var l = lay(); [l.getFloat32(20, true), l.getFloat32(24, true), l.getInt32(36, true),"
                      " l.getInt8(56), l.getInt8(57)].join()"),
              "0.5,0.5,-1,1,1");
    // Adds up every byte outside the five defaults checked above. Unsigned bytes cannot cancel
    // each other out, so a sum of 0 means that each of them is 0.
    EXPECT_EQ(runText("var bytes = new Uint8Array(label._layout); var others = 0;"
                      "for (var i = 0; i < 60; ++i) if ((i < 20 || i >= 28) && (i < 36 || i >= 40) && i != 56 &&"
                      " i != 57) others += bytes[i]; String(others)"),
              "0");

    // Script writes reach the native block in place.
    run("cfg().setFloat32(4, 33, true); lay().setFloat32(12, 250, true);");
    LabelRenderer* renderer = nativeLabel();
    ASSERT_NE(renderer->getConfig(), nullptr);
    EXPECT_FLOAT_EQ(renderer->getConfig()->fontSize, 33);
    EXPECT_FLOAT_EQ(renderer->getLayoutInfo()->width, 250);

    // A second init makes new blocks with their defaults and rebinds the renderer.
    run("var first = label._cfg; label.init({});");
    // Reading 20 instead of the 33 written earlier shows that the new block starts from defaults
    // and carries nothing over.
    EXPECT_TRUE(run("first !== label._cfg && cfg().getFloat32(4, true) === 20").toBoolean());
    EXPECT_FLOAT_EQ(renderer->getConfig()->fontSize, 20);
    run("cfg().setFloat32(4, 41, true);");
    EXPECT_FLOAT_EQ(renderer->getConfig()->fontSize, 41);
}

TEST_F(LabelRendererBindingsTest, InitRefusesAnythingButOneObject) {
    // The value 30 marks this block. If a refused init had still replaced it, the size would read
    // the default 20.
    run("label.init({}); var kept = label._cfg; cfg().setFloat32(4, 30, true);");
    struct Case {
        const char* call;
        const char* countLine;
    };
    // The first case passes the right number of arguments but the wrong type. It falls through to
    // the same count message, which is why that message reads 1 where 1 was expected.
    for (const Case c : {Case{"label.init(5)", "wrong number of arguments: 1, was expecting 1"},
                         Case{"label.init({}, {})", "wrong number of arguments: 2, was expecting 1"},
                         Case{"label.init()", "wrong number of arguments: 0, was expecting 1"}}) {
        SCOPED_TRACE(c.call);
        log.clear();
        EXPECT_TRUE(run(std::string(c.call) + " === undefined").toBoolean());
        EXPECT_NE(log.errorText.find(c.countLine), std::string::npos) << log.errorText;
        EXPECT_NE(log.errorText.find("Failed to invoke js_engine_LabelRenderer_init"), std::string::npos);
        EXPECT_TRUE(run("label._cfg === kept && cfg().getFloat32(4, true) === 30").toBoolean());
    }
    log.clear();
    // An object made this way inherits the methods but has no native object behind it, so the call
    // must fail before it touches one.
    run("var bare = Object.create(jsb.LabelRenderer.prototype); bare.init({});");
    EXPECT_NE(log.errorText.find("js_engine_LabelRenderer_init : Invalid Native Object"), std::string::npos)
        << log.errorText;
}

TEST_F(LabelRendererBindingsTest, FieldDescriptionsMatchTheNativeBlocks) {
    EXPECT_TRUE(run("jsb.__isLittleEndian__ === true").toBoolean());
    EXPECT_EQ(runText("Object.keys(jsb.LabelRenderer._cfgFields).join()"), "updateFlags,fontSize,fontSizeRetina");
    EXPECT_EQ(runText("JSON.stringify(jsb.LabelRenderer._layoutFields.shadowColor)"),
              "{\"type\":\"Color4B\",\"offset\":40,\"size\":4}");
    // Object.keys returns these names in insertion order, so the comparison pins the order of the
    // descriptions as well as the names.
    EXPECT_EQ(runText("Object.keys(jsb.LabelRenderer._layoutFields).join()"),
              "lineHeight,outlineSize,spaceX,width,height,anchorX,anchorY,shadowX,shadowY,shadowBlur,shadowColor,"
              "color,outlineColor,wrap,bold,italic,underline,valign,halign,overflow");

    // Writing every layout field where the description says lands on the native field of that name.
    run("label.init({}); var fields = jsb.LabelRenderer._layoutFields; var l = lay();"
        "function put(name, value) { var f = fields[name];"
        "  if (f.type === 'float') l.setFloat32(f.offset, value, true);"
        "  else if (f.type === 'int32') l.setInt32(f.offset, value, true);"
        "  else if (f.type === 'Color4B') l.setUint8(f.offset + 2, value);"
        "  else l.setInt8(f.offset, value); }"
        "put('lineHeight', 31); put('spaceX', 2.5); put('shadowY', -4); put('shadowBlur', 3);"
        "put('outlineColor', 77); put('underline', 1); put('overflow', 2);"
        "cfg().setFloat32(jsb.LabelRenderer._cfgFields.fontSizeRetina.offset, 40, true);");
    const LabelLayoutInfo* info = nativeLabel()->getLayoutInfo();
    EXPECT_FLOAT_EQ(info->lineHeight, 31);
    EXPECT_FLOAT_EQ(info->spaceX, 2.5f);
    EXPECT_FLOAT_EQ(info->shadowY, -4);
    EXPECT_EQ(info->shadowBlur, 3);
    EXPECT_EQ(info->outlineColor.b, 77);
    EXPECT_TRUE(info->underline);
    EXPECT_EQ(info->overflow, 2);
    EXPECT_FLOAT_EQ(nativeLabel()->getConfig()->fontSizeRetina, 40);
}

TEST_F(LabelRendererBindingsTest, ComponentIsKeptAsItself) {
    run("var component = { name: 'c' };");
    EXPECT_TRUE(run("label.getJsComponent() === null").toBoolean());
    run("label.setJsComponent(component);");
    EXPECT_TRUE(run("label.getJsComponent() === component").toBoolean());
    run("label.setJsComponent(null);");
    EXPECT_TRUE(run("label.getJsComponent() === null").toBoolean());
    // The component was null just before, so finding it again shows that init stores its argument.
    run("label.init(component);");
    EXPECT_TRUE(run("label.getJsComponent() === component").toBoolean());

    log.clear();
    // A number is refused and leaves the stored component alone, whereas null above was accepted
    // and cleared it.
    run("label.setJsComponent(5);");
    EXPECT_NE(log.errorText.find("js_engine_LabelRenderer_setJsComponent : Error processing arguments"),
              std::string::npos)
        << log.errorText;
    EXPECT_TRUE(run("label.getJsComponent() === component").toBoolean());
}

TEST_F(LabelRendererBindingsTest, RenderReadsTheTextAndCallsSetContentSizeAfterwards) {
    // Each setContentSize call records the width, the height and the flags as they stand during
    // the call, which reveals whether render clears the flags before or after it. Offset 0 of the
    // layout block is the line height, set to 24 here.
    run("var sizes = [];"
        "var component = { node: { setContentSize: function (w, h) {"
        "  sizes.push([w, h, cfg().getInt32(0, true)]); } } };"
        "label.init(component); lay().setFloat32(0, 24, true);"
        "label.string = 'abc\\nde'; label.fontPath = '" + labelFont + "';");
    // Without an effect nothing happens.
    run("label.render();");
    EXPECT_EQ(run("cfg().getInt32(0, true)").toInt32(), -1);
    EXPECT_EQ(nativeLabel()->getLayout(), nullptr);

    run("label.setEffect(new renderer.EffectVariant()); label.render();");
    EXPECT_EQ(run("cfg().getInt32(0, true)").toInt32(), 0);
    ASSERT_NE(nativeLabel()->getLayout(), nullptr);
    const float widest = nativeLabel()->getLayout()->getMaxLineWidth();
    EXPECT_GT(widest, 0);
    // Overflow 0: the widest line and two lines; the flags were already cleared.
    ASSERT_EQ(run("sizes.length").toInt32(), 1);
    EXPECT_FLOAT_EQ(run("sizes[0][0]").toFloat(), widest);
    // Two lines of 24 give a height of 48, and the 0 is the flags value seen from inside the
    // callback.
    EXPECT_EQ(runText("sizes[0].slice(1).join()"), "48,0");

    // A text change raised through bit 0 is laid out with the same layout.
    LabelLayout* layout = nativeLabel()->getLayout();
    // One line this time, so the recorded height is 1 * 24 = 24.
    run("label.string = 'a'; cfg().setInt32(0, 1, true); label.render();");
    EXPECT_EQ(nativeLabel()->getLayout(), layout);
    EXPECT_EQ(layout->getLines().size(), 1u);
    EXPECT_EQ(runText("sizes[1].slice(1).join()"), "24,0");

    // A missing or non-string property reads as empty or as its text.
    run("delete label.string; cfg().setInt32(0, 1, true); label.render();");
    // With no text, render leaves the flags as they were. The change stays pending, so the next
    // render picks up the new string without bit 0 being raised again.
    EXPECT_EQ(run("cfg().getInt32(0, true)").toInt32(), 1);
    run("label.string = 42; label.render();");
    // The number 42 is read as the text "42", two characters and so two quads.
    EXPECT_EQ(layout->getLines()[0].quads.size(), 2u);
}

// Render reads the label's text and font from its script object, which can
// run script: a getter that re-initialises the label (new blocks, the layout
// dropped) at any of those reads leaves render to lay out the text it read
// with the new blocks, never with the layout it dropped.
TEST_F(LabelRendererBindingsTest, RenderSurvivesAReinitialisationFromInsideItsReads) {
    for (const char* property : {"string", "fontPath"}) {
        // Selects which read of the property triggers init. If render reads it fewer times than
        // this, the getter never re-initialises and the checks hold as for a plain render.
        for (int read = 1; read <= 3; ++read) {
            SCOPED_TRACE(std::string(property) + " read " + std::to_string(read));
            // Every case starts from a new label, because the accessor defined below would
            // otherwise stay on the object for the next one.
            run("label = new jsb.LabelRenderer(); var component = { node: { setContentSize: function () {} } };"
                "label.init(component); lay().setFloat32(0, 24, true); label.setEffect(new renderer.EffectVariant());"
                "label.string = 'abc'; label.fontPath = '" + labelFont + "'; label.render();"
                // A text change for the next render, raised through bit 0.
                "cfg().setInt32(0, 1, true);");
            // The first render must have made a layout, or the re-initialisation would have
            // nothing to drop.
            ASSERT_NE(nativeLabel()->getLayout(), nullptr);
            // The font path is copied into values before the property becomes an accessor, so the
            // getter returns stored data and does not call itself. When fontPath is the trapped
            // property, string is still plain and is assigned 'de' directly; otherwise the getter
            // supplies it.
            run(std::string("var reads = 0, values = { string: 'de', fontPath: label.fontPath };"
                            "Object.defineProperty(label, '") + property + "', { configurable: true, get: function () {"
                "  if (++reads === " + std::to_string(read) + ") label.init(component);"
                "  return values['" + property + "']; } });"
                "if ('" + property + "' === 'fontPath') label.string = 'de';"
                "label.render();");
            EXPECT_TRUE(log.errorText.empty()) << log.errorText;
            ASSERT_NE(nativeLabel()->getLayout(), nullptr);
            EXPECT_EQ(nativeLabel()->getLayout()->getLines().size(), 1u);
            // The earlier text 'abc' would have given three quads, so two shows that the text just
            // read was used.
            EXPECT_EQ(nativeLabel()->getLayout()->getLines()[0].quads.size(), 2u) << "the text read: 'de'";
            EXPECT_EQ(run("cfg().getInt32(0, true)").toInt32(), 0) << "the new block's flags are cleared";
        }
    }
}

TEST_F(LabelRendererBindingsTest, BlocksOutliveTheScriptObjectWhileTheNativeIsHeld) {
    run("label.init({}); cfg().setFloat32(4, 27, true);");
    LabelRenderer* renderer = nativeLabel();
    // Keeps the native object alive once the script object's own reference goes. It is balanced by
    // dropReference at the end of the test.
    renderer->addReference();
    // The pointer had to be fetched before this, since nativeLabel reads the global that is
    // cleared here.
    run("label = null; cfg = null; lay = null;");
    for (int i = 0; i < 3; ++i) engine->collectGarbage();
    // The script object went; the blocks are still the renderer's to read.
    EXPECT_EQ(se::Object::findObjectByNativePointer(renderer), nullptr);
    EXPECT_FLOAT_EQ(renderer->getConfig()->fontSize, 27);
    EXPECT_FLOAT_EQ(renderer->getLayoutInfo()->anchorX, 0.5f);
    // Render finds no script object to read: nothing happens.
    renderer->render();
    // The flags still hold the -1 from init; a render that goes through would have cleared them to
    // 0.
    EXPECT_EQ(renderer->getConfig()->updateFlags, -1);
    // Gives back the reference taken above, so renderer must not be used after this.
    renderer->dropReference();
}

} // namespace
} // namespace kestrel::test
