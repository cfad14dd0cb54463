#pragma once
// Base64 (RFC 4648 alphabet, '=' fill). Buffers are malloc'd; the caller frees
// them with free().
#include <cstddef>

namespace kestrel {

// Decodes leniently: bytes outside the alphabet are skipped and decoding stops
// at the first '='. A final group of two or three characters gives one or two
// bytes whether or not it is padded; a lone final character is dropped at the
// end of the text and is an error before a '='.
// Returns the decoded length; 0 with a null output on error.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

// Writes the encoded text and a terminating zero byte; returns the text length.
int base64EncodeBuffer(const unsigned char* in, unsigned int inLength, char** out);

} // namespace kestrel
