/*
 * Hands out the script dispatcher's callJsHandler as a sink object.
 */
#include "game/services/JsHandlerSink.h"

#include "game/JsHandlerDispatcher.h"

namespace kestrel {

JsHandlerSink scriptHandlerSink() { return &callJsHandler; }

} // namespace kestrel
