/*
 * Installs the general engine classes in the script namespace: file utilities, device queries, the
 * plist parser and the label renderer, together with the two canvas classes bound elsewhere. Most
 * calls go straight from a kit form to a native member; adapters step in where an argument must be
 * bounded, a static function is offered as a method, or a script object is passed through
 * unconverted. FileUtils is a singleton that script borrows, so its description never lets a
 * script object own it. LabelRenderer keeps its script component in a separate holder, which
 * setLabelComponent and labelComponent reach through the renderer.
 */
#include "scripting/auto/EngineBindings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/Device.h"
#include "files/FileUtils.h"
#include "files/SAXParser.h"
#include "render/scene/Effect.h"
#include "render/tree/NodeProxy.h"
#include "scripting/auto/CanvasBindings.h"
#include "scripting/auto/SingletonScriptObject.h"
#include "scripting/kit/Kit.h"
#include "scripting/manual/LabelScriptObjects.h"
#include "text/LabelRenderer.h"

using kestrel::Device;
using kestrel::FileUtils;
using kestrel::LabelRenderer;
using kestrel::SAXParser;

// The first argument must match a declaration in the header, where other bindings pick the name
// up. SAXParser keeps its native name here although script sees the class as PlistParser.
KIT_BOUND_NAMES(kestrel_Device, Device);
KIT_BOUND_NAMES(kestrel_FileUtils, FileUtils);
KIT_BOUND_NAMES(kestrel_LabelRenderer, LabelRenderer);
KIT_BOUND_NAMES(kestrel_SAXParser, SAXParser);

namespace {

using kit::form;
using kit::function;
using kit::staticFunction;

// The byte count comes from script: it never reaches past the text.
kestrel::ValueMap valueMapFromText(FileUtils* self, const std::string& text, int32_t count) {
    // For the four-byte text "abcd" a count of 2 stays 2, a count of 10 becomes 4 and a count of
    // -3 becomes 0. The length is in bytes, not characters, since it is compared with the size of
    // the std::string.
    const int32_t length = std::clamp(count, 0, static_cast<int32_t>(text.size()));
    return self->getValueMapFromData(text.data(), length);
}

// Script objects for file utilities only ever come from getInstance, so an
// object given here is the installed singleton itself: nothing changes. No
// object deletes the singleton, after unlinking its script object so that it
// cannot reach the deleted native (the link's reference goes with it).
void setDelegateFromScript(FileUtils* delegate) {
    if (delegate) return;
    // The instance is fetched before setDelegate, while the singleton that script knows still
    // exists. In the opposite order the link could no longer be found through the old native
    // pointer.
    kit::unlinkScriptObject(FileUtils::getInstance());
    FileUtils::setDelegate(nullptr);
}

using RenameTwo = bool (FileUtils::*)(const std::string&, const std::string&);
using RenameThree = bool (FileUtils::*)(const std::string&, const std::string&, const std::string&);

// Script objects come only from getInstance; collected ones leave the singleton alive.
constexpr auto fileUtilsClass = kit::boundClass<FileUtils>(
    "FileUtils", "js_engine_FileUtils_",
    kit::finalizer(),
    function("writeDataToFile", form<kit::Bool(kit::Bytes, kit::String)>(&FileUtils::writeDataToFile)),
    function("fullPathForFilename", form<kit::String(kit::String)>(&FileUtils::fullPathForFilename)),
    function("getStringFromFile", form<kit::String(kit::String)>(&FileUtils::getStringFromFile)),
    function("removeFile", form<kit::Bool(kit::String)>(&FileUtils::removeFile)),
    function("getDataFromFile", form<kit::Bytes(kit::String)>(&FileUtils::getDataFromFile)),
    function("isAbsolutePath", form<kit::Bool(kit::String)>(&FileUtils::isAbsolutePath)),
    function("renameFile", form<kit::Bool(kit::String, kit::String)>(static_cast<RenameTwo>(&FileUtils::renameFile)),
             form<kit::Bool(kit::String, kit::String, kit::String)>(static_cast<RenameThree>(&FileUtils::renameFile))),
    function("normalizePath", form<kit::String(kit::String)>(+[](FileUtils*, const std::string& path) {
                 // The file utilities object is ignored, because the work is done by a call on the
                 // class itself; script still calls this as a method of the instance. The plus
                 // sign turns the lambda into a plain function pointer, the kind of value that
                 // valueMapFromText also gives to form.
                 return FileUtils::normalizePath(path);
             })),
    function("getDefaultResourceRootPath", form<kit::String()>(&FileUtils::getDefaultResourceRootPath)),
    function(kit::named("loadFilenameLookup", "js_engine_FileUtils_loadFilenameLookupDictionaryFromFile"),
             form<kit::Void(kit::String)>(&FileUtils::loadFilenameLookupDictionaryFromFile)),
    function("isPopupNotify", form<kit::Bool()>(&FileUtils::isPopupNotify)),
    function("getValueVectorFromFile", form<kit::ValueVector(kit::String)>(&FileUtils::getValueVectorFromFile)),
    function("getSearchPaths", form<kit::StringArray()>(&FileUtils::getSearchPaths)),
    function("getFileDir", form<kit::String(kit::String)>(+[](FileUtils*, const std::string& path) {
                 // Follows the same pattern as normalizePath: a method for script, a call on the
                 // class underneath.
                 return FileUtils::getFileDir(path);
             })),
    function("writeToFile", form<kit::Bool(kit::ValueMap, kit::String)>(&FileUtils::writeToFile)),
    function("getOriginalSearchPaths", form<kit::StringArray()>(&FileUtils::getOriginalSearchPaths)),
    function("listFiles", form<kit::StringArray(kit::String)>(&FileUtils::listFiles)),
    function("getValueMapFromFile", form<kit::ValueMap(kit::String)>(&FileUtils::getValueMapFromFile)),
    function("getFileSize", form<kit::Long(kit::String)>(&FileUtils::getFileSize)),
    function("getValueMapFromData", form<kit::ValueMap(kit::String, kit::Int)>(&valueMapFromText)),
    function("removeDirectory", form<kit::Bool(kit::String)>(&FileUtils::removeDirectory)),
    function("setSearchPaths", form<kit::Void(kit::StringArray)>(&FileUtils::setSearchPaths)),
    function("writeStringToFile", form<kit::Bool(kit::String, kit::String)>(&FileUtils::writeStringToFile)),
    function("setSearchResolutionsOrder", form<kit::Void(kit::StringArray)>(&FileUtils::setSearchResolutionsOrder)),
    function("addSearchResolutionsOrder",
             form<kit::Void(kit::String, kit::Bool)>(&FileUtils::addSearchResolutionsOrder).withDefaults(false)),
    function("addSearchPath", form<kit::Void(kit::String, kit::Bool)>(&FileUtils::addSearchPath).withDefaults(false)),
    function("writeValueVectorToFile",
             form<kit::Bool(kit::ValueVector, kit::String)>(&FileUtils::writeValueVectorToFile)),
    function("isFileExist", form<kit::Bool(kit::String)>(&FileUtils::isFileExist)),
    function("purgeCachedEntries", form<kit::Void()>(&FileUtils::purgeCachedEntries)),
    function("fullPathFromRelativeFile",
             form<kit::String(kit::String, kit::String)>(&FileUtils::fullPathFromRelativeFile)),
    function("getSuitableFOpen", form<kit::String(kit::String)>(&FileUtils::getSuitableFOpen)),
    function("writeValueMapToFile", form<kit::Bool(kit::ValueMap, kit::String)>(&FileUtils::writeValueMapToFile)),
    function("getFileExtension", form<kit::String(kit::String)>(&FileUtils::getFileExtension)),
    function("setWritablePath", form<kit::Void(kit::String)>(&FileUtils::setWritablePath)),
    function("setPopupNotify", form<kit::Void(kit::Bool)>(&FileUtils::setPopupNotify)),
    function("isDirectoryExist", form<kit::Bool(kit::String)>(&FileUtils::isDirectoryExist)),
    function("setDefaultResourceRootPath", form<kit::Void(kit::String)>(&FileUtils::setDefaultResourceRootPath)),
    function("getSearchResolutionsOrder", form<kit::StringArray()>(&FileUtils::getSearchResolutionsOrder)),
    function("createDirectory", form<kit::Bool(kit::String)>(&FileUtils::createDirectory)),
    function("getWritablePath", form<kit::String()>(&FileUtils::getWritablePath)),
    staticFunction("setDelegate", form<kit::Void(kit::Ptr<FileUtils>)>(&setDelegateFromScript)),
    staticFunction("getInstance", form<kit::Ptr<FileUtils>()>(&FileUtils::getInstance)));

// Every member is static, so script calls them on the class and needs no Device object. The pixel
// ratio is cast to a whole number, which drops a fraction: a ratio of 2.75 would be given to
// script as 2.
constexpr auto deviceClass = kit::boundClass<Device>(
    "Device", "js_engine_Device_",
    staticFunction("getDevicePixelRatio",
                   form<kit::Int()>(+[] { return static_cast<int32_t>(Device::getDevicePixelRatio()); })),
    staticFunction("setAccelerometerEnabled", form<kit::Void(kit::Bool)>(&Device::setAccelerometerEnabled)),
    staticFunction("setAccelerometerInterval", form<kit::Void(kit::Float)>(&Device::setAccelerometerInterval)),
    staticFunction("vibrate", form<kit::Void(kit::Float)>(&Device::vibrate)),
    staticFunction("setKeepScreenOn", form<kit::Void(kit::Bool)>(&Device::setKeepScreenOn)),
    staticFunction("getNetworkType", form<kit::Int()>(&Device::getNetworkType)),
    staticFunction("getBatteryLevel", form<kit::Float()>(&Device::getBatteryLevel)),
    staticFunction("getDeviceRotation", form<kit::Int()>(&Device::getDeviceRotation)),
    staticFunction("getDPI", form<kit::Int()>(&Device::getDPI)),
    staticFunction("getSafeAreaEdge", form<kit::Vec4()>(&Device::getSafeAreaEdge)),
    staticFunction("getDeviceModel", form<kit::String()>(&Device::getDeviceModel)));

// Its objects come from the hand-written PlistParser.getInstance.
constexpr auto plistParserClass = kit::boundClass<SAXParser>(
    "PlistParser", "js_engine_SAXParser_",
    function("init", form<kit::Bool(kit::CString)>(&SAXParser::init)));

// A script object as itself: Undefined or Null give none, any other value that
// is not an object is refused. To script: the object, or Null.
struct ScriptObject {
    using Native = se::Object*;
    // The output is set to null before any test, so a refused value leaves no stale pointer
    // behind.
    static bool fromScript(const se::Value& value, se::Object** out) {
        *out = nullptr;
        // Absence counts as a valid argument: setJsComponent(null) succeeds and passes a null
        // pointer on.
        if (value.isNullOrUndefined()) return true;
        // A number, a string or a boolean is refused here, so that toObject below is only used on
        // a real object.
        if (!value.isObject()) return false;
        *out = value.toObject();
        // Only the pointer is taken and no reference is added, so code that keeps the object
        // beyond the call has to hold a reference of its own.
        return true;
    }
    // A missing object becomes Null rather than Undefined, which is what script sees from
    // getJsComponent when no component is held. There is no failing case, hence the constant
    // result.
    static bool toScript(se::Object* object, se::Value* out) {
        if (object)
            out->setObject(object);
        else
            out->setNull();
        return true;
    }
    // The stored type and the type of the native parameter are the same pointer, so the converted
    // value is handed on by reference without a further step.
    static se::Object*& pass(se::Object*& value) { return value; }
};

// The holder is obtained through LabelScriptObjects::of, unlike in the getter, which only looks at
// what the renderer already has. A null component is passed on as well and not skipped.
void setLabelComponent(LabelRenderer* self, se::Object* component) {
    LabelScriptObjects::of(self)->setComponent(component);
}

se::Object* labelComponent(LabelRenderer* self) {
    // The cast gives null both when the renderer has no script side and when that side is of
    // another type; in either case script gets Null. Reading therefore never creates a holder.
    auto* held = dynamic_cast<LabelScriptObjects*>(self->getScriptSide());
    return held ? held->getComponent() : nullptr;
}

namespace r = kestrel::renderer;

// This is the only description in the file that lists a kit::constructor. The component goes
// through ScriptObject instead of kit::Ptr because it is a script object in its own right, with no
// native object behind it to unwrap. A change to ScriptObject thus affects both setJsComponent and
// getJsComponent.
constexpr auto labelRendererClass = kit::boundClass<LabelRenderer>(
    "LabelRenderer", "js_engine_LabelRenderer_",
    kit::constructor<>(), kit::ctorFunction(), kit::extendable("jsb"),
    function("setEffect", form<kit::Void(kit::Ptr<r::EffectVariant>)>(&LabelRenderer::setEffect)),
    function("bindNodeProxy", form<kit::Void(kit::Ptr<r::NodeProxy>)>(&LabelRenderer::bindNodeProxy)),
    function("render", form<kit::Void()>(&LabelRenderer::render)),
    function("setJsComponent", form<kit::Void(ScriptObject)>(&setLabelComponent)),
    function("getJsComponent", form<ScriptObject()>(&labelComponent)));

} // namespace

bool registerEngineBindings(se::Object* global) {
    // The gradient class comes before the context class, whose createLinearGradient hands out
    // gradient objects. Classes described here are registered through the kit's template; the
    // canvas ones go through their own functions, as their descriptions are private to the other
    // source file.
    return kit::registerModule(global, "jsb",
                               {registerCanvasGradientClass, kit::registerClass<labelRendererClass>,
                                registerCanvasRenderingContext2DClass,
                                kit::registerClass<deviceClass>, kit::registerClass<plistParserClass>,
                                kit::registerClass<fileUtilsClass>});
}
