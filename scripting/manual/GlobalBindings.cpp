/*
 * Builds the script-side globals for one launch: constexpr tables pair script names with
 * converters, and registerGlobalBindings installs them on the global object, on "jsb" and on
 * "performance". A converter returns false for a failed call and puts its answer in the call's
 * result. The handles jsbObject and webGLContextObject each hold a reference that outlives
 * registration, until the clean-up hooks registered at the end give it back. Those hooks also end
 * the image pool and the module cache, so a later launch starts afresh.
 */
#include "scripting/manual/GlobalBindings.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/Application.h"
#include "app/TextInputBox.h"
#include "core/AsciiText.h"
#include "core/Log.h"
#include "core/Ref.h"
#include "scripting/jswrapper/v8/Class.h"
#include "scripting/jswrapper/v8/EngineClock.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Members.h"
#include "scripting/kit/NativeMapAudit.h"
#include "scripting/kit/NativeObjectConversions.h"
#include "scripting/manual/GlobalBindingsInputBox.h"
#include "scripting/manual/ImageLoading.h"
#include "scripting/manual/ScriptFiles.h"

se::Object* webGLContextObject = nullptr;

namespace {

// Takes the pointer by reference so that the variable itself becomes null once its reference is
// given back. A null handle is accepted, so a second release does nothing.
void releaseHandle(se::Object*& handle) {
    if (handle) handle->decRef();
    handle = nullptr;
}

// Shared by several script names that need to be callable but have no work here; the call succeeds
// and its result is left unset.
bool doNothing(se::CallContext&) { return true; }

bool garbageCollect(se::CallContext&) {
    se::ScriptEngine::getInstance()->collectGarbage();
    return true;
}

// Copies class names and pointers out of the map so that they can be sorted before printing. An
// entry without an object or a class gets an empty name, which sorts ahead of the named ones.
bool jsc_dumpNativePtrToSeObjectMap(se::CallContext&) {
    const size_t total = se::NativePtrToSeObjectMap::size();
    kestrel::writeLog(">>> total: %d, Dump (native -> jsobj) map begin", static_cast<int>(total));
    std::vector<std::pair<std::string, void*>> entries;
    entries.reserve(total);
    for (const auto& [nativePointer, object] : se::NativePtrToSeObjectMap::get()) {
        se::ScriptClass* cls = object ? object->getClass() : nullptr;
        entries.emplace_back(cls ? cls->getName() : std::string(), nativePointer);
    }
    // The comparison ignores case, so "Node" and "node" count as equal; the stable sort then keeps
    // such entries in the order the map gave them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return kestrel::asciiLowered(a.first) < kestrel::asciiLowered(b.first); });
    for (const auto& [className, nativePointer] : entries) kestrel::writeLog("%s: %p", className.c_str(), nativePointer);
    kestrel::writeLog(">>> total: %d, nonRefMap: %d, Dump (native -> jsobj) map end", static_cast<int>(total),
                      static_cast<int>(se::ScriptOwnedNativePtrMap::size()));
    return true;
}

// The tests' audit of the map (a build with test hooks only): "" when every
// entry's class is that of the live native behind it, else the faults.
bool jsc_auditNativePtrToSeObjectMap(se::CallContext& context) {
    const std::string faults = kit::auditNativeMap();
    if (!faults.empty()) se::logError("E/jswrapper: the native-object map audit found:\n%s", faults.c_str());
    context.rval().setString(faults);
    return true;
}

bool js_setDebugViewText(kit::Call& call) {
    if (!call.hasArgumentCount(2)) return false;
    int32_t index = 0;
    std::string text;
    if (!seval_to_int32(call.args()[0], &index)) {
        call.reportPrecondition("Convert arg0 index failed!");
        return false;
    }
    return seval_to_std_string(call.args()[1], &text);
}

// Reads the first argument as text, after checking that there is one.
bool firstTextArgument(kit::Call& call, std::string* text) {
    // The count test has to come first: with no arguments the && stops before args()[0] is read.
    return call.hasAtLeast(1) && seval_to_std_string(call.args()[0], text);
}

bool JSB_openURL(kit::Call& call) {
    std::string url;
    if (!firstTextArgument(call, &url)) return false;
    kestrel::Application::openURL(url);
    return true;
}

bool JSB_copyTextToClipboard(kit::Call& call) {
    std::string text;
    if (!firstTextArgument(call, &text)) return false;
    kestrel::Application::copyTextToClipboard(text);
    return true;
}

bool JSB_setPreferredFramesPerSecond(kit::Call& call) {
    if (!call.hasAtLeast(1)) return false;
    int32_t fps = 0;
    if (!seval_to_int32(call.args()[0], &fps)) {
        call.reportPrecondition("fps is invalid!");
        return false;
    }
    // Without an application instance the rate is dropped, and the call still succeeds.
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
    // The position in this table is the number getCurrentLanguage returns, so reordering or
    // inserting entries changes the code scripts receive.
    static const char* const codes[] = {"en", "zh", "fr", "it", "de", "es", "du", "ru", "ko", "ja",
                                        "hu", "pt", "ar", "no", "pl", "tr", "uk", "ro", "bg"};
    const int32_t language = kestrel::Application::getCurrentLanguage();
    // Guards the table lookup at both ends. With 19 codes, 0 gives "en" and 18 gives "bg", while
    // -1 or 19 gives "unknown".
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

// A value that does not convert to a native is an answer, false, and not a failed call; only a
// wrong argument count fails.
bool JSB_isObjectValid(kit::Call& call) {
    const size_t count = call.args().size();
    if (count != 1) {
        se::logError("E/jswrapper (%d): Invalid number of arguments: %d. Expecting: 1\n", call.binding.site.line,
                     static_cast<int>(count));
        return false;
    }
    void* native = nullptr;
    call.rval().setBoolean(seval_to_object_ptr(call.args()[0], &native) && native != nullptr);
    return true;
}

bool performanceNow(se::CallContext& context) {
    const int64_t elapsed = se::engineClockNanoseconds() - se::ScriptEngine::getInstance()->getStartTime();
    // The integer division drops what is below a microsecond before the scaling to milliseconds:
    // 1234567 ns becomes 1234, then 1.234.
    context.rval().setNumber(static_cast<double>(elapsed / 1000) * 0.001);
    return true;
}

// In the order the scripts see them defined.
constexpr auto jsbFunctions = kit::members(
    "", KIT_HAND_WRITTEN("garbageCollect", garbageCollect),
    KIT_HAND_WRITTEN("dumpNativePtrToSeObjectMap", jsc_dumpNativePtrToSeObjectMap),
    KIT_HAND_WRITTEN("loadImage", js_loadImage), KIT_HAND_WRITTEN("saveImageData", js_saveImageData),
    KIT_HAND_WRITTEN("setDebugViewText", js_setDebugViewText), KIT_HAND_WRITTEN("openDebugView", doNothing),
    KIT_HAND_WRITTEN("disableBatchGLCommandsToNative", doNothing), KIT_HAND_WRITTEN("openURL", JSB_openURL),
    KIT_HAND_WRITTEN("copyTextToClipboard", JSB_copyTextToClipboard),
    KIT_HAND_WRITTEN("setPreferredFramesPerSecond", JSB_setPreferredFramesPerSecond),
    KIT_HAND_WRITTEN("showInputBox", JSB_showInputBox), KIT_HAND_WRITTEN("hideInputBox", hideInputBox),
    KIT_HAND_WRITTEN("updateInputBoxRect", JSB_updateInputBoxRect));

// Defined directly on the global object, where the table above goes on "jsb".
constexpr auto globalFunctions = kit::members(
    "", KIT_HAND_WRITTEN("__getPlatform", getPlatform), KIT_HAND_WRITTEN("__getOS", getOS),
    KIT_HAND_WRITTEN("__getOSVersion", getOSVersion), KIT_HAND_WRITTEN("__getCurrentLanguage", JSBCore_getCurrentLanguage),
    KIT_HAND_WRITTEN("__getCurrentLanguageCode", getCurrentLanguageCode), KIT_HAND_WRITTEN("__getVersion", doNothing),
    KIT_HAND_WRITTEN("__restartVM", restartVM), KIT_HAND_WRITTEN("__cleanScript", doNothing),
    KIT_HAND_WRITTEN("__isObjectValid", JSB_isObjectValid), KIT_HAND_WRITTEN("close", closeWindow));

// Kept apart from the other "jsb" members because it is defined only when nativeMapAuditBuilt says
// so.
constexpr auto auditFunctions =
    kit::members("", KIT_HAND_WRITTEN("auditNativePtrToSeObjectMap", jsc_auditNativePtrToSeObjectMap));

constexpr auto performanceFunctions = kit::members("", KIT_HAND_WRITTEN("now", performanceNow));

// Leaves jsbObject holding one reference to the global "jsb". An object already there is reused,
// so members it carries survive, and incRef gives the handle a reference of its own for
// releaseHandle to return later. Otherwise a new plain object is made and published.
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

// When the class cannot be created, the handle stays null, "__gl" is not set here and registration
// carries on; readers of webGLContextObject must allow for null.
void createWebGLContext(se::Object* global) {
    se::ScriptClass* cls = se::ScriptClass::create("WebGLRenderingContext", global, nullptr, nullptr);
    if (cls) cls->install();
    releaseHandle(webGLContextObject);
    webGLContextObject = cls ? se::Object::createObjectWithClass(cls) : nullptr;
    if (webGLContextObject) global->setProperty("__gl", se::Value(webGLContextObject, false));
}

// No lasting engine handle is kept for this object, unlike "jsb" and "__gl": the property on the
// global object is what keeps it alive.
void definePerformance(se::Object* global) {
    se::RootedHandle performance(se::Object::createPlainObject());
    kit::defineMembers<performanceFunctions>(performance.get());
    global->setProperty("performance", se::Value(performance, false));
}

} // namespace

// The order matters for "jsb": takeJsbObject must run before the two defineMembers calls that use
// jsbObject, since until then the handle may be null.
bool registerGlobalBindings(se::Object* global) {
    startImagePool();
    defineScriptLoaders(global);
    takeJsbObject(global);
    createWebGLContext(global);
    kit::defineMembers<jsbFunctions>(jsbObject);
    if (kit::nativeMapAuditBuilt()) kit::defineMembers<auditFunctions>(jsbObject);
    kit::defineMembers<globalFunctions>(global);
    definePerformance(global);

    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // An exception left pending by the definitions above must not be taken for a failure of
    // whatever runs next.
    engine->clearException();
    // Runs while the script engine is still up. The image pool goes first and the drain second, so
    // that objects which dropping it puts in the release pool are let go in the same pass.
    engine->addBeforeCleanupHook([] {
        dropImagePool();
        kestrel::drainCurrentReleasePool();
    });
    // Drains once more for objects the clean-up itself put in the release pool, then lets go of
    // the module cache and the two handles. Since releaseHandle also nulls them, the next launch
    // does not release a stale pointer.
    engine->addAfterCleanupHook([] {
        kestrel::drainCurrentReleasePool();
        clearModuleCache();
        releaseHandle(jsbObject);
        releaseHandle(webGLContextObject);
    });
    return true;
}

