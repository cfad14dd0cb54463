/*
 * Builds, runs and tears down the one script world of the process on top of V8. A fresh start goes
 * through init, which makes or adopts an isolate, locks and enters it and installs the globals;
 * start then runs the register callbacks, and evalString works until cleanup. The isolate stays
 * locked and its context entered between these calls, and both are left in reverse order.
 * prepareStart does the same work on another thread, then lets go and sets startPrepared, so that
 * start or cleanup takes the world over. Hooks and register callbacks are used once and then
 * dropped.
 */
#include "scripting/jswrapper/v8/ScriptEngine.h"

#include <cstdlib>
#include <cstring>

#include <libplatform/libplatform.h>

#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/Console.h"
#include "scripting/jswrapper/v8/EngineClock.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/Utils.h"

namespace se {
namespace {

ScriptEngine* instance = nullptr;

// evalString cuts a script's name up to and including this text: in
// "/data/temp/quick-scripts/main.js" it is found at 5 and is 20 characters long, so V8 knows the
// script as "main.js".
constexpr const char* quickScriptsMarker = "/temp/quick-scripts/";

// Set while prepareStart builds a world: what script or the log would see of
// its start (the version line, the after-init hooks) waits for the take-over.
bool preparingStart = false;

void logEngineStart() { logDebug("D/jswrapper (485): Initializing V8, version: %s\n", v8::V8::GetVersion()); }

} // namespace

ScriptEngine* ScriptEngine::getInstance() {
    if (!instance) instance = new ScriptEngine();
    return instance;
}

void ScriptEngine::destroyInstance() {
    delete instance;
    instance = nullptr;
}

ScriptEngine::ScriptEngine() {
    platform = v8::platform::NewDefaultPlatform(0, v8::platform::IdleTaskSupport::kDisabled,
                                                v8::platform::InProcessStackDumping::kDisabled, nullptr);
    v8::V8::InitializePlatform(platform.get());
    // Optimised code calls the fast paths of the functions that have one.
    v8::V8::SetFlagsFromString(" --expose-gc-as=__jsb_gc__ --turbo-fast-api-calls");
    // Platform and flags must be in place before this call. The garbage collection flag gives each
    // new context the __jsb_gc__ function that installGlobals looks up.
    v8::V8::Initialize();
}

ScriptEngine::~ScriptEngine() {
    cleanup();
    disposePreparedIsolate();
    v8::V8::Dispose();
    v8::V8::DisposePlatform();
    platform.reset();
}

void ScriptEngine::runHooks(std::vector<Hook>& hooks) {
    // Hooks may add hooks of their own; those wait for the next run.
    std::vector<Hook> running;
    // The swap leaves the list empty, so a hook must be added again for the next world. It also
    // keeps this loop's iterators valid while a hook pushes onto the original list.
    running.swap(hooks);
    for (const Hook& hook : running) hook();
}

bool ScriptEngine::init() {
    cleanup();
    if (!preparingStart) logEngineStart();
    // evalString compares against this id. During prepareStart it is the set-up thread's, which
    // lets register callbacks evaluate script there.
    engineThreadId = kestrel::currentThreadId();
    runHooks(beforeInitHooks);

    if (!isolatePrepared) createIsolateAndContext();
    isolatePrepared = false;
    // V8 demands the lock before a thread enters an isolate that other threads also use. Neither
    // is undone on return; cleanup or prepareStart does that.
    isolateLock = std::make_unique<v8::Locker>(isolate);
    isolate->Enter();
    v8::HandleScope scope(isolate);
    installErrorHandlers();

    v8::Local<v8::Context> localContext = context.Get(isolate);
    localContext->Enter();

    NativePtrToSeObjectMap::init();
    ScriptOwnedNativePtrMap::init();
    Object::setup();
    ScriptClass::setIsolate(isolate);
    Object::setIsolate(isolate);

    globalObject = Object::wrapV8Object(nullptr, localContext->Global());
    globalObject->root();
    installGlobals();

    valid = true;
    if (!preparingStart) runHooks(afterInitHooks);
    return valid;
}

void ScriptEngine::createIsolateAndContext() {
    v8::Isolate::CreateParams params;
    arrayBufferAllocator = v8::ArrayBuffer::Allocator::NewDefaultAllocator();
    params.array_buffer_allocator = arrayBufferAllocator;
    isolate = v8::Isolate::New(params);
    // These three are local, so on return the isolate is unlocked and not entered, and another
    // thread can take it. The context lives on through the persistent handle.
    v8::Locker lock(isolate);
    v8::Isolate::Scope entered(isolate);
    v8::HandleScope scope(isolate);
    context.Reset(isolate, v8::Context::New(isolate));
}

void ScriptEngine::prepareIsolate() {
    if (valid || isolatePrepared) return;
    createIsolateAndContext();
    isolatePrepared = true;
}

void ScriptEngine::disposePreparedIsolate() {
    if (!isolatePrepared) return;
    {
        // The locker touches the isolate when it ends, so its block must close before Dispose.
        v8::Locker lock(isolate);
        context.Reset();
    }
    isolate->Dispose();
    // Array buffers still alive at disposal release their memory through the allocator, so it goes
    // after the isolate.
    delete arrayBufferAllocator;
    arrayBufferAllocator = nullptr;
    isolate = nullptr;
    isolatePrepared = false;
}

void ScriptEngine::installErrorHandlers() {
    isolate->SetCaptureStackTraceForUncaughtExceptions(
        true, stackFrameLimit,
        static_cast<v8::StackTrace::StackTraceOptions>(v8::StackTrace::kLineNumber | v8::StackTrace::kColumnOffset |
                                                       v8::StackTrace::kScriptName |
                                                       v8::StackTrace::kFunctionName));
    isolate->SetFatalErrorHandler(&ScriptEngine::onFatalError);
    isolate->SetOOMErrorHandler(&ScriptEngine::onOutOfMemory);
    isolate->AddMessageListener(&ScriptEngine::onMessage);
    isolate->SetPromiseRejectCallback(&ScriptEngine::onPromiseReject);
    isolate->AddGCEpilogueCallback(&Object::onCollectionEnd);
}

void ScriptEngine::installGlobals() {
    globalObject->setProperty("window", Value(globalObject, false));
    installConsole(globalObject);
    globalObject->setProperty("scriptEngineType", Value("V8"));
    globalObject->defineFunction("log", &scriptLog);
    globalObject->defineFunction("forceGC", &scriptForceGC);

    globalObject->getProperty("__jsb_gc__", &gcFunctionValue);
    // gcFunction borrows the object held by gcFunctionValue; null sends collectGarbage down its
    // fallback path.
    gcFunction = gcFunctionValue.isObject() && gcFunctionValue.toObject()->isFunction() ? gcFunctionValue.toObject()
                                                                                         : nullptr;

    ScriptClass* privateDataClass = ScriptClass::create("__PrivateData", globalObject, nullptr, nullptr);
    privateDataClass->defineFinalizeFunction(&ScriptEngine::finalizePrivateDataHolder);
    privateDataClass->setCreateProto(false);
    privateDataClass->install();
    internal::setPrivateDataClass(privateDataClass);
}

bool ScriptEngine::start() {
    const bool takingOver = startPrepared;
    if (takingOver) takeOverPreparedStart();
    else if (!init()) return false;
    v8::HandleScope scope(isolate);
    // A fresh start needs at least one callback. A taken-over one begins with the result
    // prepareStart got, so an empty list is fine there; if that result was false, none of the
    // later callbacks runs, though the list is still emptied.
    bool ok = takingOver ? preparedStartSucceeded : !registerCallbacks.empty();
    if (takingOver) {
        logEngineStart();
        runHooks(afterInitHooks);
    }
    startTime = engineClockNanoseconds();
    // With three callbacks and the second returning false, the third is skipped and start returns
    // false, while the world itself stays valid. A callback must not add another here, since
    // push_back may move the vector under the loop.
    for (RegisterCallback callback : registerCallbacks) {
        if (!ok) break;
        ok = callback(globalObject);
    }
    registerCallbacks.clear();
    return ok;
}

bool ScriptEngine::prepareStart() {
    if (startPrepared) return preparedStartSucceeded;
    // This flag and the members set below are plain variables, so the caller must make sure this
    // function has finished, by a join or the like, before the engine thread calls start or
    // cleanup.
    preparingStart = true;
    preparedStartSucceeded = start();
    preparingStart = false;
    if (!valid) return false;
    {
        // Undoes init's entering in reverse: context, isolate, lock. The handle scope has to close
        // before the isolate is left.
        v8::HandleScope scope(isolate);
        context.Get(isolate)->Exit();
    }
    isolate->Exit();
    isolateLock.reset();
    startPrepared = true;
    return preparedStartSucceeded;
}

void ScriptEngine::takeOverPreparedStart() {
    startPrepared = false;
    engineThreadId = kestrel::currentThreadId();
    isolateLock = std::make_unique<v8::Locker>(isolate);
    isolate->Enter();
    v8::HandleScope scope(isolate);
    context.Get(isolate)->Enter();
}

void ScriptEngine::cleanup() {
    // Teardown needs the isolate locked and entered by this thread, which a prepared world is not.
    if (startPrepared) {
        // A world that never began: its after-init hooks go with it.
        takeOverPreparedStart();
        afterInitHooks.clear();
    }
    if (!valid) return;
    logDebug("D/jswrapper (579): ScriptEngine::cleanup begin ...\n");
    inCleanup = true;
    {
        v8::HandleScope scope(isolate);
        // Script still works here, so these hooks can evaluate code and use the global object; the
        // after-clean-up hooks further down find valid false and no isolate.
        runHooks(beforeCleanupHooks);
        globalObject->decRef();
        globalObject = nullptr;
        Object::cleanup();
        ScriptClass::cleanup();
        internal::setPrivateDataClass(nullptr);
        collectGarbage();
        resetConsole();
        context.Get(isolate)->Exit();
        context.Reset();
    }
    // No thread may be inside the isolate when it is disposed of, and the locker still needs it
    // while unlocking, hence leave, unlock, dispose.
    isolate->Exit();
    isolateLock.reset();
    isolate->Dispose();
    delete arrayBufferAllocator;
    arrayBufferAllocator = nullptr;
    isolate = nullptr;
    valid = false;
    // Emptied before the after-clean-up hooks run, so a callback added by such a hook survives for
    // the next world. When start replaces a valid world, callbacks added earlier are dropped here.
    registerCallbacks.clear();
    runHooks(afterCleanupHooks);
    inCleanup = false;
    NativePtrToSeObjectMap::destroy();
    ScriptOwnedNativePtrMap::destroy();
    gcFunction = nullptr;
    logDebug("D/jswrapper (640): ScriptEngine::cleanup end ...\n");
}

void ScriptEngine::addRegisterCallback(RegisterCallback callback) { registerCallbacks.push_back(callback); }
void ScriptEngine::addBeforeInitHook(const Hook& hook) { beforeInitHooks.push_back(hook); }
void ScriptEngine::addAfterInitHook(const Hook& hook) { afterInitHooks.push_back(hook); }
void ScriptEngine::addBeforeCleanupHook(const Hook& hook) { beforeCleanupHooks.push_back(hook); }
void ScriptEngine::addAfterCleanupHook(const Hook& hook) { afterCleanupHooks.push_back(hook); }

v8::Local<v8::Context> ScriptEngine::getContext() const {
    if (!isolate || context.IsEmpty()) return {};
    return context.Get(isolate);
}

// result is written only for a value other than undefined, so a caller that must tell the cases
// apart sets it beforehand.
bool ScriptEngine::evalString(const char* script, int64_t length, Value* result, const char* fileName) {
    if (!valid || !script || kestrel::currentThreadId() != engineThreadId) return false;
    if (length < 0) length = static_cast<int64_t>(strlen(script));
    const char* logName = fileName ? fileName : "(no filename)";
    std::string originName = logName;
    const size_t marker = originName.find(quickScriptsMarker);
    if (marker != std::string::npos) originName.erase(0, marker + strlen(quickScriptsMarker));

    v8::HandleScope scope(isolate);
    // The text is compiled up to its first zero byte.
    const std::string text(script, static_cast<size_t>(length));
    v8::Local<v8::String> source;
    v8::Local<v8::String> name;
    if (!internal::makeString(isolate, text.c_str()).ToLocal(&source) ||
        !internal::makeString(isolate, originName.c_str()).ToLocal(&name)) {
        return false;
    }
    v8::Local<v8::Context> localContext = context.Get(isolate);
    v8::ScriptOrigin origin(isolate, name);
    v8::Local<v8::Script> compiled;
    // This stands outside the try-catch below, so a syntax error goes to the message listener,
    // onMessage, unless a caller has a try-catch of its own.
    if (!v8::Script::Compile(localContext, source, &origin).ToLocal(&compiled)) {
        logError("E/jswrapper (825): ScriptEngine::evalString script %s, failed!\n", logName);
        return false;
    }
    bool success = false;
    v8::Local<v8::Message> caughtMessage;
    v8::Local<v8::Value> caughtException;
    {
        // An exception caught here does not reach the message listener, so its message and value
        // are kept and passed to onMessage by hand. Both handles belong to the function's outer
        // handle scope and outlive this block.
        v8::TryCatch tryCatch(isolate);
        v8::Local<v8::Value> returned;
        success = compiled->Run(localContext).ToLocal(&returned);
        if (success && result && !returned->IsUndefined()) internal::fromV8Value(isolate, returned, result);
        if (tryCatch.HasCaught()) {
            caughtMessage = tryCatch.Message();
            caughtException = tryCatch.Exception();
        }
    }
    // Reported outside the try-catch scope, so that an exception thrown by
    // "__errorHandler" is reported in turn instead of being swallowed.
    if (!caughtMessage.IsEmpty()) {
        logError("E/jswrapper (818): ScriptEngine::evalString catch exception:\n");
        onMessage(caughtMessage, caughtException);
    }
    if (!success) logError("E/jswrapper (825): ScriptEngine::evalString script %s, failed!\n", logName);
    return success;
}

bool ScriptEngine::runScript(const std::string& path, Value* result) {
    std::string text;
    if (fileDelegate.onGetStringFromFile) text = fileDelegate.onGetStringFromFile(path);
    // No delegate and an empty text are treated alike, so an empty script file counts as a
    // failure.
    if (text.empty()) {
        logError("E/jswrapper (862): ScriptEngine::runScript script %s, buffer is empty!\n", path.c_str());
        return false;
    }
    return evalString(text.c_str(), static_cast<int64_t>(text.size()), result, path.c_str());
}

void ScriptEngine::collectGarbage() {
    if (!isolate) return;
    v8::HandleScope scope(isolate);
    const int mapped = NativePtrToSeObjectMap::exists() ? static_cast<int>(NativePtrToSeObjectMap::size()) : 0;
    logDebug("D/jswrapper (719): GC begin ..., (js->native map) size: %d, all objects: %d\n", mapped,
             static_cast<int>(Object::liveObjectCount()));
    if (gcFunction) {
        gcFunction->call(EmptyValueList, nullptr);
    } else {
        isolate->ContextDisposedNotification(true);
        // The deadline is in seconds on the platform's own clock: called at 12.5, V8 may work
        // until 13.5.
        isolate->IdleNotificationDeadline(platform->MonotonicallyIncreasingTime() + 1.0);
        isolate->LowMemoryNotification();
    }
    const int mappedAfter = NativePtrToSeObjectMap::exists() ? static_cast<int>(NativePtrToSeObjectMap::size()) : 0;
    logDebug("D/jswrapper (737): GC end ..., (js->native map) size: %d, all objects: %d\n", mappedAfter,
             static_cast<int>(Object::liveObjectCount()));
}

void ScriptEngine::setFileDelegate(const FileDelegate& delegate) { fileDelegate = delegate; }

void ScriptEngine::setExceptionCallback(const ExceptionCallback& callback) { nativeExceptionCallback = callback; }

void ScriptEngine::setScriptExceptionCallback(const ExceptionCallback& callback) {
    scriptExceptionCallback = callback;
}

void ScriptEngine::callExceptionCallback(const char* location, const char* message, const char* stack) {
    if (nativeExceptionCallback) nativeExceptionCallback(location, message, stack);
    if (scriptExceptionCallback) scriptExceptionCallback(location, message, stack);
}

void ScriptEngine::enableDebugger(const std::string& address, uint32_t port, bool wait) {
    debuggerAddress = address;
    debuggerPort = port;
    waitForDebugger = wait;
}

bool ScriptEngine::isDebuggerEnabled() const { return !debuggerAddress.empty() && debuggerPort > 0; }

// Receives the record that setPrivatePointer allocated. clearPrivatePointer removes this callback
// before it frees a record itself, so the two do not free the same one. seObj is read from the
// record, so the memory goes last.
void ScriptEngine::finalizePrivateDataHolder(void* holder) {
    if (!holder) return;
    auto* record = static_cast<internal::PrivateData*>(holder);
    Object::onHandleFinalized(record->data);
    record->seObj->getHandleWrap().forgetNativeObject();
    record->seObj->decRef();
    free(record);
}

} // namespace se
