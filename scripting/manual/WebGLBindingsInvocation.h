#pragma once
// One call of a "__gl" function as its body sees it, and the table of bodies
// by script name. A body with raw arguments checks and converts them itself;
// every other body gets them counted and converted by kind.
#include <vector>

#include "render/webgl/WebGLCall.h"
#include "render/webgl/WebGLFunctionTable.h"
#include "scripting/jswrapper/v8/Value.h"
#include "scripting/kit/Messages.h"
#include "scripting/manual/WebGLBindingsArguments.h"

namespace kestrel::webglbindings {

struct WebGLInvocation {
    const renderer::WebGLFunction& function;
    kit::Site site;
    const se::ValueList& args;
    std::vector<WebGLArgument>& a;
    se::Value& rval;

    // The location header of the calling shape, alone.
    void reportLocation() const { kit::reportLocation(site, function.nativeName); }
    // The location header followed by one text line.
    void reportFailure(const char* text) const;
    // A refused call has logged its location header; true when it was done.
    bool finish(renderer::WebGLCall call) const;
};

using WebGLBody = bool (*)(WebGLInvocation& call);

struct WebGLBodyEntry {
    const char* scriptName;
    WebGLBody body;
    bool rawArguments;
};

// The body of a context function, or null when none is written for it.
const WebGLBodyEntry* findWebGLBody(const char* scriptName);

} // namespace kestrel::webglbindings
