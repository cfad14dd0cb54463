#include <array>
#include <cstring>
#include <utility>

#include <v8.h>

#include "render/webgl/WebGLContextState.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/manual/WebGLBindings.h"
#include "scripting/manual/WebGLBindingsClasses.h"
#include "scripting/manual/WebGLBindingsInvocation.h"

namespace kestrel::webglbindings {
namespace {

using renderer::kWebGLFunctionCount;
using renderer::webglContextFunctions;

constexpr kit::Site kSite = KIT_SITE;

// The body of each context function, in the order of the function table.
const std::array<const WebGLBodyEntry*, kWebGLFunctionCount>& bodies() {
    static const auto table = [] {
        std::array<const WebGLBodyEntry*, kWebGLFunctionCount> found{};
        for (size_t index = 0; index < kWebGLFunctionCount; ++index) {
            found[index] = findWebGLBody(webglContextFunctions[index].scriptName);
        }
        return found;
    }();
    return table;
}

// The calling shape: argument count, conversions by kind, then the body.
bool invoke(size_t index, se::CallContext& context) {
    const renderer::WebGLFunction& function = webglContextFunctions[index];
    const WebGLBodyEntry& entry = *bodies()[index];
    const se::ValueList& args = context.args();
    std::vector<WebGLArgument> arguments;
    WebGLInvocation call{function, kSite, args, arguments, context.rval()};
    if (entry.rawArguments) return entry.body(call);

    const size_t expected = std::strlen(function.argumentKinds);
    if (function.atLeast ? args.size() < expected : args.size() != expected) {
        call.reportFailure("Invalid number of arguments");
        return false;
    }
    switch (convertWebGLArguments(function.argumentKinds, args, arguments)) {
    case ArgumentsResult::Converted:
        return entry.body(call);
    case ArgumentsResult::EnumRefused:
        renderer::webglRecordError(GL_INVALID_ENUM);
        call.reportLocation();
        return false;
    case ArgumentsResult::Failed:
        break;
    }
    call.reportFailure("Error processing arguments");
    return false;
}

template <size_t Index>
bool convert(se::CallContext& context) {
    return invoke(Index, context);
}

template <size_t Index>
void entry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    if (!se::invokeNativeFunction(info, &convert<Index>))
        kit::reportFailedInvoke(kSite, webglContextFunctions[Index].nativeName);
}

template <size_t... Index>
constexpr std::array<v8::FunctionCallback, sizeof...(Index)> makeEntries(std::index_sequence<Index...>) {
    return {&entry<Index>...};
}

constexpr auto kEntries = makeEntries(std::make_index_sequence<kWebGLFunctionCount>());

} // namespace
} // namespace kestrel::webglbindings

bool registerWebGLContext(se::Object* global, se::Object* context) {
    using namespace kestrel::webglbindings;
    kestrel::renderer::webglReadDefaultFramebuffer();
    registerWebGLClasses(global);
    for (size_t index = 0; index < kWebGLFunctionCount; ++index) {
        const char* name = webglContextFunctions[index].scriptName;
        if (!bodies()[index]) {
            se::logError("E/jswrapper (%d): No native body for gl.%s\n", __LINE__, name);
            continue;
        }
        if (context) context->defineFunction(name, kEntries[index]);
    }
    se::ScriptEngine::getInstance()->addBeforeCleanupHook(forgetAllShaderObjects);
    return true;
}
