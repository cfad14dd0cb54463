#pragma once
// The runtime tests' files: a file of fixtures/ as bytes, and bytes parsed
// into a headless factory under a name.
#include <fstream>
#include <sstream>
#include <string>

#include "HeadlessFactory.h"

namespace dbtest {

inline std::string fixture(const std::string& name) {
    std::ifstream in(std::string(KESTREL_SOURCE_DIR) + "/tests/dragonbones-runtime/fixtures/" + name, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline DragonBonesData* parse(HeadlessFactory& factory, const std::string& bytes, const std::string& name) {
    return factory.parseDragonBonesData(bytes.data(), bytes.size(), name, 1.0f);
}

} // namespace dbtest
