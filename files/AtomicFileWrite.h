#pragma once
// Replaces a file's contents without ever leaving it half-written: the bytes go
// to a new file beside it, which is flushed and then renamed over the target.
#include <cstddef>
#include <string>

namespace kestrel {

// False (and the target untouched) when any step fails, a short write included.
bool replaceFileContents(const std::string& path, const void* bytes, size_t size);

} // namespace kestrel
