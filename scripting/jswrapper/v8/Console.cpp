/*
 * Puts native functions in place of the script console's own, so that messages reach the script
 * log and then the function that was there before. installConsole saves each old function in a
 * slot and defines the replacement; a call then runs through nativeFunctionEntry to a converter,
 * which formats, logs and forwards. resetConsole releases the saved functions at clean-up.
 */
#include "scripting/jswrapper/v8/Console.h"

#include <string>

#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"

namespace se {
namespace {

// The order is shared by the prefixes in logAndForward and the rows of consoleFunctions, which are
// both indexed by slot.
enum ConsoleSlot { SLOT_LOG, SLOT_DEBUG, SLOT_INFO, SLOT_WARN, SLOT_ERROR, SLOT_ASSERT, SLOT_COUNT };

Value savedConsole[SLOT_COUNT];

void callSaved(ConsoleSlot slot, const CallContext& context) {
    if (savedConsole[slot].isObject()) savedConsole[slot].toObject()->call(context.args(), nullptr);
}

template <ConsoleSlot Slot>
bool logAndForward(CallContext& context) {
    static constexpr const char* prefixes[] = {"", "[DEBUG]: ", "[INFO]: ", "[WARN]: ", "[ERROR]: "};
    consoleFormatLog(context, prefixes[Slot], 0);
    callSaved(Slot, context);
    return true;
}

bool assertAndForward(CallContext& context) {
    const ValueList& args = context.args();
    // Only a real boolean false counts as a failure: assert(0, "x") and assert() log nothing and
    // are not forwarded.
    if (!args.empty() && args[0].isBoolean() && !args[0].toBoolean()) {
        // Index 1 skips the condition in the log text; the forwarded call still gets it, as the
        // replaced assert expects it first.
        consoleFormatLog(context, "[ASSERT]: ", 1);
        callSaved(SLOT_ASSERT, context);
    }
    return true;
}

bool logConverter(CallContext& context) {
    const ValueList& args = context.args();
    if (!args.empty() && args[0].isString()) logDebug("D/jswrapper (73): JS: %s\n", args[0].toString().c_str());
    return true;
}

struct ConsoleFunction {
    const char* name;
    v8::FunctionCallback entry;
};

const ConsoleFunction consoleFunctions[SLOT_COUNT] = {
    {"log", &nativeFunctionEntry<logAndForward<SLOT_LOG>>},     {"debug", &nativeFunctionEntry<logAndForward<SLOT_DEBUG>>},
    {"info", &nativeFunctionEntry<logAndForward<SLOT_INFO>>},   {"warn", &nativeFunctionEntry<logAndForward<SLOT_WARN>>},
    {"error", &nativeFunctionEntry<logAndForward<SLOT_ERROR>>}, {"assert", &nativeFunctionEntry<assertAndForward>},
};

// Replaces the first "%d", "%s" or "%f" by the text, or appends it after a blank.
void substituteOrAppend(std::string& message, const std::string& text) {
    const size_t percent = message.find('%');
    if (percent == std::string::npos || percent + 1 >= message.size() ||
        std::string("dsf").find(message[percent + 1]) == std::string::npos) {
        message += ' ';
        message += text;
        return;
    }
    message.replace(percent, 2, text);
}

} // namespace

void installConsole(Object* global) {
    Value console;
    if (!global->getProperty("console", &console) || !console.isObject()) return;
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        // The old function must be read before the replacement is defined, or the slot would hold
        // the replacement and each forward would call itself.
        console.toObject()->getProperty(consoleFunctions[slot].name, &savedConsole[slot]);
        console.toObject()->defineFunction(consoleFunctions[slot].name, consoleFunctions[slot].entry);
    }
}

void resetConsole() {
    for (Value& saved : savedConsole) saved.setUndefined();
}

bool consoleFormatLog(CallContext& context, const char* prefix, int messageIndex) {
    if (messageIndex < 0) return false;
    const ValueList& args = context.args();
    const size_t count = args.size();
    const size_t index = static_cast<size_t>(messageIndex);
    // A lone message is printed as it is, with its percent signs untouched.
    if (count == index + 1) {
        logDebug("D/jswrapper (143): JS: %s%s\n", prefix, args[index].toDisplayString().c_str());
        return true;
    }
    // Nothing to print, as for log() or for assert(false), where one argument does not reach index
    // 1.
    if (count < 2 || count <= index) return true;
    std::string message = args[index].toDisplayString();
    // Each argument works on the result of the one before: "%s=%d" with "a", 3 and "x" becomes
    // "a=%d", then "a=3", then "a=3 x".
    for (size_t i = index + 1; i < count; ++i) substituteOrAppend(message, args[i].toDisplayString());
    logDebug("D/jswrapper (162): JS: %s%s\n", prefix, message.c_str());
    return true;
}

void scriptLog(const v8::FunctionCallbackInfo<v8::Value>& info) { invokeNativeFunction(info, &logConverter); }

void scriptForceGC(const v8::FunctionCallbackInfo<v8::Value>&) { ScriptEngine::getInstance()->collectGarbage(); }

} // namespace se
