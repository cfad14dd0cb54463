#include "scripting/manual/GlobalBindings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/TextInputBox.h"
#include "core/Log.h"
#include "core/Ref.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/EngineClock.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/manual/Conversions.h"
#include "scripting/manual/GlobalBindingsEntries.h"
#include "scripting/manual/NativeObjectConversions.h"
#include "scripting/manual/ImageLoading.h"
#include "scripting/manual/ScriptFiles.h"

se::Object* webGLContextObject = nullptr;

namespace {

void releaseHandle(se::Object*& handle) {
    if (handle) handle->decRef();
    handle = nullptr;
}

void drainCurrentReleasePool() { kestrel::ReleasePoolStack::getInstance()->currentPool()->drain(); }

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool doNothing(se::CallContext&) { return true; }

bool garbageCollect(se::CallContext&) {
    se::ScriptEngine::getInstance()->collectGarbage();
    return true;
}

bool jsc_dumpNativePtrToSeObjectMap(se::CallContext&) {
    const size_t total = se::NativePtrToSeObjectMap::size();
    kestrel::writeLog(">>> total: %d, Dump (native -> jsobj) map begin", static_cast<int>(total));
    std::vector<std::pair<std::string, void*>> entries;
    entries.reserve(total);
    for (const auto& [nativePointer, object] : se::NativePtrToSeObjectMap::get()) {
        se::ScriptClass* cls = object ? object->getClass() : nullptr;
        entries.emplace_back(cls ? cls->getName() : std::string(), nativePointer);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return lowerCased(a.first) < lowerCased(b.first); });
    for (const auto& [className, nativePointer] : entries) kestrel::writeLog("%s: %p", className.c_str(), nativePointer);
    kestrel::writeLog(">>> total: %d, nonRefMap: %d, Dump (native -> jsobj) map end", static_cast<int>(total),
                      static_cast<int>(se::ScriptOwnedNativePtrMap::size()));
    return true;
}

const kit::Site setDebugViewTextSite = KIT_SITE;
bool js_setDebugViewText(se::CallContext& context) {
    if (!hasExactArgumentCount(context, setDebugViewTextSite, 2)) return false;
    int32_t index = 0;
    std::string text;
    if (!seval_to_int32(context.args()[0], &index)) {
        reportPrecondition(setDebugViewTextSite, "js_setDebugViewText", "Convert arg0 index failed!");
        return false;
    }
    return seval_to_std_string(context.args()[1], &text);
}

// Reads the first argument as text, after checking that there is one.
bool firstTextArgument(se::CallContext& context, const kit::Site& site, std::string* text) {
    return hasMinimumArgumentCount(context, site, 1) && seval_to_std_string(context.args()[0], text);
}

const kit::Site openUrlSite = KIT_SITE;
bool JSB_openURL(se::CallContext& context) {
    std::string url;
    if (!firstTextArgument(context, openUrlSite, &url)) return false;
    kestrel::Application::openURL(url);
    return true;
}

const kit::Site copyTextSite = KIT_SITE;
bool JSB_copyTextToClipboard(se::CallContext& context) {
    std::string text;
    if (!firstTextArgument(context, copyTextSite, &text)) return false;
    kestrel::Application::copyTextToClipboard(text);
    return true;
}

const kit::Site framesPerSecondSite = KIT_SITE;
bool JSB_setPreferredFramesPerSecond(se::CallContext& context) {
    if (!hasMinimumArgumentCount(context, framesPerSecondSite, 1)) return false;
    int32_t fps = 0;
    if (!seval_to_int32(context.args()[0], &fps)) {
        reportPrecondition(framesPerSecondSite, "JSB_setPreferredFramesPerSecond", "fps is invalid!");
        return false;
    }
    if (kestrel::Application* application = kestrel::Application::getInstance())
        application->setPreferredFramesPerSecond(fps);
    return true;
}

bool hideInputBox(se::CallContext&) {
    kestrel::TextInputBox::close();
    return true;
}

bool getPlatform(se::CallContext& context) {
    context.rval().setNumber(kestrel::Application::getPlatform());
    return true;
}

bool getOS(se::CallContext& context) {
    context.rval().setString("Windows");
    return true;
}

bool getOSVersion(se::CallContext& context) {
    context.rval().setString(kestrel::Application::getOSVersion());
    return true;
}

bool JSBCore_getCurrentLanguage(se::CallContext& context) {
    static const char* const codes[] = {"en", "zh", "fr", "it", "de", "es", "du", "ru", "ko", "ja",
                                        "hu", "pt", "ar", "no", "pl", "tr", "uk", "ro", "bg"};
    const int32_t language = kestrel::Application::getCurrentLanguage();
    const bool known = language >= 0 && language < static_cast<int32_t>(std::size(codes));
    context.rval().setString(known ? codes[language] : "unknown");
    return true;
}

bool getCurrentLanguageCode(se::CallContext& context) {
    context.rval().setString(kestrel::Application::getCurrentLanguageCode());
    return true;
}

bool restartVM(se::CallContext&) {
    if (kestrel::Application* application = kestrel::Application::getInstance()) application->restartVM();
    return true;
}

bool closeWindow(se::CallContext&) {
    if (kestrel::Application* application = kestrel::Application::getInstance()) application->closeWindow();
    return true;
}

const kit::Site isObjectValidSite = KIT_SITE;
bool JSB_isObjectValid(se::CallContext& context) {
    const size_t count = context.args().size();
    if (count != 1) {
        se::logError("E/jswrapper (%d): Invalid number of arguments: %d. Expecting: 1\n", isObjectValidSite.line,
                     static_cast<int>(count));
        return false;
    }
    void* native = nullptr;
    context.rval().setBoolean(seval_to_object_ptr(context.args()[0], &native) && native != nullptr);
    return true;
}

bool performanceNow(se::CallContext& context) {
    const int64_t elapsed = se::engineClockNanoseconds() - se::ScriptEngine::getInstance()->getStartTime();
    context.rval().setNumber(static_cast<double>(elapsed / 1000) * 0.001);
    return true;
}

#define NAMED_CONVERTER(converter) \
    constexpr NamedConverter converter##Named{#converter, KIT_SITE, converter}

NAMED_CONVERTER(jsc_dumpNativePtrToSeObjectMap);
NAMED_CONVERTER(js_loadImage);
NAMED_CONVERTER(js_saveImageData);
NAMED_CONVERTER(js_setDebugViewText);
NAMED_CONVERTER(JSB_openURL);
NAMED_CONVERTER(JSB_copyTextToClipboard);
NAMED_CONVERTER(JSB_setPreferredFramesPerSecond);
NAMED_CONVERTER(JSB_showInputBox);
NAMED_CONVERTER(JSB_updateInputBoxRect);
NAMED_CONVERTER(JSBCore_getCurrentLanguage);
NAMED_CONVERTER(JSB_isObjectValid);

struct ScriptFunction {
    const char* name;
    v8::FunctionCallback entry;
};

// In the order the scripts see them defined.
const ScriptFunction jsbFunctions[] = {
    {"garbageCollect", se::nativeFunctionEntry<garbageCollect>},
    {"dumpNativePtrToSeObjectMap", reportingEntry<jsc_dumpNativePtrToSeObjectMapNamed>},
    {"loadImage", reportingEntry<js_loadImageNamed>},
    {"saveImageData", reportingEntry<js_saveImageDataNamed>},
    {"setDebugViewText", reportingEntry<js_setDebugViewTextNamed>},
    {"openDebugView", se::nativeFunctionEntry<doNothing>},
    {"disableBatchGLCommandsToNative", se::nativeFunctionEntry<doNothing>},
    {"openURL", reportingEntry<JSB_openURLNamed>},
    {"copyTextToClipboard", reportingEntry<JSB_copyTextToClipboardNamed>},
    {"setPreferredFramesPerSecond", reportingEntry<JSB_setPreferredFramesPerSecondNamed>},
    {"showInputBox", reportingEntry<JSB_showInputBoxNamed>},
    {"hideInputBox", se::nativeFunctionEntry<hideInputBox>},
    {"updateInputBoxRect", reportingEntry<JSB_updateInputBoxRectNamed>},
};

const ScriptFunction globalFunctions[] = {
    {"__getPlatform", se::nativeFunctionEntry<getPlatform>},
    {"__getOS", se::nativeFunctionEntry<getOS>},
    {"__getOSVersion", se::nativeFunctionEntry<getOSVersion>},
    {"__getCurrentLanguage", reportingEntry<JSBCore_getCurrentLanguageNamed>},
    {"__getCurrentLanguageCode", se::nativeFunctionEntry<getCurrentLanguageCode>},
    {"__getVersion", se::nativeFunctionEntry<doNothing>},
    {"__restartVM", se::nativeFunctionEntry<restartVM>},
    {"__cleanScript", se::nativeFunctionEntry<doNothing>},
    {"__isObjectValid", reportingEntry<JSB_isObjectValidNamed>},
    {"close", se::nativeFunctionEntry<closeWindow>},
};

template <size_t N>
void defineFunctions(se::Object* target, const ScriptFunction (&functions)[N]) {
    for (const ScriptFunction& function : functions) target->defineFunction(function.name, function.entry);
}

void takeJsbObject(se::Object* global) {
    releaseHandle(jsbObject);
    se::Value existing;
    if (global->getProperty("jsb", &existing) && existing.isObject()) {
        jsbObject = existing.toObject();
        jsbObject->incRef();
        return;
    }
    jsbObject = se::Object::createPlainObject();
    global->setProperty("jsb", se::Value(jsbObject, false));
}

void createWebGLContext(se::Object* global) {
    se::ScriptClass* cls = se::ScriptClass::create("WebGLRenderingContext", global, nullptr, nullptr);
    if (cls) cls->install();
    releaseHandle(webGLContextObject);
    webGLContextObject = cls ? se::Object::createObjectWithClass(cls) : nullptr;
    if (webGLContextObject) global->setProperty("__gl", se::Value(webGLContextObject, false));
}

void definePerformance(se::Object* global) {
    se::RootedHandle performance(se::Object::createPlainObject());
    performance->defineFunction("now", se::nativeFunctionEntry<performanceNow>);
    global->setProperty("performance", se::Value(performance, false));
}

} // namespace

bool hasExactArgumentCount(const se::CallContext& context, const kit::Site& site, size_t expected) {
    if (context.args().size() == expected) return true;
    kit::reportArgumentCount(site, context.args().size(), expected);
    return false;
}

bool hasMinimumArgumentCount(const se::CallContext& context, const kit::Site& site, size_t required) {
    if (context.args().size() >= required) return true;
    kit::reportArgumentCount(site, context.args().size(), required);
    return false;
}

void reportPrecondition(const kit::Site& site, const char* function, const char* message) {
    kit::reportLocation(site, function);
    se::logError("E/jswrapper (%d): %s", site.line, message);
}

bool registerGlobalBindings(se::Object* global) {
    startImagePool();
    global->defineFunction("require", requireEntry);
    global->defineFunction("requireModule", moduleRequireEntry);
    takeJsbObject(global);
    createWebGLContext(global);
    defineFunctions(jsbObject, jsbFunctions);
    defineFunctions(global, globalFunctions);
    definePerformance(global);

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->clearException();
    engine->addBeforeCleanupHook([] {
        dropImagePool();
        drainCurrentReleasePool();
    });
    engine->addAfterCleanupHook([] {
        drainCurrentReleasePool();
        clearModuleCache();
        releaseHandle(jsbObject);
        releaseHandle(webGLContextObject);
    });
    return true;
}

bool setExtendProperty(const char* namespaceName, const char* className) {
    se::ScopedHandleScope scope;
    se::Object* global = se::ScriptEngine::getInstance()->getGlobalObject();
    se::Value space, cc, ccClass, extend, target;
    if (!global || !global->getProperty(namespaceName, &space) || !space.isObject()) return false;
    if (!global->getProperty("cc", &cc) || !cc.isObject()) return false;
    if (!cc.toObject()->getProperty("Class", &ccClass) || !ccClass.isObject()) return false;
    if (!ccClass.toObject()->getProperty("extend", &extend) || !extend.isObject() ||
        !extend.toObject()->isFunction())
        return false;
    if (!space.toObject()->getProperty(className, &target) || !target.isObject()) return false;
    return target.toObject()->setProperty("extend", extend);
}
