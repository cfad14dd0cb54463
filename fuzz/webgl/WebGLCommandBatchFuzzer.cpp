// Feeds random bytes, read as a Float32Array, to the GL command-batch reader,
// and converts every argument of every command it hands out the way the
// batch does, so that any read outside the stream or any undefined
// conversion shows up under the sanitizers.
#include "core/NumericCast.h"
#include "render/webgl/WebGLCommandReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact-size copy, so that a read one float past the stream is caught.
    std::vector<float> floats(size / sizeof(float));
    if (!floats.empty()) {
        std::memcpy(floats.data(), data, floats.size() * sizeof(float));
    }
    kestrel::renderer::WebGLCommandReader reader(floats.data(), floats.size());
    kestrel::renderer::WebGLCommand command;
    uint64_t checksum = 0;
    while (reader.next(command)) {
        for (size_t i = 0; i < command.argCount; ++i) {
            checksum += kestrel::saturatingToUint32(command.args[i]);
            checksum += static_cast<uint32_t>(kestrel::saturatingToInt32(command.args[i]));
        }
    }
    volatile uint64_t sink = checksum;
    (void)sink;
    return 0;
}
