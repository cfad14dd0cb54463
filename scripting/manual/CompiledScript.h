#pragma once
// The bytes of a compiled script file (".jsc"): XXTEA-encrypted under the
// script key, and gzip-compressed inside when the encrypted bytes begin with a
// gzip header. Compiled scripts come with the game and with hot updates, so
// they are outside input; this reading of them needs no script engine.
#include <cstddef>
#include <string>

#include "core/Data.h"

// Decrypts the file's bytes with the key (padded with zero bytes to 16 by
// XXTEA) and inflates them when they hold gzip data; false when either step
// fails or the script would not fit a Data.
bool decodeCompiledScript(const unsigned char* fileBytes, size_t length, const std::string& key,
                          kestrel::Data* script);
