// Atlas JSON bytes into texture atlas data; every texture that loads is looked
// up again by name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dragonbones-runtime/core/RuntimeLog.h"
#include "dragonbones-runtime/parser/JSONDataParser.h"
#include "tests/dragonbones-runtime/HeadlessFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (dragonBones::setLogHandler([](const std::string&) {}), true);
    (void)quiet;
    auto* atlas = dragonBones::BaseObject::borrowObject<dbtest::HeadlessAtlas>();
    dragonBones::JSONDataParser parser;
    if (parser.parseTextureAtlasData(reinterpret_cast<const char*>(data), size, *atlas, 1.0f)) {
        for (const auto& entry : atlas->textures) {
            if (atlas->getTexture(entry.first) != entry.second) __builtin_trap();
        }
    }
    atlas->returnToPool();
    return 0;
}
