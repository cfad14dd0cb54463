#pragma once
// The one script engine of the process: owns the V8 platform, the isolate, the
// context and the global object; starts, evaluates, collects garbage, reports
// script errors and runs the hooks that the rest of the program adds around
// start and clean-up. Engine thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <v8.h>

#include "core/Thread.h"
#include "scripting/jswrapper/v8/Value.h"

namespace se {

class Object;

class ScriptEngine {
public:
    using RegisterCallback = bool (*)(Object* global);
    using ExceptionCallback = std::function<void(const char* location, const char* message, const char* stack)>;
    using Hook = std::function<void()>;

    // How the engine and module loading reach script files.
    struct FileDelegate {
        std::function<void(const std::string& path, const std::function<void(const uint8_t*, size_t)>& reader)>
            onGetDataFromFile;
        std::function<std::string(const std::string& path)> onGetStringFromFile;
        std::function<bool(const std::string& path)> onCheckFileExist;
        std::function<std::string(const std::string& path)> onGetFullPath;
    };

    static ScriptEngine* getInstance();
    static void destroyInstance();

    // Builds a new script world (cleaning up a valid one first); returns isValid().
    // The isolate and its context are those prepareIsolate made, when it did.
    bool init();
    // Makes the next world's isolate and its context on the calling thread, so
    // that another thread can do this work while the engine thread opens the
    // window; the engine thread takes them over in init. Once, before init;
    // nothing when the engine is valid or already has them.
    void prepareIsolate();
    // init, then every register callback with the global object, stopping at the
    // first failure; false also when no callback was added. The list is emptied.
    // After prepareStart, takes that world over on the calling thread instead
    // and runs only the callbacks added since.
    bool start();
    // start()'s work on a set-up thread while the engine thread opens the
    // window: the world is built and the callbacks added so far run here, then
    // the isolate is let go for the next start() (or cleanup) to take over.
    // Returns what start() did; script can run only after the take-over.
    bool prepareStart();
    bool hasPreparedStart() const { return startPrepared; }
    // Tears the script world down (a prepared one too); nothing when not valid.
    void cleanup();

    void addRegisterCallback(RegisterCallback callback);
    void addBeforeInitHook(const Hook& hook);
    void addAfterInitHook(const Hook& hook);
    void addBeforeCleanupHook(const Hook& hook);
    void addAfterCleanupHook(const Hook& hook);

    // Compiles and runs script text; a negative length reads up to the
    // terminating zero. Refused (false) on any thread but the engine thread.
    bool evalString(const char* script, int64_t length = -1, Value* result = nullptr,
                    const char* fileName = nullptr);
    // Reads the script through the file delegate and evaluates it.
    bool runScript(const std::string& path, Value* result = nullptr);
    void collectGarbage();

    void setFileDelegate(const FileDelegate& delegate);
    const FileDelegate& getFileDelegate() const { return fileDelegate; }

    void setExceptionCallback(const ExceptionCallback& callback);
    void setScriptExceptionCallback(const ExceptionCallback& callback);
    void callExceptionCallback(const char* location, const char* message, const char* stack);

    Object* getGlobalObject() const { return globalObject; }
    v8::Local<v8::Context> getContext() const;
    v8::Isolate* getIsolate() const { return isolate; }
    bool isValid() const { return valid; }
    bool isInCleanup() const { return inCleanup; }
    void setCollectingGarbage(bool collecting) { collectingGarbage = collecting; }
    bool isCollectingGarbage() const { return collectingGarbage; }
    // Steady-clock nanoseconds recorded by the last start().
    int64_t getStartTime() const { return startTime; }
    void clearException() {}

    // Debugger settings are only stored; the engine starts no debugger.
    void enableDebugger(const std::string& address, uint32_t port, bool wait = false);
    bool isDebuggerEnabled() const;

    // The current script stack, at most stackFrameLimit frames; empty when not valid.
    std::string captureStackTrace() const;
    static std::string formatStackTrace(v8::Local<v8::StackTrace> trace);
    static constexpr int stackFrameLimit = 20;

    // Finalizer of the "__PrivateData" holder instances.
    static void finalizePrivateDataHolder(void* holder);

private:
    ScriptEngine();
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    static void runHooks(std::vector<Hook>& hooks);
    // The isolate and an empty context of it, made on the calling thread.
    void createIsolateAndContext();
    // Disposes of an isolate prepared for a world that never began.
    void disposePreparedIsolate();
    // Locks and enters the isolate and context that prepareStart let go.
    void takeOverPreparedStart();
    void installErrorHandlers();
    void installGlobals();

    // V8 handlers (ErrorReporting.cpp).
    static void onFatalError(const char* location, const char* message);
    static void onOutOfMemory(const char* location, bool isHeapOom);
    static void onMessage(v8::Local<v8::Message> message, v8::Local<v8::Value> data);
    static void onPromiseReject(v8::PromiseRejectMessage message);

    int64_t startTime = 0;
    std::vector<RegisterCallback> registerCallbacks;
    std::vector<Hook> beforeInitHooks;
    std::vector<Hook> afterInitHooks;
    std::vector<Hook> beforeCleanupHooks;
    std::vector<Hook> afterCleanupHooks;
    v8::Persistent<v8::Context> context;
    std::unique_ptr<v8::Platform> platform;
    v8::ArrayBuffer::Allocator* arrayBufferAllocator = nullptr;
    v8::Isolate* isolate = nullptr;
    // The isolate moves between threads, so the engine thread holds its lock
    // for as long as the world lasts.
    std::unique_ptr<v8::Locker> isolateLock;
    bool isolatePrepared = false;
    bool startPrepared = false;
    bool preparedStartSucceeded = false;
    Object* globalObject = nullptr;
    Value gcFunctionValue;
    Object* gcFunction = nullptr;
    FileDelegate fileDelegate;
    ExceptionCallback nativeExceptionCallback;
    ExceptionCallback scriptExceptionCallback;
    kestrel::ThreadId engineThreadId;
    std::string debuggerAddress;
    uint32_t debuggerPort = 0;
    bool waitForDebugger = false;
    bool valid = false;
    bool collectingGarbage = false;
    bool inCleanup = false;
    bool errorHandlerWorking = false;
};

} // namespace se
