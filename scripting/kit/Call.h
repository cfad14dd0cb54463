#pragma once
// One call of a bound native function as its converter sees it: the call
// context of the script engine (native this, arguments, result) together with
// the binding being called, whose name and site every report of the call
// carries. Converters written by hand take a kit::Call& (or the plain
// se::CallContext& when they report nothing) and report through it.
//
// Converting an argument can run script (a toString, a getter, an array
// element), and that script may free or re-initialise the call's receiver or
// the natives of its other arguments. So a converter uses the natives it read
// only after `stillBound` has confirmed them, once its conversions are done:
// when no binding changed meanwhile that is one comparison; otherwise the
// receiver and the given arguments are resolved again, and a native that is
// gone or replaced refuses the call with the usual report.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <v8.h>

#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/jswrapper/v8/NativePtrMaps.h"
#include "scripting/kit/Messages.h"

namespace kit {

// The binding being called: its name and the site of its description.
struct Binding {
    Name name;
    Site site;
};

// The call's this object and how its entry resolved the native from it,
// so the native can be resolved again the same way.
struct Receiver {
    using Resolver = void* (*)(v8::Isolate* isolate, v8::Local<v8::Object> object);
    v8::Isolate* isolate = nullptr;
    v8::Local<v8::Object> object;
    Resolver resolve = nullptr;

    void* native() const { return resolve ? resolve(isolate, object) : nullptr; }
};

// An argument whose native a converter read: the script value and the
// native as its conversion gave it.
struct ReadNative {
    const se::Value& value;
    const void* native;
};

class Call : public se::CallContext {
public:
    // Function and accessor calls: the receiver's native is resolved here.
    Call(const Binding& called, se::ValueList* args, Receiver receiver)
        : se::CallContext(receiver.native(), args), binding(called), receiver(receiver) {}
    // Constructor calls: the new this object, no native yet.
    struct Constructing {};
    Call(Constructing, const Binding& called, se::Object* thisObject, se::ValueList* args)
        : se::CallContext(thisObject, args), binding(called) {}

    const Binding& binding;

    // True when some script object's native changed since the call began.
    bool bindingsChanged() const { return se::BindingChanges::count() != bindingsAtStart; }
    // True when the receiver still carries the native the entry resolved and
    // each given argument the native read from it; otherwise the invalid-native
    // line (the receiver) or the argument line is reported and the call must
    // use none of them. Call it after the last conversion that can run script.
    bool stillBound(std::initializer_list<ReadNative> arguments = {}) const {
        return !bindingsChanged() || resolvesAgain(arguments);
    }
    // For a constructor after its conversions: true when the new object still
    // carries no native; false, reporting "Native object already exists", when
    // script constructed into it meanwhile.
    bool stillUnbound();

    // The family's report lines with this binding's name and site.
    void reportInvalidNative() const { kit::reportInvalidNative(binding.site, binding.name); }
    void reportAlreadyBound() const { kit::reportAlreadyBound(binding.site, binding.name); }
    void reportArgumentError() const { kit::reportArgumentError(binding.site, binding.name); }
    void reportArgumentCount(size_t expected) const {
        kit::reportArgumentCount(binding.site, args().size(), expected);
    }
    void reportNoOverload() const { kit::reportNoOverload(binding.site, args().size()); }
    void reportPrecondition(const char* text) const { kit::reportPrecondition(binding.site, binding.name, text); }
    void reportAt(const char* text) const { kit::reportAt(binding.site, text); }

    // True when exactly (or at least) that many arguments came; otherwise the
    // count line is reported with that number as the one expected.
    bool hasArgumentCount(size_t expected) const {
        if (args().size() == expected) return true;
        reportArgumentCount(expected);
        return false;
    }
    // The call's native this as T, or null with the invalid-native line.
    template <typename T>
    T* nativeThisOrReport() const {
        auto* self = static_cast<T*>(nativeThisObject());
        if (!self) reportInvalidNative();
        return self;
    }
    bool hasAtLeast(size_t required) const {
        if (args().size() >= required) return true;
        reportArgumentCount(required);
        return false;
    }

    // Whether the receiver resolves to the native the entry gave the call;
    // reports the invalid native when it does not.
    bool receiverResolvesAgain() const;

private:
    bool resolvesAgain(std::initializer_list<ReadNative> arguments) const;

    Receiver receiver;
    uint64_t bindingsAtStart = se::BindingChanges::count();
};

// The native a script value's object carries now, read without running
// script; null for a non-object, an object without one, or one whose native
// was freed and awaits its release.
void* currentNativeOf(const se::Value& value);

} // namespace kit
