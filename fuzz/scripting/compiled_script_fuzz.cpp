// Compiled-script files (".jsc") through the reader the script loader uses.
// The first byte chooses what the rest is: an even byte, a compiled file as it
// lies on disk; an odd one, the script before encryption (plain or gzip), which
// is encrypted here first, so that the mutations also reach the gzip header
// and the inflating behind the decryption. The odd form is also a known
// script, compiled here as a game's tools compile one: encrypted as it stands,
// and gzip-compressed then encrypted, it must read back as exactly its bytes.
// Every script read is read whole, so the sanitizers see each of its bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/Xxtea.h"
#include "scripting/manual/CompiledScript.h"
#include "tests/files/ArchiveTestSupport.h"

namespace {

const std::string scriptKey = "game-secret-key!";

std::vector<unsigned char> encrypted(const std::vector<unsigned char>& bytes) {
    uint32_t length = 0;
    std::string key = scriptKey;
    unsigned char* result = xxtea_encrypt(const_cast<unsigned char*>(bytes.data()), uint32_t(bytes.size()),
                                          reinterpret_cast<unsigned char*>(key.data()), uint32_t(key.size()),
                                          &length);
    if (result == nullptr) return {};
    std::vector<unsigned char> out(result, result + length);
    std::free(result);
    return out;
}

// What the loader hands the engine, read whole; false when the reader refuses the file.
bool readScript(const std::vector<unsigned char>& file, std::vector<unsigned char>* script) {
    kestrel::Data read;
    if (!decodeCompiledScript(file.data(), file.size(), scriptKey, &read)) return false;
    script->assign(read.bytes(), read.bytes() + read.length());
    return true;
}

void expectReadBack(const std::vector<unsigned char>& file, const std::vector<unsigned char>& text,
                    const char* form) {
    std::vector<unsigned char> script;
    if (!readScript(file, &script)) {
        std::fprintf(stderr, "compiled_script_fuzz: a script of %zu bytes %s is refused\n", text.size(), form);
        std::abort();
    }
    if (script != text) {
        std::fprintf(stderr, "compiled_script_fuzz: a script of %zu bytes %s reads back as %zu other bytes\n",
                     text.size(), form, script.size());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::vector<unsigned char> rest(data + 1, data + size);
    std::vector<unsigned char> script;
    if (data[0] % 2 == 0) {
        readScript(rest, &script);
        return 0;
    }
    // An empty script has no compiled form that reads back (the encrypted
    // bytes of nothing are refused, and so is a gzip stream of nothing), and
    // gzip data is read inflated: those are only read.
    const bool gzipped = rest.size() > 1 && rest[0] == 0x1F && rest[1] == 0x8B;
    const std::vector<unsigned char> file = encrypted(rest);
    if (rest.empty() || gzipped) {
        readScript(file, &script);
    } else {
        expectReadBack(file, rest, "encrypted as it stands");
    }
    if (rest.empty()) return 0;
    const std::string compressed = kestrel::test::compressed(std::string(rest.begin(), rest.end()),
                                                             kestrel::test::StreamFormat::Gzip);
    expectReadBack(encrypted(std::vector<unsigned char>(compressed.begin(), compressed.end())), rest,
                   "compressed and encrypted");
    return 0;
}
