// Compiled-script files (".jsc") through the reader the script loader uses.
// The first byte chooses what the rest is: an even byte, a compiled file as it
// lies on disk; an odd one, the script before encryption (plain or gzip), which
// is encrypted here first, so that the mutations also reach the gzip header
// and the inflating behind the decryption.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/Xxtea.h"
#include "scripting/manual/CompiledScript.h"

namespace {

const std::string scriptKey = "game-secret-key!";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::vector<unsigned char> bytes(data + 1, data + size);
    if (data[0] % 2 == 1) {
        uint32_t length = 0;
        std::string key = scriptKey;
        unsigned char* encrypted = xxtea_encrypt(bytes.data(), uint32_t(bytes.size()),
                                                 reinterpret_cast<unsigned char*>(key.data()), uint32_t(key.size()),
                                                 &length);
        if (encrypted == nullptr) return 0;
        bytes.assign(encrypted, encrypted + length);
        std::free(encrypted);
    }
    kestrel::Data script;
    if (decodeCompiledScript(bytes.data(), bytes.size(), scriptKey, &script) && script.length() > 0) {
        // What the loader hands the engine: every byte is read.
        volatile unsigned char last = script.bytes()[script.length() - 1];
        (void)last;
    }
    return 0;
}
