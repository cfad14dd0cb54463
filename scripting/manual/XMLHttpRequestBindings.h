#pragma once
// The global script class "XMLHttpRequest": a browser-style request object
// over the native XMLHttpRequest of net/. Its event hooks call the script
// object's "on..." handler properties, and the object stays rooted from the
// start of a send until its "onloadend".
namespace se {
class Object;
}

bool registerXMLHttpRequestBindings(se::Object* global);
