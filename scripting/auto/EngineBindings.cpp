#include "scripting/auto/EngineBindings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/Device.h"
#include "files/FileUtils.h"
#include "files/SAXParser.h"
#include "scripting/auto/CanvasBindings.h"
#include "scripting/kit/Kit.h"

using kestrel::Device;
using kestrel::FileUtils;
using kestrel::SAXParser;

KIT_BOUND_NAMES(kestrel_Device, Device);
KIT_BOUND_NAMES(kestrel_FileUtils, FileUtils);
KIT_BOUND_NAMES(kestrel_SAXParser, SAXParser);

namespace {

using Strings = std::vector<std::string>;

// The byte count comes from script: it never reaches past the text.
kestrel::ValueMap valueMapFromText(FileUtils* self, const std::string& text, int32_t count) {
    const int32_t length = std::clamp(count, 0, static_cast<int32_t>(text.size()));
    return self->getValueMapFromData(text.data(), length);
}

// Script objects for file utilities only ever come from getInstance, so an
// object given here is the installed singleton itself: nothing changes. No
// object deletes the singleton, after unlinking its script object so that it
// cannot reach the deleted native (the link's reference goes with it).
void setDelegateFromScript(FileUtils* delegate) {
    if (delegate) return;
    FileUtils* installed = FileUtils::getInstance();
    auto linked = se::NativePtrToSeObjectMap::find(installed);
    if (linked != se::NativePtrToSeObjectMap::end()) {
        se::Object* object = linked->second;
        object->clearPrivateData(true);
        object->decRef();
    }
    FileUtils::setDelegate(nullptr);
}

using RenameTwo = bool (FileUtils::*)(const std::string&, const std::string&);
using RenameThree = bool (FileUtils::*)(const std::string&, const std::string&, const std::string&);

KIT_METHOD(js_engine_FileUtils_writeDataToFile, FileUtils,
           kit::form<kit::Bool(kit::Bytes, kit::String)>(&FileUtils::writeDataToFile));
KIT_METHOD(js_engine_FileUtils_fullPathForFilename, FileUtils,
           kit::form<kit::String(kit::String)>(&FileUtils::fullPathForFilename));
KIT_METHOD(js_engine_FileUtils_getStringFromFile, FileUtils,
           kit::form<kit::String(kit::String)>(&FileUtils::getStringFromFile));
KIT_METHOD(js_engine_FileUtils_removeFile, FileUtils, kit::form<kit::Bool(kit::String)>(&FileUtils::removeFile));
KIT_METHOD(js_engine_FileUtils_getDataFromFile, FileUtils,
           kit::form<kit::Bytes(kit::String)>(&FileUtils::getDataFromFile));
KIT_METHOD(js_engine_FileUtils_isAbsolutePath, FileUtils,
           kit::form<kit::Bool(kit::String)>(&FileUtils::isAbsolutePath));
KIT_METHOD(js_engine_FileUtils_renameFile, FileUtils,
           kit::form<kit::Bool(kit::String, kit::String)>(static_cast<RenameTwo>(&FileUtils::renameFile)),
           kit::form<kit::Bool(kit::String, kit::String, kit::String)>(
               static_cast<RenameThree>(&FileUtils::renameFile)));
KIT_METHOD(js_engine_FileUtils_normalizePath, FileUtils,
           kit::form<kit::String(kit::String)>(+[](FileUtils*, const std::string& path) {
               return FileUtils::normalizePath(path);
           }));
KIT_METHOD(js_engine_FileUtils_getDefaultResourceRootPath, FileUtils,
           kit::form<kit::String()>(&FileUtils::getDefaultResourceRootPath));
KIT_METHOD(js_engine_FileUtils_loadFilenameLookupDictionaryFromFile, FileUtils,
           kit::form<kit::Void(kit::String)>(&FileUtils::loadFilenameLookupDictionaryFromFile));
KIT_METHOD(js_engine_FileUtils_isPopupNotify, FileUtils, kit::form<kit::Bool()>(&FileUtils::isPopupNotify));
KIT_METHOD(js_engine_FileUtils_getValueVectorFromFile, FileUtils,
           kit::form<kit::ValueVector(kit::String)>(&FileUtils::getValueVectorFromFile));
KIT_METHOD(js_engine_FileUtils_getSearchPaths, FileUtils, kit::form<kit::StringArray()>(&FileUtils::getSearchPaths));
KIT_METHOD(js_engine_FileUtils_getFileDir, FileUtils,
           kit::form<kit::String(kit::String)>(+[](FileUtils*, const std::string& path) {
               return FileUtils::getFileDir(path);
           }));
KIT_METHOD(js_engine_FileUtils_writeToFile, FileUtils,
           kit::form<kit::Bool(kit::ValueMap, kit::String)>(&FileUtils::writeToFile));
KIT_METHOD(js_engine_FileUtils_getOriginalSearchPaths, FileUtils,
           kit::form<kit::StringArray()>(&FileUtils::getOriginalSearchPaths));
KIT_METHOD(js_engine_FileUtils_listFiles, FileUtils, kit::form<kit::StringArray(kit::String)>(&FileUtils::listFiles));
KIT_METHOD(js_engine_FileUtils_getValueMapFromFile, FileUtils,
           kit::form<kit::ValueMap(kit::String)>(&FileUtils::getValueMapFromFile));
KIT_METHOD(js_engine_FileUtils_getFileSize, FileUtils, kit::form<kit::Long(kit::String)>(&FileUtils::getFileSize));
KIT_METHOD(js_engine_FileUtils_getValueMapFromData, FileUtils,
           kit::form<kit::ValueMap(kit::String, kit::Int)>(&valueMapFromText));
KIT_METHOD(js_engine_FileUtils_removeDirectory, FileUtils,
           kit::form<kit::Bool(kit::String)>(&FileUtils::removeDirectory));
KIT_METHOD(js_engine_FileUtils_setSearchPaths, FileUtils,
           kit::form<kit::Void(kit::StringArray)>(&FileUtils::setSearchPaths));
KIT_METHOD(js_engine_FileUtils_writeStringToFile, FileUtils,
           kit::form<kit::Bool(kit::String, kit::String)>(&FileUtils::writeStringToFile));
KIT_METHOD(js_engine_FileUtils_setSearchResolutionsOrder, FileUtils,
           kit::form<kit::Void(kit::StringArray)>(&FileUtils::setSearchResolutionsOrder));
KIT_METHOD(js_engine_FileUtils_addSearchResolutionsOrder, FileUtils,
           kit::form<kit::Void(kit::String, kit::Bool)>(&FileUtils::addSearchResolutionsOrder).withDefaults(false));
KIT_METHOD(js_engine_FileUtils_addSearchPath, FileUtils,
           kit::form<kit::Void(kit::String, kit::Bool)>(&FileUtils::addSearchPath).withDefaults(false));
KIT_METHOD(js_engine_FileUtils_writeValueVectorToFile, FileUtils,
           kit::form<kit::Bool(kit::ValueVector, kit::String)>(&FileUtils::writeValueVectorToFile));
KIT_METHOD(js_engine_FileUtils_isFileExist, FileUtils, kit::form<kit::Bool(kit::String)>(&FileUtils::isFileExist));
KIT_METHOD(js_engine_FileUtils_purgeCachedEntries, FileUtils,
           kit::form<kit::Void()>(&FileUtils::purgeCachedEntries));
KIT_METHOD(js_engine_FileUtils_fullPathFromRelativeFile, FileUtils,
           kit::form<kit::String(kit::String, kit::String)>(&FileUtils::fullPathFromRelativeFile));
KIT_METHOD(js_engine_FileUtils_getSuitableFOpen, FileUtils,
           kit::form<kit::String(kit::String)>(&FileUtils::getSuitableFOpen));
KIT_METHOD(js_engine_FileUtils_writeValueMapToFile, FileUtils,
           kit::form<kit::Bool(kit::ValueMap, kit::String)>(&FileUtils::writeValueMapToFile));
KIT_METHOD(js_engine_FileUtils_getFileExtension, FileUtils,
           kit::form<kit::String(kit::String)>(&FileUtils::getFileExtension));
KIT_METHOD(js_engine_FileUtils_setWritablePath, FileUtils,
           kit::form<kit::Void(kit::String)>(&FileUtils::setWritablePath));
KIT_METHOD(js_engine_FileUtils_setPopupNotify, FileUtils, kit::form<kit::Void(kit::Bool)>(&FileUtils::setPopupNotify));
KIT_METHOD(js_engine_FileUtils_isDirectoryExist, FileUtils,
           kit::form<kit::Bool(kit::String)>(&FileUtils::isDirectoryExist));
KIT_METHOD(js_engine_FileUtils_setDefaultResourceRootPath, FileUtils,
           kit::form<kit::Void(kit::String)>(&FileUtils::setDefaultResourceRootPath));
KIT_METHOD(js_engine_FileUtils_getSearchResolutionsOrder, FileUtils,
           kit::form<kit::StringArray()>(&FileUtils::getSearchResolutionsOrder));
KIT_METHOD(js_engine_FileUtils_createDirectory, FileUtils,
           kit::form<kit::Bool(kit::String)>(&FileUtils::createDirectory));
KIT_METHOD(js_engine_FileUtils_getWritablePath, FileUtils, kit::form<kit::String()>(&FileUtils::getWritablePath));
KIT_STATIC(js_engine_FileUtils_setDelegate, kit::form<kit::Void(kit::Ptr<FileUtils>)>(&setDelegateFromScript));
KIT_STATIC(js_engine_FileUtils_getInstance, kit::form<kit::Ptr<FileUtils>()>(&FileUtils::getInstance));
KIT_FINALIZER(js_kestrel_FileUtils_finalize, FileUtils);

KIT_STATIC(js_engine_Device_getDevicePixelRatio,
           kit::form<kit::Int()>(+[] { return static_cast<int32_t>(Device::getDevicePixelRatio()); }));
KIT_STATIC(js_engine_Device_setAccelerometerEnabled, kit::form<kit::Void(kit::Bool)>(&Device::setAccelerometerEnabled));
KIT_STATIC(js_engine_Device_setAccelerometerInterval,
           kit::form<kit::Void(kit::Float)>(&Device::setAccelerometerInterval));
KIT_STATIC(js_engine_Device_vibrate, kit::form<kit::Void(kit::Float)>(&Device::vibrate));
KIT_STATIC(js_engine_Device_setKeepScreenOn, kit::form<kit::Void(kit::Bool)>(&Device::setKeepScreenOn));
KIT_STATIC(js_engine_Device_getNetworkType, kit::form<kit::Int()>(&Device::getNetworkType));
KIT_STATIC(js_engine_Device_getBatteryLevel, kit::form<kit::Float()>(&Device::getBatteryLevel));
KIT_STATIC(js_engine_Device_getDeviceRotation, kit::form<kit::Int()>(&Device::getDeviceRotation));
KIT_STATIC(js_engine_Device_getDPI, kit::form<kit::Int()>(&Device::getDPI));
KIT_STATIC(js_engine_Device_getSafeAreaEdge, kit::form<kit::Vec4()>(&Device::getSafeAreaEdge));
KIT_STATIC(js_engine_Device_getDeviceModel, kit::form<kit::String()>(&Device::getDeviceModel));

KIT_METHOD(js_engine_SAXParser_init, SAXParser, kit::form<kit::Bool(kit::CString)>(&SAXParser::init));

} // namespace

bool registerFileUtilsClass(se::Object* ns) {
    return kit::registerClass<FileUtils>(
        ns, {"FileUtils",
             nullptr,
             nullptr,
             {{"writeDataToFile", &kit::entry<js_engine_FileUtils_writeDataToFile>},
              {"fullPathForFilename", &kit::entry<js_engine_FileUtils_fullPathForFilename>},
              {"getStringFromFile", &kit::entry<js_engine_FileUtils_getStringFromFile>},
              {"removeFile", &kit::entry<js_engine_FileUtils_removeFile>},
              {"getDataFromFile", &kit::entry<js_engine_FileUtils_getDataFromFile>},
              {"isAbsolutePath", &kit::entry<js_engine_FileUtils_isAbsolutePath>},
              {"renameFile", &kit::entry<js_engine_FileUtils_renameFile>},
              {"normalizePath", &kit::entry<js_engine_FileUtils_normalizePath>},
              {"getDefaultResourceRootPath", &kit::entry<js_engine_FileUtils_getDefaultResourceRootPath>},
              {"loadFilenameLookup", &kit::entry<js_engine_FileUtils_loadFilenameLookupDictionaryFromFile>},
              {"isPopupNotify", &kit::entry<js_engine_FileUtils_isPopupNotify>},
              {"getValueVectorFromFile", &kit::entry<js_engine_FileUtils_getValueVectorFromFile>},
              {"getSearchPaths", &kit::entry<js_engine_FileUtils_getSearchPaths>},
              {"getFileDir", &kit::entry<js_engine_FileUtils_getFileDir>},
              {"writeToFile", &kit::entry<js_engine_FileUtils_writeToFile>},
              {"getOriginalSearchPaths", &kit::entry<js_engine_FileUtils_getOriginalSearchPaths>},
              {"listFiles", &kit::entry<js_engine_FileUtils_listFiles>},
              {"getValueMapFromFile", &kit::entry<js_engine_FileUtils_getValueMapFromFile>},
              {"getFileSize", &kit::entry<js_engine_FileUtils_getFileSize>},
              {"getValueMapFromData", &kit::entry<js_engine_FileUtils_getValueMapFromData>},
              {"removeDirectory", &kit::entry<js_engine_FileUtils_removeDirectory>},
              {"setSearchPaths", &kit::entry<js_engine_FileUtils_setSearchPaths>},
              {"writeStringToFile", &kit::entry<js_engine_FileUtils_writeStringToFile>},
              {"setSearchResolutionsOrder", &kit::entry<js_engine_FileUtils_setSearchResolutionsOrder>},
              {"addSearchResolutionsOrder", &kit::entry<js_engine_FileUtils_addSearchResolutionsOrder>},
              {"addSearchPath", &kit::entry<js_engine_FileUtils_addSearchPath>},
              {"writeValueVectorToFile", &kit::entry<js_engine_FileUtils_writeValueVectorToFile>},
              {"isFileExist", &kit::entry<js_engine_FileUtils_isFileExist>},
              {"purgeCachedEntries", &kit::entry<js_engine_FileUtils_purgeCachedEntries>},
              {"fullPathFromRelativeFile", &kit::entry<js_engine_FileUtils_fullPathFromRelativeFile>},
              {"getSuitableFOpen", &kit::entry<js_engine_FileUtils_getSuitableFOpen>},
              {"writeValueMapToFile", &kit::entry<js_engine_FileUtils_writeValueMapToFile>},
              {"getFileExtension", &kit::entry<js_engine_FileUtils_getFileExtension>},
              {"setWritablePath", &kit::entry<js_engine_FileUtils_setWritablePath>},
              {"setPopupNotify", &kit::entry<js_engine_FileUtils_setPopupNotify>},
              {"isDirectoryExist", &kit::entry<js_engine_FileUtils_isDirectoryExist>},
              {"setDefaultResourceRootPath", &kit::entry<js_engine_FileUtils_setDefaultResourceRootPath>},
              {"getSearchResolutionsOrder", &kit::entry<js_engine_FileUtils_getSearchResolutionsOrder>},
              {"createDirectory", &kit::entry<js_engine_FileUtils_createDirectory>},
              {"getWritablePath", &kit::entry<js_engine_FileUtils_getWritablePath>}},
             {},
             {{"setDelegate", &kit::entry<js_engine_FileUtils_setDelegate>},
              {"getInstance", &kit::entry<js_engine_FileUtils_getInstance>}},
             &kit::finalizerEntry<js_kestrel_FileUtils_finalize>});
}

bool registerDeviceClass(se::Object* ns) {
    return kit::registerClass<Device>(
        ns, {"Device",
             nullptr,
             nullptr,
             {},
             {},
             {{"getDevicePixelRatio", &kit::entry<js_engine_Device_getDevicePixelRatio>},
              {"setAccelerometerEnabled", &kit::entry<js_engine_Device_setAccelerometerEnabled>},
              {"setAccelerometerInterval", &kit::entry<js_engine_Device_setAccelerometerInterval>},
              {"vibrate", &kit::entry<js_engine_Device_vibrate>},
              {"setKeepScreenOn", &kit::entry<js_engine_Device_setKeepScreenOn>},
              {"getNetworkType", &kit::entry<js_engine_Device_getNetworkType>},
              {"getBatteryLevel", &kit::entry<js_engine_Device_getBatteryLevel>},
              {"getDeviceRotation", &kit::entry<js_engine_Device_getDeviceRotation>},
              {"getDPI", &kit::entry<js_engine_Device_getDPI>},
              {"getSafeAreaEdge", &kit::entry<js_engine_Device_getSafeAreaEdge>},
              {"getDeviceModel", &kit::entry<js_engine_Device_getDeviceModel>}},
             nullptr});
}

bool registerPlistParserClass(se::Object* ns) {
    return kit::registerClass<SAXParser>(
        ns, {"PlistParser", nullptr, nullptr, {{"init", &kit::entry<js_engine_SAXParser_init>}}, {}, {}, nullptr});
}

bool registerEngineBindings(se::Object* global) {
    return kit::registerModule(global, "jsb",
                               {registerCanvasGradientClass, registerCanvasRenderingContext2DClass,
                                registerDeviceClass, registerPlistParserClass, registerFileUtilsClass});
}
