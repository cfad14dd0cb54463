#pragma once
// The class "Downloader" of the "jsb" namespace: its constructor (with or
// without hints), "setOnTaskProgress" and its finalizer. The hand-written
// members follow in scripting/manual/NetworkManualBindings.
namespace se {
class Object;
class ScriptClass;
}

// Set at every engine start by registerNetworkBindings.
extern se::ScriptClass* jsb_kestrel_network_Downloader_class;
extern se::Object* jsb_kestrel_network_Downloader_proto;

bool registerNetworkBindings(se::Object* global);
