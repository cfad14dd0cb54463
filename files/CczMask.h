#pragma once
// The mask of the masked CCZ container: a process-wide keystream of 1024 words
// made by enciphering a fixed block under a 128-bit key.
#include <cstddef>
#include <cstdint>

namespace kestrel::cczmask {

// Stores the key; a changed word makes the keystream be rebuilt on next use.
void setKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);

// Removes (or applies: the mask is its own inverse) the mask in place over the
// little-endian words from byte 12 to the end of the container.
void unmask(unsigned char* container, size_t length);

} // namespace kestrel::cczmask
