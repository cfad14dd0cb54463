/*
 * Adds hand-written native functions to script objects: some go on classes that the generated
 * bindings made, others on objects looked up or created here. registerEngineManualBindings drives
 * it all and needs the generated classes to exist first, because it extends their prototypes and
 * looks them up under "jsb". A typical function checks its arguments, converts them to native
 * values, calls the engine and puts the result in the call's return value; returning false marks
 * the call as failed. The process-wide state is the plist delegator, the device motion array and
 * the script error handler. The last two hold script references, so cleanup hooks release them
 * before the engine goes away.
 */
#include "scripting/manual/EngineManualBindings.h"

#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/Device.h"
#include "files/FileUtils.h"
#include "files/LocalStorage.h"
#include "files/PlistNesting.h"
#include "files/SAXParser.h"
#include "scripting/auto/EngineBindings.h"
#include "scripting/jswrapper/v8/HandleScope.h"
#include "scripting/jswrapper/v8/Log.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/jswrapper/v8/Object.h"
#include "scripting/jswrapper/v8/ScriptEngine.h"
#include "scripting/jswrapper/v8/Utils.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Conversions.h"
#include "scripting/kit/Members.h"
#include "scripting/manual/CanvasManualBindings.h"
#include "scripting/manual/LabelScriptObjects.h"
#include "text/LabelLayoutInfo.h"
#include "text/LabelRenderer.h"

namespace {

// "[ERROR] (<file>, <line>): <formatted text>\n".
template <typename... Args>
void reportFormatted(const kit::Call& call, const char* format, Args... args) {
    // Longer messages are cut to 255 characters; snprintf terminates the text in either case.
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    call.reportAt(text);
}

// The property of "jsb" on the global object, or Undefined.
se::Value jsbProperty(se::Object* global, const char* name) {
    se::Value jsb;
    se::Value property;
    // The namespace is only looked up here, not created, so a missing "jsb" or a missing member
    // both end as Undefined and callers test the result with isObject().
    if (global->getProperty("jsb", &jsb) && jsb.isObject()) jsb.toObject()->getProperty(name, &property);
    return property;
}

// Appends the text as a quoted JSON string. Quotes, backslashes and control characters are
// escaped; other bytes, including those of multi-byte UTF-8 characters, are copied unchanged.
void appendJsonString(std::string* out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out->push_back('"');
    for (const char c : text) {
        switch (c) {
        case '"': out->append("\\\""); break;
        case '\\': out->append("\\\\"); break;
        case '\b': out->append("\\b"); break;
        case '\f': out->append("\\f"); break;
        case '\n': out->append("\\n"); break;
        case '\r': out->append("\\r"); break;
        case '\t': out->append("\\t"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out->append("\\u00");
                out->push_back(hex[(c >> 4) & 0xf]);
                out->push_back(hex[c & 0xf]);
            } else {
                out->push_back(c);
            }
        }
    }
    out->push_back('"');
}

} // namespace

// Writes JSON text while a SAX parser walks a plist document; no text for one
// that nests deeper than a plist is written. Its own parser is never used for
// parsing: it is the native behind script's PlistParser.
class __JSPlistDelegator : public kestrel::SAXDelegator {
public:
    kestrel::SAXParser* parser() { return &ownParser; }

    // Resets the text and the nesting state first, so one delegator can serve call after call. The
    // events below fill the result while parse() runs, and the caller receives its own copy of it.
    std::string parseText(const std::string& text) {
        result.clear();
        nesting = kestrel::PlistNesting();
        // A fresh parser for each text leaves ownParser untouched, whose address is what script's
        // object is linked to.
        kestrel::SAXParser walker;
        walker.init("UTF-8");
        walker.attachDelegator(this);
        walker.parse(text.data(), text.size(), "plist text");
        // Nesting is judged after the walk. The text written up to then is dropped, so the caller
        // sees an empty string and not a partial document.
        if (nesting.exceeded()) {
            kestrel::PlistNesting::reportTooDeep("plist text");
            result.clear();
        }
        return result;
    }

    // Places the comma before an element, judging by the last character written. For a dict with
    // a=1 and b=2 the text grows as {, {"a":, {"a":1 and, since 1 is none of the three openers,
    // {"a":1,"b": and so on. Quoted text ends in a quote, so a brace inside a string cannot be
    // mistaken for an opener.
    void beginElement(kestrel::SAXParser*, const char* name, const char**) override {
        nesting.enter(name);
        // Text counts only between a start tag and the next end tag, which drops the whitespace
        // after a closed element. Whitespace between a dict's start and its first key is
        // collected, but the key's own start clears it.
        collecting = true;
        currentValue.clear();
        if (!result.empty()) {
            const char last = result.back();
            if (last != '{' && last != '[' && last != ':') result.push_back(',');
        }
        const std::string element(name);
        if (element == "dict") result.push_back('{');
        if (element == "array") result.push_back('[');
    }

    // Writes the value once its text is complete. A key adds the colon itself, and that colon
    // tells the next beginElement to leave out the comma. Booleans carry their value in the
    // element name, so no text is needed for them; numbers are copied without quotes or checks.
    void finishElement(kestrel::SAXParser*, const char* name) override {
        nesting.leave(name);
        collecting = false;
        const std::string element(name);
        if (element == "dict") {
            result.push_back('}');
        } else if (element == "array") {
            result.push_back(']');
        } else if (element == "key") {
            appendJsonString(&result, currentValue);
            result.push_back(':');
        } else if (element == "string") {
            appendJsonString(&result, currentValue);
        } else if (element == "true" || element == "false") {
            result.append(element);
        } else if (element == "real" || element == "integer") {
            result.append(currentValue);
        }
    }

    // A SAX parser may deliver the text of one element in several pieces, so pieces are appended,
    // not assigned. The length is passed on because the text need not be terminated.
    void receiveText(kestrel::SAXParser*, const char* text, size_t length) override {
        if (collecting) currentValue.append(text, length);
    }

private:
    kestrel::SAXParser ownParser;
    // The JSON text so far; its last character decides whether beginElement writes a comma.
    std::string result;
    kestrel::PlistNesting nesting;
    // True from a start tag to the next end tag of any element.
    bool collecting = false;
    std::string currentValue;
};

namespace {

// Process-wide, never deleted.
__JSPlistDelegator* getPlistDelegator() {
    // The initializer runs once. Should the allocation fail, the null pointer is kept for the rest
    // of the process, which is why callers test for it.
    static __JSPlistDelegator* delegator = new (std::nothrow) __JSPlistDelegator();
    return delegator;
}

// Hands out one script object for the delegator's parser: an object already linked to the parser's
// address is reused, otherwise one is created and linked.
bool js_PlistParser_getInstance(se::CallContext& context) {
    __JSPlistDelegator* delegator = getPlistDelegator();
    if (!delegator) return false;
    kestrel::SAXParser* parser = delegator->parser();
    auto linked = se::NativePtrToSeObjectMap::find(parser);
    if (linked != se::NativePtrToSeObjectMap::end()) {
        context.rval().setObject(linked->second);
        return true;
    }
    se::Object* object = se::Object::createObjectWithClass(bound_kestrel_SAXParser_class);
    if (!object) return false;
    // The creation reference belongs to the native-object link.
    object->root();
    // The link made here is what the lookup above finds on a later call.
    object->setPrivateData(parser);
    context.rval().setObject(object);
    return true;
}

// The parser behind the script object plays no part in the work. The shared delegator turns the
// plist into JSON text, and the script engine turns that text into an object.
bool js_PlistParser_parse(kit::Call& call) {
    const se::ValueList& args = call.args();
    if (args.size() != 1) {
        reportFormatted(call, "js_PlistParser_parse : wrong number of arguments: %d, was expecting %d",
                        static_cast<int>(args.size()), 1);
        return false;
    }
    std::string text;
    seval_to_std_string(args[0], &text);
    __JSPlistDelegator* delegator = getPlistDelegator();
    if (!delegator) return false;
    // Text that gives no object leads to a null result for script, not to a failed call. That
    // includes the empty text parseText returns for a document nested too deeply, since empty text
    // is not valid JSON. The handle keeps the new object rooted until the return value holds it.
    se::RootedHandle parsed(se::Object::createJSONObject(delegator->parseText(text)));
    if (parsed)
        call.rval().setObject(parsed);
    else
        call.rval().setNull();
    return true;
}

// The store's functions take their exact argument count.
bool hasArgumentCount(const kit::Call& call, size_t expected) {
    if (call.args().size() == expected) return true;
    call.reportAt("Invalid number of arguments");
    return false;
}

// The call a game makes most: the key is read straight from its script value
// into storage kept between calls, and the value goes to V8 from the store's
// own row, with no argument list and no copy in between.
bool JSB_localStorageGetItem(kit::Call& call, const v8::FunctionCallbackInfo<v8::Value>& info) {
    if (info.Length() != 1) {
        call.reportAt("Invalid number of arguments");
        return false;
    }
    v8::Isolate* isolate = info.GetIsolate();
    static std::string key;
    // Strings skip the se::Value step. Anything else goes through the same conversion as in
    // setItem and removeItem, so a key that is not a string names the same row in all three.
    if (info[0]->IsString()) {
        se::internal::readUtf8(isolate, info[0].As<v8::String>(), &key);
    } else {
        se::Value argument;
        se::internal::fromV8Value(isolate, info[0], &argument);
        seval_to_std_string(argument, &key);
    }
    // The pointer leads into the store's own row, so it has to be used before anything changes the
    // store. Null means there is no such row and becomes script null, which keeps a missing key
    // apart from one that holds an empty string.
    const std::string* value = kestrel::localStorageItem(key);
    if (value == nullptr) {
        info.GetReturnValue().SetNull();
        return true;
    }
    v8::Local<v8::String> text;
    // If V8 cannot make the string, the return value is left unset and script reads undefined.
    // Passing the size keeps a zero byte inside the value from ending it early.
    if (se::internal::makeString(isolate, value->data(), static_cast<int>(value->size())).ToLocal(&text))
        info.GetReturnValue().Set(text);
    return true;
}

bool JSB_localStorageRemoveItem(kit::Call& call) {
    if (!hasArgumentCount(call, 1)) return false;
    std::string key;
    seval_to_std_string(call.args()[0], &key);
    kestrel::localStorageRemoveItem(key);
    return true;
}

// Neither argument's type is checked; both go through the string conversion, because the store
// takes strings for key and value alike.
bool JSB_localStorageSetItem(kit::Call& call) {
    if (!hasArgumentCount(call, 2)) return false;
    std::string key;
    std::string value;
    seval_to_std_string(call.args()[0], &key);
    seval_to_std_string(call.args()[1], &value);
    kestrel::localStorageSetItem(key, value);
    return true;
}

bool JSB_localStorageClear(kit::Call& call) {
    if (!hasArgumentCount(call, 0)) return false;
    kestrel::localStorageClear();
    return true;
}

// Unlike the string arguments of its neighbours, the index has to convert, and a failure there is
// reported and fails the call.
bool JSB_localStorageKey(kit::Call& call) {
    if (!hasArgumentCount(call, 1)) return false;
    int32_t index = 0;
    if (!seval_to_int32(call.args()[0], &index)) {
        call.reportPrecondition("Error processing arguments");
        return false;
    }
    // Starts empty, so an index for which the store writes nothing gives script an empty string,
    // not null.
    std::string key;
    kestrel::localStorageKeyAt(index, &key);
    call.rval().setString(key);
    return true;
}

// Getter behind the "length" property. The count starts at 0, so that is what script reads if the
// store supplies no number.
int32_t localStorageLength() {
    int32_t count = 0;
    kestrel::localStorageCount(&count);
    return count;
}

// Fills an array that script supplies instead of returning a new one. The folder is listed before
// the second argument is checked, so a wrong second argument fails only after the listing.
bool js_engine_FileUtils_listFilesRecursively(kit::Call& call) {
    auto* fileUtils = static_cast<kestrel::FileUtils*>(call.nativeThisObject());
    if (!fileUtils) {
        call.reportInvalidNative();
        return false;
    }
    const se::ValueList& args = call.args();
    if (!call.hasArgumentCount(2)) return false;
    std::string directory;
    seval_to_std_string(args[0], &directory);
    // The folder's text may have run script that deleted the utilities.
    if (!call.stillBound()) return false;
    std::vector<std::string> files;
    fileUtils->listFilesRecursively(directory, &files);
    se::Object* array = args[1].toObject();
    if (!array || !array->isArray()) {
        call.reportPrecondition("js_engine_FileUtils_listFilesRecursively : 2nd argument should be an Array");
        return false;
    }
    for (size_t i = 0; i < files.size(); ++i) array->setArrayElement(static_cast<uint32_t>(i), se::Value(files[i]));
    // Setting the length drops leftovers of an earlier use: if the array held 5 entries and 3
    // files were found, entries 0 to 2 are overwritten and the last two disappear. With no files
    // the array ends up empty.
    array->setProperty("length", se::Value(static_cast<double>(files.size())));
    return true;
}

// The one array that getDeviceMotionValue refreshes and returns; rooted until
// the engine cleans up.
se::Object* deviceMotionArray = nullptr;

// Every call refreshes and returns the same array, which avoids creating garbage on a function
// that may be polled each frame. Script that wants to keep a reading must copy the numbers, as the
// next call overwrites them.
bool JSB_getDeviceMotionValue(se::CallContext& context) {
    if (!deviceMotionArray) {
        deviceMotionArray = se::Object::createArrayObject(9);
        if (!deviceMotionArray) return false;
        // Without the root the collector could take the array between two calls, while the static
        // pointer still refers to it.
        deviceMotionArray->root();
    }
    const kestrel::DeviceMotionValue& motion = kestrel::Device::getDeviceMotionValue();
    // Script sees these values by index alone, so the order is part of the interface: 0 to 2
    // acceleration, 3 to 5 acceleration including gravity, 6 to 8 rotation rate.
    const float fields[9] = {motion.accelerationX,
                             motion.accelerationY,
                             motion.accelerationZ,
                             motion.accelerationIncludingGravityX,
                             motion.accelerationIncludingGravityY,
                             motion.accelerationIncludingGravityZ,
                             motion.rotationRateAlpha,
                             motion.rotationRateBeta,
                             motion.rotationRateGamma};
    for (uint32_t i = 0; i < 9; ++i) deviceMotionArray->setArrayElement(i, se::Value(static_cast<double>(fields[i])));
    context.rval().setObject(deviceMotionArray);
    return true;
}

// Cleanup hook. It undoes the root and gives back the creation reference, and clearing the pointer
// makes a second run harmless and lets a later call build a new array.
void releaseDeviceMotionArray() {
    if (!deviceMotionArray) return;
    deviceMotionArray->unroot();
    deviceMotionArray->decRef();
    deviceMotionArray = nullptr;
}

// The member lists in this part of the code are passed to defineMembers as template arguments, so
// they have to be constants with static storage, not local variables.
constexpr auto deviceStatics =
    kit::members("", KIT_HAND_WRITTEN_STATIC("getDeviceMotionValue", JSB_getDeviceMotionValue));

bool registerDeviceManualMembers(se::Object* global) {
    const se::Value device = jsbProperty(global, "Device");
    if (device.isObject()) kit::defineMembers<deviceStatics>(device.toObject());
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    // Registered even when jsb.Device is absent; the hook returns at once if no array was ever
    // made.
    engine->addBeforeCleanupHook(&releaseDeviceMotionArray);
    // Drops an exception that the lookups or definitions may have left pending, so it does not
    // surface in a later registration step.
    engine->clearException();
    return true;
}

// The script function given to jsb.onError, rooted while it is installed. It
// is released when replaced and before the engine cleans up, so a later
// script error never reaches a function of a torn-down script world.
class ScriptErrorHandler {
public:
    // Takes one reference and one root on the function, the pair that release() gives back. The
    // previous function is released first, so at most one is held at a time.
    void install(se::Object* handler) {
        release();
        handler->incRef();
        handler->root();
        function = handler;
        // Capturing this is sound because the one handler object lives at namespace scope, not on
        // a stack.
        se::ScriptEngine::getInstance()->setScriptExceptionCallback(
            [this](const char* location, const char* message, const char* stack) { call(location, message, stack); });
    }

    // The callback is removed before the function is released, so no error can arrive in between
    // and find a function already given up.
    void uninstall() {
        se::ScriptEngine::getInstance()->setScriptExceptionCallback(nullptr);
        release();
    }

private:
    // Lets the error callback receive a null pointer for a part it has no text for; script then
    // sees null in that position.
    static se::Value textOrNull(const char* text) { return text ? se::Value(text) : se::Value::Null; }

    void call(const char* location, const char* message, const char* stack) {
        if (!function) return;
        // The error report comes from native code, which may have no handle scope open, and V8
        // needs one for the values created for the call.
        se::ScopedHandleScope scope;
        function->call({textOrNull(location), textOrNull(message), textOrNull(stack)}, nullptr);
    }

    void release() {
        if (!function) return;
        function->unroot();
        function->decRef();
        function = nullptr;
    }

    se::Object* function = nullptr;
};

ScriptErrorHandler scriptErrorHandler;

bool js_se_setExceptionCallback(kit::Call& call) {
    const se::ValueList& args = call.args();
    // A wrong count and a non-function argument take the same failing path, and a handler
    // installed earlier stays in place.
    se::Object* handler = args.size() == 1 ? args[0].toObject() : nullptr;
    if (!handler || !handler->isFunction()) {
        reportFormatted(call, "expect 1 arguments of Function type, %d provided", static_cast<int>(args.size()));
        return false;
    }
    scriptErrorHandler.install(handler);
    return true;
}

// A new zeroed ArrayBuffer of the block's size, set as the property of the
// renderer's script object; the result carries the creation reference.
se::Object* makeBlock(se::Object* owner, const char* property, size_t size, uint8_t** data) {
    se::Object* block = se::Object::createArrayBufferObject(nullptr, size);
    if (!block) return nullptr;
    owner->setProperty(property, se::Value(block, false));
    size_t length = 0;
    // The native side treats this memory as a struct of exactly this size, so a block without data
    // or with another length is refused and its creation reference given back.
    if (!block->getArrayBufferData(data, &length) || length != size) {
        block->decRef();
        return nullptr;
    }
    return block;
}

// Gives the renderer two memory blocks that script and native code share: script sees them as the
// ArrayBuffers "_cfg" and "_layout", the renderer as structs at the same addresses. Values written
// by one side are therefore visible to the other without a call.
bool js_engine_LabelRenderer_init(kit::Call& call) {
    auto* renderer = static_cast<kestrel::LabelRenderer*>(call.nativeThisObject());
    if (!renderer) {
        call.reportInvalidNative();
        return false;
    }
    const se::ValueList& args = call.args();
    if (args.size() != 1 || !args[0].isObject()) {
        call.reportArgumentCount(1);
        return false;
    }
    se::Object* self = call.thisObject();
    if (!self) return false;
    uint8_t* configData = nullptr;
    uint8_t* layoutData = nullptr;
    se::Object* config = makeBlock(self, "_cfg", sizeof(kestrel::LabelRendererConfig), &configData);
    // The second block is tried only if the first succeeded. A null layout thus covers both
    // failures, and the cleanup below has only the config reference to give back.
    se::Object* layout = config ? makeBlock(self, "_layout", sizeof(kestrel::LabelLayoutInfo), &layoutData) : nullptr;
    if (!layout) {
        if (config) config->decRef();
        return false;
    }
    auto* configBlock = reinterpret_cast<kestrel::LabelRendererConfig*>(configData);
    auto* layoutBlock = reinterpret_cast<kestrel::LabelLayoutInfo*>(layoutData);
    // The blocks arrive zeroed; defaults are written before the renderer gets the addresses, so it
    // does not start out with plain zeros.
    kestrel::setLabelConfigDefaults(*configBlock);
    kestrel::setLabelLayoutDefaults(*layoutBlock);

    // The holder roots both blocks before the renderer keeps their addresses.
    LabelScriptObjects* objects = LabelScriptObjects::of(renderer);
    objects->holdBlocks(config, layout);
    renderer->bindSharedBlocks(configBlock, layoutBlock);
    objects->setComponent(args[0].toObject());
    // The creation references go last, after the holder has taken its own hold on both blocks.
    config->decRef();
    layout->decRef();
    return true;
}

// {"name": {"type": "...", "offset": n, "size": n}, ...} of one block.
struct FieldDescription {
    const char* name;
    const char* type;
    // Counted in bytes from the start of the block, which is also the start of the ArrayBuffer.
    size_t offset;
    size_t size;
};

// Builds the JSON by hand, with a comma before every entry but the first. The array length is
// deduced, so adding a field to a table needs no count to be updated. Names and types are not
// escaped and must be plain identifiers.
template <size_t N>
std::string fieldDescriptionText(const FieldDescription (&fields)[N]) {
    std::string text = "{";
    for (size_t i = 0; i < N; ++i) {
        if (i > 0) text += ",";
        // The names listed here have at most 14 characters and fit with room to spare. An entry
        // longer than 159 characters would be cut and spoil the JSON.
        char entry[160];
        std::snprintf(entry, sizeof entry, "\"%s\": {\"type\": \"%s\",\"offset\": %zu,\"size\": %zu}",
                      fields[i].name, fields[i].type, fields[i].offset, fields[i].size);
        text += entry;
    }
    return text + "}";
}

// Name, offset and size come from the struct itself, so moving or renaming a member keeps the
// table right. The type text is written by hand and has to be changed along with the member's
// type.
#define KESTREL_FIELD(Block, name, type) \
    FieldDescription { #name, type, offsetof(Block, name), sizeof(Block::name) }

std::string labelConfigFieldsText() {
    using kestrel::LabelRendererConfig;
    static const FieldDescription fields[] = {
        KESTREL_FIELD(LabelRendererConfig, updateFlags, "int32"),
        KESTREL_FIELD(LabelRendererConfig, fontSize, "float"),
        KESTREL_FIELD(LabelRendererConfig, fontSizeRetina, "float"),
    };
    return fieldDescriptionText(fields);
}

// Same scheme for the larger block. A member that is added to the struct but not listed here stays
// out of the description script receives.
std::string labelLayoutFieldsText() {
    using kestrel::LabelLayoutInfo;
    static const FieldDescription fields[] = {
        KESTREL_FIELD(LabelLayoutInfo, lineHeight, "float"),
        KESTREL_FIELD(LabelLayoutInfo, outlineSize, "float"),
        KESTREL_FIELD(LabelLayoutInfo, spaceX, "float"),
        KESTREL_FIELD(LabelLayoutInfo, width, "float"),
        KESTREL_FIELD(LabelLayoutInfo, height, "float"),
        KESTREL_FIELD(LabelLayoutInfo, anchorX, "float"),
        KESTREL_FIELD(LabelLayoutInfo, anchorY, "float"),
        KESTREL_FIELD(LabelLayoutInfo, shadowX, "float"),
        KESTREL_FIELD(LabelLayoutInfo, shadowY, "float"),
        KESTREL_FIELD(LabelLayoutInfo, shadowBlur, "int32"),
        KESTREL_FIELD(LabelLayoutInfo, shadowColor, "Color4B"),
        KESTREL_FIELD(LabelLayoutInfo, color, "Color4B"),
        KESTREL_FIELD(LabelLayoutInfo, outlineColor, "Color4B"),
        KESTREL_FIELD(LabelLayoutInfo, wrap, "bool"),
        KESTREL_FIELD(LabelLayoutInfo, bold, "bool"),
        KESTREL_FIELD(LabelLayoutInfo, italic, "bool"),
        KESTREL_FIELD(LabelLayoutInfo, underline, "bool"),
        KESTREL_FIELD(LabelLayoutInfo, valign, "int8"),
        KESTREL_FIELD(LabelLayoutInfo, halign, "int8"),
        KESTREL_FIELD(LabelLayoutInfo, overflow, "int8"),
    };
    return fieldDescriptionText(fields);
}

#undef KESTREL_FIELD

// JSON that does not parse leaves the property unset, without a report. Once the property refers
// to the object, the creation reference can be given back.
void setParsedProperty(se::Object* target, const char* name, const std::string& json) {
    se::Object* parsed = se::Object::createJSONObject(json);
    if (!parsed) return;
    target->setProperty(name, se::Value(parsed, false));
    parsed->decRef();
}

constexpr auto labelRendererMembers =
    kit::members<kestrel::LabelRenderer>("", KIT_HAND_WRITTEN("init", js_engine_LabelRenderer_init));

// The "length" entry has a getter and no setter; the other entries are called as functions.
constexpr auto localStorageMembers = kit::members(
    "JSB_localStorage_", KIT_HAND_WRITTEN("getItem", JSB_localStorageGetItem),
    KIT_HAND_WRITTEN("removeItem", JSB_localStorageRemoveItem), KIT_HAND_WRITTEN("setItem", JSB_localStorageSetItem),
    KIT_HAND_WRITTEN("clear", JSB_localStorageClear), KIT_HAND_WRITTEN("key", JSB_localStorageKey),
    kit::property<kit::Int>("length", &localStorageLength));

constexpr auto plistParserStatics =
    kit::members("", KIT_HAND_WRITTEN_STATIC("getInstance", js_PlistParser_getInstance));
constexpr auto plistParserMembers = kit::members<kestrel::SAXParser>("", KIT_HAND_WRITTEN("parse", js_PlistParser_parse));
constexpr auto fileUtilsMembers = kit::members<kestrel::FileUtils>(
    "", KIT_HAND_WRITTEN("listFilesRecursively", js_engine_FileUtils_listFilesRecursively));
constexpr auto jsbMembers = kit::members("", KIT_HAND_WRITTEN("onError", js_se_setExceptionCallback));

void closeLocalStorage() { kestrel::localStorageClose(); }

// The hook is a plain function, so this one carries the call to the handler object.
void releaseScriptErrorHandler() { scriptErrorHandler.uninstall(); }

} // namespace

// Uses the same delegator as script's parse, for native callers. The text is empty when the
// delegator could not be allocated or the document nests too deeply.
std::string plistToJsonText(const std::string& plist) {
    __JSPlistDelegator* delegator = getPlistDelegator();
    return delegator ? delegator->parseText(plist) : std::string();
}

// Creates the storage object, attaches it to "sys" and only then opens the database. If there is
// no FileUtils, script still finds the object and its functions, but no store has been opened
// behind them.
bool registerLocalStorage(se::Object* global) {
    const se::Value sys = kit::namespaceObject(global, "sys");
    se::RootedHandle storage(se::Object::createPlainObject());
    sys.toObject()->setProperty("localStorage", se::Value(storage.get(), false));
    kit::defineMembers<localStorageMembers>(storage.get());

    // The writable folder may not exist yet on a first run.
    kestrel::FileUtils* fileUtils = kestrel::FileUtils::getInstance();
    if (fileUtils) {
        const std::string folder = fileUtils->getWritablePath();
        if (!fileUtils->isDirectoryExist(folder)) fileUtils->createDirectory(folder);
        kestrel::localStorageOpen(folder + "/jsb.sqlite");
    }
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    engine->addBeforeCleanupHook(&closeLocalStorage);
    engine->clearException();
    return true;
}

void registerLabelRendererFieldDescriptions(se::Object* global) {
    const se::Value jsb = kit::namespaceObject(global, "jsb");
    // Tells script the byte order of multi-byte fields in the shared blocks. The value is a
    // constant, not measured at run time.
    jsb.toObject()->setProperty("__isLittleEndian__", se::Value(true));
    se::Value labelRenderer;
    // The descriptions are stored on the class object, so without a LabelRenderer class there is
    // nowhere to put them; only the byte order flag is set then.
    if (!jsb.toObject()->getProperty("LabelRenderer", &labelRenderer) || !labelRenderer.isObject()) return;
    setParsedProperty(labelRenderer.toObject(), "_cfgFields", labelConfigFieldsText());
    setParsedProperty(labelRenderer.toObject(), "_layoutFields", labelLayoutFieldsText());
}

// Extends classes that already exist. The prototypes are tested for null and the "jsb" members for
// being objects, so a class that was not registered is passed over while the rest is still
// installed.
bool registerEngineManualBindings(se::Object* global) {
    se::ScriptEngine* engine = se::ScriptEngine::getInstance();
    const se::Value plistParser = jsbProperty(global, "PlistParser");
    if (plistParser.isObject()) kit::defineMembers<plistParserStatics>(plistParser.toObject());
    if (bound_kestrel_SAXParser_proto) kit::defineMembers<plistParserMembers>(bound_kestrel_SAXParser_proto);
    engine->clearException();

    registerLocalStorage(global);
    registerDeviceManualMembers(global);
    registerCanvasManualMembers(global);

    if (bound_kestrel_FileUtils_proto) kit::defineMembers<fileUtilsMembers>(bound_kestrel_FileUtils_proto);
    if (bound_kestrel_LabelRenderer_proto)
        kit::defineMembers<labelRendererMembers>(bound_kestrel_LabelRenderer_proto);
    registerLabelRendererFieldDescriptions(global);

    // This asks for the namespace object itself, where jsbProperty asks for a member of it,
    // because onError is defined directly on "jsb".
    const se::Value jsb = kit::namespaceObject(global, "jsb");
    kit::defineMembers<jsbMembers>(jsb.toObject());
    engine->addBeforeCleanupHook(&releaseScriptErrorHandler);
    return true;
}
