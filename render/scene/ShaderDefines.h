#pragma once
// A set of shader defines (name to value, in name order) with two
// identities: the 32-bit hash by which passes and renderers fold their
// defines together, and an exact text that tells any two different sets
// apart, which the program library keys its programs on.
#include "core/Value.h"

#include <cstdint>
#include <map>
#include <string>

namespace kestrel::renderer {

class ShaderDefines {
public:
    using Map = std::map<std::string, Value>;

    ShaderDefines() { refresh(); }
    explicit ShaderDefines(const ValueMap& values);

    // False when the name already holds an equal value.
    bool set(const std::string& name, const Value& value);
    const Value* find(const std::string& name) const;
    const Map& values() const { return defines; }
    bool empty() const { return defines.empty(); }

    // hashCombine(0, FNV-1a of each name followed by the digits of its
    // unsigned value): equal for equal sets, whatever their insertion order.
    uint32_t hash() const { return definesHash; }
    // Length-prefixed names with their kind and value: different for any two
    // sets that could build different programs.
    const std::string& key() const { return exactKey; }

    // Whether the program library substitutes the value into shader text.
    static bool isNumeric(const Value& value) {
        return value.type() == Value::Type::INTEGER || value.type() == Value::Type::UNSIGNED;
    }

private:
    void refresh();

    Map defines;
    uint32_t definesHash = 0;
    std::string exactKey;
};

} // namespace kestrel::renderer
