#pragma once
// The functions of the "__gl" context as binding members: each row of the one
// table (WebGLBindingsFunctions.cpp) gives a function's script name, the
// native name its messages carry, the kinds of its arguments and its body. A
// row without a body does not compile. The kinds, one letter each:
//   u uint, i int, f float, b flag (GLboolean), o WebGL object or null,
//   s string, v typed array, DataView or ArrayBuffer read in place (null allowed),
//   w the same, written to (readPixels), F / I a script array or typed array
//   of 32-bit floats / integers, d bufferData's size (a Number) or array,
//   e drawElements' byte offset (a Number, anything else is 0),
//   c an enum where undefined or null records GL_INVALID_ENUM before any
//   conversion (enable, pixelStorei), n getParameter's pname, read as a
//   number without a conversion check.
// The count of arguments is exact unless atLeast is set. A body with raw
// arguments checks and converts them itself; every other body gets them
// counted and converted by kind. A function whose failures carry its name has
// its native name and ": " in front of the count and conversion lines. A
// function whose kinds are all scalars (u i f b c e, or none) converts them
// straight from the script values, without a se::Value list; its body finds
// the arguments in a only (args is empty). So does a fast row whose kinds are
// scalars and WebGL objects (o), whose body reads a only. A fast row has a body that never
// sets no result and reports only a refused call, and kinds u i f b o c F only
// (WebGLScalarBody; c is read as u, so undefined and null go the general way,
// and F takes a short Float32Array):
// optimised code calls it straight, and any value the conversions refuse, or
// an object it cannot check without a look-up, sends the call to the general
// path, which converts and reports it.
#include <v8.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "render/webgl/WebGLCall.h"
#include "render/webgl/WebGLContextState.h"
#include "scripting/jswrapper/v8/Value.h"
#include "scripting/kit/Call.h"
#include "scripting/kit/FastArgument.h"
#include "scripting/kit/Members.h"
#include "scripting/manual/WebGLBindingsArguments.h"
#include "scripting/manual/WebGLBindingsClasses.h"

namespace kestrel::webglbindings {

// One call of a "__gl" function as its body sees it.
struct WebGLInvocation {
    kit::Call& call;
    const se::ValueList& args;
    WebGLArguments& a;
    se::Value& rval;

    // The location header of the calling shape, alone.
    void reportLocation() const { kit::reportLocation(call.binding.site, call.binding.name); }
    // The location header followed by one text line.
    void reportFailure(const char* text) const;
    // A refused call has logged its location header; true when it was done.
    bool finish(renderer::WebGLCall result) const;
};

using WebGLBody = bool (*)(WebGLInvocation& call);

struct WebGLFunction;

// The calling shape: argument count, conversions by kind, then the body.
bool invokeWebGLFunction(const WebGLFunction& function, kit::Call& call);
// The same shape over the script values of a function that reads them in place.
bool invokeWebGLFunction(const WebGLFunction& function, kit::Call& call,
                         const v8::FunctionCallbackInfo<v8::Value>& info);

// The body of a fast row over exactly its count of arguments: true when
// every one converted and the call was made, false with nothing done.
using WebGLFastBody = bool (*)(const kit::FastArgument* values);

// The kind of a fast row's parameter: a WebGL object, floats or one of the scalars.
template <typename T>
constexpr char fastKindOf() {
    if constexpr (std::is_same_v<T, const renderer::WebGLObject*>)
        return 'o';
    else if constexpr (std::is_same_v<T, renderer::WebGLFloats>)
        return 'F';
    else
        return scalarKindOf<T>();
}

// How a fast row takes an argument of a kind: integers and enums as 32 bits
// and floats as a double, which optimised code unboxes (a value that is no
// number goes the general way); flags and objects as script values.
constexpr kit::FastArgumentType fastArgumentTypeOf(char kind) {
    switch (kind) {
    case 'u':
    case 'c':
        return kit::FastArgumentType::Uint32;
    case 'i':
        return kit::FastArgumentType::Int32;
    case 'f':
        return kit::FastArgumentType::Float64;
    default:
        return kit::FastArgumentType::Value;
    }
}

// The isolate whose true and false a fast flag is compared with; set when
// the context's functions are defined.
inline v8::Isolate* fastFlagIsolate = nullptr;

// A fast row's flag: true and false, what games pass, are known by identity
// without a call into V8; any other value converts as the general path
// converts it (numbers by their bits).
inline bool readFastFlag(v8::Local<v8::Value> value, GLboolean* out) {
    if (fastFlagIsolate != nullptr) {
        if (value == v8::True(fastFlagIsolate)) {
            *out = GL_TRUE;
            return true;
        }
        if (value == v8::False(fastFlagIsolate)) {
            *out = GL_FALSE;
            return true;
        }
    }
    return readScalar(WebGLScriptValue(value), out);
}

// A fast row's parameter read straight from its argument. The integers came
// truncated as ToUint32 truncates, which is the general conversion too; a
// float refuses NaN as the general conversion does.
template <typename T>
bool readFast(const kit::FastArgument& argument, T* out) {
    if constexpr (std::is_same_v<T, const renderer::WebGLObject*>) {
        renderer::WebGLObject* wrapper = nullptr;
        const bool known = fastWrapperOf(argument.value, &wrapper);
        *out = wrapper;
        return known;
    } else if constexpr (std::is_same_v<T, GLboolean>) {
        return readFastFlag(argument.value, out);
    } else if constexpr (std::is_same_v<T, GLfloat>) {
        if (std::isnan(argument.number)) return false;
        *out = static_cast<GLfloat>(argument.number);
        return true;
    } else {
        static_assert(std::is_same_v<T, GLuint> || std::is_same_v<T, GLint>, "a fast integer is a GLuint or GLint");
        *out = static_cast<T>(argument.bits);
        return true;
    }
}

// The most floats a fast row copies out of a Float32Array (a few matrices); a
// longer array, and any other kind of list, goes the general way.
constexpr size_t kFastFloatCount = 64;

// A fast row's floats: a Float32Array's values copied out (a small typed array
// lives inside the script heap, and reading it in place would need its buffer
// made, an allocation). What the general conversion would refuse or report,
// an empty or detached array among them, is left to it.
struct FastFloats {
    // Left unset: the copy fills what the call reads (a value-initialised
    // array would be cleared on every call).
    FastFloats() {}

    GLfloat values[kFastFloatCount];
    renderer::WebGLFloats view;

    bool read(v8::Local<v8::Value> value) {
        if (!value->IsFloat32Array()) return false;
        const v8::Local<v8::ArrayBufferView> array = value.As<v8::ArrayBufferView>();
        const size_t byteLength = array->ByteLength();
        if (byteLength < sizeof(GLfloat) || byteLength > sizeof values) return false;
        view = {values, array->CopyContents(values, byteLength) / sizeof(GLfloat)};
        return view.count != 0;
    }
};

// Where a fast row reads one parameter before the call: the value itself, or
// for floats the copy they are read into.
template <typename T>
struct FastLocal {
    T value{};
    bool read(const kit::FastArgument& argument) { return readFast(argument, &value); }
    T get() const { return value; }
};
template <>
struct FastLocal<renderer::WebGLFloats> {
    FastFloats floats;
    bool read(const kit::FastArgument& argument) { return floats.read(argument.value); }
    renderer::WebGLFloats get() const { return floats.view; }
};

// The same parameter from a converted record.
template <typename T>
T fastOf(const WebGLArgument& argument) {
    if constexpr (std::is_same_v<T, const renderer::WebGLObject*>)
        return argument.object;
    else if constexpr (std::is_same_v<T, renderer::WebGLFloats>)
        return argument.floats();
    else
        return scalarOf<T>(argument);
}

// A fast row's body written once, as a function of its arguments' GL types
// (GLuint u, GLint i, GLfloat f, GLboolean b, const WebGLObject* o, WebGLFloats
// F; kinds spells them). The general path hands it the converted records; the
// fast path reads the script values straight into locals and calls it only
// when all convert. A function with WebGL rules returns a WebGLCall: a refused
// call has changed nothing but the pending error, which the fast path puts
// back before it falls back, and the general path then makes the same call
// again and reports the refusal.
template <auto Function>
struct WebGLScalarBody;
template <typename R, typename... P, R (*Function)(P...)>
struct WebGLScalarBody<Function> {
    static_assert(std::is_void_v<R> || std::is_same_v<R, renderer::WebGLCall>,
                  "a fast row's function returns nothing or a WebGLCall");
    static constexpr char kinds[] = {fastKindOf<P>()..., '\0'};

    static bool general(WebGLInvocation& c) { return run(c, std::index_sequence_for<P...>()); }
    static bool fast(const kit::FastArgument* values) { return read(values, std::index_sequence_for<P...>()); }

private:
    template <size_t... I>
    static bool run(WebGLInvocation& c, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            Function(fastOf<P>(c.a[I])...);
            return true;
        } else {
            return c.finish(Function(fastOf<P>(c.a[I])...));
        }
    }
    template <size_t... I>
    static bool read(const kit::FastArgument* values, std::index_sequence<I...>) {
        std::tuple<FastLocal<P>...> locals;
        if (!(std::get<I>(locals).read(values[I]) && ...)) return false;
        if constexpr (std::is_void_v<R>) {
            Function(std::get<I>(locals).get()...);
            return true;
        } else {
            const GLenum pending = renderer::webglPendingError();
            if (Function(std::get<I>(locals).get()...) == renderer::WebGLCall::Done) return true;
            renderer::webglRecordError(pending);
            return false;
        }
    }
};

// A member of the "__gl" object (kit item, Members.h).
struct WebGLFunction {
    static constexpr kit::Placement placement = kit::Placement::Prototype;
    kit::Named name;  // the script name, and the native name as the binding name
    const char* argumentKinds;
    size_t kindCount;  // the length of argumentKinds, counted once at compile time
    bool atLeast;
    bool rawArguments;
    bool namedFailures;
    bool fast;     // called straight from optimised code
    bool inPlace;  // converted by kind straight from the script values
    WebGLBody body;
    WebGLFastBody fastBody;

    // A row without a fast entry.
    constexpr WebGLFunction(kit::Named named, const char* kinds, bool countIsMinimum, bool raw, bool failuresNamed,
                            WebGLBody function)
        : name(named), argumentKinds(kinds), kindCount(lengthOf(kinds)), atLeast(countIsMinimum), rawArguments(raw),
          namedFailures(failuresNamed), fast(false), inPlace(!raw && allScalar(kinds)), body(function),
          fastBody(nullptr) {}
    // A row with a fast entry, used when its kinds allow one. Whether there is
    // one is told by the overload, not by comparing the pointer: a sanitizer
    // build cannot compare a function's address at compile time.
    constexpr WebGLFunction(kit::Named named, const char* kinds, bool countIsMinimum, bool raw, bool failuresNamed,
                            WebGLBody function, WebGLFastBody fastFunction)
        : name(named), argumentKinds(kinds), kindCount(lengthOf(kinds)), atLeast(countIsMinimum), rawArguments(raw),
          namedFailures(failuresNamed), fast(!raw && !countIsMinimum && allFastKinds(kinds)),
          inPlace(!raw && (allScalar(kinds) || (fast && allInPlace(kinds)))), body(function),
          fastBody(fastFunction) {}

    static constexpr size_t lengthOf(const char* text) {
        size_t length = 0;
        while (text[length] != '\0') ++length;
        return length;
    }
    static constexpr bool allScalar(const char* kinds) {
        for (; *kinds != '\0'; ++kinds) {
            if (!isScalarKind(*kinds)) return false;
        }
        return true;
    }

    // The kinds the script form of the conversions takes.
    static constexpr bool allInPlace(const char* kinds) {
        for (; *kinds != '\0'; ++kinds) {
            if (!isScalarKind(*kinds) && *kinds != 'o') return false;
        }
        return true;
    }

    // The kinds whose refusals are all failed conversions, and c, whose own
    // refusal (undefined or null) a fast read as u sends the general way too
    // (e converts anything).
    static constexpr bool allFastKinds(const char* kinds) {
        for (; *kinds != '\0'; ++kinds) {
            if (*kinds != 'u' && *kinds != 'i' && *kinds != 'f' && *kinds != 'b' && *kinds != 'o' && *kinds != 'c' &&
                *kinds != 'F')
                return false;
        }
        return true;
    }

    constexpr kit::Binding binding(const char* prefix) const { return {name.bindingName(prefix), name.site}; }

    template <typename Self>
    bool convert(kit::Call& call) const {
        return invokeWebGLFunction(*this, call);
    }

    // The entry hands such a function its script values as they came.
    constexpr bool readsArgumentsInPlace() const { return inPlace; }
    bool convertInPlace(kit::Call& call, const v8::FunctionCallbackInfo<v8::Value>& info) const {
        return invokeWebGLFunction(*this, call, info);
    }

    // The count of arguments optimised code calls a fast row with, or -1.
    constexpr int fastArity() const { return fast ? static_cast<int>(kindCount) : -1; }
    constexpr kit::FastArgumentType fastArgumentType(size_t index) const {
        return fastArgumentTypeOf(argumentKinds[index]);
    }
    bool callFast(const kit::FastArgument* values) const { return fastBody(values); }
};

// The number of functions of the context; the table has exactly this many rows.
constexpr size_t kWebGLFunctionCount = 135;

// The table's rows, in their order on "__gl".
const std::array<WebGLFunction, kWebGLFunctionCount>& webglContextFunctions();

} // namespace kestrel::webglbindings
