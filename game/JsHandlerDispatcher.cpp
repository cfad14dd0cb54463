/*
 * Carries an event with its text from native code to a named script function. The posting half
 * copies its three strings into a task for the engine thread. The invoking half looks the function
 * up only when that task runs, so it finds whatever handler the scripts have set by then.
 */
#include "game/JsHandlerDispatcher.h"

#include <memory>

#include "core/Scheduler.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

void callJsHandler(const std::string& objectName, const std::string& functionName, const std::string& argument) {
    std::weak_ptr<kestrel::Scheduler> weakScheduler = kestrel::engineScheduler();
    std::shared_ptr<kestrel::Scheduler> scheduler = weakScheduler.lock();
    if (!scheduler) return;
    // Captured by value, because the caller's strings may be gone before the task runs.
    scheduler->postToEngineThread(
        [objectName, functionName, argument] { invokeJsHandler(objectName, functionName, argument); });
}

void invokeJsHandler(const std::string& objectName, const std::string& functionName, const std::string& argument) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // The engine can have stopped between posting and running.
    if (!engine->isValid()) return;
    se::ScopedHandleScope scope;
    se::Object* global = engine->getGlobalObject();
    se::Value handler;
    if (!global->getProperty(objectName.c_str(), &handler) || !handler.isObject()) return;
    se::Value function;
    if (!handler.toObject()->getProperty(functionName.c_str(), &function) || !function.isObject() ||
        !function.toObject()->isFunction())
        return;
    function.toObject()->call({se::Value(argument)}, global);
}
