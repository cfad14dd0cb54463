#pragma once
// The hand-written members of the engine's "jsb" classes and the script
// objects they need: PlistParser.getInstance and parse, "localStorage" of
// "sys", Device.getDeviceMotionValue, the canvas members,
// FileUtils.listFilesRecursively, LabelRenderer.init and jsb.onError.
#include <string>

namespace se {
class Object;
}

// The JSON text of a plist document: dictionaries become objects, arrays
// arrays, keys and strings quoted (escaped as JSON), numbers and booleans as
// written. Date and data elements give no value.
std::string plistToJsonText(const std::string& plist);

// "sys"."localStorage" over the store in the writable folder's "jsb.sqlite";
// the store closes before the engine cleans up. Always true.
bool registerLocalStorage(se::Object* global);

// "_cfgFields" and "_layoutFields" of jsb.LabelRenderer (where each field of
// the two shared label blocks lies) and jsb.__isLittleEndian__.
void registerLabelRendererFieldDescriptions(se::Object* global);

// The register callback of the hand-written engine bindings; runs after the
// generated engine classes. Always true.
bool registerEngineManualBindings(se::Object* global);
