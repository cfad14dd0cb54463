#pragma once
// Shared pieces of the global script functions: the entry that reports a
// failed converter by name, and the argument-count and precondition reports.
#include <cstddef>

#include <v8.h>

#include "scripting/jswrapper/v8/CallContext.h"
#include "scripting/jswrapper/v8/FunctionEntry.h"
#include "scripting/kit/InvocationCount.h"
#include "scripting/kit/Messages.h"

// A converter with the name and site its failure reports carry.
struct NamedConverter {
    const char* name;
    kit::Site site;
    se::NativeConverter converter;
};

template <const NamedConverter& Named>
void reportingEntry(const v8::FunctionCallbackInfo<v8::Value>& info) {
    ++bindingInvocationCount;
    if (!se::invokeNativeFunction(info, Named.converter)) kit::reportFailedInvoke(Named.site, Named.name);
}

// False (reported) unless exactly `expected` arguments came.
bool hasExactArgumentCount(const se::CallContext& context, const kit::Site& site, size_t expected);
// False (reported) when fewer than `required` arguments came.
bool hasMinimumArgumentCount(const se::CallContext& context, const kit::Site& site, size_t required);
// The precondition pair: the location line with the function's name, then the
// message (no line end, as the other converter reports).
void reportPrecondition(const kit::Site& site, const char* function, const char* message);

// The text-input box functions.
bool JSB_showInputBox(se::CallContext& context);
bool JSB_updateInputBoxRect(se::CallContext& context);
