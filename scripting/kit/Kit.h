#pragma once
// Everything a binding module needs from the binding kit, and how to use it.
// A bound class is one description and nothing else; the kit makes its entry
// functions, converters, messages and register from it.
//
// A class: one constexpr description of its native type T, its script name,
// the prefix of its members' binding names ("js_" + module word + "_" +
// class + "_") and its items in order. Register it with
// kit::registerClass<description> (a class register, for kit::registerModule):
//
//   constexpr auto canvasGradientClass = kit::boundClass<CanvasGradient>(
//       "CanvasGradient", "js_engine_CanvasGradient_",
//       kit::constructor<>(),
//       kit::function("addColorStop", kit::form<kit::Void(kit::Float, kit::String)>(&CanvasGradient::addColorStop)));
//
// Its script class and prototype are kit::Bound<T>; KIT_BOUND_NAMES(kestrel_CanvasGradient,
// CanvasGradient) gives them their documented names (bound_<id>_class, bound_<id>_proto)
// where hand-written code uses them.
//
// A member is one item: its script name, then what it calls. The site of the
// line that names it and its binding name (prefix + script name) are what its
// report lines carry. An instance member reaches its native only through a
// receiver of its class (or a derived one) whose native is live; any other
// receiver gets the " : Invalid Native Object" report (Entry.h).
//   kit::function("isFileExist", kit::form<kit::Bool(kit::String)>(&FileUtils::isFileExist))
//     an instance function. The kinds are written as a function type (Kinds.h):
//     the result kind, then one kind per argument, as documented, never guessed.
//     The callable is a member function pointer or a function whose first
//     parameter is the native (T*), such as +[](T* self, ...) { ... }.
//   An overload: several forms in one member, tried in declaration order:
//     kit::function("renameFile", kit::form<kit::Bool(kit::String, kit::String)>(two),
//                                 kit::form<kit::Bool(kit::String, kit::String, kit::String)>(three))
//   A default: the form's trailing parameters take values when left out:
//     kit::form<kit::Void(kit::String, kit::Bool)>(&FileUtils::addSearchPath).withDefaults(false)
//   A static: kit::staticFunction("getDPI", kit::form<kit::Int()>(&Device::getDPI)), a plain callable.
//   Another binding name: kit::named("loadFilenameLookup", "js_engine_FileUtils_loadFilenameLookupDictionaryFromFile")
//     in place of the script name.
//   An accessor: kit::field<kit::Int>("total", &Counter::total) over a data
//     member, or kit::property<kit::Float>("lineWidth", getter, setter) over
//     functions (no setter: read-only); binding names prefix + "get_"/"set_" + name.
//   A hand-written function: KIT_HAND_WRITTEN("loadFont", JSB_loadFont) (or
//     KIT_HAND_WRITTEN_STATIC for the class object), where the converter is
//     bool JSB_loadFont(kit::Call& call): it reads call.args(), writes
//     call.rval(), and reports through call (call.hasArgumentCount(1),
//     call.reportArgumentError(), ...) with its own name and site. A converter
//     that reports nothing may take the se::CallContext& instead.
//
// Constructor and finalizer policy, as class items:
//   kit::constructor<kit::Float, kit::Float>()  new T(width, height) from script;
//     the class gets T's finalizer: a kestrel::Ref drops its reference, any other
//     native is deleted only when a script constructor made it.
//   kit::constructors<std::tuple<>, std::tuple<kit::Ptr<Effect>>>()  alternative
//     argument lists, tried in order (exact count, every argument converted);
//     none fitting reports "wrong number of arguments: %d".
//   kit::ctorFunction()  the prototype function "ctor" running the constructor's steps.
//   kit::finalizer()  a class without a constructor that still finalizes (a singleton
//     reached through a static; never deleted, since script did not make it).
//   Neither: no finalizer (a class of statics, or natives owned elsewhere).
//   kit::afterConstruction(&fn)  fn(native) runs once the constructor has bound a
//     new native, such as kit::holdObject for what it keeps of its arguments.
//   kit::inherits<Parent>()  the parent class, registered before it.
//   kit::extendable("jsb")  a class documented as extendable: it gets cc.Class.extend
//     as "extend" (add kit::ctorFunction(), through which such subclasses construct).
//
// A module: its register callback (added in game/ModuleRegistry.cpp) finds or
// makes its namespace and runs the class registers in their fixed order:
//   bool registerEngineBindings(se::Object* global) {
//       return kit::registerModule(global, "jsb", {kit::registerClass<deviceClass>, ...});
//   }
// See scripting/auto/EngineBindings.cpp and CanvasBindings.cpp for whole modules.
//
// Members added later to an installed class (its hand-written half), or the
// functions of a plain object, are a member list: kit::members<T>(prefix,
// items...) (T void for a plain object), defined with
// kit::defineMembers<list>(object) on the prototype, the class object or the
// plain object (scripting/manual/CanvasManualBindings.cpp).
//
// A native that keeps pointers to other bound natives given by script holds
// their script objects through its own (HeldObjects.h): after each change of
// what it keeps, kit::holdObjects(self, "slot", its list) or kit::holdObject.
//
// The kinds (Kinds.h) name what a script value becomes: Bool, Int, Uint,
// Float, Double, String, CString, Enum<E>, Ptr<T> (a bound native or null),
// Created<T> (a static creator's new object), the containers and the engine
// records; Void is a result of nothing. A new kind is a kit::ConvertedKind
// over its two conversion functions (Kinds.h, Conversions.h).
#include "scripting/kit/Bound.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/ClassRegister.h"
#include "scripting/kit/Construction.h"
#include "scripting/kit/Entry.h"
#include "scripting/kit/Forms.h"
#include "scripting/kit/HeldObjects.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/kit/Kinds.h"
#include "scripting/kit/Members.h"
#include "scripting/kit/Messages.h"
