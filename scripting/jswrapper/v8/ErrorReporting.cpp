// The engine's error side: uncaught exceptions, fatal errors, out of memory,
// promise rejections and stack-trace texts.
#include <string>

#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace se {
namespace {

// The name becomes the message of the exception callback in onPromiseReject; the last return
// covers a value outside the four cases.
const char* promiseEventName(v8::PromiseRejectEvent event) {
    switch (event) {
    case v8::kPromiseRejectWithNoHandler:
        return "unhandledRejectedPromise";
    case v8::kPromiseHandlerAddedAfterReject:
        return "handlerAddedAfterPromiseRejected";
    case v8::kPromiseRejectAfterResolved:
        return "rejectAfterPromiseResolved";
    case v8::kPromiseResolveAfterResolved:
        return "resolveAfterPromiseResolved";
    }
    return "[invalidatePromiseEvent]";
}

std::string utf8Text(v8::Isolate* isolate, v8::Local<v8::Value> value) {
    if (value.IsEmpty()) return {};
    // Utf8Value holds a null pointer when the value cannot be turned into a string, for example
    // when its toString throws; that gives an empty text. Passing the length keeps embedded zero
    // characters.
    v8::String::Utf8Value text(isolate, value);
    return *text ? std::string(*text, text.length()) : std::string();
}

} // namespace

std::string ScriptEngine::formatStackTrace(v8::Local<v8::StackTrace> trace) {
    std::string text;
    if (trace.IsEmpty()) return text;
    v8::Isolate* isolate = v8::Isolate::GetCurrent();
    const int frameCount = trace->GetFrameCount();
    for (int i = 0; i < frameCount; ++i) {
        v8::Local<v8::StackFrame> frame = trace->GetFrame(isolate, static_cast<uint32_t>(i));
        std::string function = utf8Text(isolate, frame->GetFunctionName());
        std::string script = utf8Text(isolate, frame->GetScriptName());
        if (i > 0) text += "\n";
        text += "[" + std::to_string(i) + "]" + (function.empty() ? "anonymous" : function) + "@" +
                (script.empty() ? "(no filename)" : script) + ":" + std::to_string(frame->GetLineNumber());
    }
    return text;
}

std::string ScriptEngine::captureStackTrace() const {
    // Without a valid engine the isolate must not be used, so callers get an empty text.
    if (!valid) return {};
    v8::HandleScope scope(isolate);
    return formatStackTrace(v8::StackTrace::CurrentStackTrace(
        isolate, stackFrameLimit,
        static_cast<v8::StackTrace::StackTraceOptions>(v8::StackTrace::kLineNumber | v8::StackTrace::kColumnOffset |
                                                       v8::StackTrace::kScriptName |
                                                       v8::StackTrace::kFunctionName)));
}

// V8 cannot be relied on after a fatal error, so this builds its report from plain strings alone
// and passes a fixed text instead of capturing a stack.
void ScriptEngine::onFatalError(const char* location, const char* message) {
    const std::string text = std::string("[FATAL ERROR] location: ") + location + ", message: " + message;
    logError("E/jswrapper (299): %s\n", text.c_str());
    getInstance()->callExceptionCallback(location, message, "(no stack information)");
}

void ScriptEngine::onOutOfMemory(const char* location, bool isHeapOom) {
    const std::string detail = std::string("is heap out of memory: ") + (isHeapOom ? "true" : "false");
    const std::string text = std::string("[OOM ERROR] location: ") + location + ", " + detail;
    logError("E/jswrapper (316): %s\n", text.c_str());
    // The callback's message is the detail alone, such as "is heap out of memory: true"; the
    // location goes separately.
    getInstance()->callExceptionCallback(location, detail.c_str(), "(no stack information)");
}

// Reports an uncaught error in three steps: the log, the native exception callback, then the
// script's global __errorHandler if it is a function. The first two happen even when the handler
// itself is what failed.
void ScriptEngine::onMessage(v8::Local<v8::Message> message, v8::Local<v8::Value>) {
    ScriptEngine* engine = getInstance();
    v8::Isolate* isolate = engine->isolate;
    if (message.IsEmpty() || !isolate) return;
    v8::HandleScope scope(isolate);

    Value messageText;
    Value resourceName;
    Value lineOffset;
    Value columnOffset;
    internal::fromV8Value(isolate, message->Get(), &messageText);
    v8::ScriptOrigin origin = message->GetScriptOrigin();
    internal::fromV8Value(isolate, origin.ResourceName(), &resourceName);
    // The origin's offsets tell where the script starts within its resource, not which line
    // failed; the frames in the stack text carry the failing lines.
    lineOffset.setInt32(origin.LineOffset());
    columnOffset.setInt32(origin.ColumnOffset());

    std::string location = resourceName.toDisplayString() + ":" + lineOffset.toDisplayString() + ":" +
                           columnOffset.toDisplayString();
    const std::string messageString = messageText.toDisplayString();
    std::string errorText = messageString + ", location: " + location;
    const std::string stack = formatStackTrace(message->GetStackTrace());
    if (!stack.empty()) {
        // With offset 0 a location such as "main.js:0:0" is replaced for the callback when a stack
        // exists. The log text was composed earlier and keeps the original.
        if (lineOffset.toInt32() == 0) location = "(see stack)";
        errorText += "\nSTACK:\n" + stack;
    }
    logError("E/jswrapper (348): ERROR: %s\n", errorText.c_str());
    engine->callExceptionCallback(location.c_str(), messageString.c_str(), stack.c_str());

    // An error arriving while __errorHandler runs finds the flag still set and stops here; calling
    // the handler again could recurse without end.
    if (engine->errorHandlerWorking) {
        logError("E/jswrapper (371): ERROR: __errorHandler has exception\n");
        return;
    }
    engine->errorHandlerWorking = true;
    Value handler;
    if (engine->globalObject && engine->globalObject->getProperty("__errorHandler", &handler) &&
        handler.isObject() && handler.toObject()->isFunction()) {
        // The handler receives resource name, line offset, message and stack, in that order; the
        // stack is an empty string when there is none.
        ValueList args{resourceName, lineOffset, messageText, Value(stack)};
        handler.toObject()->call(args, engine->globalObject);
    }
    // Cleared whether or not a handler was found, or later errors would never reach one.
    engine->errorHandlerWorking = false;
}

void ScriptEngine::onPromiseReject(v8::PromiseRejectMessage message) {
    ScriptEngine* engine = getInstance();
    v8::Isolate* isolate = engine->isolate;
    if (!isolate) return;
    v8::HandleScope scope(isolate);
    std::string detail;
    v8::Local<v8::Value> value = message.GetValue();
    // V8 supplies no value for some events, such as a handler added after the rejection; the
    // detail then starts at the stack trace.
    if (!value.IsEmpty()) detail += utf8Text(isolate, value) + "\n";
    // This is the stack at the time of the report, which may differ from where the rejection
    // reason was created.
    detail += "stacktrace: \n" + engine->captureStackTrace() + "\n";
    engine->callExceptionCallback("", promiseEventName(message.GetEvent()), detail.c_str());
}

} // namespace se
