#pragma once
// One call of a bound native function as its converter sees it: the call
// context of the script engine (native this, arguments, result) together with
// the binding being called, whose name and site every report of the call
// carries. Converters written by hand take a kit::Call& (or the plain
// se::CallContext& when they report nothing) and report through it.
#include <cstddef>

#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/kit/Messages.h"

namespace kit {

// The binding being called: its name and the site of its description.
struct Binding {
    Name name;
    Site site;
};

class Call : public se::CallContext {
public:
    // Function and accessor calls.
    Call(const Binding& called, void* nativeThis, se::ValueList* args)
        : se::CallContext(nativeThis, args), binding(called) {}
    // Constructor calls: the new this object, no native yet.
    struct Constructing {};
    Call(Constructing, const Binding& called, se::Object* thisObject, se::ValueList* args)
        : se::CallContext(thisObject, args), binding(called) {}

    const Binding& binding;

    // The family's report lines with this binding's name and site.
    void reportInvalidNative() const { kit::reportInvalidNative(binding.site, binding.name); }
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
};

} // namespace kit
