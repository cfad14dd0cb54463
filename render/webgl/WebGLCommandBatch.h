#pragma once
// "_flushCommands": replays a batch of GL commands that a script wrote into a
// typed array. The commands run through the same native operations as the
// single calls, without their WebGL argument rules.
#include "render/webgl/WebGLCall.h"

namespace kestrel::renderer::webgl {

// Runs the first count floats of commands. Refused, with the commands before
// the failing one run, for an unknown opcode or a bindFramebuffer target other
// than GL_FRAMEBUFFER (GL_INVALID_ENUM), or a command that does not fit the
// stream (GL_INVALID_VALUE). A count beyond the array, or an array not aligned
// for floats, runs nothing and is refused with GL_INVALID_VALUE.
WebGLCall flushCommands(uint32_t count, WebGLBytes commands);

} // namespace kestrel::renderer::webgl
