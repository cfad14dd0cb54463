#pragma once
// Where the game services hand an event for script: a global object's name, a
// function's name and one argument text. The services build the exact text;
// the sink decides how it reaches script (by default callJsHandler, which
// always posts the call to the main thread).
#include <functional>
#include <string>

namespace kestrel {

using JsHandlerSink =
    std::function<void(const std::string& objectName, const std::string& functionName, const std::string& argument)>;

// A sink that calls callJsHandler.
JsHandlerSink scriptHandlerSink();

} // namespace kestrel
