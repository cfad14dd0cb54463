/*
 * Decrypts a script file's bytes and, when the result starts with a gzip header, inflates them.
 * The output is touched only on success, and each buffer is either handed to it or freed here.
 */
#include "scripting/manual/CompiledScript.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "files/ArchiveUtils.h"
#include "files/Xxtea.h"

namespace {

struct FreeDeleter {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using MallocBytes = std::unique_ptr<unsigned char, FreeDeleter>;

} // namespace

bool decodeCompiledScript(const unsigned char* fileBytes, size_t length, const std::string& key,
                          kestrel::Data* script) {
    // The decryption takes a 32-bit length; without this test 4294967296 would be cast to 0.
    if (length > UINT32_MAX) return false;
    uint32_t decryptedLength = 0;
    // A copy, because the decryption wants a mutable key pointer and the caller's key is const.
    std::string keyBytes = key;
    MallocBytes decrypted(xxtea_decrypt(const_cast<unsigned char*>(fileBytes), static_cast<uint32_t>(length),
                                        reinterpret_cast<unsigned char*>(keyBytes.data()),
                                        static_cast<uint32_t>(keyBytes.size()), &decryptedLength));
    if (!decrypted || decryptedLength > INT32_MAX) return false;
    if (!kestrel::ArchiveUtils::hasGzipHeader(decrypted.get(), decryptedLength)) {
        script->adopt(decrypted.release(), static_cast<int32_t>(decryptedLength));
        return true;
    }
    unsigned char* inflated = nullptr;
    const ssize_t inflatedLength = kestrel::ArchiveUtils::inflateBuffer(decrypted.get(), decryptedLength, &inflated);
    // An empty result counts as failure. A buffer may exist even then, so it is freed; freeing
    // null does nothing.
    if (!inflated || inflatedLength <= 0 || inflatedLength > INT32_MAX) {
        std::free(inflated);
        return false;
    }
    script->adopt(inflated, static_cast<int32_t>(inflatedLength));
    return true;
}
