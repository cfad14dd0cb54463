// The calling shape of every "__gl" function: its argument count and the
// conversions by kind, before its body runs.
#include <cstring>
#include <string>

#include "render/webgl/WebGLContextState.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/manual/WebGLBindingsInvocation.h"

namespace kestrel::webglbindings {

void WebGLInvocation::reportFailure(const char* text) const {
    reportLocation();
    se::logError("E/jswrapper (%d): %s\n", call.binding.site.line, text);
}

bool WebGLInvocation::finish(renderer::WebGLCall result) const {
    if (result == renderer::WebGLCall::Done) return true;
    reportLocation();
    return false;
}

namespace {

// A count or conversion failure of the calling shape.
void reportShapeFailure(const WebGLFunction& function, const WebGLInvocation& invocation, const char* text) {
    // The prefix is opt-in per row, since the location header is logged either way. A row without
    // it, such as isBuffer, logs just the bare text.
    if (!function.namedFailures) {
        invocation.reportFailure(text);
        return;
    }
    invocation.reportFailure((std::string(function.name.binding) + ": " + text).c_str());
}

// The count check, the conversions by kind and the body, over either list.
template <typename Arguments>
bool invokeConverted(const WebGLFunction& function, WebGLInvocation& invocation, const Arguments& args) {
    const size_t expected = function.kindCount;
    // With atLeast unset, "uui" needs exactly 3 arguments: 2 or 4 stop here, before any conversion
    // and without reaching the body.
    if (function.atLeast ? args.size() < expected : args.size() != expected) {
        reportShapeFailure(function, invocation, "Invalid number of arguments");
        return false;
    }
    // Slot n of invocation.a belongs to letter n of the kinds, and bodies index it by that
    // position.
    switch (convertWebGLArguments(function.argumentKinds, expected, args, invocation.a)) {
    case ArgumentsResult::Converted:
        return function.body(invocation);
    case ArgumentsResult::EnumRefused:
        // Records the error script can read through getError. The Failed case leaves the switch
        // for the worded line below and records nothing here.
        renderer::webglRecordError(GL_INVALID_ENUM);
        invocation.reportLocation();
        return false;
    case ArgumentsResult::Failed:
        break;
    }
    reportShapeFailure(function, invocation, "Error processing arguments");
    return false;
}

} // namespace

bool invokeWebGLFunction(const WebGLFunction& function, kit::Call& call) {
    const se::ValueList& args = call.args();
    // The records live in this stack frame and the invocation only refers to them, so a body must
    // not keep c.a or pointers into it after it returns.
    WebGLArguments arguments;
    WebGLInvocation invocation{call, args, arguments, call.rval()};
    if (function.rawArguments) return function.body(invocation);
    return invokeConverted(function, invocation, args);
}

bool invokeWebGLFunction(const WebGLFunction& function, kit::Call& call,
                         const v8::FunctionCallbackInfo<v8::Value>& info) {
    WebGLArguments arguments;
    WebGLInvocation invocation{call, call.args(), arguments, call.rval()};
    // There is no rawArguments test here because a raw row is never marked inPlace, so it does not
    // arrive by this overload.
    return invokeConverted(function, invocation, WebGLScriptArguments{info});
}

} // namespace kestrel::webglbindings
