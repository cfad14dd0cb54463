#pragma once
// The hot-update classes of the "jsb" namespace: "AssetsManager", "EventAssetsManager"
// and "Manifest" over kestrel::extension's natives. A script object owns one
// reference to its native; the manager's event, verify and version-compare
// callbacks call back into the script functions set on it.
namespace se {
class Object;
}

bool registerExtensionBindings(se::Object* global);
// The class registers it runs, in this order, with the "jsb" object.
bool registerAssetsManagerClass(se::Object* jsb);
bool registerEventAssetsManagerClass(se::Object* jsb);
bool registerManifestClass(se::Object* jsb);
