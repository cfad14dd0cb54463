/*
 * Holds a name-to-value map and recomputes its hash and exact text together on construction and
 * after each change, so both can be read without further work.
 */
#include "render/scene/ShaderDefines.h"

#include "core/Utilities.h"
#include "render/gfx/NameHash.h"

namespace kestrel::renderer {

ShaderDefines::ShaderDefines(const ValueMap& values) : defines(values.begin(), values.end()) {
    refresh();
}

bool ShaderDefines::set(const std::string& name, const Value& value) {
    auto found = defines.find(name);
    if (found != defines.end() && found->second == value) {
        return false;
    }
    defines[name] = value;
    refresh();
    return true;
}

const Value* ShaderDefines::find(const std::string& name) const {
    auto found = defines.find(name);
    return found == defines.end() ? nullptr : &found->second;
}

void ShaderDefines::refresh() {
    std::string text;
    exactKey.clear();
    for (const auto& entry : defines) {
        const std::string digits = std::to_string(entry.second.toUnsigned());
        text += entry.first;
        text += digits;
        // The length keeps names and values apart. With integer values, A1=2 and A=12 both add A12
        // to the hash text, but their keys are "2:A1=i2;" and "1:A=i12;".
        exactKey += std::to_string(entry.first.size());
        exactKey += ':';
        exactKey += entry.first;
        if (isNumeric(entry.second)) {
            exactKey += "=i" + entry.second.toString();
        } else {
            // The prelude writes booleans by truth value, other kinds by their unsigned digits.
            exactKey += entry.second.type() == Value::Type::BOOLEAN ? (entry.second.toBool() ? "=b1" : "=b0")
                                                                    : "=u" + digits;
        }
        exactKey += ';';
    }
    // hashCombine folds into what is already there, so starting at 0 keeps the previous set out of
    // the result.
    definesHash = 0;
    hashCombine(definesHash, hashName(text));
}

} // namespace kestrel::renderer
