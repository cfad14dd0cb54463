#pragma once
// Whether a draw of a number of vertices stays inside the buffers that the
// enabled vertex attributes read, using each attribute's own buffer, stride
// and offset as the GL state cache recorded them.
#include <cstdint>

namespace kestrel::renderer::webgl {

// False when an enabled attribute reads past its buffer or has no buffer.
bool enabledAttribsHoldVertices(uint64_t vertices);

} // namespace kestrel::renderer::webgl
