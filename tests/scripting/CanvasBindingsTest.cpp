// The canvas classes of "jsb" seen from script: their members, drawing with
// the pixels handed back to script (checked against the native canvas doing
// the same), the buffer-updated callback, argument counts and accessors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CanvasScriptSupport.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/JSBTypeRegistry.h"
#include "text/CanvasGradient.h"

namespace kestrel::test {
namespace {

using CanvasBindings = CanvasScriptTest;

// Drives the canvas classes through script run in a test engine and compares the results with a
// native canvas given the same calls, or with literal bytes and log text. Script globals such as
// ctx and got live on between run calls of one test, so a later step builds on what an earlier one
// left. Pixels reach script through the buffer-updated callback, which has to be set before the
// drawing that is to be seen. Expected errors are matched against the whole log, so a test that
// goes through several failures clears it before each. The lifetime tests compare counts of native
// and script objects before and after collection.
TEST_F(CanvasBindings, ClassesCarryTheirMembersInRegistrationOrder) {
    // Property names come back in the order of their creation, so the joined text also pins the
    // order of registration. The last two names stand at the end because the fixture adds the
    // manual members after the class itself; constructor is filtered out.
    EXPECT_EQ(run("Object.getOwnPropertyNames(jsb.CanvasRenderingContext2D.prototype)"
                  ".filter(function (n) { return n !== 'constructor'; }).join(',')")
                  .toString(),
              "restore,moveTo,lineTo,setPremultiply,setTransform,stroke,measureText,fill,_fillImageData,scale,"
              "clearRect,transform,fillText,strokeText,save,fillRect,rotate,beginPath,rect,translate,"
              "createLinearGradient,closePath,_width,_height,lineWidth,lineJoin,lineCap,font,textAlign,"
              "textBaseline,fillStyle,strokeStyle,globalCompositeOperation,_setCanvasBufferUpdatedCallback,"
              "_setPremultiply");
    EXPECT_EQ(run("Object.getOwnPropertyNames(jsb.CanvasGradient.prototype).sort().join(',')").toString(),
              "addColorStop,constructor");
    EXPECT_EQ(bound_kestrel_CanvasRenderingContext2D_proto, bound_kestrel_CanvasRenderingContext2D_class->getProto());
    // The lookup is given a null pointer, so it has only the static type to go by.
    EXPECT_EQ(findScriptClass<kestrel::CanvasRenderingContext2D>(nullptr), bound_kestrel_CanvasRenderingContext2D_class);
    EXPECT_EQ(findScriptClass<kestrel::CanvasGradient>(nullptr), bound_kestrel_CanvasGradient_class);
}

TEST_F(CanvasBindings, ScriptGetsThePixelsTheNativeCanvasDraws) {
    // The script makes three reporting calls, fillRect, stroke and fillText, then a clearRect. The
    // native canvas below repeats them in the same order, since the overlapping shapes blend into
    // each other.
    run("var got = null, reports = 0;"
        "var ctx = new jsb.CanvasRenderingContext2D(40, 30);"
        "ctx._setCanvasBufferUpdatedCallback(function (buffer) { got = buffer; reports++; });"
        "ctx.fillStyle = 'rgba(200, 40, 10, 0.5)'; ctx.fillRect(2, 3, 10, 6);"
        "ctx.strokeStyle = '#00ff00'; ctx.lineWidth = 2;"
        "ctx.beginPath(); ctx.moveTo(1, 20); ctx.lineTo(35, 25); ctx.stroke();"
        "ctx.font = '14px sans-serif'; ctx.fillStyle = '#ffffff'; ctx.fillText('Hi', 15, 14);"
        "ctx.clearRect(4, 4, 3, 3);");
    kestrel::CanvasRenderingContext2D native(40, 30);
    native.set_fillStyle("rgba(200, 40, 10, 0.5)");
    native.fillRect(2, 3, 10, 6);
    native.set_strokeStyle("#00ff00");
    native.set_lineWidth(2);
    native.beginPath();
    native.moveTo(1, 20);
    native.lineTo(35, 25);
    native.stroke();
    native.set_font("14px sans-serif");
    native.set_fillStyle("#ffffff");
    native.fillText("Hi", 15, 14);
    // clearRect does not report, but what script last got views the canvas's
    // pixels in place, so it shows the clear too.
    EXPECT_EQ(run("reports").toInt32(), 3);
    native.clearRect(4, 4, 3, 3);
    EXPECT_EQ(bytesOf("got"), bytesOf(native));
    // An empty rectangle changes no pixel but still reports, so got is now a newly handed array
    // and has to match the native pixels as well.
    run("ctx.fillRect(0, 0, 0, 0);");
    EXPECT_EQ(bytesOf("got"), bytesOf(native));
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(CanvasBindings, FillTextTakesThreeOrFourArguments) {
    run("var got = null; var ctx = new jsb.CanvasRenderingContext2D(30, 20);"
        "ctx._setCanvasBufferUpdatedCallback(function (b) { got = b; });"
        "ctx.fillStyle = '#fff'; ctx.fillText('a', 1, 12);");
    kestrel::CanvasRenderingContext2D native(30, 20);
    native.set_fillStyle("#fff");
    // Leaving out the fourth argument in script has to give the same pixels as a native maximum
    // width of -1.
    native.fillText("a", 1, 12, -1.0f);
    EXPECT_EQ(bytesOf("got"), bytesOf(native));
    // Here the limit of 4 is passed on. The text lands on top of the first drawing on both sides,
    // so the whole history of the two canvases has to agree.
    run("ctx.fillText('wide text', 0, 12, 4);");
    native.fillText("wide text", 0, 12, 4);
    EXPECT_EQ(bytesOf("got"), bytesOf(native));
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;

    const struct {
        const char* call;
        const char* name;
        // The tail of the message: the count given, then the count the binding names. For fillText
        // that is 4, although 3 arguments are accepted too.
        const char* counts;
    } cases[] = {
        {"ctx.fillText('a', 1)", "fillText", "2, was expecting 4"},
        {"ctx.fillText('a', 1, 2, 3, 4)", "fillText", "5, was expecting 4"},
        {"ctx.strokeText()", "strokeText", "0, was expecting 4"},
        {"ctx.save(1)", "save", "1, was expecting 0"},
        {"ctx.beginPath(1, 2)", "beginPath", "2, was expecting 0"},
        {"ctx.moveTo(1)", "moveTo", "1, was expecting 2"},
    };
    for (const auto& each : cases) {
        log.clear();
        // Reset before each case, so that a fillText that drew in spite of its wrong count would
        // show up as a non-null got.
        run("got = null;");
        EXPECT_TRUE(run(std::string(each.call) + " === undefined").toBoolean()) << each.call;
        EXPECT_TRUE(run("got === null").toBoolean()) << each.call;
        expectReport({std::string("[ERROR] (%, @): wrong number of arguments: ") + each.counts + "\n",
                      std::string("[ERROR] Failed to invoke js_engine_CanvasRenderingContext2D_") + each.name +
                          ", location: %:@\n"});
    }
}

TEST_F(CanvasBindings, ArgumentsThatAreNoNumbersAreRefused) {
    run("var reports = 0; var ctx = new jsb.CanvasRenderingContext2D(4, 4);"
        "ctx._setCanvasBufferUpdatedCallback(function () { reports++; });");
    // The text 'x' is not turned into a number: the call gives undefined, and the untouched
    // counter shows that no drawing was reported.
    EXPECT_TRUE(run("ctx.fillRect(0, 'x', 1, 1) === undefined && reports === 0").toBoolean());
    // The second entry has no line break. expectReport joins the entries end to end, so the third
    // follows it directly in the log.
    expectReport({"jsb: ERROR: File %: Line: @, Function: js_engine_CanvasRenderingContext2D_fillRect\n",
                  "js_engine_CanvasRenderingContext2D_fillRect : Error processing arguments",
                  "[ERROR] Failed to invoke js_engine_CanvasRenderingContext2D_fillRect, location: %:@\n"});
}

TEST_F(CanvasBindings, MeasureTextGivesTheNativeSize) {
    run("var ctx = new jsb.CanvasRenderingContext2D(4, 4); ctx.font = '20px sans-serif';"
        "var size = ctx.measureText('Kestrel');");
    kestrel::CanvasRenderingContext2D native(4, 4);
    native.set_font("20px sans-serif");
    const kestrel::Size expected = native.measureText("Kestrel");
    // Without this, a measurement that failed on both sides would compare 0 with 0 and pass.
    ASSERT_GT(expected.width, 0.0f);
    EXPECT_FLOAT_EQ(run("size.width").toFloat(), expected.width);
    EXPECT_FLOAT_EQ(run("size.height").toFloat(), expected.height);
}

TEST_F(CanvasBindings, GradientsAreNeverMadeButCanBeConstructed) {
    // The result is null rather than undefined, and the log check at the end shows that this does
    // not count as an error.
    EXPECT_TRUE(run("new jsb.CanvasRenderingContext2D(4, 4).createLinearGradient(0, 0, 10, 0) === null").toBoolean());
    EXPECT_TRUE(run("var g = new jsb.CanvasGradient(); g.addColorStop(0.5, '#fff') === undefined && "
                    "g instanceof jsb.CanvasGradient")
                    .toBoolean());
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(CanvasBindings, BufferCallbackReportsTheWholeBufferOncePerDrawing) {
    run("var calls = []; var ctx = new jsb.CanvasRenderingContext2D(3, 2);"
        "ctx._setCanvasBufferUpdatedCallback(function (b) { calls.push(this === ctx ? b : 'wrong this'); });"
        "ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 1, 1);");
    EXPECT_EQ(run("calls.length").toInt32(), 1);
    // Four bytes per pixel: 3 * 2 * 4 = 24, the full canvas, although only one pixel was drawn.
    EXPECT_TRUE(run("calls[0] instanceof Uint8Array && calls[0].length === 3 * 2 * 4").toBoolean());
    // The first eight bytes are two pixels: the opaque red one just filled and its untouched,
    // fully transparent neighbour.
    EXPECT_EQ(run("Array.prototype.slice.call(calls[0], 0, 8).join(',')").toString(), "255,0,0,255,0,0,0,0");

    // A new size is reported at the assignment, cleared; the next drawing once more.
    run("var beforeResize = calls[0]; calls = []; ctx._width = 5;");
    EXPECT_TRUE(run("calls.length === 1 && calls[0].length === 5 * 2 * 4 && "
                    "Array.prototype.every.call(calls[0], function (v) { return v === 0; })")
                    .toBoolean());
    // No colour is set again after the resize, yet the checks below find red: the new size clears
    // the pixels but leaves the fill style.
    run("ctx.fillRect(0, 0, 1, 1);");
    // One report came from assigning the width and one from this drawing.
    EXPECT_EQ(run("calls.length").toInt32(), 2);
    // Each report is a new array over the canvas's pixels, not a copy: the
    // report of the resize shows the drawing made after it.
    EXPECT_TRUE(run("calls[0] !== calls[1] && calls[0][0] === 255 && calls[1][0] === 255").toBoolean());
    // A resize gives a new buffer; an array of the old one keeps its pixels.
    run("ctx.fillStyle = '#00ff00'; ctx.fillRect(0, 0, 1, 1);");
    // calls[2] is the report of the green drawing. Its green byte is 255 in the new buffer, while
    // the array from before the resize keeps its 24 bytes and its red first pixel.
    EXPECT_TRUE(run("calls[2][1] === 255 && beforeResize.length === 3 * 2 * 4 && "
                    "Array.prototype.slice.call(beforeResize, 0, 8).join(',') === '255,0,0,255,0,0,0,0'")
                    .toBoolean());
}

TEST_F(CanvasBindings, AnEmptyCanvasReportsNull) {
    // A width of 0 leaves no pixels to view, but both drawing calls still report.
    run("var calls = []; var ctx = new jsb.CanvasRenderingContext2D(0, 5);"
        "ctx._setCanvasBufferUpdatedCallback(function (b) { calls.push(b); });"
        "ctx.fillRect(0, 0, 1, 1); ctx.fillText('x', 0, 0);");
    // join writes null as empty text, so two reports give "2:" and a single comma. An undefined
    // value would look the same, hence the strict comparison that follows.
    EXPECT_EQ(run("calls.length + ':' + calls.join(',')").toString(), "2:,");
    EXPECT_TRUE(run("calls[0] === null && calls[1] === null").toBoolean());
}

TEST_F(CanvasBindings, AnythingButAFunctionClearsTheCallback) {
    run("var calls = 0; var ctx = new jsb.CanvasRenderingContext2D(2, 2);"
        "var f = function () { calls++; };");
    // Each round sets f again, draws once with it, clears it with one of the values and draws once
    // more. Only the first drawing may count, so four rounds give 4 calls; a value that failed to
    // clear would raise the total.
    for (const char* value : {"null", "5", "{}", "'f'"}) {
        run("ctx._setCanvasBufferUpdatedCallback(f); ctx.fillRect(0, 0, 1, 1);");
        EXPECT_TRUE(run(std::string("ctx._setCanvasBufferUpdatedCallback(") + value + ") === undefined").toBoolean());
        run("ctx.fillRect(0, 0, 1, 1);");
    }
    EXPECT_EQ(run("calls").toInt32(), 4);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
    // Leaving the argument out is different from passing null: it is reported as a wrong count,
    // not taken as a request to clear.
    EXPECT_TRUE(run("ctx._setCanvasBufferUpdatedCallback() === undefined").toBoolean());
    expectReport({"[ERROR] (%, @): wrong number of arguments: 0, was expecting 1\n",
                  "[ERROR] Failed to invoke js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback, "
                  "location: %:@\n"});
}

TEST_F(CanvasBindings, TheFunctionIsAttachedToTheCanvasObject) {
    run("var ctx = new jsb.CanvasRenderingContext2D(2, 2); var f = function () {};"
        "ctx._setCanvasBufferUpdatedCallback(f);");
    // The list is filled by the fixture's registerNativeRef, which pushes the target onto its
    // owner. One entry identical to f means the binding registered the function itself, once.
    EXPECT_TRUE(run("ctx.__nativeRefs.length === 1 && ctx.__nativeRefs[0] === f").toBoolean());
    // Held by nothing else, the function lives as long as the canvas.
    run("var hits = 0; (function () { ctx._setCanvasBufferUpdatedCallback(function () { hits++; }); })();");
    engine->collectGarbage();
    engine->collectGarbage();
    EXPECT_EQ(run("ctx.fillRect(0, 0, 1, 1); hits").toInt32(), 1);
}

TEST_F(CanvasBindings, ACanvasWithACallbackIsStillCollected) {
    // The map may already hold other objects, so the test compares with this starting size instead
    // of zero.
    const size_t before = se::ScriptOwnedNativePtrMap::size();
    // The canvas is local to a function that returns, so no script variable holds it afterwards.
    // It has also drawn once, so a reported array existed as well and must not pin the canvas.
    run("(function () { var dropped = new jsb.CanvasRenderingContext2D(2, 2);"
        "  dropped._setCanvasBufferUpdatedCallback(function () {}); dropped.fillRect(0, 0, 1, 1); })();");
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::size(), before + 1);
    // Collection may need several passes before the weak callback has run.
    for (int pass = 0; pass < 10 && se::ScriptOwnedNativePtrMap::size() != before; ++pass) engine->collectGarbage();
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::size(), before);
}

TEST_F(CanvasBindings, AReportedArrayOutlivesItsCanvas) {
    // The array views the canvas's pixels in place: it must keep them alive
    // once the canvas is collected.
    const size_t before = se::ScriptOwnedNativePtrMap::size();
    // Only the array leaves the function, through the global kept; the canvas itself becomes
    // unreachable when the function returns.
    run("var kept = null; (function () { var c = new jsb.CanvasRenderingContext2D(2, 1);"
        "  c.fillStyle = '#0000ff'; c._setCanvasBufferUpdatedCallback(function (b) { kept = b; });"
        "  c.fillRect(0, 0, 1, 1); })();");
    for (int pass = 0; pass < 10 && se::ScriptOwnedNativePtrMap::size() != before; ++pass) engine->collectGarbage();
    // Stops the test here if the canvas is still there, because the read below would then prove
    // nothing about the array's own hold on the pixels.
    ASSERT_EQ(se::ScriptOwnedNativePtrMap::size(), before);
    // Writes to the memory once and then reads all 8 bytes of the 2 by 1 canvas: an opaque blue
    // pixel and a clear one.
    EXPECT_EQ(run("kept[0] = kept[0]; Array.prototype.join.call(kept, ',')").toString(), "0,0,255,255,0,0,0,0");
}

TEST_F(CanvasBindings, CanvasesAndTheirCallbacksGoTogetherInOneCollection) {
    // Each canvas's finalizer releases its callback's script object while V8
    // still has that object's weak callback pending in the same collection.
    const size_t before = se::ScriptOwnedNativePtrMap::size();
    // Counts the script object wrappers too, so a callback or array wrapper left behind is noticed
    // even when all native canvases are gone.
    const int64_t objectsBefore = se::Object::liveObjectCount();
    run("(function () { for (var i = 0; i < 8; i++) {"
        "  var dropped = new jsb.CanvasRenderingContext2D(2, 2);"
        "  dropped._setCanvasBufferUpdatedCallback(function () {}); dropped.fillRect(0, 0, 1, 1); } })();");
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::size(), before + 8);
    // Two passes have to be enough here, unlike the loops of up to ten above: the counts are
    // compared straight afterwards.
    engine->collectGarbage();
    engine->collectGarbage();
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::size(), before);
    EXPECT_EQ(se::Object::liveObjectCount(), objectsBefore);
    // The engine goes on working after the collection.
    EXPECT_EQ(run("var c = new jsb.CanvasRenderingContext2D(2, 2), n = 0;"
                  "c._setCanvasBufferUpdatedCallback(function () { n++; }); c.fillRect(0, 0, 1, 1); n")
                  .toInt32(),
              1);
}

TEST_F(CanvasBindings, AThrowingFunctionDoesNotStopTheDrawing) {
    // The engine keeps script exceptions pending: the drawing call's script sees it.
    run("var ctx = new jsb.CanvasRenderingContext2D(2, 2); ctx.fillStyle = '#0000ff'; var caught = '';"
        "ctx._setCanvasBufferUpdatedCallback(function () { throw new Error('from callback'); });"
        "try { ctx.fillRect(0, 0, 2, 2); } catch (e) { caught = e.message; }");
    // The exception passes through the native drawing call and can be caught by the script around
    // fillRect; it is also written to the log.
    EXPECT_EQ(run("caught").toString(), "from callback");
    EXPECT_NE(log.errorText.find("Invoking function"), std::string::npos) << log.errorText;
    // An empty rectangle draws nothing itself, so what it reports are the pixels left by the fill
    // whose callback threw.
    run("var got = null; ctx._setCanvasBufferUpdatedCallback(function (b) { got = b; }); ctx.fillRect(0, 0, 0, 0);");
    // All four pixels of the 2 by 2 canvas are opaque blue, so the fill was complete in spite of
    // the exception.
    EXPECT_EQ(run("Array.prototype.join.call(got, ',')").toString(), "0,0,255,255,0,0,255,255,0,0,255,255,0,0,255,255");
}

TEST_F(CanvasBindings, TheFunctionMayDrawAgainAndReplaceItself) {
    // The running function replaces itself and then draws, so it must stay alive until it returns
    // although the canvas no longer has it as its callback.
    run("var order = []; var ctx = new jsb.CanvasRenderingContext2D(2, 2);"
        "ctx._setCanvasBufferUpdatedCallback(function () {"
        "  order.push('first');"
        "  ctx._setCanvasBufferUpdatedCallback(function () { order.push('second'); });"
        "  ctx.fillRect(0, 0, 1, 1);"
        "  order.push('first done');"
        "});"
        "ctx.fillRect(0, 0, 1, 1); ctx.fillRect(0, 0, 1, 1);");
    // The first fillRect logs 'first'; the nested one already reaches the replacement and logs
    // 'second' before 'first done'. The last fillRect calls the replacement again.
    EXPECT_EQ(run("order.join(',')").toString(), "first,second,first done,second");
}

TEST_F(CanvasBindings, AccessorsReadWhatTheCanvasHolds) {
    run("var ctx = new jsb.CanvasRenderingContext2D(7, 9);");
    const struct {
        const char* property;
        const char* initial;
        // This is script source, so text carries its own quotes, while the initial and read-back
        // columns hold the bare result.
        const char* assigned;
        // Size, line width and font return what was assigned. The rows from lineJoin on still read
        // their initial value after an assignment, which is accepted without an error. For the two
        // colour styles the getter therefore does not tell which colour is painted: the pixel
        // tests above draw with assigned ones.
        const char* readBack;
    } cases[] = {
        {"_width", "7", "12", "12"},
        {"_height", "9", "3", "3"},
        {"lineWidth", "1", "2.5", "2.5"},
        {"font", "10px sans-serif", "'bold 20px serif'", "bold 20px serif"},
        {"lineJoin", "miter", "'round'", "miter"},
        {"lineCap", "butt", "'round'", "butt"},
        {"textAlign", "start", "'center'", "start"},
        {"textBaseline", "alphabetic", "'top'", "alphabetic"},
        {"fillStyle", "#000", "'#fff'", "#000"},
        {"strokeStyle", "#000", "'#fff'", "#000"},
        {"globalCompositeOperation", "source-over", "'copy'", "source-over"},
    };
    for (const auto& each : cases) {
        // String() brings numbers and text to one form, so that a single table can serve both
        // kinds of property.
        const std::string read = std::string("String(ctx.") + each.property + ")";
        EXPECT_EQ(run(read).toString(), each.initial) << each.property;
        run(std::string("ctx.") + each.property + " = " + each.assigned + ";");
        EXPECT_EQ(run(read).toString(), each.readBack) << each.property;
    }
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(CanvasBindings, ANumberPropertyRefusesText) {
    run("var ctx = new jsb.CanvasRenderingContext2D(2, 2); ctx.lineWidth = 'wide';");
    expectReport({"jsb: ERROR: File %: Line: @, Function: js_cls_set_lineWidth\n",
                  "js_cls_set_lineWidth : Error processing arguments",
                  "[ERROR] Failed to invoke js_cls_set_lineWidth, location: %:@\n"});
    // The refused assignment leaves the initial width of 1 in place.
    EXPECT_EQ(run("ctx.lineWidth").toInt32(), 1);
}

TEST_F(CanvasBindings, ContextWithoutNativeReportsOnEveryMember) {
    // One argument is not enough for the constructor. The failure is logged but not thrown, so
    // script still gets an object, only without a native canvas behind it.
    run("var broken = new jsb.CanvasRenderingContext2D(5);");
    expectReport({"jsb: ERROR: File %: Line: @, Function: js_engine_CanvasRenderingContext2D_constructor\n",
                  "js_engine_CanvasRenderingContext2D_constructor : Error processing arguments",
                  "[ERROR] Failed to invoke js_engine_CanvasRenderingContext2D_constructor, location: %:@\n"});
    const struct {
        const char* use;
        const char* name;
    } cases[] = {
        {"broken.fillRect(0, 0, 1, 1)", "js_engine_CanvasRenderingContext2D_fillRect"},
        {"broken._setCanvasBufferUpdatedCallback(function () {})",
         "js_CanvasRenderingContext2D_setCanvasBufferUpdatedCallback"},
        {"broken._setPremultiply(true)", "js_CanvasRenderingContext2D_setPremultiply"},
        {"broken.font", "js_cls_get_font"},
        {"broken.font = '1px a'", "js_cls_set_font"},
        {"Object.create(jsb.CanvasRenderingContext2D.prototype)._width", "js_cls_get__width"},
    };
    for (const auto& each : cases) {
        // expectReport matches the whole log, so the messages of the previous case have to go
        // first.
        log.clear();
        run(std::string("var result = ") + each.use + ";");
        // Text is allowed because an assignment such as broken.font = '1px a' evaluates to its
        // right-hand side, whatever the setter did.
        EXPECT_TRUE(run("result === undefined || typeof result === 'string' || typeof result === 'function'")
                        .toBoolean());
        expectReport({std::string("jsb: ERROR: File %: Line: @, Function: ") + each.name + "\n",
                      std::string(each.name) + " : Invalid Native Object",
                      std::string("[ERROR] Failed to invoke ") + each.name + ", location: %:@\n"});
    }
    EXPECT_TRUE(run("broken.font === undefined").toBoolean());
}

TEST_F(CanvasBindings, BothPremultiplyFunctionsReachTheCanvas) {
    // Half-transparent white text: premultiplied, colour bytes equal the alpha.
    const auto drawn = [&](const char* call) {
        run(std::string("var got = null; var ctx = new jsb.CanvasRenderingContext2D(30, 20);"
                        "ctx._setCanvasBufferUpdatedCallback(function (b) { got = b; });") +
            call + "; ctx.fillStyle = 'rgba(255, 255, 255, 0.5)'; ctx.fillText('W', 2, 15);");
        return bytesOf("got");
    };
    // Both values are tried, since one of them alone might equal the default, and a function that
    // did nothing would then pass.
    for (const bool flag : {true, false}) {
        kestrel::CanvasRenderingContext2D native(30, 20);
        native.setPremultiply(flag);
        native.set_fillStyle("rgba(255, 255, 255, 0.5)");
        native.fillText("W", 2, 15);
        const std::string word = flag ? "true" : "false";
        EXPECT_EQ(drawn(("ctx.setPremultiply(" + word + ")").c_str()), bytesOf(native)) << word;
        EXPECT_EQ(drawn(("ctx._setPremultiply(" + word + ")").c_str()), bytesOf(native)) << word;
    }
    log.clear();
    run("ctx._setPremultiply();");
    expectReport({"[ERROR] (%, @): wrong number of arguments: 0, was expecting 1\n",
                  "[ERROR] Failed to invoke js_CanvasRenderingContext2D_setPremultiply, location: %:@\n"});
}

TEST_F(CanvasBindings, SettingTheSameFontKeepsTheFont) {
    // The width is measured before and after assigning an identical font text; a second assignment
    // that dropped or reset the font would change it.
    run("var ctx = new jsb.CanvasRenderingContext2D(4, 4); ctx.font = '30px sans-serif';"
        "var wide = ctx.measureText('Kestrel').width; ctx.font = '30px sans-serif';");
    EXPECT_FLOAT_EQ(run("ctx.measureText('Kestrel').width").toFloat(), run("wide").toFloat());
}

// The buffer callback, called from inside a drawing call, resizes its canvas
// (a new buffer in place of the one it was handed), draws into it again,
// replaces itself and collects: what it was handed stays readable, each
// drawing reports the buffer of its moment, and the replacement hears the next.
TEST_F(CanvasBindings, ABufferCallbackThatResizesRedrawsAndReplacesItself) {
    // Drawing and resizing inside the callback call it again at once. The check on sizes.length
    // lets those nested calls record their size and return, otherwise they would resize and draw
    // without end.
    run("var sizes = [], later = 0; var ctx = new jsb.CanvasRenderingContext2D(4, 4);"
        "ctx._setCanvasBufferUpdatedCallback(function (b) {"
        "  sizes.push(b.length);"
        "  if (sizes.length > 1) return;"
        "  ctx._width = 8; ctx.fillRect(0, 0, 8, 4);"
        "  ctx._setCanvasBufferUpdatedCallback(function () { later++; }); forceGC(); forceGC();"
        "  sizes.push(b.length, b[0]); });"
        "ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, 1, 1);");
    // The 4 by 4 canvas reports 64 bytes. Setting the width to 8 reports 8 * 4 * 4 = 128, and so
    // does the nested fillRect. After the collections the first array still has 64 bytes and its
    // red byte, 255.
    EXPECT_EQ(run("sizes.join(',')").toString(), "64,128,128,64,255");
    run("ctx.fillRect(0, 0, 2, 2);");
    // The nested reports came before the replacement was set, so it has heard only the drawing
    // just made.
    EXPECT_EQ(run("later").toInt32(), 1);
    EXPECT_TRUE(log.errorText.empty()) << log.errorText;
}

TEST_F(CanvasBindings, ContextsMadeByScriptAreOwnedByScript) {
    const size_t before = se::ScriptOwnedNativePtrMap::size();
    // Both objects stay in globals, so neither can be collected before the size is read. The
    // gradient is entered in the map just like the canvas, which makes two.
    run("var a = new jsb.CanvasRenderingContext2D(2, 2), b = new jsb.CanvasGradient();");
    EXPECT_EQ(se::ScriptOwnedNativePtrMap::size(), before + 2);
}

} // namespace
} // namespace kestrel::test
