#include "scripting/auto/CanvasBindings.h"

#include "scripting/kit/Kit.h"
#include "text/CanvasGradient.h"
#include "text/CanvasRenderingContext2D.h"

using kestrel::CanvasGradient;
using kestrel::CanvasRenderingContext2D;

KIT_BOUND_NAMES(kestrel_CanvasGradient, CanvasGradient);
KIT_BOUND_NAMES(kestrel_CanvasRenderingContext2D, CanvasRenderingContext2D);

namespace {

using kit::form;
using Number = kit::Float;
using Text = kit::String;
using Six = kit::Void(Number, Number, Number, Number, Number, Number);
using Four = kit::Void(Number, Number, Number, Number);
using Two = kit::Void(Number, Number);
using Context = CanvasRenderingContext2D;

KIT_METHOD(js_engine_CanvasGradient_addColorStop, CanvasGradient,
           form<kit::Void(Number, Text)>(&CanvasGradient::addColorStop));
KIT_FINALIZER(js_kestrel_CanvasGradient_finalize, CanvasGradient);
KIT_CONSTRUCTOR(js_engine_CanvasGradient_constructor, js_kestrel_CanvasGradient_finalize, CanvasGradient);

KIT_METHOD(js_engine_CanvasRenderingContext2D_restore, Context, form<kit::Void()>(&Context::restore));
KIT_METHOD(js_engine_CanvasRenderingContext2D_moveTo, Context, form<Two>(&Context::moveTo));
KIT_METHOD(js_engine_CanvasRenderingContext2D_lineTo, Context, form<Two>(&Context::lineTo));
KIT_METHOD(js_engine_CanvasRenderingContext2D_setPremultiply, Context,
           form<kit::Void(kit::Bool)>(&Context::setPremultiply));
KIT_METHOD(js_engine_CanvasRenderingContext2D_setTransform, Context, form<Six>(&Context::setTransform));
KIT_METHOD(js_engine_CanvasRenderingContext2D_stroke, Context, form<kit::Void()>(&Context::stroke));
KIT_METHOD(js_engine_CanvasRenderingContext2D_measureText, Context,
           form<kit::Size(Text)>(&Context::measureText));
KIT_METHOD(js_engine_CanvasRenderingContext2D_fill, Context, form<kit::Void()>(&Context::fill));
KIT_METHOD(js_engine_CanvasRenderingContext2D__fillImageData, Context,
           form<kit::Void(kit::Bytes, Number, Number, Number, Number)>(&Context::_fillImageData));
KIT_METHOD(js_engine_CanvasRenderingContext2D_scale, Context, form<Two>(&Context::scale));
KIT_METHOD(js_engine_CanvasRenderingContext2D_clearRect, Context, form<Four>(&Context::clearRect));
KIT_METHOD(js_engine_CanvasRenderingContext2D_transform, Context, form<Six>(&Context::transform));
// Without maxWidth the text is drawn at its natural width.
KIT_METHOD(js_engine_CanvasRenderingContext2D_fillText, Context,
           form<kit::Void(Text, Number, Number, Number)>(&Context::fillText).withDefaults(-1.0f));
KIT_METHOD(js_engine_CanvasRenderingContext2D_strokeText, Context,
           form<kit::Void(Text, Number, Number, Number)>(&Context::strokeText).withDefaults(-1.0f));
KIT_METHOD(js_engine_CanvasRenderingContext2D_save, Context, form<kit::Void()>(&Context::save));
KIT_METHOD(js_engine_CanvasRenderingContext2D_fillRect, Context, form<Four>(&Context::fillRect));
KIT_METHOD(js_engine_CanvasRenderingContext2D_rotate, Context, form<kit::Void(Number)>(&Context::rotate));
KIT_METHOD(js_engine_CanvasRenderingContext2D_beginPath, Context, form<kit::Void()>(&Context::beginPath));
KIT_METHOD(js_engine_CanvasRenderingContext2D_rect, Context, form<Four>(&Context::rect));
KIT_METHOD(js_engine_CanvasRenderingContext2D_translate, Context, form<Two>(&Context::translate));
KIT_METHOD(js_engine_CanvasRenderingContext2D_createLinearGradient, Context,
           form<kit::Ptr<CanvasGradient>(Number, Number, Number, Number)>(&Context::createLinearGradient));
KIT_METHOD(js_engine_CanvasRenderingContext2D_closePath, Context, form<kit::Void()>(&Context::closePath));
KIT_FINALIZER(js_kestrel_CanvasRenderingContext2D_finalize, Context);
KIT_CONSTRUCTOR(js_engine_CanvasRenderingContext2D_constructor, js_kestrel_CanvasRenderingContext2D_finalize, Context,
                Number, Number);

} // namespace

bool registerCanvasGradientClass(se::Object* ns) {
    return kit::registerClass<CanvasGradient>(
        ns, {"CanvasGradient",
             nullptr,
             &kit::constructorEntry<js_engine_CanvasGradient_constructor>,
             {{"addColorStop", &kit::entry<js_engine_CanvasGradient_addColorStop>}},
             {},
             {},
             &kit::finalizerEntry<js_kestrel_CanvasGradient_finalize>});
}

bool registerCanvasRenderingContext2DClass(se::Object* ns) {
    return kit::registerClass<Context>(
        ns, {"CanvasRenderingContext2D",
             nullptr,
             &kit::constructorEntry<js_engine_CanvasRenderingContext2D_constructor>,
             {
                 {"restore", &kit::entry<js_engine_CanvasRenderingContext2D_restore>},
                 {"moveTo", &kit::entry<js_engine_CanvasRenderingContext2D_moveTo>},
                 {"lineTo", &kit::entry<js_engine_CanvasRenderingContext2D_lineTo>},
                 {"setPremultiply", &kit::entry<js_engine_CanvasRenderingContext2D_setPremultiply>},
                 {"setTransform", &kit::entry<js_engine_CanvasRenderingContext2D_setTransform>},
                 {"stroke", &kit::entry<js_engine_CanvasRenderingContext2D_stroke>},
                 {"measureText", &kit::entry<js_engine_CanvasRenderingContext2D_measureText>},
                 {"fill", &kit::entry<js_engine_CanvasRenderingContext2D_fill>},
                 {"_fillImageData", &kit::entry<js_engine_CanvasRenderingContext2D__fillImageData>},
                 {"scale", &kit::entry<js_engine_CanvasRenderingContext2D_scale>},
                 {"clearRect", &kit::entry<js_engine_CanvasRenderingContext2D_clearRect>},
                 {"transform", &kit::entry<js_engine_CanvasRenderingContext2D_transform>},
                 {"fillText", &kit::entry<js_engine_CanvasRenderingContext2D_fillText>},
                 {"strokeText", &kit::entry<js_engine_CanvasRenderingContext2D_strokeText>},
                 {"save", &kit::entry<js_engine_CanvasRenderingContext2D_save>},
                 {"fillRect", &kit::entry<js_engine_CanvasRenderingContext2D_fillRect>},
                 {"rotate", &kit::entry<js_engine_CanvasRenderingContext2D_rotate>},
                 {"beginPath", &kit::entry<js_engine_CanvasRenderingContext2D_beginPath>},
                 {"rect", &kit::entry<js_engine_CanvasRenderingContext2D_rect>},
                 {"translate", &kit::entry<js_engine_CanvasRenderingContext2D_translate>},
                 {"createLinearGradient", &kit::entry<js_engine_CanvasRenderingContext2D_createLinearGradient>},
                 {"closePath", &kit::entry<js_engine_CanvasRenderingContext2D_closePath>},
             },
             {},
             {},
             &kit::finalizerEntry<js_kestrel_CanvasRenderingContext2D_finalize>});
}
