/*
 * Passes native download reports to script functions and keeps the downloader's script object
 * rooted while its tasks run. Holding a task roots the object once; the success or error handler
 * converts its values, calls the script function and then gives that root back. Each function is
 * stored with the object that keeps it alive, and setReport replaces or clears the pair. The
 * progress handler is installed only while a script function listens.
 */
#include "scripting/manual/ScriptDownloader.h"

#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/Conversions.h"
#include "scripting/manual/NetworkRecordConversions.h"

namespace kestrel::scripting {

using network::DownloadTask;

ScriptDownloader::ScriptDownloader(const network::DownloaderHints& hints) : Downloader(hints) {
    // Always installed: a task's end gives back its root even when no script
    // function listens.
    onFileTaskSuccess = [this](const DownloadTask& task) {
        // Reports arrive from native code, so the handler opens its own scope for the values it
        // creates.
        se::ScopedHandleScope scope;
        se::Value taskValue;
        DownloadTask_to_seval(task, &taskValue);
        success.call({taskValue});
        // Comes after the call, so the object is still rooted while the script function runs.
        taskEnded(task);
    };
    onTaskError = [this](const DownloadTask& task, int32_t code, int32_t internalCode, const std::string& text) {
        se::ScopedHandleScope scope;
        se::Value taskValue;
        DownloadTask_to_seval(task, &taskValue);
        se::Value codeValue;
        se::Value internalValue;
        se::Value textValue;
        int32_to_seval(code, &codeValue);
        int32_to_seval(internalCode, &internalValue);
        std_string_to_seval(text, &textValue);
        error.call({taskValue, codeValue, internalValue, textValue});
        taskEnded(task);
    };
}

ScriptDownloader::~ScriptDownloader() {
    // Reports of tasks still running must not reach a freed record.
    onFileTaskSuccess = nullptr;
    onTaskError = nullptr;
    onTaskProgress = nullptr;
}

void ScriptDownloader::holdForTask(const DownloadTask* task, se::Object* object) {
    if (!task || !object) return;
    // Two tasks root the object twice, and a repeated hold of either adds nothing. Held tasks must
    // share one object, since only the latest is remembered for unrooting.
    if (heldTasks.insert(task).second) {
        heldObject = object;
        object->root();
    }
}

void ScriptDownloader::taskEnded(const DownloadTask& task) {
    // A task that was not held, or has already ended, is not in the set and so cannot take away
    // another task's root.
    if (heldTasks.erase(&task) && heldObject) heldObject->unroot();
}

void ScriptDownloader::ScriptFunction::set(se::Object* newOwner, const se::Value& newFunction) {
    // Comes first, because dropping the old function needs the old owner. The new function must be
    // an object, as it is used without a test.
    clear();
    if (!newOwner) return;
    owner.setObject(newOwner);
    function = newFunction;
    newOwner->registerNativeRef(newFunction.toObject());
}

void ScriptDownloader::ScriptFunction::clear() {
    // The replaced function is no longer kept by its owner.
    if (owner.isObject() && function.isObject() && se::ScriptEngine::getInstance()->isValid())
        owner.toObject()->unregisterNativeRef(function.toObject());
    owner.setUndefined();
    function.setUndefined();
}

void ScriptDownloader::ScriptFunction::call(const se::ValueList& args) const {
    // Local copies: the function may set another in its place, which clears this record while it runs.
    const se::Value calledFunction = function;
    const se::Value calledOwner = owner;
    if (!calledFunction.isObject()) return;
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Clears an older exception first and the function's own afterwards, so a failing script
    // function does not keep taskEnded from running.
    engine->clearException();
    se::Value result;
    if (!calledFunction.toObject()->call(args, calledOwner.isObject() ? calledOwner.toObject() : nullptr, &result))
        engine->clearException();
}

bool ScriptDownloader::setReport(kit::Call& call, Report report) {
    auto* self = static_cast<ScriptDownloader*>(call.nativeThisObject());
    if (!self) {
        call.reportInvalidNative();
        return false;
    }
    if (!call.hasArgumentCount(1)) return false;
    const se::Value& value = call.args()[0];
    const bool isFunction = value.isObject() && value.toObject()->isFunction();
    ScriptFunction& record =
        report == Report::Success ? self->success : report == Report::Error ? self->error : self->progress;
    if (isFunction)
        record.set(call.thisObject(), value);
    else
        record.clear();
    if (report == Report::Progress) {
        if (!isFunction) {
            self->onTaskProgress = nullptr;
        } else {
            // Holds a plain pointer to the downloader, which is why the destructor resets this
            // handler too.
            self->onTaskProgress = [self](const DownloadTask& task, int64_t now, int64_t total, int64_t expected) {
                se::ScopedHandleScope scope;
                se::Value values[4];
                DownloadTask_to_seval(task, &values[0]);
                longlong_to_seval(now, &values[1]);
                longlong_to_seval(total, &values[2]);
                longlong_to_seval(expected, &values[3]);
                self->progress.call({values[0], values[1], values[2], values[3]});
            };
        }
    }
    return true;
}

} // namespace kestrel::scripting
