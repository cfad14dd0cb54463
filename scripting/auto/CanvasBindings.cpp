/*
 * Describes the canvas gradient and the 2D drawing context to the binding kit, so that script can
 * construct them and call their drawing methods. Each description maps a script name to a member
 * function together with the types used to convert its arguments and result. The two register
 * functions at the end install one class each in the namespace object they are given. They are not
 * grouped into a module here, because the engine bindings list them among their own classes.
 */
#include "scripting/auto/CanvasBindings.h"

#include "scripting/kit/Kit.h"
#include "text/CanvasGradient.h"
#include "text/CanvasRenderingContext2D.h"

using kestrel::CanvasGradient;
using kestrel::CanvasRenderingContext2D;

// These two lines define the names that the header declares, so a class added or renamed here
// needs the same change there.
KIT_BOUND_NAMES(kestrel_CanvasGradient, CanvasGradient);
KIT_BOUND_NAMES(kestrel_CanvasRenderingContext2D, CanvasRenderingContext2D);

namespace {

using kit::form;
using kit::function;
using Number = kit::Float;
using Text = kit::String;
using Six = kit::Void(Number, Number, Number, Number, Number, Number);
using Four = kit::Void(Number, Number, Number, Number);
using Two = kit::Void(Number, Number);
using Context = CanvasRenderingContext2D;

// A gradient is made by script without arguments, or by the context's createLinearGradient; colour
// stops are then added as a number and a text.
constexpr auto canvasGradientClass = kit::boundClass<CanvasGradient>(
    "CanvasGradient", "js_engine_CanvasGradient_",
    kit::constructor<>(),
    function("addColorStop", form<kit::Void(Number, Text)>(&CanvasGradient::addColorStop)));

// Script constructs a context from two numbers. The aliases Six, Four and Two stand for void forms
// with that many numbers, so a method with another signature needs its form written out. The text
// calls fill in a missing last argument: fillText("a", 10, 20) reaches the native method with
// maxWidth -1. The result of createLinearGradient is handed over as a CanvasGradient object, so
// that class has to be registered too.
constexpr auto canvasRenderingContext2DClass = kit::boundClass<Context>(
    "CanvasRenderingContext2D", "js_engine_CanvasRenderingContext2D_",
    kit::constructor<Number, Number>(),
    function("restore", form<kit::Void()>(&Context::restore)),
    function("moveTo", form<Two>(&Context::moveTo)),
    function("lineTo", form<Two>(&Context::lineTo)),
    function("setPremultiply", form<kit::Void(kit::Bool)>(&Context::setPremultiply)),
    function("setTransform", form<Six>(&Context::setTransform)),
    function("stroke", form<kit::Void()>(&Context::stroke)),
    function("measureText", form<kit::Size(Text)>(&Context::measureText)),
    function("fill", form<kit::Void()>(&Context::fill)),
    function("_fillImageData", form<kit::Void(kit::Bytes, Number, Number, Number, Number)>(&Context::_fillImageData)),
    function("scale", form<Two>(&Context::scale)),
    function("clearRect", form<Four>(&Context::clearRect)),
    function("transform", form<Six>(&Context::transform)),
    // Without maxWidth the text is drawn at its natural width.
    function("fillText", form<kit::Void(Text, Number, Number, Number)>(&Context::fillText).withDefaults(-1.0f)),
    function("strokeText", form<kit::Void(Text, Number, Number, Number)>(&Context::strokeText).withDefaults(-1.0f)),
    function("save", form<kit::Void()>(&Context::save)),
    function("fillRect", form<Four>(&Context::fillRect)),
    function("rotate", form<kit::Void(Number)>(&Context::rotate)),
    function("beginPath", form<kit::Void()>(&Context::beginPath)),
    function("rect", form<Four>(&Context::rect)),
    function("translate", form<Two>(&Context::translate)),
    function("createLinearGradient",
             form<kit::Ptr<CanvasGradient>(Number, Number, Number, Number)>(&Context::createLinearGradient)),
    function("closePath", form<kit::Void()>(&Context::closePath)));

} // namespace

bool registerCanvasGradientClass(se::Object* ns) { return kit::registerClass<canvasGradientClass>(ns); }

bool registerCanvasRenderingContext2DClass(se::Object* ns) {
    return kit::registerClass<canvasRenderingContext2DClass>(ns);
}
